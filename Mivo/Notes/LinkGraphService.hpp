// LinkGraphService: what a stored link points at now, a note's resolved outgoing links, and the
// notes that link to a note or a save. Holds no graph: every answer is computed at call time
// from the published notes and saves it reads through its two sources. ResolvedLink is the
// answer for one link, with the identity, title and colour role the views show. Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Design/StatusTone.hpp"

namespace mivo {

struct ResolvedLink {
  enum class Case { note, bookmark, entity, tag, unresolved };

  Case kind = Case::unresolved;
  LinkRef ref;
  std::optional<Note> note;          // for `note`
  std::optional<Bookmark> bookmark;  // for `bookmark`
  QString value;                     // entity value, tag name or unresolved title

  // "note:" + note id, "bookmark:" + save id, "entity:" + value, "tag:" + name, "stub:" + title.
  QString id() const;
  QString title() const;
  // The tone a view draws the link in: Accent for a note, Info for a save, Neutral for an entity
  // or a tag, Muted when unresolved.
  StatusTone::Tone tone() const;
};

class LinkGraphService : public QObject {
  Q_OBJECT
 public:
  using NotesSource = std::function<const std::vector<Note>&()>;
  using BookmarksSource = std::function<BookmarkRows()>;

  LinkGraphService(NotesSource notes, BookmarksSource bookmarks, QObject* parent = nullptr);

  ResolvedLink resolve(const LinkRef& ref) const;
  std::vector<ResolvedLink> outgoingLinks(const Note& note) const;
  // Notes linking to the note by id or by a title link naming its display title; each once, in
  // list order, the note itself left out.
  std::vector<Note> backlinksToNote(const QString& noteId) const;
  // Notes with a save link to the id; title links do not count.
  std::vector<Note> backlinksToBookmark(const QString& bookmarkId) const;

 private:
  NotesSource notes_;
  BookmarksSource bookmarks_;
};

}  // namespace mivo
