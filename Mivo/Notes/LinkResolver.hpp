// LinkResolver: stateless operations over the wiki links of note text ("[[target|alias]]" on one
// line; their spans and plain text are Data/WikiLinks): the open link the cursor stands in, and a
// body's outgoing links, whose reading and title matching the core does (resolveNoteLinks,
// noteTitleMatchScore). Offsets are UTF-16 code units, as QString counts them. Pure; any thread
// (the application calls them on the main thread).
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Data/Note.hpp"
#include "MivoCore/Records.hpp"

namespace mivo {

struct Bookmark;
class BookmarkRows;

// The titles that link targets are matched against, notes before saves, each in list order.
struct LinkTitleRows {
  std::vector<MivoCore::FfiTitleRow> notes;
  std::vector<MivoCore::FfiTitleRow> bookmarks;
  static LinkTitleRows of(const std::vector<Note>& notes, const BookmarkRows& bookmarks);
};

// The core's link resolution: one record per occurrence in body order, duplicates kept.
std::vector<MivoCore::FfiLinkRef> resolveNoteLinks(const QString& body, const LinkTitleRows& rows);
// 1 for an empty query; 1000 - length when the lower-cased title begins with the lower-cased
// query, 500 - length when it contains it elsewhere; none otherwise.
std::optional<qint64> noteTitleMatchScore(const QString& title, const QString& query);

namespace LinkResolver {

struct OpenLinkQuery {
  QString query;
  qsizetype location = 0;  // where the query begins, right after "[["
  bool operator==(const OpenLinkQuery&) const = default;
};

std::optional<OpenLinkQuery> openLinkQuery(const QString& text, qsizetype cursor);
std::vector<LinkRef> extractLinks(const QString& body, const std::vector<Note>& notes,
                                  const BookmarkRows& bookmarks);
// The same over title rows built once, for passes over many bodies.
std::vector<LinkRef> extractLinks(const QString& body, const LinkTitleRows& rows);

}  // namespace LinkResolver

}  // namespace mivo
