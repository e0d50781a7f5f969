// The recipe rules of the detail page: the line classifiers (a cooking step's opening verb, an
// ingredient line), the split of a takeaway into title and detail, the recipe read from a
// save's own text, the fallback recipe made of its takeaways, and the recipe the page shows.
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

// The twenty openers of a cooking step, lower case, in the order they are tested.
const QStringList& cookingVerbPrefixes();

// The lower-cased line begins with a cooking step's opener (no trimming).
bool startsWithCookingVerb(const QString& line);
// A leading quantity, a unit word anywhere, or a food word in a line that is not a step.
bool looksLikeIngredient(const QString& line);

struct TakeawaySplit {
  QString title;
  QString detail;  // empty when the text has no " - " separator
  bool operator==(const TakeawaySplit&) const = default;
};
// Drops a leading decorative symbol and splits once at " - ".
TakeawaySplit splitTakeaway(const QString& text);

// Replaces each pair of spaces with one space in a single pass from the left.
QString collapsedDoubleSpaces(QString text);

// The save's takeaways as method steps, for a recipe save with takeaways; none otherwise.
std::optional<RecipeInfo> recipeFromTakeaways(const Bookmark& bookmark);
// A recipe read from the first non-empty of caption, transcript and searchable text; falls back
// to recipeFromTakeaways. None unless the save is a recipe.
std::optional<RecipeInfo> derivedRecipe(const Bookmark& bookmark);
// The save's own recipe when it has content, else the derived one; none when neither has content.
std::optional<RecipeInfo> recipeToShow(const Bookmark& bookmark);

}  // namespace mivo
