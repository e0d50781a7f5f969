/*
 * Folds both texts the same way and then does a plain substring search, so the two sides must go
 * through the same steps.
 */
#include "Library/LibraryText.hpp"

#include <QLocale>

namespace mivo {

QString searchFolded(const QString& text) {
  const QString decomposed = QLocale().toLower(text).normalized(QString::NormalizationForm_KD);
  QString folded;
  folded.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const QChar::Category category = c.category();
    // The decomposition above splits "é" into "e" and a combining accent; dropping the accent lets
    // "cafe" find "Café".
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) continue;
    folded.append(c);
  }
  return folded.toCaseFolded();
}

bool searchContains(const QString& haystack, const QString& needle) {
  if (needle.isEmpty()) return false;
  return searchFolded(haystack).contains(searchFolded(needle));
}

QCollator caseInsensitiveCollator() {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

}  // namespace mivo
