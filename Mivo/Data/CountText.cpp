/*
 * Writes counts with the locale's digits and grouping, replacing the C locale, which would give
 * "100000" rather than "100,000".
 */
#include "Data/CountText.hpp"

#include <QLocale>

namespace mivo {

QString countText(qint64 count) {
  const QLocale locale;
  return (locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale)
      .toString(count);
}

QString countedText(qint64 count, const QString& singular, const QString& plural) {
  return countText(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

}  // namespace mivo
