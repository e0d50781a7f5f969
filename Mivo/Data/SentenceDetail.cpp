/*
 * Joins a sentence and a failure's detail into one text ending in a full stop.
 */
#include "Data/SentenceDetail.hpp"

namespace mivo {

QString sentenceWithDetail(const QString& sentence, const std::string& detail) {
  QString text = QString::fromStdString(detail).simplified();
  if (text.isEmpty()) return sentence + QLatin1Char('.');
  // The ellipsis is not a full stop, so one still follows: 162 characters at most.
  if (text.size() > 160) text = text.left(160) + QStringLiteral("\u2026");
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return sentence + QStringLiteral(": ") + text;
}

}  // namespace mivo
