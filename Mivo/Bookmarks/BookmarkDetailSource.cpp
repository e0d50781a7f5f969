/*
 * Answers the detail page from two services it holds by reference, so both must outlive it:
 * lookups read the published list, while refresh, delete and note edits go to the writes object.
 */
#include "Bookmarks/BookmarkDetailSource.hpp"

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkWrites.hpp"

namespace mivo {

SavesDetailSource::SavesDetailSource(const BookmarkList& list, BookmarkWrites& writes, QObject* parent)
    : BookmarkDetailSource(parent), list_(list), writes_(writes) {}

std::optional<Bookmark> SavesDetailSource::loadedBookmark(const QString& id) const {
  for (const Bookmark& bookmark : list_.bookmarks()) {
    // Returns a copy, so the caller's save does not follow later changes to the list.
    if (bookmark.isID(id)) return bookmark;
  }
  return std::nullopt;
}

QCoro::Task<Bookmark> SavesDetailSource::refreshBookmarkDetail(QString id) {
  // There is no co_await here: the task is handed on, and its result or exception reaches whoever
  // awaits it.
  return writes_.refreshBookmarkDetail(std::move(id));
}

QCoro::Task<void> SavesDetailSource::deleteBookmark(QString id) {
  return writes_.deleteBookmark(std::move(id));
}

QCoro::Task<std::optional<QString>> SavesDetailSource::updateUserNote(QString bookmarkID, RecordEdit edit) {
  return writes_.updateUserNote(std::move(bookmarkID), std::move(edit));
}

}  // namespace mivo
