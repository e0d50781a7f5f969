// Wiki links in note text, as the core reads them: "[[target|alias]]" spans on one line, each
// holding at least one character and no "]", never nested; and the text with every span replaced
// by the word a reader sees. Which note or save a span names is the core's resolution
// (Notes/LinkResolver). Offsets and lengths are UTF-16 code units, as QString counts them. Pure;
// any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace mivo {

struct WikiLinkSpan {
  QString raw;                   // between the brackets, as written
  QString target;                // before the first "|", trimmed of white space
  std::optional<QString> alias;  // after the first "|", trimmed of white space; absent without a bar
  qsizetype location = 0;        // the whole match, brackets included
  qsizetype length = 0;
  bool operator==(const WikiLinkSpan&) const = default;
};

// The spans of `text` in text order; after "[[" the first "]]" on the line closes the span.
std::vector<WikiLinkSpan> parseWikiLinks(const QString& text);
// Every span replaced by its alias (when not empty), else "Bookmark" / "Note" for a target
// beginning "bookmark:" / "note:" (case-sensitive), else its target; zero width spaces removed.
QString plainTextOfWikiLinks(const QString& text);

}  // namespace mivo
