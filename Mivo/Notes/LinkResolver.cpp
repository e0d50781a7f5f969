/*
 * Finds the link being typed at the cursor and turns a body's wiki links into stored LinkRefs. For
 * the second task the core gets everything as UTF-8: LinkTitleRows::of converts the titles,
 * resolveNoteLinks the body, and extractLinks maps the records that come back to the application's
 * own types.
 */
#include "Notes/LinkResolver.hpp"

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "MivoCore/Functions.hpp"

namespace mivo {

namespace {

LinkTargetKind kindOf(MivoCore::FfiLinkKind kind) {
  switch (kind) {
    case MivoCore::FfiLinkKind::note:
      return LinkTargetKind::note;
    case MivoCore::FfiLinkKind::bookmark:
      return LinkTargetKind::bookmark;
    case MivoCore::FfiLinkKind::entity:
      return LinkTargetKind::entity;
    case MivoCore::FfiLinkKind::tag:
      return LinkTargetKind::tag;
  }
  // Reached only by a value outside the four enumerators, which then counts as a note link.
  return LinkTargetKind::note;
}

}  // namespace

LinkTitleRows LinkTitleRows::of(const std::vector<Note>& notes, const BookmarkRows& bookmarks) {
  LinkTitleRows rows;
  rows.notes.reserve(notes.size());
  for (const Note& note : notes)
    rows.notes.push_back({note.id().toStdString(), note.displayTitle().toStdString()});
  rows.bookmarks.reserve(bookmarks.size());
  for (const Bookmark& save : bookmarks)
    rows.bookmarks.push_back({save.id().toStdString(), save.displayTitle().toStdString()});
  return rows;
}

std::vector<MivoCore::FfiLinkRef> resolveNoteLinks(const QString& body, const LinkTitleRows& rows) {
  // The core gets only a view of these bytes, so they need a named variable that lives through the
  // call.
  const QByteArray utf8 = body.toUtf8();
  return MivoCore::extractWikilinks(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                                    rows.notes, rows.bookmarks);
}

std::optional<qint64> noteTitleMatchScore(const QString& title, const QString& query) {
  const QByteArray t = title.toUtf8();
  const QByteArray q = query.toUtf8();
  return MivoCore::wikilinkScore(std::string_view(t.constData(), static_cast<size_t>(t.size())),
                                 std::string_view(q.constData(), static_cast<size_t>(q.size())));
}

namespace LinkResolver {

// Works on the text before the cursor only. With "see [[Pla" and the cursor at 9, the last "[[" is
// at 4, so the query is "Pla" and its location 6.
std::optional<OpenLinkQuery> openLinkQuery(const QString& text, qsizetype cursor) {
  if (cursor <= 0 || cursor > text.size()) return std::nullopt;
  const QStringView before = QStringView(text).left(cursor);
  const qsizetype open = before.lastIndexOf(QLatin1String("[["));
  if (open < 0) return std::nullopt;
  const qsizetype start = open + 2;
  const qsizetype close = before.lastIndexOf(QLatin1String("]]"));
  // A "]]" at or after the query's start means the link is already closed: in "[[a]] b" it stands
  // at 3 and the start is 2. One before the last "[[" belongs to an earlier link, and with none at
  // all the -1 passes too.
  if (close >= start) return std::nullopt;
  const QString query = text.mid(start, cursor - start);
  if (query.contains(QLatin1Char('\n'))) return std::nullopt;
  return OpenLinkQuery{query, start};
}

std::vector<LinkRef> extractLinks(const QString& body, const LinkTitleRows& rows) {
  std::vector<LinkRef> links;
  for (const auto& record : resolveNoteLinks(body, rows)) {
    links.push_back(LinkRef{kindOf(record.kind), QString::fromStdString(record.targetId),
                            QString::fromStdString(record.rawText),
                            QString::fromStdString(record.displayTitle)});
  }
  return links;
}

// Converts every title on each call; for many bodies, build the rows once and use the other
// overload.
std::vector<LinkRef> extractLinks(const QString& body, const std::vector<Note>& notes,
                                  const BookmarkRows& bookmarks) {
  return extractLinks(body, LinkTitleRows::of(notes, bookmarks));
}

}  // namespace LinkResolver

}  // namespace mivo
