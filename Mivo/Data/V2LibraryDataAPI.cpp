/*
 * Loads one user's library and keeps it at three levels: shared runs for requests under way, timed
 * entries in memory, and a stored record. loadSnapshot drives the path: loadFolders first, then
 * resourcesByType and recentResources, then the choice of recent items, their artwork, the merge
 * and persistSnapshot. cachedSnapshot goes the other way and fills the same memory entries from
 * the stored record, and needsRefresh judges those entries without loading. The piece loaders look
 * in the cache, then join a run under way, then start one; a run checks for cancellation after its
 * request and before it touches this object again.
 */
#include "Data/V2LibraryDataAPI.hpp"
#include "Data/FailureSentence.hpp"

#include <QDateTime>
#include <algorithm>

#include "Data/AppLog.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

namespace {

const QString kSnapshotCollection = QStringLiteral("library_snapshot");
const QString kSnapshotRecord = QStringLiteral("snapshot");

}  // namespace

// The folders of one snapshot still to load, shared by the loads that run side by side.
struct V2LibraryDataAPI::Window {
  std::vector<V2LibraryFolder> folders;
  std::size_t next = 0;
  QString userID;
  int limit = 0;
  bool force = false;
  OutsideWaits::Ref waits;  // the caller's
  V2ResourcesByType result;
};

// Orders the keys of the two resource maps, field by field. Every field takes part, so a request
// with limit 20 does not get the list cached for limit 50, and a folder whose backend types change
// gets a new entry.
bool V2LibraryDataAPI::ResourceRequest::operator<(const ResourceRequest& other) const {
  if (userID != other.userID) return userID < other.userID;
  if (type != other.type) return type < other.type;
  if (backendTypes != other.backendTypes) return backendTypes < other.backendTypes;
  return limit < other.limit;
}

V2LibraryDataAPI::V2LibraryDataAPI(V2ProductionAPIClient& client, BookmarkSQLiteStore& persistentCache,
                                   LibraryResourceSource& source, Clock clock)
    : client_(client), persistentCache_(persistentCache), source_(source), clock_(std::move(clock)) {}

// Runs under way hold a plain pointer to this object, so they must be marked cancelled before the
// members go.
V2LibraryDataAPI::~V2LibraryDataAPI() { invalidate(std::nullopt); }

double V2LibraryDataAPI::now() const {
  if (clock_) return clock_();
  return epochSecondsNow();
}

// Clears the memory of one user, or of everyone when no user is given. The stored record stays,
// and since the mark in loadedPersistentCacheUsers_ goes too, the next cachedSnapshot reads the
// store again.
void V2LibraryDataAPI::invalidate(std::optional<QString> userID) {
  // A cancelled folder load throws V2LibraryLoadCancelled to its waiters, an items load answers none.
  auto cancelFolders = [](const Running<std::vector<V2LibraryFolder>>& running) { running->cancel(); };
  auto cancelItems = [](const Running<Items>& running) { running->cancel(); };
  if (!userID) {
    for (const auto& running : std::as_const(summaryTasks_)) cancelFolders(running);
    for (const auto& running : std::as_const(recentTasks_)) cancelItems(running);
    for (const auto& [key, running] : resourceTasks_) cancelItems(running);
    summaryCache_.clear();
    summaryTasks_.clear();
    resourceCache_.clear();
    resourceTasks_.clear();
    recentCache_.clear();
    recentTasks_.clear();
    persistentCacheDates_.clear();
    snapshotCache_.clear();
    loadedPersistentCacheUsers_.clear();
    return;
  }
  const QString& user = *userID;
  summaryCache_.remove(user);
  recentCache_.remove(user);
  persistentCacheDates_.remove(user);
  snapshotCache_.remove(user);
  loadedPersistentCacheUsers_.remove(user);
  // The run leaves the map as it is cancelled, so a load that comes next starts a new request and
  // does not join the cancelled one.
  if (const auto running = summaryTasks_.take(user)) cancelFolders(running);
  if (const auto running = recentTasks_.take(user)) cancelItems(running);
  std::erase_if(resourceCache_, [&](const auto& entry) { return entry.first.userID == user; });
  std::erase_if(resourceTasks_, [&](const auto& entry) {
    if (entry.first.userID != user) return false;
    cancelItems(entry.second);
    return true;
  });
}

QCoro::Task<std::optional<V2LibrarySnapshot>> V2LibraryDataAPI::cachedSnapshot(QString userID,
                                                                               int resourceLimit) {
  if (const auto cached = snapshotCache_.constFind(userID); cached != snapshotCache_.constEnd())
    co_return *cached;
  if (loadedPersistentCacheUsers_.contains(userID)) co_return std::nullopt;
  // Marked before the read is awaited, so a second call in the meantime answers nullopt at once.
  // The mark also stays after a failed, empty or expired read: the store is asked once per user
  // until invalidate.
  loadedPersistentCacheUsers_.insert(userID);
  std::vector<CachedV2Record<V2LibraryCacheEntry>> records;
  try {
    records = co_await persistentCache_.loadRecords<V2LibraryCacheEntry>(userID, kSnapshotCollection, 1);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (records.empty()) co_return std::nullopt;
  const V2LibraryCacheEntry entry = records.front().model;
  if (now() - entry.savedAt >= kPersistentTTL) co_return std::nullopt;
  const V2LibrarySnapshot& snapshot = entry.snapshot;
  // The entries keep the time of the record, not of this read. A record saved 400 s ago gives
  // folders that are past their 300 s and items still inside their 600 s, so the snapshot can be
  // shown at once while needsRefresh answers true.
  summaryCache_.insert(userID, {snapshot.folders, entry.savedAt});
  recentCache_.insert(userID, {snapshot.recentResources, entry.savedAt});
  persistentCacheDates_.insert(userID, entry.savedAt);
  snapshotCache_.insert(userID, snapshot);
  for (const auto& folder : snapshot.folders) {
    const ResourceRequest key{userID, folder.type, folder.backendTypes, resourceLimit};
    resourceCache_[key] = {snapshot.resourcesByType.value(folder.type), entry.savedAt};
  }
  co_return snapshot;
}

// Looks in memory only and sends no request. One missing or expired piece is enough for true, and
// folder items count only when cached for exactly this limit.
bool V2LibraryDataAPI::needsRefresh(const QString& userID, int resourceLimit) const {
  const auto summary = summaryCache_.constFind(userID);
  if (summary == summaryCache_.constEnd() || !fresh(summary->savedAt, kSummaryTTL)) return true;
  const auto recent = recentCache_.constFind(userID);
  if (recent == recentCache_.constEnd() || !fresh(recent->savedAt, kResourceTTL)) return true;
  return std::any_of(summary->value.begin(), summary->value.end(), [&](const V2LibraryFolder& folder) {
    const auto items =
        resourceCache_.find(ResourceRequest{userID, folder.type, folder.backendTypes, resourceLimit});
    return items == resourceCache_.end() || !fresh(items->second.savedAt, kResourceTTL);
  });
}

QCoro::Task<V2LibrarySnapshot> V2LibraryDataAPI::loadSnapshot(QString userID, int resourceLimit, bool force,
                                                              OutsideWaits::Ref callerWaits) {
  const std::vector<V2LibraryFolder> folders = co_await loadFolders(userID, force, callerWaits);
  // The folder items and the recent items load side by side.
  auto byTypeLoad = resourcesByType(folders, userID, resourceLimit, force, callerWaits);
  auto recentLoad = recentResources(userID, kRecentLimit, force, callerWaits);
  const V2ResourcesByType byType = co_await std::move(byTypeLoad);
  const Items recent = co_await std::move(recentLoad);
  Items selected = selectRecentResources(recent, byType, kRecentLimit);
  Items resolved;
  try {
    resolved = co_await source_.resolveArtwork(selected, kArtworkLookups, std::move(callerWaits));
  } catch (const ServiceClosed&) {
    throw;  // the caller or the lookups went: a stop, not a snapshot without artwork
  } catch (const std::exception&) {
    resolved = std::move(selected);  // no artwork this time
  }
  V2LibrarySnapshot snapshot{folders, mergeResolvedResources(resolved, byType), resolved};
  snapshotCache_.insert(userID, snapshot);
  co_await persistSnapshot(snapshot, userID);
  co_return snapshot;
}

// Writes are spaced by the time of the last good write or of the record cachedSnapshot read. With
// that time at 1000, a call at 1029 returns without writing and one at 1030 writes; a skipped
// snapshot is not queued.
QCoro::Task<void> V2LibraryDataAPI::persistSnapshot(V2LibrarySnapshot snapshot, QString userID) {
  if (const auto last = persistentCacheDates_.constFind(userID);
      last != persistentCacheDates_.constEnd() && now() < *last + kPersistInterval) {
    co_return;
  }
  const double savedAt = now();
  std::vector<CachedV2Record<V2LibraryCacheEntry>> records;
  records.push_back({kSnapshotRecord, V2LibraryCacheEntry{std::move(snapshot), savedAt}});
  try {
    co_await persistentCache_.replaceRecords(std::move(records), userID, kSnapshotCollection);
    // Noted only after the write succeeded, so a failed one does not hold back the next attempt
    // for 30 s.
    persistentCacheDates_.insert(userID, savedAt);
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "V2 Library cache write failed: %s",
               qUtf8Printable(describeRequestFailure(error)));
  }
}

// The callable is taken by value so it lives in this coroutine's frame until the fetch ends. Being
// static, the method reads no member and can finish after the data object is gone.
QCoro::Task<V2LibraryDataAPI::Items> V2LibraryDataAPI::loadItems(std::function<QCoro::Task<Items>()> fetch,
                                                                 QString failurePrefix) {
  try {
    co_return co_await fetch();
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "%s%s", qUtf8Printable(failurePrefix),
               qUtf8Printable(describeRequestFailure(error)));
    co_return Items{};
  }
}

QCoro::Task<std::vector<V2LibraryResourceItem>> V2LibraryDataAPI::recentResources(
    QString userID, int limit, bool force, OutsideWaits::Ref callerWaits) {
  if (!force) {
    const auto cached = recentCache_.constFind(userID);
    if (cached != recentCache_.constEnd() && fresh(cached->savedAt, kResourceTTL)) co_return cached->value;
  }
  // A load under way is joined even with force, which skips only the cache. With none, value()
  // gives a null pointer.
  Running<Items> running = recentTasks_.value(userID);
  if (!running) {
    running = SharedRun<Items>::start([this, userID, limit](Running<Items> run) -> QCoro::Task<Items> {
      LibraryResourceSource& source = source_;
      auto fetch = [&source, limit] { return source.fetchRecentResources(limit, false); };
      const QString failurePrefix = QStringLiteral("V2 Library recent items failed: ");
      Items items = co_await loadItems(fetch, failurePrefix);
      // Must stand before the members are used: after a cancel this object may be gone, or a newer
      // run may be filed under the same user, which the remove below would drop.
      if (run->isCancelled()) co_return Items{};  // invalidated meanwhile
      recentTasks_.remove(userID);
      // An empty list is not cached, because loadItems also answers a failure that way; cached, it
      // would pass for the user's items for 600 s.
      if (!items.empty()) recentCache_.insert(userID, {items, now()});
      co_return items;
    });
    // A run that ends without suspending has already done its remove by now; inserting it then
    // would leave a finished run in the map for later callers to join.
    if (!running->isDone()) recentTasks_.insert(userID, running);
  }
  co_return co_await running->wait(std::move(callerWaits));
}

QCoro::Task<std::vector<V2LibraryFolder>> V2LibraryDataAPI::loadFolders(QString userID, bool force,
                                                                        OutsideWaits::Ref callerWaits) {
  using Folders = std::vector<V2LibraryFolder>;
  if (!force) {
    const auto cached = summaryCache_.constFind(userID);
    if (cached != summaryCache_.constEnd() && fresh(cached->savedAt, kSummaryTTL)) co_return cached->value;
  }
  Running<Folders> running = summaryTasks_.value(userID);
  if (!running) {
    running = SharedRun<Folders>::start([this, userID](Running<Folders> run) -> QCoro::Task<Folders> {
      Folders folders;
      // The error is held back so that a failed request also passes the cancellation check and
      // leaves summaryTasks_; otherwise later calls would join the failed run.
      std::exception_ptr error;
      const V2QueryItems noQuery;
      try {
        const auto answer =
            co_await client_.get<V2LibrarySummaryResponseDTO>(QStringLiteral("resources/summary"), noQuery);
        folders = makeLibraryFolders(answer.items);
      } catch (...) {
        error = std::current_exception();
      }
      if (run->isCancelled()) throw V2LibraryLoadCancelled();
      summaryTasks_.remove(userID);
      if (error) std::rethrow_exception(error);
      // Unlike items, an empty folder list is cached: a failure was thrown above, so empty here is
      // a real answer.
      summaryCache_.insert(userID, {folders, now()});
      co_return folders;
    });
    if (!running->isDone()) summaryTasks_.insert(userID, running);
  }
  co_return co_await running->wait(std::move(callerWaits));
}

QCoro::Task<V2ResourcesByType> V2LibraryDataAPI::resourcesByType(std::vector<V2LibraryFolder> folders,
                                                                 QString userID, int limit, bool force,
                                                                 OutsideWaits::Ref callerWaits) {
  auto window = std::make_shared<Window>();
  // Each folder gets its entry up front, so one whose load fails still shows in the result with an
  // empty list.
  for (const auto& folder : folders) window->result.insert(folder.type, {});
  window->folders = std::move(folders);
  window->userID = userID;
  window->limit = limit;
  window->force = force;
  window->waits = std::move(callerWaits);
  // Each worker starts the next folder when its load ends: at most this many loads at once.
  const std::size_t width = std::min<std::size_t>(kMaximumConcurrentRequests, window->folders.size());
  std::vector<QCoro::Task<void>> workers;
  workers.reserve(width);
  for (std::size_t i = 0; i < width; ++i) workers.push_back(windowWorker(window));
  for (auto& worker : workers) co_await std::move(worker);
  co_return window->result;
}

QCoro::Task<void> V2LibraryDataAPI::windowWorker(std::shared_ptr<Window> window) {
  while (window->next < window->folders.size()) {
    // The index moves on before the await, so no two workers take the same folder. With five
    // folders whose loads all have to wait, the workers take 0, 1 and 2, and the first to finish
    // goes on with 3.
    const V2LibraryFolder folder = window->folders[window->next++];
    Items items = co_await resources(folder, window->userID, window->limit, window->force, window->waits);
    window->result[folder.type] = std::move(items);
  }
}

QCoro::Task<std::vector<V2LibraryResourceItem>> V2LibraryDataAPI::resources(V2LibraryFolder folder,
                                                                            QString userID, int limit,
                                                                            bool force,
                                                                            OutsideWaits::Ref callerWaits) {
  // Same steps as recentResources, but keyed by the whole request, so different folders load
  // independently while equal requests share one run.
  const ResourceRequest key{userID, folder.type, folder.backendTypes, limit};
  if (!force) {
    const auto cached = resourceCache_.find(key);
    if (cached != resourceCache_.end() && fresh(cached->second.savedAt, kResourceTTL))
      co_return cached->second.value;
  }
  Running<Items> running;
  if (const auto joined = resourceTasks_.find(key); joined != resourceTasks_.end()) running = joined->second;
  if (!running) {
    running = SharedRun<Items>::start([this, key, folder, limit](Running<Items> run) -> QCoro::Task<Items> {
      LibraryResourceSource& source = source_;
      auto fetch = [&source, folder, limit] {
        return source.fetchResources(folder.type, folder.backendTypes, limit);
      };
      const QString failurePrefix = QStringLiteral("V2 Library items failed type=%1: ").arg(folder.type);
      Items items = co_await loadItems(fetch, failurePrefix);
      if (run->isCancelled()) co_return Items{};  // invalidated meanwhile
      resourceTasks_.erase(key);
      if (!items.empty()) resourceCache_[key] = {items, now()};
      co_return items;
    });
    if (!running->isDone()) resourceTasks_[key] = running;
  }
  co_return co_await running->wait(std::move(callerWaits));
}

}  // namespace mivo
