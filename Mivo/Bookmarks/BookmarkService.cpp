#include "Bookmarks/BookmarkService.hpp"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <cmath>
#include <deque>
#include <span>
#include <stdexcept>
#include <utility>

#include "Bookmarks/BookmarkMapping.hpp"
#include "Bookmarks/BookmarkServiceError.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Data/AppLog.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/OffMain.hpp"
#include "Data/PendingCreates.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

BookmarkServiceError notAuthenticated() {
  return BookmarkServiceError(BookmarkServiceError::Case::notAuthenticated);
}

void logFailure(const char* format, const std::exception_ptr& error) {
  qCCritical(AppLog::data, format, qUtf8Printable(localizedDescription(error)));
}

void logDomainFailure(const char* format, const std::exception_ptr& error) {
  const auto [domain, code] = errorDomainAndCode(error);
  qCCritical(AppLog::data, format, qUtf8Printable(domain), code);
}

// The cache collection of saves whose delete waits in the outbox; a record per save.
const QString kQueuedDeletesCollection = QStringLiteral("queuedBookmarkDeletes");

struct QueuedDelete {
  QByteArray encodeJSON() const { return QByteArrayLiteral("{}"); }
  static QueuedDelete decodeJSON(const QByteArray&) { return {}; }
};

// Saves go to the cache at most this many at a time: each part's encoded rows (held several times
// over on their way through the core) are let go before the next is encoded, so a large write
// (the rest of a refresh, a late page) never holds the encoded form of many saves at once.
constexpr std::size_t kCacheWritePart = 200;

QCoro::Task<void> mergeInParts(BookmarkSQLiteStore& cache, std::vector<Bookmark> saves, QString owner) {
  for (std::size_t from = 0; from < saves.size(); from += kCacheWritePart) {
    const auto begin = saves.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end =
        saves.begin() + static_cast<std::ptrdiff_t>(std::min(saves.size(), from + kCacheWritePart));
    std::vector<Bookmark> part(std::make_move_iterator(begin), std::make_move_iterator(end));
    co_await cache.mergeBookmarks<Bookmark>(std::move(part), owner);
  }
}

// A list at least this long was built from a large read: what the read left freed goes back.
constexpr std::size_t kReleaseHeapAfter = 1000;

// Once the current step has ended and let go of what it read.
void releaseHeapAfterLargeList(QObject* context, QThreadPool& pool, std::size_t saves) {
  if (saves < kReleaseHeapAfter) return;
  QMetaObject::invokeMethod(
      context, [&pool] { pool.start([] { releaseFreedHeapMemory(); }); }, Qt::QueuedConnection);
}

}  // namespace

BookmarkService::BookmarkService(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      client_(dependencies.client),
      cache_(dependencies.cache),
      profile_(dependencies.profile),
      media_(dependencies.media),
      surfaces_(dependencies.surfaces),
      creates_(dependencies.creates),
      model_(this) {
  pendingCreatedTimer_.setSingleShot(true);
  connect(&pendingCreatedTimer_, &QTimer::timeout, this, &BookmarkService::publishPendingCreated);
}

BookmarkService::~BookmarkService() {
  if (warmRun_) warmRun_->cancel();
  if (refreshRun_) refreshRun_->cancel();
}

QCoro::Task<std::optional<QString>> BookmarkService::accountNow() {
  const BackendContext context = client_.context();
  auto read = [context] { return currentAccountID(context); };
  co_return co_await bound(offMain(client_.pool(), std::move(read)));
}

QCoro::Task<QString> BookmarkService::requireAccount() {
  const std::optional<QString> account = co_await accountNow();
  if (!account) throw notAuthenticated();
  co_return *account;
}

QCoro::Task<bool> BookmarkService::stillAccount(QString userID) {
  const std::optional<QString> account = co_await accountNow();
  const bool same = account && *account == userID;
  co_return same;
}

QCoro::Task<void> BookmarkService::guardAccount(QString userID) {
  const bool still = co_await stillAccount(userID);
  if (!still) throw notAuthenticated();
}

void BookmarkService::publishBookmarks(std::vector<Bookmark> bookmarks) {
  if (!pendingCreated_.empty()) {
    // A created save the list already holds (a refresh brought it) stays as the list has it.
    QSet<QString> held;
    for (const Bookmark& b : bookmarks) {
      if (pendingCreatedIDs_.contains(b.id())) held.insert(b.id());
    }
    std::erase_if(pendingCreated_, [&held](const Bookmark& b) { return held.contains(b.id()); });
    bookmarks.insert(bookmarks.begin(), std::make_move_iterator(pendingCreated_.begin()),
                     std::make_move_iterator(pendingCreated_.end()));
    pendingCreated_.clear();
    pendingCreatedIDs_.clear();
    pendingCreatedTimer_.stop();
  }
  // A save whose delete waits in the outbox is gone for the user, whatever a refresh brings.
  if (!queuedDeletes_.isEmpty()) {
    std::erase_if(bookmarks, [this](const Bookmark& b) { return queuedDeletes_.contains(b.id()); });
  }
  if (bookmarks == model_.bookmarks()) return;
  model_.setBookmarks(std::move(bookmarks));
  Q_EMIT bookmarksChanged();
}

void BookmarkService::setLoading(bool loading) {
  if (isLoading_ == loading) return;
  isLoading_ = loading;
  if (!loading) hasLoaded_ = true;
  Q_EMIT isLoadingChanged();
}

void BookmarkService::setRefreshProblem(std::optional<QString> problem) {
  if (refreshProblem_ == problem) return;
  refreshProblem_ = std::move(problem);
  Q_EMIT refreshStateChanged();
}

void BookmarkService::indexBookmarks(const std::vector<Bookmark>& bookmarks) {
  if (surfaces_) surfaces_->indexBookmarks(bookmarks);
}

void BookmarkService::indexListOf(const QString& owner) {
  if (listOwner_ == owner && !bookmarks().empty()) indexBookmarks(bookmarks());
}

void BookmarkService::syncWidget() {
  if (surfaces_) surfaces_->syncWidget(bookmarks());
}

// MARK: list

void BookmarkService::resetUnlessOwnedBy(const std::optional<QString>& owner) {
  const bool owned = owner && (listOwner_ == owner || warmUserID_ == owner || refreshUserID_ == owner);
  if (!owned) reset();
}

void BookmarkService::reset() {
  listOwner_.reset();
  pendingCreated_.clear();
  pendingCreatedIDs_.clear();
  pendingCreatedTimer_.stop();
  if (warmRun_) warmRun_->cancel();
  warmRun_.reset();
  warmNewest_.reset();
  warmTotal_.reset();
  warmUserID_.reset();
  partialListTotal_.reset();
  wholeListFor_.reset();
  queuedDeletes_.clear();
  queuedDeletesOwner_.reset();
  if (refreshRun_) refreshRun_->cancel();
  refreshRun_.reset();
  refreshUserID_.reset();
  latestPageRefreshedAt_.reset();
  publishBookmarks({});
  picks_.clear();
  Q_EMIT picksChanged();
  plans_.clear();
  Q_EMIT plansChanged();
  setLoading(false);
  hasLoaded_ = false;
  Q_EMIT isLoadingChanged();
  // The cancelled refresh leaves its paging state alone; the next one starts its own.
  if (isFilling_) {
    isFilling_ = false;
    Q_EMIT refreshStateChanged();
  }
  setRefreshProblem(std::nullopt);
}

namespace {

QCoro::Task<std::shared_ptr<std::vector<Bookmark>>> readCachedSaves(BookmarkSQLiteStore* cache,
                                                                    QString userID, qint64 count) {
  auto saves = std::make_shared<std::vector<Bookmark>>();
  try {
    *saves = co_await cache->cachedBookmarks<Bookmark>(userID, count);
  } catch (...) {
    logFailure("V2 SQLite cache read failed: %s", std::current_exception());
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
    logFailure("V2 SQLite cache count failed: %s", std::current_exception());
  }
  co_return co_await readCachedSaves(cache, std::move(userID), count);
}

template <class Run>
QCoro::Task<std::shared_ptr<std::vector<Bookmark>>> readCachedSavesAfter(std::shared_ptr<Run> first,
                                                                         BookmarkSQLiteStore* cache,
                                                                         QString userID, qint64 count) {
  co_await first->wait();
  co_return co_await readCachedSaves(cache, std::move(userID), count);
}

}  // namespace

QCoro::Task<void> BookmarkService::warmBookmarkCache(QString userID, int limit) {
  co_await loadQueuedDeletes(userID);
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
    run = WarmRun::start([cache, userID, newestRun, count](const std::shared_ptr<WarmRun>&) {
      return readCachedSavesAfter(newestRun, cache, userID, count);
    });
    warmRun_ = run;
    warmNewest_ = newestRun;
  }
  // The newest cached saves show while the whole cache is read: a large library takes seconds.
  BookmarkListModel::Snapshot shownFirst;
  if (limit > kFirstCachedSaves) {
    const std::shared_ptr<std::vector<Bookmark>> newest = co_await bound(newestRun->wait());
    const bool current = co_await stillAccount(userID);
    if (current && !run->isCancelled() && bookmarks().empty() && newest && !newest->empty()) {
      listOwner_ = userID;
      // The count says how many the library holds while the rest of it is read.
      const qint64 shown = static_cast<qint64>(newest->size());
      if (total && total->value_or(0) > shown) partialListTotal_ = *total;
      publishBookmarks(std::move(*newest));
      newest->clear();
      shownFirst = model_.snapshot();
    }
  }
  const std::shared_ptr<std::vector<Bookmark>> cached = co_await bound(run->wait());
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
    if (partialListTotal_) {
      partialListTotal_.reset();
      Q_EMIT bookmarksChanged();
    }
    co_return;
  }
  partialListTotal_.reset();
  const bool untouched = bookmarks().empty() || (shownFirst && model_.snapshot() == shownFirst);
  listOwner_ = userID;
  if (untouched) {
    publishBookmarks(std::move(*cached));
  } else {
    // Something was listed while the cache was read (a save made at launch, a refreshed detail):
    // what the cache lacks goes on top, what it holds takes its place there in the listed form.
    QHash<QString, const Bookmark*> listed;
    for (const Bookmark& save : bookmarks()) listed.insert(save.id(), &save);
    QSet<QString> inCache;
    for (const Bookmark& save : *cached) inCache.insert(save.id());
    std::vector<Bookmark> merged;
    merged.reserve(cached->size() + bookmarks().size());
    for (const Bookmark& save : bookmarks()) {
      if (!inCache.contains(save.id())) merged.push_back(save);
    }
    for (Bookmark& save : *cached) {
      const auto shown = listed.constFind(save.id());
      if (shown == listed.cend())
        merged.push_back(std::move(save));
      else
        merged.push_back(**shown);
    }
    publishBookmarks(std::move(merged));
  }
  cached->clear();
  wholeListFor_ = userID;
  syncWidget();
  releaseHeapAfterLargeList(this, client_.pool(), bookmarks().size());
}

QCoro::Task<void> BookmarkService::refreshBookmarks(int limit, bool force) {
  const QString userID = co_await requireAccount();
  if (refreshRun_ && refreshUserID_ == userID) {
    auto joined = refreshRun_;
    co_await bound(joined->wait());
    co_return;
  }
  if (!force && !bookmarks().empty() && latestPageRefreshedAt_ &&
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
    co_await bound(run->wait());
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (refreshRun_ == run) {
    refreshRun_.reset();
    refreshUserID_.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BookmarkService::performBookmarkRefresh(QString userID, int limit,
                                                          std::shared_ptr<RefreshRun> run) {
  setLoading(true);
  listOwner_ = userID;
  co_await warmBookmarkCache(userID, limit);
  // Changes queued while the server was away go out before the list is read again, so the
  // list already shows them.
  co_await bound(drainQueuedChanges(userID));
  const bool still = co_await stillAccount(userID);
  if (!still) {
    setLoading(false);
    throw notAuthenticated();
  }
  // The paging state below belongs to the refresh that replaced a cancelled one.
  if (run->isCancelled()) throw V2FeedPagerStopped(V2FeedPagerStopped::Reason::cancelled);
  const std::optional<QString> feedServer = co_await changeFeedServer();
  // A list the cache filled asks only for what changed since the last complete load.
  if (feedServer && wholeListFor_ == userID && !bookmarks().empty()) {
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
        if (!unreachable) setRefreshProblem(std::nullopt);
        setLoading(false);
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
  publishSpacing_ = kPagePublishSpacingSeconds;
  std::exception_ptr failure;
  try {
    // The pager calls back after its own awaits: the service may be gone by then. It keeps no
    // items: the receiver keeps what it needs of them.
    auto onPage = [self = QPointer<BookmarkService>(this), userID,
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
      setRefreshProblem(std::nullopt);
      wholeListFor_ = userID;
    }
    if (feedServer && startPosition && !run->isCancelled())
      co_await storeFeedPosition(userID, *feedServer, *startPosition);
    releaseHeapAfterLargeList(this, client_.pool(), bookmarks().size());
  } else if (!refreshIDs_.empty()) {
    const auto fresh = static_cast<long>(refreshIDs_.size());
    co_await replaceBookmarkSnapshot(userID, false, run);
    qCCritical(AppLog::data,
               "V2 bookmark pagination stopped after %ld fresh items; retained the cached tail.", fresh);
    // The list now mixes fresh saves with older cached ones: say so instead of passing it off
    // as a complete refresh.
    if (!run->isCancelled()) setRefreshProblem(localizedDescription(failure));
    failure = nullptr;
  } else {
    qCCritical(AppLog::data, "V2 bookmark refresh stopped after %ld items [%s]",
               static_cast<long>(bookmarks().size()), qUtf8Printable(diagnosticCode(failure)));
  }
  if (!run->isCancelled()) {
    bookmarkRefreshBuffer_.clear();
    refreshIDs_ = {};
    refreshTexts_.reset();
    if (isFilling_) {
      isFilling_ = false;
      Q_EMIT refreshStateChanged();
    }
  }
  // A cancelled run leaves the loading flag to the refresh that replaced it.
  if (!run->isCancelled()) setLoading(false);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> BookmarkService::receiveRefreshedPage(std::vector<V2BookmarkPreviewDTO> fresh,
                                                        QString userID, std::shared_ptr<RefreshRun> run) {
  const bool still = co_await stillAccount(userID);
  if (!still) throw notAuthenticated();
  if (run->isCancelled()) co_return;  // the pager stops at its next check
  latestPageRefreshedAt_ = epochSecondsNow();
  // Only what is not published yet is kept as feed items; the published ones are rows of the
  // list, and their ids say where.
  const std::size_t previous = refreshIDs_.size();
  {
    // Kept as saves, not as the page's items: a save shares its texts with the others and
    // costs well under half of an item, and many pages wait here between two publications.
    if (!refreshTexts_) refreshTexts_ = std::make_shared<RefreshTexts>();
    mivo_base::MutexLock using_(refreshTexts_->lock);
    for (const V2BookmarkPreviewDTO& item : fresh) {
      Bookmark mapped = bookmarkFromPreview(item, userID);
      refreshIDs_.push_back(mapped.firestoreId);  // the save's own copy of its id
      mapped.shareTexts(refreshTexts_->texts);
      bookmarkRefreshBuffer_.push_back(std::move(mapped));
    }
  }
  fresh = {};
  if (!isFilling_ && previous > 0) {
    isFilling_ = true;
    Q_EMIT refreshStateChanged();
  }
  if (previous > 0 && epochSecondsNow() - lastPagePublishAt_ < publishSpacing_) co_return;
  // A page that is not published now is written with the next one that is: until then the
  // published list holds its saves in the form the cache already has.
  const double started = epochSecondsNow();
  std::optional<std::vector<Bookmark>> snapshot = co_await computeRefreshSnapshot(false);
  const bool current = co_await stillAccount(userID);
  if (!current || run->isCancelled()) co_return;
  BookmarkListModel::Snapshot before = model_.snapshot();
  if (snapshot) publishBookmarks(std::move(*snapshot));
  publishedFeedItems_ = refreshIDs_.size();
  bookmarkRefreshBuffer_.clear();
  // Publishing a large list costs every view a pass over it: the next one waits long enough
  // that the views take a small share of the load's time, however large the library.
  lastPagePublishAt_ = epochSecondsNow();
  publishSpacing_ = std::max(kPagePublishSpacingSeconds, kPublishCostShare * (lastPagePublishAt_ - started));
  std::vector<Bookmark> unwritten = unwrittenSaves(*before);
  before.reset();
  releaseHeapAfterLargeList(this, client_.pool(), bookmarks().size());
  // Indexed as they are written: the whole list indexed at the end then finds them in place,
  // instead of writing a large library's index in one burst after the load.
  indexBookmarks(unwritten);
  co_await writeBehind(std::move(unwritten), userID);
}

std::vector<Bookmark> BookmarkService::unwrittenSaves(const std::vector<Bookmark>& before) {
  const std::vector<Bookmark>& list = bookmarks();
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
  for (std::size_t i = from; aligned && i < to; ++i) aligned = list[i].id() == refreshIDs_[i];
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

QCoro::Task<std::optional<std::vector<Bookmark>>> BookmarkService::computeRefreshSnapshot(bool isComplete) {
  const BookmarkListModel::Snapshot existing = model_.snapshot();
  const std::size_t kept = std::min(publishedFeedItems_, refreshIDs_.size());
  bool aligned = kept <= existing->size();
  for (std::size_t i = 0; aligned && i < kept; ++i) aligned = (*existing)[i].id() == refreshIDs_[i];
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
  auto build = [fresh = std::exchange(bookmarkRefreshBuffer_, {}), existing = existing, kept, aligned,
                head = std::move(head), isComplete, shared = refreshTexts_]() mutable {
    // Let go of with the build, not with the pool's task: the published list may be the last
    // holder of the old one.
    const BookmarkListModel::Snapshot from = std::exchange(existing, nullptr);
    const auto map = [&](SharedTexts* texts) {
      if (aligned) return extendMappedSnapshot(std::move(fresh), *from, kept, isComplete, texts);
      return regroupedMappedSnapshot(std::move(fresh), *from, head, isComplete, texts);
    };
    if (!shared) return map(nullptr);
    const mivo_base::MutexLock lock(shared->lock);
    return map(&shared->texts);
  };
  co_return co_await bound(offMain(client_.pool(), std::move(build)));
}

namespace {

// Appends the mapped saves to `result`, each keeping the details of the first save of `existing`
// with its id (then sharing the texts it repeats: `texts`' when given), then (for a partial
// list) the saves of `existing` that no mapped save names.
void appendMapped(std::vector<Bookmark>& result, std::vector<Bookmark> mapped,
                  std::span<const Bookmark> existing, bool isComplete, SharedTexts* shared) {
  QHash<QString, const Bookmark*> byID;
  byID.reserve(static_cast<qsizetype>(existing.size()));
  // The first of an id wins.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it) byID.insert(it->id(), &*it);
  result.reserve(result.size() + mapped.size() + (isComplete ? 0 : existing.size()));
  QSet<QString> mappedIDs;
  mappedIDs.reserve(static_cast<qsizetype>(mapped.size()));
  SharedTexts own;
  SharedTexts& texts = shared ? *shared : own;
  for (Bookmark& save : mapped) {
    const QString id = save.id();
    if (const auto found = byID.constFind(id); found != byID.constEnd()) {
      keepDetailsOf(save, **found);
      save.shareTexts(texts);
    }
    mappedIDs.insert(id);
    result.push_back(std::move(save));
  }
  mapped = {};
  if (!isComplete) {
    for (const Bookmark& b : existing) {
      if (!mappedIDs.contains(b.id())) result.push_back(b);
    }
  }
}

}  // namespace

std::vector<Bookmark> BookmarkService::buildBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& items,
                                                             const std::vector<Bookmark>& existing,
                                                             const QString& userID, bool isComplete) {
  std::vector<Bookmark> result;
  SharedTexts texts;
  appendMapped(result, mapPreviews(items, userID, texts), existing, isComplete, &texts);
  return result;
}

std::vector<Bookmark> BookmarkService::mapPreviews(const std::vector<V2BookmarkPreviewDTO>& items,
                                                   const QString& userID, SharedTexts& texts) {
  std::vector<Bookmark> mapped;
  mapped.reserve(items.size());
  for (const V2BookmarkPreviewDTO& item : items) {
    mapped.push_back(bookmarkFromPreview(item, userID));
    mapped.back().shareTexts(texts);
  }
  return mapped;
}

std::vector<Bookmark> BookmarkService::extendBookmarkSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                                              const std::vector<Bookmark>& existing,
                                                              std::size_t kept, const QString& userID,
                                                              bool isComplete, SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return extendMappedSnapshot(mapPreviews(fresh, userID, shared), existing, kept, isComplete, &shared);
}

std::vector<Bookmark> BookmarkService::extendMappedSnapshot(std::vector<Bookmark> fresh,
                                                            const std::vector<Bookmark>& existing,
                                                            std::size_t kept, bool isComplete,
                                                            SharedTexts* texts) {
  kept = std::min(kept, existing.size());
  std::vector<Bookmark> result;
  result.reserve((isComplete ? kept : existing.size()) + fresh.size());
  result.insert(result.end(), existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(kept));
  appendMapped(result, std::move(fresh), std::span<const Bookmark>(existing).subspan(kept), isComplete,
               texts);
  return result;
}

std::vector<Bookmark> BookmarkService::regroupedSnapshot(const std::vector<V2BookmarkPreviewDTO>& fresh,
                                                         const std::vector<Bookmark>& existing,
                                                         const std::vector<QString>& headIDs,
                                                         const QString& userID, bool isComplete,
                                                         SharedTexts* texts) {
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  return regroupedMappedSnapshot(mapPreviews(fresh, userID, shared), existing, headIDs, isComplete, &shared);
}

std::vector<Bookmark> BookmarkService::regroupedMappedSnapshot(std::vector<Bookmark> fresh,
                                                               const std::vector<Bookmark>& existing,
                                                               const std::vector<QString>& headIDs,
                                                               bool isComplete, SharedTexts* texts) {
  QHash<QString, std::size_t> at;
  at.reserve(static_cast<qsizetype>(existing.size()));
  for (std::size_t i = existing.size(); i-- > 0;) at.insert(existing[i].id(), i);
  std::vector<char> taken(existing.size(), 0);
  // The list is built in one block, in place: beside `existing` no second copy of the library
  // is made on the way.
  std::vector<Bookmark> result;
  result.reserve((isComplete ? headIDs.size() : existing.size()) + fresh.size());
  for (const QString& id : headIDs) {
    const auto found = at.constFind(id);
    if (found == at.constEnd() || taken[*found]) continue;  // gone meanwhile (deleted)
    taken[*found] = 1;
    result.push_back(existing[*found]);
  }
  at = {};
  const auto kept = static_cast<std::ptrdiff_t>(result.size());
  // The mapped saves keep the details of the first save of the rest with their id.
  QHash<QString, const Bookmark*> byID;
  for (std::size_t i = existing.size(); i-- > 0;) {
    if (!taken[i]) byID.insert(existing[i].id(), &existing[i]);
  }
  QSet<QString> mappedIDs;
  mappedIDs.reserve(static_cast<qsizetype>(fresh.size()));
  SharedTexts own;
  SharedTexts& shared = texts ? *texts : own;
  for (Bookmark& save : fresh) {
    QString id = save.id();
    if (const auto found = byID.constFind(id); found != byID.constEnd()) {
      keepDetailsOf(save, **found);
      save.shareTexts(shared);
    }
    mappedIDs.insert(std::move(id));
  }
  byID = {};
  if (!isComplete) {
    for (std::size_t i = 0; i < existing.size(); ++i) {
      if (!taken[i] && !mappedIDs.contains(existing[i].id())) result.push_back(existing[i]);
    }
  }
  result.insert(result.begin() + kept, std::make_move_iterator(fresh.begin()),
                std::make_move_iterator(fresh.end()));
  return result;
}

QStringList BookmarkService::droppedBookmarkIDs(const std::vector<Bookmark>& before,
                                                const std::vector<Bookmark>& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head].id() == after[head].id()) ++head;
  QSet<QString> gone;
  for (std::size_t i = head; i < before.size(); ++i) gone.insert(before[i].id());
  for (auto it = after.begin(); !gone.isEmpty() && it != after.end(); ++it) gone.remove(it->id());
  QStringList dropped;
  for (std::size_t i = head; !gone.isEmpty() && i < before.size(); ++i) {
    QString id = before[i].id();
    if (gone.contains(id)) dropped.push_back(std::move(id));
  }
  return dropped;
}

QCoro::Task<void> BookmarkService::replaceBookmarkSnapshot(QString userID, bool isComplete,
                                                           std::shared_ptr<RefreshRun> run) {
  std::optional<std::vector<Bookmark>> snapshot = co_await computeRefreshSnapshot(isComplete);
  const bool still = co_await stillAccount(userID);
  if (!still || run->isCancelled()) co_return;
  BookmarkListModel::Snapshot before = model_.snapshot();
  if (snapshot) publishBookmarks(std::move(*snapshot));
  snapshot.reset();
  publishedFeedItems_ = refreshIDs_.size();
  bookmarkRefreshBuffer_.clear();
  // The cache is brought to the list: every page was written as it was published, so only the
  // rest goes in, and the saves the list dropped go out. The list before goes first: a large
  // library is not held twice while the cache is written.
  std::vector<Bookmark> unwritten = unwrittenSaves(*before);
  const QStringList dropped = droppedBookmarkIDs(*before, bookmarks());
  before.reset();
  co_await finishWriteBehind();
  try {
    co_await bound(mergeInParts(cache_, std::move(unwritten), userID));
    for (const QString& id : std::as_const(dropped)) co_await bound(cache_.deleteBookmark(id, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logDomainFailure("V2 SQLite snapshot replace failed [%s:%ld]", std::current_exception());
  }
  indexBookmarks(bookmarks());
  syncWidget();
}

QCoro::Task<void> BookmarkService::writeBehind(std::vector<Bookmark> saves, QString userID) {
  co_await finishWriteBehind();
  if (saves.empty()) co_return;
  writeBehind_.emplace(mergeBookmarkPage(std::move(saves), std::move(userID)));
}

QCoro::Task<void> BookmarkService::finishWriteBehind() {
  if (!writeBehind_) co_return;
  QCoro::Task<void> running = std::move(*writeBehind_);
  writeBehind_.reset();
  co_await std::move(running);
}

QCoro::Task<void> BookmarkService::mergeBookmarkPage(std::vector<Bookmark> saves, QString userID) {
  if (saves.empty()) co_return;
  try {
    co_await bound(mergeInParts(cache_, std::move(saves), userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logDomainFailure("V2 SQLite page merge failed [%s:%ld]", std::current_exception());
  }
}

// MARK: single saves

namespace {

// The endpoint client in the request's own frame.
QCoro::Task<V2BookmarkPreviewDTO> sendBookmarkCreate(V2BookmarkAPI api, QString url,
                                                     std::optional<QString> note, QString key) {
  co_return co_await api.createBookmark(std::move(url), std::move(note), std::move(key));
}

}  // namespace

QCoro::Task<QString> BookmarkService::createBookmark(QString url, std::optional<QString> title) {
  const QString userID = co_await requireAccount();
  const QPointer<BookmarkService> self(this);
  std::function<QCoro::Task<V2BookmarkPreviewDTO>(QString)> send = [self, url, title](QString key) {
    if (!self) throw ServiceClosed();
    return self->bound(sendBookmarkCreate(self->v2(), url, title, std::move(key)));
  };
  // Arguments of awaited calls are named locals: GCC 12 may destroy a temporary twice there.
  const QString thing = QStringLiteral("save");
  const QString key = PendingCreates::newKey();
  V2BookmarkPreviewDTO created;
  if (creates_)
    created = co_await creates_->make(thing, send, key);
  else
    created = co_await send(key);
  if (!self) throw ServiceClosed();
  co_await guardAccount(userID);
  co_return co_await upsertCreatedBookmark(std::move(created), userID);
}

QCoro::Task<std::vector<BookmarkCreation>> BookmarkService::createBookmarks(std::vector<NewBookmark> links,
                                                                            int inFlight) {
  const QString userID = co_await requireAccount();
  std::vector<BookmarkCreation> outcomes(links.size());
  std::vector<V2BookmarkPreviewDTO> created;
  created.reserve(links.size());
  // Answers are taken in the links' order; the window behind the oldest keeps sending. The
  // endpoint client lives in this frame as long as the requests it sends.
  V2BookmarkAPI api = v2();
  std::deque<std::pair<std::size_t, QCoro::Task<V2BookmarkPreviewDTO>>> sending;
  const std::size_t window = static_cast<std::size_t>(std::max(inFlight, 1));
  std::size_t next = 0;
  while (next < links.size() || !sending.empty()) {
    if (next < links.size() && sending.size() < window) {
      NewBookmark& link = links[next];
      sending.emplace_back(
          next, api.createBookmark(std::move(link.url), std::move(link.note), std::move(link.requestKey)));
      ++next;
      continue;
    }
    auto [index, answer] = std::move(sending.front());
    sending.pop_front();
    try {
      created.push_back(co_await bound(std::move(answer)));
      outcomes[index].id = created.back().id;
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      outcomes[index].failure = std::current_exception();
    }
  }
  co_await guardAccount(userID);
  co_await publishCreatedBookmarks(std::move(created), userID);
  co_return outcomes;
}

QCoro::Task<void> BookmarkService::publishCreatedBookmarks(std::vector<V2BookmarkPreviewDTO> created,
                                                           QString userID) {
  if (created.empty()) co_return;
  std::vector<Bookmark> fresh;
  fresh.reserve(created.size());
  QSet<QString> ids;
  // The newest first, as one create after another leaves them; a save answered twice (a replayed
  // request) is listed once.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    Bookmark save = bookmarkFromPreview(*it, userID);
    if (ids.contains(save.id())) continue;
    ids.insert(save.id());
    fresh.push_back(std::move(save));
  }
  // Before the saves of earlier batches that wait, without their older forms.
  std::vector<Bookmark> waiting = std::exchange(pendingCreated_, {});
  std::erase_if(waiting, [&ids](const Bookmark& b) { return ids.contains(b.id()); });
  pendingCreated_ = fresh;
  pendingCreated_.insert(pendingCreated_.end(), std::make_move_iterator(waiting.begin()),
                         std::make_move_iterator(waiting.end()));
  pendingCreatedIDs_.unite(ids);
  // Publishing a large list costs every view a pass over it: batches that follow each other
  // quickly are published together, so that the views take a small share of a run's time.
  const double wait = lastCreatedPublishAt_ + createdPublishSpacing_ - epochSecondsNow();
  if (wait <= 0) {
    publishPendingCreated();
  } else if (!pendingCreatedTimer_.isActive()) {
    pendingCreatedTimer_.start(static_cast<int>(std::ceil(wait * 1000)));
  }
  indexBookmarks(fresh);
  co_await writeBehind(std::move(fresh), userID);
}

void BookmarkService::publishPendingCreated() {
  if (pendingCreated_.empty()) return;
  const double started = epochSecondsNow();
  // Room for the created saves on top: putting them there moves the rows instead of copying
  // the library a second time.
  std::vector<Bookmark> list;
  list.reserve(pendingCreated_.size() + bookmarks().size());
  list.insert(list.end(), bookmarks().begin(), bookmarks().end());
  publishBookmarks(std::move(list));
  syncWidget();
  lastCreatedPublishAt_ = epochSecondsNow();
  createdPublishSpacing_ =
      std::max(kPagePublishSpacingSeconds, kPublishCostShare * (lastCreatedPublishAt_ - started));
}

QString BookmarkService::normalizedContentType(const QString& contentType) {
  return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

MediaUploadRole BookmarkService::mediaUploadRole(const QString& contentType) {
  if (contentType.startsWith(QLatin1String("image/"))) return MediaUploadRole::primary;
  if (contentType.startsWith(QLatin1String("audio/"))) return MediaUploadRole::voiceNote;
  return MediaUploadRole::file;
}

MediaBookmarkDescriptor BookmarkService::mediaBookmarkDescriptor(const QString& fileName,
                                                                 const QString& contentType) {
  const QString file = QStringLiteral("file");
  if (contentType.startsWith(QLatin1String("image/")))
    return {fileName, file, fileName, "Image", "image", "image", "photo.fill"};
  if (contentType.startsWith(QLatin1String("audio/"))) {
    const QString title =
        fileName.startsWith(QLatin1String("Mivo Voice ")) ? QStringLiteral("Voice Memo") : fileName;
    return {title, "app", std::nullopt, "Audio", "voice_note", "audio", "waveform"};
  }
  if (contentType == QLatin1String("application/pdf"))
    return {fileName, file, fileName, "Document", "pdf", "file", "doc.richtext.fill"};
  if (contentType.startsWith(QLatin1String("text/")))
    return {fileName, file, fileName, "Document", "file", "file", "doc.text.fill"};
  return {fileName, file, fileName, "File", "file", "file", "doc.fill"};
}

QCoro::Task<QString> BookmarkService::uploadMediaBookmark(QByteArray data, QString fileName,
                                                          QString contentType,
                                                          std::optional<qint64> durationMs) {
  const QString userID = co_await requireAccount();
  if (!media_) throw std::runtime_error("Media uploads are not available.");
  const QString type = normalizedContentType(contentType);
  const MediaBookmarkDescriptor descriptor = mediaBookmarkDescriptor(fileName, type);
  const QString mediaObjectID =
      co_await bound(media_->upload(std::move(data), type, mediaUploadRole(type), durationMs));
  std::optional<V2BookmarkPreviewDTO> created;
  std::exception_ptr failure;
  try {
    created = co_await bound(media_->createMediaBookmark(descriptor, mediaObjectID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      co_await bound(media_->deleteMedia(mediaObjectID));
    } catch (const ServiceClosed&) {
      throw;
    } catch (...) {
      // Best effort: the creation's failure is what the caller needs to see.
    }
    std::rethrow_exception(failure);
  }
  co_await guardAccount(userID);
  co_return co_await upsertCreatedBookmark(std::move(*created), userID);
}

QCoro::Task<QString> BookmarkService::upsertCreatedBookmark(V2BookmarkPreviewDTO item, QString userID) {
  Bookmark created = bookmarkFromPreview(item, userID);
  const QString id = created.id();
  // Before the saves of an import that wait, which are older.
  QSet<QString> placed{id};
  std::vector<Bookmark> list;
  list.reserve(bookmarks().size() + pendingCreated_.size() + 1);
  list.push_back(created);
  for (Bookmark& b : std::exchange(pendingCreated_, {})) {
    if (b.id() != id) list.push_back(std::move(b));
  }
  placed.unite(std::exchange(pendingCreatedIDs_, {}));
  pendingCreatedTimer_.stop();
  for (const Bookmark& b : bookmarks()) {
    if (!placed.contains(b.id())) list.push_back(b);
  }
  publishBookmarks(std::move(list));
  try {
    co_await bound(cache_.upsertBookmark<Bookmark>(created, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite cache upsert failed: %s", std::current_exception());
  }
  const std::vector<Bookmark> one{created};
  indexBookmarks(one);
  syncWidget();
  co_return id;
}

QCoro::Task<std::vector<Bookmark>> BookmarkService::searchBookmarks(QString query) {
  const QString userID = co_await requireAccount();
  std::vector<V2BookmarkPreviewDTO> found;
  std::exception_ptr failure;
  try {
    found = co_await bound(v2().search(query, kSearchLimit));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!isTransportFailure(failure)) std::rethrow_exception(failure);
    logFailure("V2 search unavailable; using SQLite cache: %s", failure);
    co_return co_await bound(cache_.searchBookmarks<Bookmark>(userID, query, kSearchLimit, true, true));
  }
  co_await guardAccount(userID);
  std::vector<Bookmark> results;
  results.reserve(found.size());
  for (const auto& item : found) results.push_back(bookmarkFromPreview(item, userID));
  co_return results;
}

QCoro::Task<std::vector<Bookmark>> BookmarkService::searchCachedBookmarks(QString query, QString userID,
                                                                          int limit) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) co_return {};
  co_return co_await bound(cache_.searchBookmarks<Bookmark>(userID, trimmed, limit, false, true));
}

QCoro::Task<Bookmark> BookmarkService::refreshBookmarkDetail(QString id) {
  const QString userID = co_await requireAccount();
  const V2BookmarkDetailDTO detail = co_await bound(v2().bookmarkDetail(id));
  co_await guardAccount(userID);
  Bookmark refreshed = bookmarkFromDetail(detail, userID);
  const QString refreshedID = refreshed.id();
  std::vector<Bookmark> list = bookmarks();
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.id() == refreshedID; });
  if (at != list.end()) {
    *at = refreshed;
    publishBookmarks(std::move(list));
  }
  try {
    co_await bound(cache_.upsertBookmark<Bookmark>(refreshed, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite detail cache update failed: %s", std::current_exception());
  }
  co_return refreshed;
}

QCoro::Task<void> BookmarkService::drainQueuedChanges(QString userID) {
  co_await bound(client_.drainCoreOutbox(userID));
  if (queuedDeletes_.isEmpty()) co_return;
  CoreClientFactory& cores = client_.cores();
  auto pending = [&cores, owner = userID.toStdString()] {
    try {
      return cores.sharedCoreClient()->outboxPendingCount(owner);
    } catch (const std::exception&) {
      return 1u;  // unknown: keep hiding what was deleted
    }
  };
  const std::uint32_t left = co_await bound(offMain(client_.pool(), std::move(pending)));
  if (left == 0) co_await forgetQueuedDeletes(userID);
}

QCoro::Task<void> BookmarkService::loadQueuedDeletes(QString userID) {
  if (queuedDeletesOwner_ == userID) co_return;
  std::vector<CachedV2Record<QueuedDelete>> stored;
  try {
    stored =
        co_await bound(cache_.loadRecords<QueuedDelete>(userID, kQueuedDeletesCollection, kWholeLibrary));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite queued deletes read failed: %s", std::current_exception());
    co_return;  // read again next time
  }
  const bool still = co_await stillAccount(userID);
  if (!still || queuedDeletesOwner_ == userID) co_return;
  queuedDeletesOwner_ = userID;
  if (stored.empty()) co_return;
  for (const auto& record : stored) queuedDeletes_.insert(record.id);
  publishBookmarks(bookmarks());
}

QCoro::Task<void> BookmarkService::rememberQueuedDelete(QString id, QString userID) {
  queuedDeletes_.insert(id);
  try {
    CachedV2Record<QueuedDelete> record{id, {}};
    co_await bound(cache_.saveRecord(std::move(record), userID, kQueuedDeletesCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite queued delete write failed: %s", std::current_exception());
  }
}

QCoro::Task<void> BookmarkService::forgetQueuedDeletes(QString userID) {
  if (queuedDeletes_.isEmpty() && queuedDeletesOwner_ == userID) co_return;
  queuedDeletes_.clear();
  try {
    std::vector<CachedV2Record<QueuedDelete>> none;
    co_await bound(cache_.replaceRecords(std::move(none), userID, kQueuedDeletesCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite queued deletes clear failed: %s", std::current_exception());
  }
}

QCoro::Task<void> BookmarkService::deleteBookmark(QString id) {
  const QString userID = co_await requireAccount();
  const MivoCore::FfiMutationOutcome outcome = co_await bound(client_.performCoreMutation(
      QStringLiteral("DELETE"), V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), id),
      std::nullopt));
  co_await guardAccount(userID);
  if (outcome == MivoCore::FfiMutationOutcome::enqueued) {
    co_await loadQueuedDeletes(userID);
    co_await rememberQueuedDelete(id, userID);
    Q_EMIT changeQueued(id);
  }
  std::vector<Bookmark> list;
  for (const Bookmark& b : bookmarks()) {
    if (b.id() != id) list.push_back(b);
  }
  publishBookmarks(std::move(list));
  try {
    co_await bound(cache_.deleteBookmark(id, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite cache delete failed: %s", std::current_exception());
  }
  if (surfaces_) surfaces_->removeFromIndex(id);
  syncWidget();
}

QCoro::Task<void> BookmarkService::updateUserNote(QString bookmarkID, QString note) {
  const QString userID = co_await requireAccount();
  const QString trimmed = note.trimmed();
  const std::optional<QString> kept = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  const MivoCore::FfiMutationOutcome outcome = co_await bound(v2().updateUserNote(bookmarkID, kept));
  co_await guardAccount(userID);
  const bool queued = outcome == MivoCore::FfiMutationOutcome::enqueued;
  if (queued) Q_EMIT changeQueued(bookmarkID);
  std::vector<Bookmark> list = bookmarks();
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const Bookmark& b) { return b.id() == bookmarkID; });
  if (at == list.end()) co_return;
  at->editExtras().userNote = kept;
  // The row says the note waits for the server; the next refresh brings the server's state.
  if (queued) at->status = QStringLiteral("queued");
  const Bookmark changed = *at;  // NOLINT(performance-unnecessary-copy-initialization): list moves away below
  publishBookmarks(std::move(list));
  try {
    co_await bound(cache_.upsertBookmark<Bookmark>(changed, userID));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logFailure("V2 SQLite note cache update failed: %s", std::current_exception());
  }
}

}  // namespace mivo
