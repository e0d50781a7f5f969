/*
 * Turns a recipe save's free text into ingredients and method steps when it has no stored recipe
 * with content. recipeToShow asks for the stored recipe first, then for derivedRecipe, which takes
 * one text, cuts it into lines and finds where ingredients and steps begin by matching words. When
 * that gives nothing, the takeaways become the steps. The word tests expect lower-cased text, and
 * the functions keep no state beyond constant tables.
 */
#include "Bookmarks/RecipeRules.hpp"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace mivo {

namespace {

// These are looked for anywhere in the line, not as whole words, so "cup" also finds "cups". The
// space in "g " is part of the match: it finds "200g flour".
const QStringList& ingredientUnitWords() {
  static const QStringList words = {"cup",  "tablespoon", "tbsp", "teaspoon", "tsp",   "pinch", "grams",
                                    "gram", "g ",         "kg",   "ml",       "liter", "litre"};
  return words;
}

const QStringList& ingredientFoodWords() {
  static const QStringList words = {"egg",     "flour",  "milk", "sugar",    "salt",
                                    "vanilla", "butter", "oil",  "powdered", "berries"};
  return words;
}

bool containsAny(const QString& text, const QStringList& words) {
  for (const QString& word : words) {
    if (text.contains(word)) return true;
  }
  return false;
}

// Line breaks do not count as horizontal space, so trimmedHorizontally leaves them in place,
// unlike QString::trimmed().
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedHorizontally(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isHorizontalSpace(text.at(start))) ++start;
  while (end > start && isHorizontalSpace(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

QStringList cleanedLines(const QStringList& lines) {
  QStringList cleaned;
  for (const QString& line : lines) {
    // Both conditions must hold: a short line such as "Recipe below" is kept, and so is a long
    // step that does not mention a recipe.
    if (line.toLower().contains(QLatin1String("recipe")) && line.size() > 80) continue;
    cleaned << collapsedDoubleSpaces(line.trimmed());
  }
  return cleaned;
}

std::optional<QStringList> unlessEmpty(const QStringList& list) {
  if (list.isEmpty()) return std::nullopt;
  return list;
}

}  // namespace

const QStringList& cookingVerbPrefixes() {
  static const QStringList prefixes = {"preheat",  "combine", "mix",      "stir",  "whisk",
                                       "blend",    "place",   "melt",     "pour",  "add the",
                                       "add your", "as soon", "return",   "bake",  "cook",
                                       "lower",    "remove",  "top with", "serve", "let it cook"};
  return prefixes;
}

bool startsWithCookingVerb(const QString& line) {
  const QString lower = line.toLower();
  for (const QString& prefix : cookingVerbPrefixes()) {
    if (lower.startsWith(prefix)) return true;
  }
  return false;
}

// The order of the tests matters: a quantity or unit decides at once, even in a line that opens
// with a cooking verb, while a food word gives way to the verb. "2 eggs" matches by its quantity
// and "Salt to taste" by its food word, but "Whisk the eggs" is a step.
bool looksLikeIngredient(const QString& line) {
  static const QRegularExpression leadingQuantity(QStringLiteral("^\\d+([/.]\\d+)?\\s"));
  const QString lower = line.toLower();
  if (leadingQuantity.match(lower).hasMatch()) return true;
  if (containsAny(lower, ingredientUnitWords())) return true;
  if (containsAny(lower, ingredientFoodWords())) return !startsWithCookingVerb(line);
  return false;
}

TakeawaySplit splitTakeaway(const QString& text) {
  QString rest = trimmedHorizontally(text);
  if (!rest.isEmpty()) {
    // A symbol outside the 16-bit range takes two QChars, so both halves are joined before its
    // category is looked up.
    const char32_t first = rest.at(0).isHighSurrogate() && rest.size() > 1
                               ? QChar::surrogateToUcs4(rest.at(0), rest.at(1))
                               : rest.at(0).unicode();
    // Characters below 0x100 are kept, so a leading digit, quote or hyphen survives, as do letters
    // and marks of any script.
    if (first >= 0x100 && !QChar::isLetter(first) && !QChar::isMark(first) &&
        QChar::category(first) != QChar::Number_Letter) {
      // The whole grapheme is removed, since a symbol may carry a variation selector or skin tone
      // that would otherwise be left at the front.
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest);
      const qsizetype end = graphemes.toNextBoundary();
      rest = trimmedHorizontally(rest.mid(end < 0 ? rest.size() : end));
    }
  }
  const QString separator = QStringLiteral(" - ");
  const qsizetype at = rest.indexOf(separator);
  // Both sides must have text, or the whole line stays the title. "Rest the dough - it rolls
  // easier" gives "Rest the dough" and "it rolls easier"; a later " - " stays in the detail.
  if (at > 0 && at + separator.size() < rest.size()) return {rest.left(at), rest.mid(at + separator.size())};
  return {rest, QString()};
}

// One pass does not reduce longer runs fully: four spaces become two.
QString collapsedDoubleSpaces(QString text) { return text.replace(QLatin1String("  "), QLatin1String(" ")); }

std::optional<RecipeInfo> recipeFromTakeaways(const Bookmark& bookmark) {
  if (!bookmark.isRecipe() || !bookmark.takeaways || bookmark.takeaways->isEmpty()) return std::nullopt;
  QStringList steps;
  for (const QString& takeaway : *bookmark.takeaways) {
    const TakeawaySplit split = splitTakeaway(takeaway);
    const QString line =
        split.detail.isEmpty() ? split.title : split.title + QStringLiteral(": ") + split.detail;
    steps << collapsedDoubleSpaces(line.trimmed());
  }
  RecipeInfo recipe;
  recipe.isRecipe = true;
  recipe.instructions = steps;
  return recipe;
}

std::optional<RecipeInfo> derivedRecipe(const Bookmark& bookmark) {
  if (!bookmark.isRecipe()) return std::nullopt;
  QString text;
  // Only the first field with text is used. If no recipe can be read from a caption, the
  // transcript is not tried; the takeaways are.
  for (const std::optional<QString>& field :
       {bookmark.caption.optional(), bookmark.transcript().optional(), bookmark.searchableText.optional()}) {
    if (field && !field->trimmed().isEmpty()) {
      text = field->trimmed();
      break;
    }
  }
  if (text.isEmpty()) return recipeFromTakeaways(bookmark);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  if (lines.isEmpty()) return recipeFromTakeaways(bookmark);

  qsizetype methodStart = -1;
  qsizetype ingredientStart = -1;
  // Each index keeps the first line that matches, and one line may set both.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (methodStart < 0 && startsWithCookingVerb(lines.at(i))) methodStart = i;
    if (ingredientStart < 0 && looksLikeIngredient(lines.at(i))) ingredientStart = i;
  }
  QStringList ingredients;
  QStringList steps;
  if (methodStart >= 0) {
    steps = lines.mid(methodStart);
    if (ingredientStart >= 0 && ingredientStart < methodStart)
      ingredients = lines.mid(ingredientStart, methodStart - ingredientStart);
  }
  ingredients = cleanedLines(ingredients);
  steps = cleanedLines(steps);
  // Tested after cleaning, since cleanedLines may have dropped the only lines found.
  if (ingredients.isEmpty() && steps.isEmpty()) return recipeFromTakeaways(bookmark);
  RecipeInfo recipe;
  recipe.isRecipe = true;
  recipe.ingredients = unlessEmpty(ingredients);
  recipe.instructions = unlessEmpty(steps);
  return recipe;
}

std::optional<RecipeInfo> recipeToShow(const Bookmark& bookmark) {
  if (bookmark.recipe() && bookmark.recipe()->hasContent()) return *bookmark.recipe();
  auto derived = derivedRecipe(bookmark);
  if (derived && derived->hasContent()) return derived;
  return std::nullopt;
}

}  // namespace mivo
