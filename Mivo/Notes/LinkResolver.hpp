// LinkResolver: stateless operations over the wiki links of note text ("[[target|alias]]" on one
// line): the link spans of a text, its plain text for previews, the open link the cursor stands
// in, and a body's outgoing links, whose reading and title matching the core does
// (resolveNoteLinks, noteTitleMatchScore). Offsets and ranges are UTF-16 code units, as QString
// counts them. Pure; any thread (the application calls them on the main thread).
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "MivoCore/Records.hpp"
#include "Notes/Note.hpp"

namespace mivo {

struct Bookmark;

// The titles that link targets are matched against, notes before saves, each in list order.
struct LinkTitleRows {
  std::vector<MivoCore::FfiTitleRow> notes;
  std::vector<MivoCore::FfiTitleRow> bookmarks;
  static LinkTitleRows of(const std::vector<Note>& notes, const std::vector<Bookmark>& bookmarks);
};

// The core's link resolution: one record per occurrence in body order, duplicates kept.
std::vector<MivoCore::FfiLinkRef> resolveNoteLinks(const QString& body, const LinkTitleRows& rows);
// 1 for an empty query; 1000 - length when the lower-cased title begins with the lower-cased
// query, 500 - length when it contains it elsewhere; none otherwise.
std::optional<qint64> noteTitleMatchScore(const QString& title, const QString& query);

namespace LinkResolver {

struct ParsedSpan {
  QString raw;                   // between the brackets, as written
  QString target;                // before the first "|", trimmed of spaces and tabs
  std::optional<QString> alias;  // after the first "|", trimmed; absent without a bar
  qsizetype location = 0;        // the whole match, brackets included
  qsizetype length = 0;
  bool operator==(const ParsedSpan&) const = default;
};

struct OpenLinkQuery {
  QString query;
  qsizetype location = 0;  // where the query begins, right after "[["
  bool operator==(const OpenLinkQuery&) const = default;
};

std::vector<ParsedSpan> parse(const QString& text);
// Every span replaced by its alias (when not empty), else "Bookmark" / "Note" for id links,
// else its target; zero width spaces removed.
QString plainText(const QString& text);
std::optional<OpenLinkQuery> openLinkQuery(const QString& text, qsizetype cursor);
std::vector<LinkRef> extractLinks(const QString& body, const std::vector<Note>& notes,
                                  const std::vector<Bookmark>& bookmarks);
// The same over title rows built once, for passes over many bodies.
std::vector<LinkRef> extractLinks(const QString& body, const LinkTitleRows& rows);

}  // namespace LinkResolver

}  // namespace mivo
