#include "Bookmarks/BookmarkFeed.hpp"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <utility>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/BookmarkSnapshots.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/OffMain.hpp"
#include "Data/OutsideWaits.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

BookmarkServiceError notAuthenticated() {
  return BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
}

// A list at least this long was built from a large read: what the read left freed goes back.
constexpr std::size_t kReleaseHeapAfter = 1000;

// Once the current step has ended and let go of what it read.
void releaseHeapAfterLargeList(QObject* context, QThreadPool& pool, std::size_t saves) {
  if (saves < kReleaseHeapAfter) return;
  QMetaObject::invokeMethod(
      context, [&pool] { pool.start([] { releaseFreedHeapMemory(); }); }, Qt::QueuedConnection);
}

// The cache collection of change-feed positions; one record per server, named by it.
const QString kFeedPositionCollection = QStringLiteral("bookmarkFeedPositions");

struct FeedPosition {
  qint64 since = 0;
  QByteArray encodeJSON() const { return coding::dumpJSON(nlohmann::json{{"since", since}}); }
  static FeedPosition decodeJSON(const QByteArray& payload) {
    const nlohmann::json root = coding::parseJSON(payload);
    return {coding::ObjectReader(root, {}).requiredInteger("since")};
  }
};

QCoro::Task<std::shared_ptr<std::vector<Bookmark>>> readCachedSaves(BookmarkSQLiteStore* cache,
                                                                    QString userID, qint64 count) {
  auto saves = std::make_shared<std::vector<Bookmark>>();
  try {
    *saves = co_await cache->cachedBookmarks<Bookmark>(userID, count);
  } catch (...) {
    logBookmarkFailure("V2 SQLite cache read failed: %s", std::current_exception());
  }
  co_return saves;
}

// The newest cached saves; `total` takes how many the cache holds in all (left unset when the
// count fails).
QCoro::Task<std::shared_ptr<std::vector<Bookmark>>> readNewestCachedSaves(
    BookmarkSQLiteStore* cache, QString userID, qint64 count, std::shared_ptr<std::optional<qint64>> total) {
  try {
    *total = co_await cache->cachedBookmarkCount(userID);
  } catch (...) {
    logBookmarkFailure("V2 SQLite cache count failed: %s", std::current_exception());
  }
  co_return co_await readCachedSaves(cache, std::move(userID), count);
}

template <class Run>
QCoro::Task<std::shared_ptr<std::vector<Bookmark>>> readCachedSavesAfter(std::shared_ptr<Run> first,
                                                                         BookmarkFeed::ReadGate gate,
                                                                         BookmarkSQLiteStore* cache,
                                                                         QString userID, qint64 count) {
  // The newest read ends with the cache's pool.
  co_await first->wait({});
  if (gate) co_await gate();
  co_return co_await readCachedSaves(cache, std::move(userID), count);
}

}  // namespace

BookmarkFeed::BookmarkFeed(V2ProductionAPIClient& client, Parts parts, QObject* parent)
    : AccountBoundPart(client, parent),
      cache_(parts.cache),
      list_(parts.list),
      queuedDeletes_(parts.queuedDeletes),
      writeBehind_(parts.writeBehind) {}

// A warm-up or refresh waiting for a shared run ends here with ServiceClosed; the runs go on.
BookmarkFeed::~BookmarkFeed() {
  if (warmRun_) warmRun_->cancel();
  if (refreshRun_) refreshRun_->cancel();
  endWaitsOf(*this);
}

void BookmarkFeed::reset() {
  if (warmRun_) warmRun_->cancel();
  warmRun_.reset();
  warmNewest_.reset();
  warmTotal_.reset();
  warmUserID_.reset();
  wholeListFor_.reset();
  if (refreshRun_) refreshRun_->cancel();
  refreshRun_.reset();
  refreshUserID_.reset();
  latestPageRefreshedAt_.reset();
}

QCoro::Task<void> BookmarkFeed::warmBookmarkCache(QString userID, int limit) {
  co_await queuedDeletes_.load(userID);
  if (wholeListFor_ == userID) co_return;
  std::shared_ptr<WarmRun> run;
  std::shared_ptr<WarmRun> newestRun;
  std::shared_ptr<std::optional<qint64>> total;
  if (warmRun_ && warmUserID_ == userID) {
    run = warmRun_;
    newestRun = warmNewest_;
    total = warmTotal_;
  } else {
    if (warmRun_) warmRun_->cancel();
    warmUserID_ = userID;
    BookmarkSQLiteStore* cache = &cache_;
    // The newest saves are read first, the whole cache after them: read side by side, the short
    // read would wait for the store behind most of the long one's pages.
    total = std::make_shared<std::optional<qint64>>();
    newestRun = WarmRun::start([cache, userID, total](const std::shared_ptr<WarmRun>&) {
      return readNewestCachedSaves(cache, userID, kFirstCachedSaves, total);
    });
    warmTotal_ = total;
    const qint64 count = std::max(limit, kWholeLibrary);
    run = WarmRun::start(
        [cache, userID, newestRun, count, gate = wholeReadGate_](const std::shared_ptr<WarmRun>&) {
          return readCachedSavesAfter(newestRun, gate, cache, userID, count);
        });
    warmRun_ = run;
    warmNewest_ = newestRun;
  }
  // The newest cached saves show while the whole cache is read: a large library takes seconds.
  BookmarkListModel::Snapshot shownFirst;
  if (limit > kFirstCachedSaves) {
    const std::shared_ptr<std::vector<Bookmark>> newest = co_await bound(newestRun->wait(waitsOf(*this)));
    const bool current = co_await stillAccount(userID);
    if (current && !run->isCancelled() && list_.bookmarks().empty() && newest && !newest->empty()) {
      list_.setOwner(userID);
      // The count says how many the library holds while the rest of it is read.
      const qint64 shown = static_cast<qint64>(newest->size());
      if (total && total->value_or(0) > shown) list_.setListedTotal(*total);
      list_.publish(std::move(*newest));
      newest->clear();
      shownFirst = list_.snapshot();
    }
  }
  const std::shared_ptr<std::vector<Bookmark>> cached = co_await bound(run->wait(waitsOf(*this)));
  if (run->isCancelled()) co_return;
  const bool still = co_await stillAccount(userID);
  if (!still) co_return;
  if (warmUserID_ == userID) {
    warmRun_.reset();
    warmNewest_.reset();
    warmTotal_.reset();
    warmUserID_.reset();
  }
  if (!cached || cached->empty()) {
    // The rest could not be read: the count goes back to the saves listed.
    list_.dropListedTotal();
    co_return;
  }
  list_.setListedTotal(std::nullopt);
  const bool untouched = list_.bookmarks().empty() || (shownFirst && list_.snapshot() == shownFirst);
  list_.setOwner(userID);
  if (untouched) {
    list_.publish(std::move(*cached));
  } else {
    // Something was listed while the cache was read (a save made at launch, a refreshed detail):
    // what the cache lacks goes on top, what it holds takes its place there in the listed form.
    QHash<QString, const Bookmark*> listed;
    for (const Bookmark& save : list_.bookmarks()) listed.insert(save.id(), &save);
    QSet<QString> inCache;
    for (const Bookmark& save : *cached) inCache.insert(save.id());
    std::vector<Bookmark> merged;
    merged.reserve(cached->size() + list_.bookmarks().size());
    for (const Bookmark& save : list_.bookmarks()) {
      if (!inCache.contains(save.id())) merged.push_back(save);
    }
    for (Bookmark& save : *cached) {
      const auto shown = listed.constFind(save.id());
      if (shown == listed.cend())
        merged.push_back(std::move(save));
      else
        merged.push_back(**shown);
    }
    list_.publish(std::move(merged));
  }
  cached->clear();
  wholeListFor_ = userID;
  list_.syncWidget();
  releaseHeapAfterLargeList(this, client_.pool(), list_.bookmarks().size());
}

QCoro::Task<void> BookmarkFeed::refreshBookmarks(int limit, bool force) {
  const QString userID = co_await requireAccount();
  // A run that has ended stays named until its first waiter resumes: a refresh asked meanwhile
  // (after the changes it was asked for) reads the server again.
  if (refreshRun_ && !refreshRun_->isDone() && refreshUserID_ == userID) {
    auto joined = refreshRun_;
    co_await bound(joined->wait(waitsOf(*this)));
    co_return;
  }
  if (!force && !list_.bookmarks().empty() && latestPageRefreshedAt_ &&
      epochSecondsNow() - *latestPageRefreshedAt_ < kRefreshSpacingSeconds)
    co_return;
  if (refreshRun_) refreshRun_->cancel();
  auto run = RefreshRun::start([this, userID, limit](std::shared_ptr<RefreshRun> self) -> QCoro::Task<bool> {
    co_await performBookmarkRefresh(userID, limit, std::move(self));
    co_return true;
  });
  refreshRun_ = run;
  refreshUserID_ = userID;
  std::exception_ptr failure;
  try {
    co_await bound(run->wait(waitsOf(*this)));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (refreshRun_ == run) {
    refreshRun_.reset();
    refreshUserID_.reset();
  }
  // A refresh replaced by another, or ended by a reset, leaves the word to the one after it.
  if (!run->isCancelled()) list_.setLoadFailure(failure ? localizedDescription(failure) : QString());
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BookmarkFeed::performBookmarkRefresh(QString userID, int limit,
                                                       std::shared_ptr<RefreshRun> run) {
  list_.setLoading(true);
  list_.setOwner(userID);
  co_await warmBookmarkCache(userID, limit);
  // Changes queued while the server was away go out before the list is read again, so the
  // list already shows them.
  co_await bound(queuedDeletes_.drain(userID));
  const bool still = co_await stillAccount(userID);
  if (!still) {
    list_.setLoading(false);
    throw notAuthenticated();
  }
  // The paging state below belongs to the refresh that replaced a cancelled one.
  if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
  list_.beginListing();
  const std::optional<QString> feedServer = co_await changeFeedServer();
  // A list the cache filled asks only for what changed since the last complete load.
  if (feedServer && wholeListFor_ == userID && !list_.bookmarks().empty()) {
    bool caughtUp = false;
    std::exception_ptr unreachable;
    try {
      caughtUp = co_await refreshChangesOnly(userID, *feedServer, run);
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      unreachable = std::current_exception();
    }
    if (unreachable || caughtUp) {
      if (!run->isCancelled()) {
        if (!unreachable) list_.setRefreshProblem(std::nullopt);
        list_.setLoading(false);
      }
      if (unreachable) std::rethrow_exception(unreachable);
      co_return;
    }
  }
  // Where the change feed stands as the paging starts, by the server's clock: once the whole
  // list is in, later refreshes ask for the changes after it.
  std::optional<qint64> startPosition;
  if (feedServer) {
    try {
      const std::optional<QDateTime> date = co_await bound(client_.serverDate());
      if (date) startPosition = date->toMSecsSinceEpoch();
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // Without it the next refresh pages the whole list again; this one tells what failed.
    }
  }
  bookmarkRefreshBuffer_.clear();
  refreshIDs_.clear();
  publishedFeedItems_ = 0;
  writtenFeedItems_ = 0;
  refreshTexts_ = std::make_shared<RefreshTexts>();
  publishSpacing_ = BookmarkList::kPagePublishSpacingSeconds;
  std::exception_ptr failure;
  try {
    // The pager calls back after its own awaits: the service may be gone by then. It keeps no
    // items: the receiver keeps what it needs of them.
    auto onPage = [self = QPointer<BookmarkFeed>(this), userID,
                   run](std::vector<V2BookmarkPreviewDTO> fresh) -> QCoro::Task<void> {
      if (!self) throw ServiceClosed();
      return self->receiveRefreshedPage(std::move(fresh), userID, run);
    };
    auto cancelled = [run] { return run->isCancelled(); };
    co_await bound(v2().loadBookmarkPages(std::max(limit, kWholeLibrary), kFeedPageSize, kFirstFeedPageSize,
                                          std::move(onPage), std::move(cancelled)));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_await replaceBookmarkSnapshot(userID, true, run);
    if (!run->isCancelled()) {
      list_.setRefreshProblem(std::nullopt);
      wholeListFor_ = userID;
    }
    if (feedServer && startPosition && !run->isCancelled())
      co_await storeFeedPosition(userID, *feedServer, *startPosition);
    releaseHeapAfterLargeList(this, client_.pool(), list_.bookmarks().size());
  } else if (!refreshIDs_.empty()) {
    const auto fresh = static_cast<long>(refreshIDs_.size());
    co_await replaceBookmarkSnapshot(userID, false, run);
    qCCritical(AppLog::data,
               "V2 bookmark pagination stopped after %ld fresh items; retained the cached tail.", fresh);
    // The list now mixes fresh saves with older cached ones: say so instead of passing it off
    // as a complete refresh.
    if (!run->isCancelled()) list_.setRefreshProblem(localizedDescription(failure));
    failure = nullptr;
  } else {
    qCCritical(AppLog::data, "V2 bookmark refresh stopped after %ld items [%s]",
               static_cast<long>(list_.bookmarks().size()), qUtf8Printable(diagnosticCode(failure)));
  }
  if (!run->isCancelled()) {
    bookmarkRefreshBuffer_.clear();
    refreshIDs_ = {};
    refreshTexts_.reset();
    list_.setFilling(false);
  }
  // A cancelled run leaves the loading flag to the refresh that replaced it.
  if (!run->isCancelled()) list_.setLoading(false);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BookmarkFeed::receiveRefreshedPage(std::vector<V2BookmarkPreviewDTO> fresh, QString userID,
                                                     std::shared_ptr<RefreshRun> run) {
  const bool still = co_await stillAccount(userID);
  if (!still) throw notAuthenticated();
  if (run->isCancelled()) co_return;  // the pager stops at its next check
  latestPageRefreshedAt_ = epochSecondsNow();
  // Only what is not published yet is kept as feed items; the published ones are rows of the
  // list, and their ids say where.
  // Kept as saves, not as the page's items: a save shares its texts with the others and costs
  // well under half of an item, and many pages wait here between two publications. Mapped on the
  // pool, where the page's items are let go of too.
  if (!refreshTexts_) refreshTexts_ = std::make_shared<RefreshTexts>();
  auto map = [items = std::move(fresh), userID, shared = refreshTexts_]() mutable {
    std::vector<Bookmark> saves;
    saves.reserve(items.size());
    const mivo_base::MutexLock using_(shared->lock);
    for (const V2BookmarkPreviewDTO& item : items) {
      Bookmark mapped = bookmarkFromPreview(item, userID);
      mapped.shareTexts(shared->texts);
      saves.push_back(std::move(mapped));
    }
    items = {};
    return saves;
  };
  std::vector<Bookmark> mapped = co_await bound(offMain(client_.pool(), std::move(map)));
  // The paging state below belongs to the refresh that replaced a cancelled one.
  if (run->isCancelled()) co_return;
  const std::size_t previous = refreshIDs_.size();
  for (Bookmark& save : mapped) {
    refreshIDs_.push_back(save.firestoreId);  // the save's own copy of its id
    bookmarkRefreshBuffer_.push_back(std::move(save));
  }
  mapped = {};
  if (previous > 0) list_.setFilling(true);
  if (previous > 0 && epochSecondsNow() - lastPagePublishAt_ < publishSpacing_) co_return;
  // A page that is not published now is written with the next one that is: until then the
  // published list holds its saves in the form the cache already has.
  const double started = epochSecondsNow();
  std::optional<BookmarkRows> snapshot = co_await computeRefreshSnapshot(false);
  const bool current = co_await stillAccount(userID);
  if (!current || run->isCancelled()) co_return;
  BookmarkListModel::Snapshot before = list_.snapshot();
  if (snapshot) list_.publish(std::move(*snapshot));
  publishedFeedItems_ = refreshIDs_.size();
  bookmarkRefreshBuffer_.clear();
  // Publishing a large list costs every view a pass over it: the next one waits long enough
  // that the views take a small share of the load's time, however large the library.
  lastPagePublishAt_ = epochSecondsNow();
  publishSpacing_ = std::max(BookmarkList::kPagePublishSpacingSeconds,
                             BookmarkList::kPublishCostShare * (lastPagePublishAt_ - started));
  std::vector<Bookmark> unwritten = unwrittenSaves(*before);
  before.reset();
  releaseHeapAfterLargeList(this, client_.pool(), list_.bookmarks().size());
  // The desktop's index is written once the list is whole (replaceBookmarkSnapshot): written here
  // too, each save would be written and then looked up again, and the index's writes would take
  // their share of the machine beside the pages and the cache.
  co_await writeBehind_.write(std::move(unwritten), userID);
}

std::vector<Bookmark> BookmarkFeed::unwrittenSaves(const BookmarkRows& before) {
  const BookmarkRows& list = list_.bookmarks();
  const std::size_t from = std::min(writtenFeedItems_, publishedFeedItems_);
  const std::size_t to = publishedFeedItems_;
  writtenFeedItems_ = to;
  std::vector<Bookmark> page;
  // Past the end of the list before, every one of them goes (a first load): the page is sized
  // once instead of growing beside the two lists.
  if (from >= before.size()) page.reserve(to - from);
  // A row the list held already at that place, unchanged, is in the cache.
  const auto add = [&](std::size_t at, const Bookmark& save) {
    if (at < before.size() && before[at] == save) return;
    page.push_back(save);
  };
  // The feed's saves head the published list in feed order, unless something else changed it
  // meanwhile (a created save on top, a hidden delete): then they are looked up by id.
  bool aligned = list.size() >= to;
  for (std::size_t i = from; aligned && i < to; ++i) aligned = list[i].hasID(refreshIDs_[i]);
  if (aligned) {
    for (std::size_t i = from; i < to; ++i) add(i, list[i]);
    return page;
  }
  QSet<QString> ids;
  ids.reserve(static_cast<qsizetype>(to - from));
  for (std::size_t i = from; i < to; ++i) ids.insert(*refreshIDs_[i]);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (ids.contains(list[i].id())) add(i, list[i]);
  }
  return page;
}

QCoro::Task<std::optional<BookmarkRows>> BookmarkFeed::computeRefreshSnapshot(bool isComplete) {
  const BookmarkListModel::Snapshot existing = list_.snapshot();
  const std::size_t kept = std::min(publishedFeedItems_, refreshIDs_.size());
  bool aligned = kept <= existing->size();
  for (std::size_t i = 0; aligned && i < kept; ++i) aligned = (*existing)[i].hasID(refreshIDs_[i]);
  // Nothing new and nothing left to drop: the published list stands (a large library is not
  // copied beside itself for nothing).
  if (aligned && bookmarkRefreshBuffer_.empty() && (!isComplete || kept == existing->size()))
    co_return std::nullopt;
  // Unaligned (something else changed the list since the last page): the published saves are
  // found by id and put first again.
  std::vector<QString> head;
  if (!aligned) {
    head.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) head.push_back(*refreshIDs_[i]);
  }
  // The buffered items go to the build (the list published next holds them; a build that is not
  // published belongs to a refresh that is over).
  // A whole list read before the saves created meanwhile leaves them first, as they are listed.
  QSet<QString> createdMeanwhile = isComplete ? list_.createdDuringListing() : QSet<QString>();
  auto build = [fresh = std::exchange(bookmarkRefreshBuffer_, {}), existing = existing, kept, aligned,
                head = std::move(head), isComplete, shared = refreshTexts_,
                createdMeanwhile = std::move(createdMeanwhile)]() mutable {
    // Let go of with the build, not with the pool's task: the published list may be the last
    // holder of the old one.
    const BookmarkListModel::Snapshot from = std::exchange(existing, nullptr);
    const auto map = [&](SharedTexts* texts) {
      if (aligned) return snapshots::extendMappedSnapshot(std::move(fresh), *from, kept, isComplete, texts);
      return snapshots::regroupedMappedSnapshot(std::move(fresh), *from, head, isComplete, texts);
    };
    BookmarkRows built = [&] {
      if (!shared) return map(nullptr);
      const mivo_base::MutexLock lock(shared->lock);
      return map(&shared->texts);
    }();
    if (createdMeanwhile.isEmpty()) return built;
    // One pass over each list: the created saves the list holds, less those the build lists.
    QSet<QString> unreadIDs;
    for (const Bookmark& save : *from)
      if (createdMeanwhile.contains(save.id())) unreadIDs.insert(save.id());
    for (auto it = built.begin(); !unreadIDs.isEmpty() && it != built.end(); ++it) unreadIDs.remove(it->id());
    if (unreadIDs.isEmpty()) return built;
    std::vector<Bookmark> unread;
    for (const Bookmark& save : *from)
      if (unreadIDs.contains(save.id())) unread.push_back(save);
    return built.prepended(std::move(unread));
  };
  co_return co_await bound(offMain(client_.pool(), std::move(build)));
}

QCoro::Task<void> BookmarkFeed::replaceBookmarkSnapshot(QString userID, bool isComplete,
                                                        std::shared_ptr<RefreshRun> run) {
  std::optional<BookmarkRows> snapshot = co_await computeRefreshSnapshot(isComplete);
  const bool still = co_await stillAccount(userID);
  if (!still || run->isCancelled()) co_return;
  BookmarkListModel::Snapshot before = list_.snapshot();
  if (snapshot) list_.publish(std::move(*snapshot));
  snapshot.reset();
  publishedFeedItems_ = refreshIDs_.size();
  bookmarkRefreshBuffer_.clear();
  // The cache is brought to the list: every page was written as it was published, so only the
  // rest goes in, and the saves the list dropped go out. The list before goes first: a large
  // library is not held twice while the cache is written.
  std::vector<Bookmark> unwritten = unwrittenSaves(*before);
  const QStringList dropped = snapshots::droppedBookmarkIDs(*before, list_.bookmarks());
  before.reset();
  co_await writeBehind_.finish();
  try {
    co_await bound(BookmarkWriteBehind::mergeInParts(cache_, std::move(unwritten), userID));
    for (const QString& id : std::as_const(dropped)) co_await bound(cache_.deleteBookmark(id, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkDomainFailure("V2 SQLite snapshot replace failed [%s:%ld]", std::current_exception());
  }
  list_.index(list_.bookmarks());
  list_.syncWidget();
}

QCoro::Task<std::optional<QString>> BookmarkFeed::changeFeedServer() {
  const BackendContext context = client_.context();
  auto read = [context]() -> std::optional<QString> {
    if (!isSelfHostedBackend(context.defaults)) return std::nullopt;
    const auto pin = context.defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey));
    if (pin && !pin->isEmpty()) return pin->toLower();
    return context.defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey));
  };
  co_return co_await bound(offMain(client_.pool(), std::move(read)));
}

QCoro::Task<std::optional<qint64>> BookmarkFeed::storedFeedPosition(QString userID, QString server) {
  std::vector<CachedV2Record<FeedPosition>> stored;
  try {
    stored = co_await bound(cache_.loadRecords<FeedPosition>(userID, kFeedPositionCollection, 1000));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    qCCritical(AppLog::data, "V2 SQLite feed position read failed: %s",
               qUtf8Printable(localizedDescription(std::current_exception())));
    co_return std::nullopt;
  }
  for (const auto& record : stored) {
    if (record.id == server) co_return record.model.since;
  }
  co_return std::nullopt;
}

QCoro::Task<void> BookmarkFeed::storeFeedPosition(QString userID, QString server, qint64 since) {
  try {
    CachedV2Record<FeedPosition> record{server, {since}};
    co_await bound(cache_.saveRecord(std::move(record), userID, kFeedPositionCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    qCCritical(AppLog::data, "V2 SQLite feed position write failed: %s",
               qUtf8Printable(localizedDescription(std::current_exception())));
  }
}

QCoro::Task<bool> BookmarkFeed::refreshChangesOnly(QString userID, QString server,
                                                   std::shared_ptr<RefreshRun> run) {
  std::optional<qint64> since = co_await storedFeedPosition(userID, server);
  if (!since) co_return false;
  // The last word on each save, in feed order: changed (its preview) or deleted (none).
  QHash<QString, std::optional<V2BookmarkPreviewDTO>> last;
  bool appliedAny = false;
  for (int page = 0;; ++page) {
    if (page == kMaxChangePages) co_return false;
    V2BookmarkChangesDTO answer;
    std::exception_ptr failure;
    try {
      answer = co_await bound(v2().changesSince(*since, kChangesPageSize));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (isTransportFailure(failure)) std::rethrow_exception(failure);
      qCCritical(AppLog::data, "V2 change feed unreadable, paging the whole list [%s]",
                 qUtf8Printable(diagnosticCode(failure)));
      co_return false;
    }
    const bool still = co_await stillAccount(userID);
    if (!still) throw notAuthenticated();
    if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
    for (V2BookmarkPreviewDTO& preview : answer.changed) {
      const QString id = preview.id;
      last.insert(id, std::move(preview));
    }
    for (const QString& id : std::as_const(answer.deleted)) last.insert(id, std::nullopt);
    const bool moved = answer.nextSince > *since;
    if (moved) since = answer.nextSince;
    const bool caughtUp = answer.mostOfOneKind < static_cast<std::size_t>(kChangesPageSize) || !moved;
    // A long run of changes (an import elsewhere) is taken in parts: they never pile up whole.
    if (caughtUp || last.size() >= kChangesAppliedTogether) {
      const bool written = co_await applyChanges(std::exchange(last, {}), userID, run);
      // Unwritten, the position stays where it was: the next start asks for these changes again.
      if (!written) co_return true;
      co_await storeFeedPosition(userID, server, *since);
      appliedAny = true;
    }
    if (caughtUp) break;
  }
  if (appliedAny) releaseHeapAfterLargeList(this, client_.pool(), list_.bookmarks().size());
  co_return true;
}

QCoro::Task<bool> BookmarkFeed::applyChanges(QHash<QString, std::optional<V2BookmarkPreviewDTO>> last,
                                             QString userID, std::shared_ptr<RefreshRun> run) {
  // Held once, by this step and the build on the pool alike.
  struct Pulled {
    std::vector<V2BookmarkPreviewDTO> changed;
    QStringList deleted;
  };
  auto pulled = std::make_shared<Pulled>();
  for (auto it = last.begin(); it != last.end(); ++it) {
    if (std::optional<V2BookmarkPreviewDTO>& change = it.value()) {
      pulled->changed.push_back(std::move(*change));
    } else {
      pulled->deleted.push_back(it.key());
    }
  }
  last = {};
  const std::vector<V2BookmarkPreviewDTO>& changed = pulled->changed;
  const QStringList& deleted = pulled->deleted;
  latestPageRefreshedAt_ = epochSecondsNow();
  if (!changed.empty() || !deleted.isEmpty()) {
    BookmarkListModel::Snapshot listed = list_.snapshot();
    auto build = [listed, pulled = std::shared_ptr<const Pulled>(pulled), userID] {
      return snapshots::applyBookmarkChanges(*listed, pulled->changed, pulled->deleted, userID);
    };
    std::optional<BookmarkRows> updated = co_await bound(offMain(client_.pool(), std::move(build)));
    const bool current = co_await stillAccount(userID);
    if (!current) throw notAuthenticated();
    if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
    // Something else changed the list meanwhile (a created save): the changes go onto that. The
    // list built on the older one goes first, and the older one with it once it is replaced: a
    // large library is held twice at most while the changes go in, not three or four times.
    const bool moved = list_.snapshot() != listed;
    listed.reset();
    if (moved) {
      updated.reset();
      updated = snapshots::applyBookmarkChanges(list_.bookmarks(), changed, deleted, userID);
    }
    if (updated) list_.publish(std::move(*updated));
    updated.reset();
    QSet<QString> changedIDs;
    for (const V2BookmarkPreviewDTO& preview : changed) changedIDs.insert(preview.id);
    // The changed saves as the list holds them, sharing its rows.
    const BookmarkRows written = list_.bookmarks().removedIf(
        [&changedIDs](const Bookmark& save) { return !changedIDs.contains(save.id()); });
    try {
      co_await writeBehind_.finish();
      // In parts, as every large write to the cache goes: a pull of thousands of changes (an
      // import's saves coming back) never holds the encoded rows of all of them at once.
      co_await bound(BookmarkWriteBehind::mergeInParts(cache_, written, userID));
      for (const QString& id : std::as_const(deleted)) co_await bound(cache_.deleteBookmark(id, userID));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // The cache stays behind the list.
      qCCritical(AppLog::data, "V2 SQLite change write failed: %s",
                 qUtf8Printable(localizedDescription(std::current_exception())));
      co_return false;
    }
    list_.index(written);
    for (const QString& id : std::as_const(deleted)) {
      list_.removeFromIndex(id);
    }
    list_.syncWidget();
  }
  co_return true;
}

}  // namespace mivo
