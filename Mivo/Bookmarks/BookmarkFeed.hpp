// BookmarkFeed: the saves flowing from the cache and the server into the published list. The
// warm-up shows the newest cached saves first and then the whole cache; a refresh pages the
// server's feed in (publishing pages as they arrive, paced to their cost, and writing them
// behind to the cache), or, for a list the cache filled from the user's own server, asks its
// change feed only for what changed since the position the last complete load stored. A refresh
// that fails after some pages publishes what arrived, keeps the cached tail and says so through
// the list's refresh problem. A whole list keeps the saves created while it was read, which it may
// not hold, and the list leaves out those deleted meanwhile (BookmarkList). Callers that ask while
// a load runs share it.
//
// Owned by BookmarkService, above the list, the queued deletes and the write-behind. Main
// thread; cache reads and snapshot merges run on the request client's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkQueuedDeletes.hpp"
#include "Bookmarks/BookmarkWriteBehind.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/SharedRun.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class BookmarkFeed : public AccountBoundPart {
  Q_OBJECT

 public:
  // A refresh asks for the whole library, however large.
  static constexpr int kWholeLibrary = std::numeric_limits<int>::max();
  // The least a warm-up or a refresh of the library asks for.
  static constexpr int kLibraryLimit = 10000;
  static constexpr int kFeedPageSize = 100;
  static constexpr int kFirstFeedPageSize = 40;
  // A warm-up shows this many of the newest cached saves first.
  static constexpr int kFirstCachedSaves = 200;
  static constexpr double kRefreshSpacingSeconds = 90;
  // A refresh of a list the cache filled, from the user's own server, asks its change feed for
  // what changed since the position the last complete load left (pages of this many changes,
  // at most so many pages; further behind, the whole list is paged again).
  static constexpr int kChangesPageSize = 500;
  static constexpr int kMaxChangePages = 200;
  // A pull applies, publishes and writes its changes once they name this many saves, and at its end.
  static constexpr qsizetype kChangesAppliedTogether = 5000;

  struct Parts {
    BookmarkSQLiteStore& cache;
    BookmarkList& list;
    BookmarkQueuedDeletes& queuedDeletes;
    BookmarkWriteBehind& writeBehind;
  };

  BookmarkFeed(V2ProductionAPIClient& client, Parts parts, QObject* parent = nullptr);
  ~BookmarkFeed() override;

  QCoro::Task<void> warmBookmarkCache(QString userID, int limit);
  // Holds a warm-up's read of the whole cache until `gate` completes (e.g. the window's first
  // frame, which the long read would otherwise slow); the newest saves are read and shown first
  // either way. Without a gate the whole cache is read right after the newest.
  using ReadGate = std::function<QCoro::Task<void>()>;
  void holdWholeCacheReadUntil(ReadGate gate) { wholeReadGate_ = std::move(gate); }
  QCoro::Task<void> refreshBookmarks(int limit, bool force);
  // Whether a warm-up or a refresh for `owner` runs.
  bool isLoadingFor(const QString& owner) const { return warmUserID_ == owner || refreshUserID_ == owner; }
  // Cancels the loads (they stop where they would publish) and forgets the feed's state.
  void reset();

 private:
  using RefreshRun = SharedRun<bool>;
  // The cached list, shared by every waiter of the run: the one that publishes it moves it out
  // (a large library is never copied per waiter).
  using WarmRun = SharedRun<std::shared_ptr<std::vector<Bookmark>>>;

  QCoro::Task<void> performBookmarkRefresh(QString userID, int limit, std::shared_ptr<RefreshRun> run);
  // The user's own server's identity (its pin, else its address) in self-host mode; else none.
  QCoro::Task<std::optional<QString>> changeFeedServer();
  // Brings the published list up to date from the change feed after the stored position and
  // stores the next one. False when there is no position or the feed could not be read (the
  // whole list is paged instead); a server that cannot be reached throws.
  QCoro::Task<bool> refreshChangesOnly(QString userID, QString server, std::shared_ptr<RefreshRun> run);
  // Applies the last word on each save (changed: its preview; deleted: none) to the list and the
  // cache; false when the cache could not take them.
  QCoro::Task<bool> applyChanges(QHash<QString, std::optional<V2BookmarkPreviewDTO>> last, QString userID,
                                 std::shared_ptr<RefreshRun> run);
  QCoro::Task<std::optional<qint64>> storedFeedPosition(QString userID, QString server);
  QCoro::Task<void> storeFeedPosition(QString userID, QString server, qint64 since);
  // `fresh`: the items of one page not received before, in feed order.
  QCoro::Task<void> receiveRefreshedPage(std::vector<V2BookmarkPreviewDTO> fresh, QString userID,
                                         std::shared_ptr<RefreshRun> run);
  // Publishes the refresh's last list (all items with isComplete, else followed by the cached
  // tail) and brings the cache to it.
  QCoro::Task<void> replaceBookmarkSnapshot(QString userID, bool isComplete, std::shared_ptr<RefreshRun> run);
  // The list to publish for the refresh's items so far: those already published keep their
  // rows, only the later ones are mapped. None when it is the published list.
  QCoro::Task<std::optional<BookmarkRows>> computeRefreshSnapshot(bool isComplete);
  // The published feed saves not written to the cache yet, leaving out rows that `before` (the
  // list replaced) held unchanged at the same place; marks them written.
  std::vector<Bookmark> unwrittenSaves(const BookmarkRows& before);

  BookmarkSQLiteStore& cache_;
  BookmarkList& list_;
  BookmarkQueuedDeletes& queuedDeletes_;
  BookmarkWriteBehind& writeBehind_;

  std::vector<Bookmark> bookmarkRefreshBuffer_;
  double lastPagePublishAt_ = -1e300;
  double publishSpacing_ = BookmarkList::kPagePublishSpacingSeconds;
  // The ids of every item the running refresh received, in feed order; the first
  // `publishedFeedItems_` head the published list, mapped, and `writtenFeedItems_` of them are
  // in the cache. `bookmarkRefreshBuffer_` holds the items after the published ones, mapped.
  std::vector<SharedText> refreshIDs_;
  std::size_t publishedFeedItems_ = 0;
  std::size_t writtenFeedItems_ = 0;
  // The short texts and tag lists of the running refresh's saves, one copy each across its pages;
  // a cancelled refresh still mapping its last list may use them beside the next one.
  struct RefreshTexts {
    mivo_base::Mutex lock;
    SharedTexts texts GUARDED_BY(lock);
  };
  std::shared_ptr<RefreshTexts> refreshTexts_;
  ReadGate wholeReadGate_;
  std::shared_ptr<WarmRun> warmRun_;
  std::shared_ptr<WarmRun> warmNewest_;  // the newest saves, read before warmRun_ starts its read
  std::shared_ptr<std::optional<qint64>> warmTotal_;  // the cache's count, read with warmNewest_
  std::optional<QString> warmUserID_;
  // The account whose whole library the list holds (its cache read in, or a complete load): only
  // then may a refresh ask for the changes alone. A list holding just a save made at launch is not.
  std::optional<QString> wholeListFor_;
  std::shared_ptr<RefreshRun> refreshRun_;
  std::optional<QString> refreshUserID_;
  std::optional<double> latestPageRefreshedAt_;
};

}  // namespace mivo
