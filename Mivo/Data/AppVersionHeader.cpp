/*
 * Accepts two or three dot-separated pieces made of digits and pads two with ".0": "2.4" becomes
 * "2.4.0", "2.4.1" stays, "3" and "2.4b1" give the fallback.
 */
#include "Data/AppVersionHeader.hpp"

#include <QStringList>

namespace mivo {

QString appVersionHeaderFor(const QString& bundleVersion) {
  QString fallback = QStringLiteral("1.0.16");
  const QStringList pieces = bundleVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (pieces.size() != 2 && pieces.size() != 3) return fallback;
  for (const QString& piece : pieces) {
    for (const QChar c : piece) {
      if (!c.isDigit()) return fallback;
    }
  }
  return pieces.size() == 3 ? bundleVersion : pieces[0] + QLatin1Char('.') + pieces[1] + QStringLiteral(".0");
}

}  // namespace mivo
