// The display rule of the window's note record.
#include "MainWindow/MainWindowPorts.hpp"

#include <QRegularExpression>

namespace mivo {

QString MainWindowNote::displayTitle() const {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}\\x0B\\x0C\\x{85}]"));
  for (const QString& line : body.split(lineBreaks, Qt::SkipEmptyParts)) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && (line[begin] == QLatin1Char(' ') || line[begin] == QLatin1Char('\t'))) ++begin;
    while (end > begin && (line[end - 1] == QLatin1Char(' ') || line[end - 1] == QLatin1Char('\t'))) --end;
    if (end > begin) return line.mid(begin, end - begin).left(80);
    break;  // the first line with characters decides
  }
  return QStringLiteral("Untitled");
}

}  // namespace mivo
