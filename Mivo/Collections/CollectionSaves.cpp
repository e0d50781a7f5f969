#include "Collections/CollectionSaves.hpp"

#include <algorithm>

#include "Bookmarks/BookmarkService.hpp"

namespace mivo {

bool BookmarkCollectionSaves::isInMemory(const QString& id) const {
  const auto& all = saves_.bookmarks();
  return std::any_of(all.cbegin(), all.cend(), [&](const Bookmark& save) { return save.id() == id; });
}

QCoro::Task<void> BookmarkCollectionSaves::refreshDetail(QString id) {
  (void)co_await saves_.refreshBookmarkDetail(id);
}

QObject* BookmarkCollectionSaves::detailSource() const { return &saves_; }

}  // namespace mivo
