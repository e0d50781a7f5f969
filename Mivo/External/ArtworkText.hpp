// The text rules of artwork matching: title normalisation, the search title without years and
// kind words, the year of a text, and the share of one title's words found in another. Pure
// functions; any thread.
#pragma once

#include <QString>
#include <optional>

namespace mivo::artwork {

// Lower-cased, "&" as "and", letters and digits only, words joined by single spaces.
QString normalizedTitle(const QString& text);
// Years and kind words ("film", "tv show", ...) removed; `fallback` when nothing is left.
QString cleanedSearchTitle(const QString& text, const QString& fallback);
// The first year from 1900 to 2099 standing alone in the text.
std::optional<QString> extractYear(const QString& text);
// 100 for equal normalised titles, 70 when one contains the other, else 60 × the share of the
// first title's distinct words found in the second (cut toward zero); 0 when either is empty.
int titleSimilarity(const QString& first, const QString& second);

}  // namespace mivo::artwork
