// The light Markdown of an answer: the text cut into classified lines (header, bullet, plain,
// spacer) and one line's inline Markdown rendered to a small, safe rich-text subset. The
// renderer escapes every character of the input first and emits only emphasis, strong, code
// (in the desktop's monospace font), strikethrough and links whose scheme is http, https or
// mailto; any other link shows its text alone. Any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <vector>

namespace mivo {

struct MarkdownLine {
  enum class Kind { header, bullet, plain, spacer };
  Kind kind = Kind::plain;
  QString raw;  // the display text, its line marker removed
  bool operator==(const MarkdownLine&) const = default;
};

MarkdownLine parseMarkdownLine(QStringView line);
// Split at every line feed (only), each piece classified.
std::vector<MarkdownLine> parseMarkdownLines(QStringView text);

// The line's inline Markdown as rich text of the safe subset above.
QString renderInlineMarkdown(QStringView raw);
// True for the links an answer may open: http, https and mailto.
bool isOpenableLink(const QUrl& url);

}  // namespace mivo
