/*
 * Counts and cuts text by stepping a finder over grapheme boundaries, where -1 means the end was
 * passed.
 */
#include "Data/UserCharacters.hpp"

#include <QTextBoundaryFinder>

namespace mivo {

qsizetype userCharacterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QString firstUserCharacters(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  if (text.size() <= count) return text;  // never more characters than code units
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype taken = 0; taken < count; ++taken) {
    if (finder.toNextBoundary() == -1) return text;
  }
  // The position is in code units: for "e", combining accent, "x" and count 1 it is 2.
  return text.left(finder.position());
}

}  // namespace mivo
