/*
 * Keeps three things in step: the outbox, the cached set of queued deletes and the saves the list
 * hides. A queued delete is hidden and then stored; a load brings the stored set back into the
 * list; a drain clears both once the outbox reports nothing pending. Cache failures are logged and
 * do not reach the caller, but ServiceClosed does.
 */
#include "Bookmarks/BookmarkQueuedDeletes.hpp"

#include <limits>
#include <vector>

#include "Data/OffMain.hpp"
#include "Data/PendingChangeCollections.hpp"

namespace mivo {

namespace {

// The cache collection of saves whose delete waits in the outbox; a record per save.
const QString kQueuedDeletesCollection = QString::fromLatin1(pending_changes::kQueuedBookmarkDeletes);
constexpr int kEveryRecord = std::numeric_limits<int>::max();

// The record's id is all that matters, so the payload is an empty object and decoding ignores its
// bytes.
struct QueuedDelete {
  QByteArray encodeJSON() const { return QByteArrayLiteral("{}"); }
  static QueuedDelete decodeJSON(const QByteArray&) { return {}; }
};

}  // namespace

BookmarkQueuedDeletes::BookmarkQueuedDeletes(V2ProductionAPIClient& client, BookmarkSQLiteStore& cache,
                                             BookmarkList& list, QObject* parent)
    : AccountBoundPart(client, parent), cache_(cache), list_(list) {}

QCoro::Task<void> BookmarkQueuedDeletes::drain(QString userID) {
  co_await bound(client_.drainCoreOutbox(userID));
  if (!list_.hasHidden()) co_return;
  CoreClientFactory& cores = client_.cores();
  // Runs on the pool, so it holds its own copy of the user id and does not touch this object.
  auto pending = [&cores, owner = userID.toStdString()] {
    try {
      return cores.sharedCoreClient()->outboxPendingCount(owner);
    } catch (const std::exception&) {
      return 1u;  // unknown: keep hiding what was deleted
    }
  };
  const std::uint32_t left = co_await bound(offMain(client_.pool(), std::move(pending)));
  if (left == 0) co_await forget(userID);
}

QCoro::Task<void> BookmarkQueuedDeletes::load(QString userID) {
  if (owner_ == userID) co_return;
  std::vector<CachedV2Record<QueuedDelete>> stored;
  try {
    stored = co_await bound(cache_.loadRecords<QueuedDelete>(userID, kQueuedDeletesCollection, kEveryRecord));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite queued deletes read failed: %s", std::current_exception());
    co_return;  // read again next time
  }
  // During the waits the account may have changed or another load may have finished; either way
  // this set must not be applied.
  const bool still = co_await stillAccount(userID);
  if (!still || owner_ == userID) co_return;
  // Set before the empty check, so that an empty set also counts as read.
  owner_ = userID;
  if (stored.empty()) co_return;
  QSet<QString> ids;
  for (const auto& record : stored) ids.insert(record.id);
  list_.hideAndRepublish(ids);
}

QCoro::Task<void> BookmarkQueuedDeletes::remember(QString id, QString userID) {
  // Hidden before the first wait, so the save disappears at once and stays hidden even if the
  // write fails.
  list_.hide(id);
  try {
    CachedV2Record<QueuedDelete> record{id, {}};
    co_await bound(cache_.saveRecord(std::move(record), userID, kQueuedDeletesCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite queued delete write failed: %s", std::current_exception());
  }
}

QCoro::Task<void> BookmarkQueuedDeletes::forget(QString userID) {
  // With nothing hidden, the stored set still needs clearing unless it was read for this account.
  if (!list_.hasHidden() && owner_ == userID) co_return;
  list_.unhideAll();
  try {
    std::vector<CachedV2Record<QueuedDelete>> none;
    co_await bound(cache_.replaceRecords(std::move(none), userID, kQueuedDeletesCollection));
  } catch (const ServiceClosed&) {
    throw;
  } catch (...) {
    logBookmarkFailure("V2 SQLite queued deletes clear failed: %s", std::current_exception());
  }
}

}  // namespace mivo
