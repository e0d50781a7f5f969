/*
 * Builds the parts around one shared list and cache, passes their signals on as the service's own,
 * and empties them when the account changes. The feed and the writes are handed the same list,
 * queued deletes and write-behind, so both act on one state.
 */
#include "Bookmarks/BookmarkService.hpp"

#include "Bookmarks/BookmarkSnapshots.hpp"

namespace mivo {

// Members are initialised in declaration order, not in the order written here. list_, writeBehind_
// and queuedDeletes_ must stay declared before the parts that take references to them.
BookmarkService::BookmarkService(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      list_(dependencies.surfaces),
      writeBehind_(dependencies.cache),
      queuedDeletes_(dependencies.client, dependencies.cache, list_),
      feed_(dependencies.client, {dependencies.cache, list_, queuedDeletes_, writeBehind_}),
      writes_(dependencies.client, {dependencies.cache, list_, queuedDeletes_, writeBehind_,
                                    dependencies.media, dependencies.creates}),
      search_(dependencies.client, dependencies.cache),
      ask_(dependencies.client, list_),
      picks_(dependencies.client, dependencies.cache, dependencies.profile, dependencies.creates),
      projections_(dependencies.client, dependencies.cache, list_) {
  connect(&list_, &BookmarkList::bookmarksChanged, this, &BookmarkService::bookmarksChanged);
  connect(&list_, &BookmarkList::isLoadingChanged, this, &BookmarkService::isLoadingChanged);
  connect(&list_, &BookmarkList::refreshStateChanged, this, &BookmarkService::refreshStateChanged);
  connect(&writes_, &BookmarkWrites::changeQueued, this, &BookmarkService::changeQueued);
}

BookmarkService::~BookmarkService() = default;

void BookmarkService::reset() {
  feed_.reset();
  queuedDeletes_.reset();
  list_.clear();
  picks_.reset();
  list_.resetLoadState();
}

void BookmarkService::resetUnlessOwnedBy(const std::optional<QString>& owner) {
  // With no owner given this is false, so signing out resets. A list still empty is kept if the
  // feed is already loading for that owner.
  const bool owned = owner && (list_.owner() == owner || feed_.isLoadingFor(*owner));
  if (!owned) reset();
}

BookmarkRows BookmarkService::buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                                    const BookmarkRows& existing, const QString& userID,
                                                    bool isComplete) {
  return snapshots::buildBookmarkSnapshot(items, existing, userID, isComplete);
}

}  // namespace mivo
