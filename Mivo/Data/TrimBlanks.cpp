/*
 * Moves two indexes inward past blanks; in an all-blank text they meet, giving an empty result.
 */
#include "Data/TrimBlanks.hpp"

namespace mivo {

QString trimBlanksAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isSpaceOrTab(text[start])) ++start;
  while (end > start && isSpaceOrTab(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace mivo
