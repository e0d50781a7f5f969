#include "Ask/AskMarkdown.hpp"

namespace mivo {

namespace {

bool isHorizontalSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QStringView trimmedHorizontal(QStringView line) {
  qsizetype from = 0, to = line.size();
  while (from < to && isHorizontalSpace(line[from])) ++from;
  while (to > from && isHorizontalSpace(line[to - 1])) --to;
  return line.mid(from, to - from);
}

void appendEscaped(QString& out, QStringView text) {
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&':
        out += QLatin1String("&amp;");
        break;
      case '<':
        out += QLatin1String("&lt;");
        break;
      case '>':
        out += QLatin1String("&gt;");
        break;
      case '"':
        out += QLatin1String("&quot;");
        break;
      case '\'':
        out += QLatin1String("&#39;");
        break;
      default:
        out += c;
    }
  }
}

bool isWordChar(QStringView text, qsizetype at) {
  return at >= 0 && at < text.size() && text[at].isLetterOrNumber();
}

// The index of `marker` closing a span opened at `from` (content not empty), or -1.
qsizetype closing(QStringView text, qsizetype from, QStringView marker) {
  const qsizetype at = text.indexOf(marker, from);
  return at > from ? at : -1;
}

QString render(QStringView text, int depth);

// A span of `marker` at `i`: its rendered form and the index after it, or nothing.
bool span(QStringView text, qsizetype& i, QString& out, QStringView marker, const char* tag, int depth) {
  if (!text.mid(i).startsWith(marker)) return false;
  const qsizetype start = i + marker.size();
  const qsizetype end = closing(text, start, marker);
  if (end < 0) return false;
  if (text[start].isSpace() || text[end - 1].isSpace()) return false;
  if (marker == QLatin1String("_") && (isWordChar(text, i - 1) || isWordChar(text, end + 1))) return false;
  out += QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>');
  out += render(text.mid(start, end - start), depth + 1);
  out += QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>');
  i = end + marker.size();
  return true;
}

bool link(QStringView text, qsizetype& i, QString& out, int depth) {
  if (text[i] != QLatin1Char('[')) return false;
  const qsizetype labelEnd = text.indexOf(QLatin1String("]("), i + 1);
  if (labelEnd < 0) return false;
  const qsizetype urlEnd = text.indexOf(QLatin1Char(')'), labelEnd + 2);
  if (urlEnd < 0) return false;
  const QStringView label = text.mid(i + 1, labelEnd - i - 1);
  const QString target = text.mid(labelEnd + 2, urlEnd - labelEnd - 2).trimmed().toString();
  const QUrl url(target, QUrl::StrictMode);
  if (url.isValid() && isOpenableLink(url)) {
    out += QLatin1String("<a href=\"");
    appendEscaped(out, url.toString(QUrl::FullyEncoded));
    out += QLatin1String("\">") + render(label, depth + 1) + QLatin1String("</a>");
  } else {
    out += render(label, depth + 1);
  }
  i = urlEnd + 1;
  return true;
}

QString render(QStringView text, int depth) {
  QString out;
  if (depth > 8) {
    appendEscaped(out, text);
    return out;
  }
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c == QLatin1Char('`')) {
      const qsizetype end = closing(text, i + 1, u"`");
      if (end > 0) {
        out += QLatin1String("<code>");
        appendEscaped(out, text.mid(i + 1, end - i - 1));
        out += QLatin1String("</code>");
        i = end + 1;
        continue;
      }
    }
    if (span(text, i, out, u"**", "b", depth) || span(text, i, out, u"__", "b", depth) ||
        span(text, i, out, u"~~", "s", depth) || span(text, i, out, u"*", "i", depth) ||
        span(text, i, out, u"_", "i", depth) || link(text, i, out, depth))
      continue;
    appendEscaped(out, text.mid(i, 1));
    ++i;
  }
  return out;
}

}  // namespace

MarkdownLine parseMarkdownLine(QStringView line) {
  const QStringView trimmed = trimmedHorizontal(line);
  if (trimmed.isEmpty()) return {MarkdownLine::Kind::spacer, QString()};
  for (const QStringView marker : {QStringView(u"### "), QStringView(u"## "), QStringView(u"# ")}) {
    if (trimmed.startsWith(marker))
      return {MarkdownLine::Kind::header, trimmed.mid(marker.size()).toString()};
  }
  for (const QStringView marker : {QStringView(u"- "), QStringView(u"* "), QStringView(u"\u2022 ")}) {
    if (trimmed.startsWith(marker)) return {MarkdownLine::Kind::bullet, trimmed.mid(2).toString()};
  }
  return {MarkdownLine::Kind::plain, trimmed.toString()};
}

std::vector<MarkdownLine> parseMarkdownLines(QStringView text) {
  std::vector<MarkdownLine> lines;
  for (const QStringView piece : text.split(QLatin1Char('\n'))) lines.push_back(parseMarkdownLine(piece));
  return lines;
}

QString renderInlineMarkdown(QStringView raw) { return render(raw, 0); }

bool isOpenableLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

}  // namespace mivo
