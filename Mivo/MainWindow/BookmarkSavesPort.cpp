#include "MainWindow/BookmarkSavesPort.hpp"

namespace mivo {

BookmarkSavesPort::BookmarkSavesPort(BookmarkService& service, QObject* parent)
    : SavesPort(parent), service_(service) {
  connect(&service_, &BookmarkService::bookmarksChanged, this, &SavesPort::bookmarksChanged);
  connect(&service_, &BookmarkService::picksChanged, this, &SavesPort::picksChanged);
}

QCoro::Task<void> BookmarkSavesPort::refreshBookmarks(int limit, bool force) {
  co_await service_.refreshBookmarks(limit, force);
}

QCoro::Task<void> BookmarkSavesPort::fetchPicks() { co_await service_.fetchPicks(); }

QCoro::Task<void> BookmarkSavesPort::fetchPlans() { co_await service_.fetchPlans(); }

QCoro::Task<void> BookmarkSavesPort::deleteBookmark(QString id) { co_await service_.deleteBookmark(id); }

QCoro::Task<Bookmark> BookmarkSavesPort::refreshBookmarkDetail(QString id) {
  co_return co_await service_.refreshBookmarkDetail(id);
}

}  // namespace mivo
