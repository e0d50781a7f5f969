#include "Data/WikiLinks.hpp"

#include <QRegularExpression>

#include "Data/Note.hpp"

namespace mivo {

namespace {

const QRegularExpression& spanExpression() {
  static const QRegularExpression expression(QStringLiteral("\\[\\[([^\\]\\n]+)\\]\\]"));
  return expression;
}

QString readersWord(const WikiLinkSpan& span) {
  if (span.alias && !span.alias->isEmpty()) return *span.alias;
  if (span.target.startsWith(QLatin1String("bookmark:"))) return QStringLiteral("Bookmark");
  if (span.target.startsWith(QLatin1String("note:"))) return QStringLiteral("Note");
  return span.target;
}

}  // namespace

std::vector<WikiLinkSpan> parseWikiLinks(const QString& text) {
  std::vector<WikiLinkSpan> spans;
  if (!text.contains(QLatin1String("[["))) return spans;
  auto it = spanExpression().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    WikiLinkSpan span;
    span.raw = match.captured(1);
    const qsizetype bar = span.raw.indexOf(QLatin1Char('|'));
    span.target = trimmedBlanks(bar < 0 ? span.raw : span.raw.left(bar));
    if (bar >= 0) span.alias = trimmedBlanks(span.raw.mid(bar + 1));
    span.location = match.capturedStart(0);
    span.length = match.capturedLength(0);
    spans.push_back(std::move(span));
  }
  return spans;
}

QString plainTextOfWikiLinks(const QString& text) {
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  for (const WikiLinkSpan& span : parseWikiLinks(text)) {
    out += QStringView(text).mid(last, span.location - last);
    out += readersWord(span);
    last = span.location + span.length;
  }
  out += QStringView(text).mid(last);
  out.remove(QChar(0x200B));
  return out;
}

}  // namespace mivo
