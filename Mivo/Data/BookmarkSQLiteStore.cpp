/*
 * Each method converts its Qt arguments to the core's types, moves them into a lambda that owns
 * them and awaits offActor, which runs it on the thread pool with the shared core client. What the
 * core returns is converted back after the wait. Arguments are taken by value because the
 * coroutine can outlive the caller's own.
 */
#include "Data/BookmarkSQLiteStore.hpp"

#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "Data/BackendMode.hpp"
#include "Data/PendingChangeCollections.hpp"

namespace mivo {

QCoro::Task<qint64> BookmarkSQLiteStore::cachedBookmarkCount(QString owner) {
  auto work = [owner = owner.toStdString()](CoreClientFactory::Client& core) {
    return core.cacheCountBookmarks(owner);
  };
  const std::uint64_t count = co_await offActor(std::move(work));
  // Clamped before the cast, as a count above the signed maximum would otherwise come out
  // negative.
  co_return static_cast<qint64>(std::min<std::uint64_t>(count, std::numeric_limits<qint64>::max()));
}

QCoro::Task<void> BookmarkSQLiteStore::deleteBookmark(QString saveID, QString owner) {
  auto work = [owner = owner.toStdString(), id = saveID.toStdString()](CoreClientFactory::Client& core) {
    core.cacheDeleteBookmark(owner, id);
  };
  co_await offActor(std::move(work));
}

QCoro::Task<void> BookmarkSQLiteStore::deleteRecord(QString owner, QString collection, QString recordID) {
  auto work = [owner = owner.toStdString(), collection = collection.toStdString(),
               id = recordID.toStdString()](CoreClientFactory::Client& core) {
    core.cacheDeleteRecord(owner, collection, id);
  };
  co_await offActor(std::move(work));
}

QCoro::Task<std::optional<CachedV2MediaURL>> BookmarkSQLiteStore::cachedMediaURL(QString owner,
                                                                                 QString mediaObjectID,
                                                                                 QString variant,
                                                                                 double momentEpochSeconds) {
  auto work = [owner = owner.toStdString(), id = mediaObjectID.toStdString(), variant = variant.toStdString(),
               momentEpochSeconds](CoreClientFactory::Client& core) {
    return core.cachedMediaUrl(owner, id, variant, momentEpochSeconds);
  };
  const auto row = co_await offActor(std::move(work));
  if (!row) co_return std::nullopt;
  const QUrl url(QString::fromStdString(row->url), QUrl::StrictMode);
  // A stored address that does not parse strictly or has no scheme is reported like a missing row;
  // the row itself stays.
  if (!url.isValid() || url.isRelative()) co_return std::nullopt;
  co_return CachedV2MediaURL{owner, mediaObjectID, variant, url, row->validUntilEpochSecs};
}

QCoro::Task<void> BookmarkSQLiteStore::saveMediaURL(CachedV2MediaURL entry) {
  // Fully encoded, so percent-escapes in a signed address are not decoded on the way, and the text
  // parses again under the strict mode cachedMediaURL uses.
  MivoCore::FfiCachedMediaUrl row{entry.mediaObjectID.toStdString(), entry.variant.toStdString(),
                                  entry.url.toString(QUrl::FullyEncoded).toStdString(), entry.validUntil};
  auto work = [owner = entry.ownerUID.toStdString(), row = std::move(row)](CoreClientFactory::Client& core) {
    core.storeMediaUrl(owner, row);
  };
  co_await offActor(std::move(work));
}

QCoro::Task<void> BookmarkSQLiteStore::deleteMediaURLs(QString owner, std::optional<QString> mediaObjectID) {
  auto work = [owner = owner.toStdString(), id = toStd(mediaObjectID)](CoreClientFactory::Client& core) {
    core.deleteMediaUrls(owner, id);
  };
  co_await offActor(std::move(work));
}

QCoro::Task<void> BookmarkSQLiteStore::clearAll(std::optional<QString> owner) {
  auto work = [owner = toStd(owner)](CoreClientFactory::Client& core) { core.clearCachedData(owner); };
  co_await offActor(std::move(work));
}

QCoro::Task<void> BookmarkSQLiteStore::clearCachedCopies(std::optional<QString> owner) {
  // Reading, clearing and writing back are one piece of work on one client, so they run in this
  // order. They are separate core calls, though, and another call's write can fall between them.
  auto work = [owner = toStd(owner)](CoreClientFactory::Client& core) {
    const std::string keptFor = owner.value_or(std::string(kSelfHostedAccountID));
    std::vector<std::pair<const char*, std::vector<MivoCore::FfiCachedRecord>>> kept;
    // Read with the largest limit, so that no pending change is cut off and lost. These reads come
    // before the clear: if one throws, nothing has been cleared.
    for (const char* collection : pending_changes::kCollections)
      kept.emplace_back(
          collection, core.cacheLoadRecords(keptFor, collection, std::numeric_limits<std::uint32_t>::max()));
    // Gets `owner`, not `keptFor`: with none the clear covers every owner, although only one
    // account's pending changes were read.
    core.clearCachedData(owner);
    for (const auto& [collection, rows] : kept) {
      if (rows.empty()) continue;
      // One written since the clear is newer than the one read before it.
      std::set<std::string> written;
      // Read again to find what arrived after the clear. If "a" and "b" were kept and "b" has been
      // written since, `written` holds "b" and only "a" is put back.
      for (const MivoCore::FfiCachedRecord& row :
           core.cacheLoadRecords(keptFor, collection, std::numeric_limits<std::uint32_t>::max()))
        written.insert(row.id);
      for (const MivoCore::FfiCachedRecord& row : rows)
        if (!written.contains(row.id)) core.cacheUpsertRecord(keptFor, collection, row);
    }
  };
  co_await offActor(std::move(work));
}

}  // namespace mivo
