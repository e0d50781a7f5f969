/*
 * Scans the published bookmark list for a save's id and passes fresh fetches on to the bookmark
 * writes.
 */
#include "Collections/CollectionSaves.hpp"

#include <algorithm>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkWrites.hpp"

namespace mivo {

bool BookmarkCollectionSaves::isInMemory(const QString& id) const {
  const auto& all = list_.bookmarks();
  return std::any_of(all.cbegin(), all.cend(), [&](const Bookmark& save) { return save.id() == id; });
}

QCoro::Task<void> BookmarkCollectionSaves::refreshDetail(QString id) {
  (void)co_await writes_.refreshBookmarkDetail(id);
}

// detail_ is mutable so that this const getter can return a non-const pointer; this object keeps
// ownership.
QObject* BookmarkCollectionSaves::detailSource() const { return &detail_; }

}  // namespace mivo
