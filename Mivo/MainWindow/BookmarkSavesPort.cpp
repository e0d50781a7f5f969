/*
 * Passes the window's saves operations on to the bookmark service's parts. The list's and the
 * picks' change signals come out again as the port's own, and each coroutine awaits the matching
 * part, so a caller resumes when that work ends and receives whatever it throws.
 */
#include "MainWindow/BookmarkSavesPort.hpp"

#include "Bookmarks/BookmarkFeed.hpp"
#include "Bookmarks/BookmarkWrites.hpp"

namespace mivo {

// The list, feed, writes and picks are held by reference and must outlive this port.
BookmarkSavesPort::BookmarkSavesPort(Parts parts, QObject* parent)
    : SavesPort(parent), parts_(std::move(parts)) {
  connect(&parts_.list, &BookmarkList::bookmarksChanged, this, &SavesPort::bookmarksChanged);
  connect(&parts_.picks, &BookmarkPicks::picksChanged, this, &SavesPort::picksChanged);
}

QCoro::Task<void> BookmarkSavesPort::refreshBookmarks(int limit, bool force) {
  co_await parts_.feed.refreshBookmarks(limit, force);
}

QCoro::Task<void> BookmarkSavesPort::fetchPicks() { co_await parts_.picks.fetchPicks(); }

QCoro::Task<void> BookmarkSavesPort::fetchPlans() { co_await parts_.picks.fetchPlans(); }

QCoro::Task<void> BookmarkSavesPort::deleteBookmark(QString id) { co_await parts_.writes.deleteBookmark(id); }

QCoro::Task<Bookmark> BookmarkSavesPort::refreshBookmarkDetail(QString id) {
  co_return co_await parts_.writes.refreshBookmarkDetail(id);
}

}  // namespace mivo
