#include "Bookmarks/BookmarkWriteBehind.hpp"

#include <algorithm>
#include <iterator>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

namespace {

// Saves go to the cache at most this many at a time: each part's encoded rows (held several times
// over on their way through the core) are let go before the next is encoded, so a large write
// (the rest of a refresh, a late page) never holds the encoded form of many saves at once.
constexpr std::size_t kCacheWritePart = 200;

}  // namespace

BookmarkWriteBehind::BookmarkWriteBehind(BookmarkSQLiteStore& cache, QObject* parent)
    : QObject(parent), cache_(cache) {}

QCoro::Task<void> BookmarkWriteBehind::mergeInParts(BookmarkSQLiteStore& cache, std::vector<Bookmark> saves,
                                                    QString owner) {
  for (std::size_t from = 0; from < saves.size(); from += kCacheWritePart) {
    const auto begin = saves.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end =
        saves.begin() + static_cast<std::ptrdiff_t>(std::min(saves.size(), from + kCacheWritePart));
    std::vector<Bookmark> part(std::make_move_iterator(begin), std::make_move_iterator(end));
    co_await cache.mergeBookmarks<Bookmark>(std::move(part), owner);
  }
}

QCoro::Task<void> BookmarkWriteBehind::write(std::vector<Bookmark> saves, QString userID) {
  co_await finish();
  if (saves.empty()) co_return;
  running_.emplace(merge(std::move(saves), std::move(userID)));
}

QCoro::Task<void> BookmarkWriteBehind::finish() {
  if (!running_) co_return;
  QCoro::Task<void> running = std::move(*running_);
  running_.reset();
  co_await std::move(running);
}

QCoro::Task<void> BookmarkWriteBehind::merge(std::vector<Bookmark> saves, QString userID) {
  if (saves.empty()) co_return;
  try {
    co_await whileAlive<void>(this, mergeInParts(cache_, std::move(saves), std::move(userID)));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkDomainFailure("V2 SQLite page merge failed [%s:%ld]", std::current_exception());
  }
}

}  // namespace mivo
