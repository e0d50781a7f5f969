/*
 * Classifies an answer's lines and renders the inline Markdown of one line by recursive descent.
 * At each position render tries code, then the emphasis spans, then a link, and escapes a single
 * character when none fits. span and link call render on their inner text one level deeper, and
 * each call has a NextFinder of its own to remember marker searches. Input text reaches the output
 * through appendEscaped alone, so the tags in the result are the ones written here.
 */
#include "Ask/AskMarkdown.hpp"

#include "Design/Theme.hpp"

namespace mivo {

namespace {

// The rich-text engine's own code font, and the generic "monospace", name families this desktop
// may lack: code takes the design's monospaced font by its family.
const QString& codeOpenTag() {
  // Built at the first call and kept, so a later change of the design's font is not picked up.
  // Quotes and angle brackets are removed from the family because it sits inside a quoted style
  // attribute, which they could end early.
  static const QString tag = [] {
    QString family = Theme::mono().family();
    family.remove(QLatin1Char('"'))
        .remove(QLatin1Char('\''))
        .remove(QLatin1Char('<'))
        .remove(QLatin1Char('>'));
    return QStringLiteral("<code style=\"font-family:'%1',monospace\">").arg(family);
  }();
  return tag;
}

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

// A position outside the text counts as no word character, so callers may ask about the neighbours
// of its first and last characters.
bool isWordChar(QStringView text, qsizetype at) {
  return at >= 0 && at < text.size() && text[at].isLetterOrNumber();
}

// Finds the next occurrence of a marker from a position that only grows while one text is
// rendered; a search remembers its answer, so a marker without a closer is scanned for once
// rather than once per opener.
class NextFinder {
 public:
  explicit NextFinder(QStringView text) : text_(text) {}
  qsizetype next(QStringView marker, qsizetype from) {
    Entry& entry = entries_[slot(marker)];
    // An answer found earlier still holds while it lies at or after the new start, and "not found"
    // holds for every later start. After a search from 2 that found 9, a call from 5 returns 9
    // without scanning, and a call from 10 scans again.
    if (entry.searched && from >= entry.from && (entry.at < 0 || entry.at >= from)) return entry.at;
    entry = {true, from, text_.indexOf(marker, from)};
    return entry.at;
  }

 private:
  struct Entry {
    bool searched = false;
    qsizetype from = 0, at = -1;
  };
  static size_t slot(QStringView marker) {
    // The position here is the index into entries_, so a new marker needs a line here and a larger
    // entries_. An unlisted one would share the backtick's slot and get its remembered answers.
    static const QStringView markers[] = {u"`", u"**", u"__", u"~~", u"*", u"_", u"](", u")"};
    for (size_t i = 0; i < std::size(markers); ++i)
      if (markers[i] == marker) return i;
    return 0;
  }
  QStringView text_;
  Entry entries_[8];
};

// The index of `marker` closing a span whose content starts at `from` (not empty), or -1.
qsizetype closing(NextFinder& finder, qsizetype from, QStringView marker) {
  const qsizetype at = finder.next(marker, from);
  // A closer right at the start means empty content. In "**a" the single star therefore does not
  // pair with the star after it, and both stay as text.
  return at > from ? at : -1;
}

QString render(QStringView text, int depth);

// A span of `marker` at `i`: its rendered form and the index after it, or nothing.
bool span(QStringView text, NextFinder& finder, qsizetype& i, QString& out, QStringView marker,
          const char* tag, int depth) {
  if (!text.mid(i).startsWith(marker)) return false;
  const qsizetype start = i + marker.size();
  const qsizetype end = closing(finder, start, marker);
  if (end < 0) return false;
  // Both reads are in range because the content has at least one character. Blanks just inside the
  // markers rule out a span, so "2 * 3 * 4" keeps its stars.
  if (text[start].isSpace() || text[end - 1].isSpace()) return false;
  // A single underscore must not touch a word on its outer side, so snake_case_name stays as it
  // is.
  if (marker == QLatin1String("_") && (isWordChar(text, i - 1) || isWordChar(text, end + 1))) return false;
  out += QLatin1Char('<') + QLatin1String(tag) + QLatin1Char('>');
  out += render(text.mid(start, end - start), depth + 1);
  out += QLatin1String("</") + QLatin1String(tag) + QLatin1Char('>');
  // Moved only on success: a refused span leaves the index and the output untouched, which lets
  // render try the next marker at the same place.
  i = end + marker.size();
  return true;
}

// The ")" that closes a link destination starting at `from`: parentheses inside it nest, and it
// is at most kMaxDestination characters long; -1 when there is none.
qsizetype destinationEnd(QStringView text, qsizetype from) {
  constexpr qsizetype kMaxDestination = 2048;
  int open = 0;
  // The length bound keeps a text with many unclosed links from being scanned to its end once for
  // each. In "a(b)c)" the ")" at 3 closes the inner pair and the one at 5 is returned.
  for (qsizetype at = from; at < text.size() && at - from <= kMaxDestination; ++at) {
    const QChar c = text[at];
    if (c == QLatin1Char('(')) ++open;
    if (c == QLatin1Char(')') && open-- == 0) return at;
  }
  return -1;
}

bool link(QStringView text, NextFinder& finder, qsizetype& i, QString& out, int depth) {
  if (text[i] != QLatin1Char('[')) return false;
  const qsizetype labelEnd = finder.next(u"](", i + 1);
  if (labelEnd < 0) return false;
  const qsizetype urlEnd = destinationEnd(text, labelEnd + 2);
  if (urlEnd < 0) return false;
  const QStringView label = text.mid(i + 1, labelEnd - i - 1);
  const QString target = text.mid(labelEnd + 2, urlEnd - labelEnd - 2).trimmed().toString();
  const QUrl url(target, QUrl::StrictMode);
  if (url.isValid() && isOpenableLink(url)) {
    out += QLatin1String("<a href=\"");
    appendEscaped(out, url.toString(QUrl::FullyEncoded));
    out += QLatin1String("\">") + render(label, depth + 1) + QLatin1String("</a>");
  } else {
    // A refused target is dropped and its label kept. The index still moves past the ")", so the
    // address does not show up as text.
    out += render(label, depth + 1);
  }
  i = urlEnd + 1;
  return true;
}

QString render(QStringView text, int depth) {
  QString out;
  // Depths 0 to 8 are rendered and anything deeper is escaped as it stands, which bounds the
  // recursion for deeply nested markers.
  if (depth > 8) {
    appendEscaped(out, text);
    return out;
  }
  NextFinder finder(text);
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c == QLatin1Char('`')) {
      // Code comes first and its content is escaped, not rendered, so markers inside backticks
      // stay literal.
      const qsizetype end = closing(finder, i + 1, u"`");
      if (end > 0) {
        out += codeOpenTag();
        appendEscaped(out, text.mid(i + 1, end - i - 1));
        out += QLatin1String("</code>");
        i = end + 1;
        continue;
      }
    }
    if (span(text, finder, i, out, u"**", "b", depth) || span(text, finder, i, out, u"__", "b", depth) ||
        span(text, finder, i, out, u"~~", "s", depth) || span(text, finder, i, out, u"*", "i", depth) ||
        span(text, finder, i, out, u"_", "i", depth) || link(text, finder, i, out, depth))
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
  // The space belongs to the marker, so "#tag" is plain, and so is a lone "- ", whose space was
  // trimmed above. The header's level is not kept.
  for (const QStringView marker : {QStringView(u"### "), QStringView(u"## "), QStringView(u"# ")}) {
    if (trimmed.startsWith(marker))
      return {MarkdownLine::Kind::header, trimmed.mid(marker.size()).toString()};
  }
  for (const QStringView marker : {QStringView(u"- "), QStringView(u"* "), QStringView(u"\u2022 ")}) {
    // Each of these markers is one symbol and one space, hence the fixed 2; a longer marker would
    // need its own size.
    if (trimmed.startsWith(marker)) return {MarkdownLine::Kind::bullet, trimmed.mid(2).toString()};
  }
  return {MarkdownLine::Kind::plain, trimmed.toString()};
}

std::vector<MarkdownLine> parseMarkdownLines(QStringView text) {
  std::vector<MarkdownLine> lines;
  // Empty pieces are kept, so "a\n" gives a plain line and then a spacer.
  for (const QStringView piece : text.split(QLatin1Char('\n'))) lines.push_back(parseMarkdownLine(piece));
  return lines;
}

QString renderInlineMarkdown(QStringView raw) { return render(raw, 0); }

// A target without a scheme is refused as well, so link shows a relative address as its label
// only.
bool isOpenableLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

}  // namespace mivo
