// The identity and display rules of the records in MainWindowPorts.hpp.
#include "MainWindow/MainWindowPorts.hpp"

#include <QRegularExpression>

namespace mivo {

QString MainWindowSave::id() const {
  if (!firestoreId.isEmpty()) return firestoreId;
  if (!docId.isEmpty()) return docId;
  if (!messageId.isEmpty()) return messageId;
  return userId + QLatin1Char('_') + type + QLatin1Char('_') + QString::number(createdAt.toSecsSinceEpoch());
}

QStringList MainWindowSave::identityKeys() const {
  QStringList keys{id()};
  const QString primary = !firestoreId.isEmpty() ? firestoreId : docId;
  for (const QString& key : {primary, messageId}) {
    if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
  }
  return keys;
}

QString MainWindowSave::displayTitle() const {
  const QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  const QString preview = summary.trimmed();
  if (!preview.isEmpty()) return preview.left(120);
  return originalUrl.isEmpty() ? QStringLiteral("Saved item") : originalUrl;
}

std::optional<QString> MainWindowSave::noteIDFromDeepLink(const QString& link) {
  const QUrl url(link);
  if (!url.isValid() || url.scheme() != QLatin1String("mivo") || url.host() != QLatin1String("note")) {
    return std::nullopt;
  }
  const QString first = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).value(0);
  return first.isEmpty() ? std::nullopt : std::optional<QString>(first);
}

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
