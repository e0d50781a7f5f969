// BookmarkSQLiteStore: the single gateway of the application's features to the core's local
// cache: saves, typed records and signed media URLs, each row under an owner id. Converts
// single values on the calling (main) thread and runs every core call, with the encoding of
// lists of saves and the decoding of listed payloads, on the thread pool; results come back on the main
// thread. Several calls may run at once; the core orders them with its database lock. Payloads that no longer
// decode are skipped. Core failures reach the caller as MivoCore::MivoError.
#pragma once

#include <qcoro/qcorotask.h>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Data/CachedV2Record.hpp"
#include "Data/CoreBytes.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/OffMain.hpp"
#include "Data/SearchTokens.hpp"
#include "Data/SharedTexts.hpp"

namespace mivo {

class BookmarkSQLiteStore {
 public:
  // `embedding` may be null (no word embedding on this platform).
  BookmarkSQLiteStore(CoreClientFactory& cores, QThreadPool& pool, const WordEmbedding* embedding = nullptr)
      : cores_(cores), pool_(pool), embedding_(embedding) {}

  // A page of rows is held several times over on its way through the core (the rows read, their
  // wire form, the rows taken from it) before it is decoded: small pages keep that beside the
  // saves small; a page costs the read one more indexed seek.
  static constexpr std::uint32_t kReadPageRows = 200;

  // The newest `limit` saves, newest first. The rows are read `kReadPageRows` at a time, each
  // page after the last row of the one before: beside the saves, one page of rows is held. The
  // saves go into one list sized by the cache's count first, so the list never holds twice its
  // saves (as a growing list would while it grows, or a list of pages moved into one).
  template <class S>
  QCoro::Task<std::vector<S>> cachedBookmarks(QString owner, qint64 limit) {
    const std::uint32_t count = checkedLimit(limit);
    auto work = [owner = owner.toStdString(), count](CoreClientFactory::Client& core) {
      std::vector<S> saves;
      // A count that is off (a write meanwhile) only costs the list a larger allocation.
      saves.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(count, core.cacheCountBookmarks(owner))));
      SharedTexts texts;
      std::uint32_t read = 0;
      std::optional<std::pair<double, std::string>> after;
      while (read < count) {
        const std::uint32_t want = std::min(count - read, kReadPageRows);
        std::vector<MivoCore::FfiCachedBookmark> rows =
            after ? core.cacheLoadBookmarksAfter(owner, after->first, after->second, want)
                  : core.cacheLoadBookmarks(owner, want);
        if (rows.empty()) break;
        read += static_cast<std::uint32_t>(rows.size());
        after.emplace(rows.back().createdAtEpochSecs, rows.back().id);
        const bool last = rows.size() < want;
        decodeSavesInto(saves, std::move(rows), texts);
        if (last) break;
      }
      return saves;
    };
    co_return co_await offActor(std::move(work));
  }

  // How many saves `owner` has in the cache, counted without reading them.
  QCoro::Task<qint64> cachedBookmarkCount(QString owner);

  // The saves are encoded on the pool: a whole library is too much work for the main thread.
  template <class S>
  QCoro::Task<void> replaceBookmarks(std::vector<S> saves, QString owner) {
    auto work = [owner = owner.toStdString(), saves = std::move(saves)](CoreClientFactory::Client& core) {
      core.cacheReplaceBookmarks(owner, toRows(saves));
    };
    co_await offActor(std::move(work));
  }

  template <class S>
  QCoro::Task<void> mergeBookmarks(std::vector<S> saves, QString owner) {
    if (saves.empty()) co_return;
    auto work = [owner = owner.toStdString(), saves = std::move(saves)](CoreClientFactory::Client& core) {
      core.cacheMergeBookmarks(owner, toRows(saves));
    };
    co_await offActor(std::move(work));
  }

  template <class S>
  QCoro::Task<void> upsertBookmark(S save, QString owner) {
    auto row = toRow(save);
    auto work = [owner = owner.toStdString(), row = std::move(row)](CoreClientFactory::Client& core) {
      core.cacheUpsertBookmark(owner, row);
    };
    co_await offActor(std::move(work));
  }

  QCoro::Task<void> deleteBookmark(QString saveID, QString owner);

  // The pool the store's work runs on.
  QThreadPool& pool() const { return pool_; }
  // The rows of saves as the cache keeps them, encoded apart from their write (so that the next
  // rows are encoded while the cache writes the last): pure, any thread; throws what a save's
  // encoding throws.
  using EncodedRows = std::vector<MivoCore::FfiCachedBookmark>;
  template <class S>
  static EncodedRows encodedRows(const std::vector<S>& saves) {
    return toRows(saves);
  }
  // A blocking write of encoded rows for pool work that no coroutine awaits (the write-behind's
  // chain): called on a pool thread, it merges them with the shared core client and throws what
  // the core throws. It holds the client factory, not the store.
  auto blockingMergeRows() const {
    return [&cores = cores_](const EncodedRows& rows, const QString& owner) {
      if (rows.empty()) return;
      cores.sharedCoreClient()->cacheMergeBookmarks(owner.toStdString(), rows);
    };
  }

  template <class S>
  QCoro::Task<std::vector<S>> searchBookmarks(QString owner, QString query, qint64 limit, bool allowPrefix,
                                              bool expand) {
    const std::uint32_t count = checkedLimit(limit);
    std::vector<std::string> expansions;
    if (expand) {
      for (const QString& word : embeddingNeighbours(lowercasedTokens(query), embedding_)) {
        expansions.push_back(word.toStdString());
      }
    }
    auto work = [owner = owner.toStdString(), query = query.toStdString(), expansions = std::move(expansions),
                 count, allowPrefix](CoreClientFactory::Client& core) {
      return decodeSaves<S>(core.cacheSearchBookmarks(owner, query, expansions, count, allowPrefix));
    };
    co_return co_await offActor(std::move(work));
  }

  template <class M>
  QCoro::Task<std::vector<CachedV2Record<M>>> loadRecords(QString owner, QString collection, qint64 limit) {
    const std::uint32_t count = checkedLimit(limit);
    auto work = [owner = owner.toStdString(), collection = collection.toStdString(),
                 count](CoreClientFactory::Client& core) {
      return core.cacheLoadRecords(owner, collection, count);
    };
    const auto rows = co_await offActor(std::move(work));
    std::vector<CachedV2Record<M>> records;
    for (const auto& row : rows) {
      try {
        records.push_back({QString::fromStdString(row.id), M::decodeJSON(qtBytes(row.payload))});
      } catch (const std::exception&) {
        // A payload written by an older model stays until it is replaced.
      }
    }
    co_return records;
  }

  template <class M>
  QCoro::Task<void> replaceRecords(std::vector<CachedV2Record<M>> records, QString owner,
                                   QString collection) {
    std::vector<MivoCore::FfiCachedRecord> rows;
    rows.reserve(records.size());
    for (const auto& record : records) rows.push_back(toRecordRow(record));
    auto work = [owner = owner.toStdString(), collection = collection.toStdString(), rows = std::move(rows)](
                    CoreClientFactory::Client& core) { core.cacheReplaceRecords(owner, collection, rows); };
    co_await offActor(std::move(work));
  }

  template <class M>
  QCoro::Task<void> saveRecord(CachedV2Record<M> record, QString owner, QString collection) {
    auto row = toRecordRow(record);
    auto work = [owner = owner.toStdString(), collection = collection.toStdString(), row = std::move(row)](
                    CoreClientFactory::Client& core) { core.cacheUpsertRecord(owner, collection, row); };
    co_await offActor(std::move(work));
  }

  QCoro::Task<void> deleteRecord(QString owner, QString collection, QString recordID);
  QCoro::Task<std::optional<CachedV2MediaURL>> cachedMediaURL(QString owner, QString mediaObjectID,
                                                              QString variant, double momentEpochSeconds);
  QCoro::Task<void> saveMediaURL(CachedV2MediaURL entry);
  QCoro::Task<void> deleteMediaURLs(QString owner, std::optional<QString> mediaObjectID);
  // Every cached save, record and media URL of `owner` (none: of every owner), in one transaction.
  QCoro::Task<void> clearAll(std::optional<QString> owner);
  // The same, but the pending changes (Data/PendingChangeCollections.hpp) of `owner`, or with
  // none of the self-hosted account (the one known without a sign-in), are kept: read before the
  // clear and written back after it, but for those written again since the clear. A failure of
  // the write-back is thrown after the clear.
  QCoro::Task<void> clearCachedCopies(std::optional<QString> owner);

 private:
  // Runs `work` with the shared core client on the thread pool; the client is looked up anew
  // for every call, so a call after a mode change uses the new mode's client.
  template <class F>
  auto offActor(F work) {
    return offMain(pool_, [&cores = cores_, work = std::move(work)]() mutable {
      auto client = cores.sharedCoreClient();
      return work(*client);
    });
  }

  static std::uint32_t checkedLimit(qint64 limit) {
    if (limit < 0 || limit > std::numeric_limits<std::uint32_t>::max()) {
      throw std::out_of_range("cache limit out of range");
    }
    return static_cast<std::uint32_t>(limit);
  }

  static std::optional<std::string> toStd(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
  }

  template <class S>
  static MivoCore::FfiCachedBookmark toRow(const S& save) {
    const CachedSaveFields fields = save.cacheFields();
    MivoCore::FfiCachedBookmark row;
    row.id = fields.id.toStdString();
    row.createdAtEpochSecs = fields.createdAtEpochSeconds;
    row.title = toStd(fields.title);
    row.summary = toStd(fields.summary);
    if (fields.tags) row.tags = fields.tags->join(QLatin1Char(' ')).toStdString();
    row.caption = toStd(fields.caption);
    row.note = toStd(fields.note);
    row.category = toStd(fields.category);
    row.payload = coreBytes(save.encodeJSON());
    return row;
  }

  template <class S>
  static std::vector<MivoCore::FfiCachedBookmark> toRows(const std::vector<S>& saves) {
    std::vector<MivoCore::FfiCachedBookmark> rows;
    rows.reserve(saves.size());
    for (const S& save : saves) rows.push_back(toRow(save));
    return rows;
  }

  template <class S>
  static std::vector<S> decodeSaves(std::vector<MivoCore::FfiCachedBookmark> rows) {
    std::vector<S> saves;
    SharedTexts texts;
    decodeSavesInto(saves, std::move(rows), texts);
    return saves;
  }

  // Each row's payload is let go once decoded: a large library is never held twice over. The
  // saves share the texts they repeat when they can (`shareTexts`).
  template <class S>
  static void decodeSavesInto(std::vector<S>& saves, std::vector<MivoCore::FfiCachedBookmark> rows,
                              SharedTexts& texts) {
    if (saves.empty()) saves.reserve(rows.size());
    for (auto& row : rows) {
      try {
        S save = S::decodeJSON(qtBytes(row.payload));
        save.setStoredID(QString::fromStdString(row.id));
        if constexpr (requires(S& s, SharedTexts& t) { s.shareTexts(t); }) save.shareTexts(texts);
        saves.push_back(std::move(save));
      } catch (const std::exception&) {
        // Not a save of this version: skipped, the row stays.
      }
      row = {};
    }
  }

  template <class M>
  static MivoCore::FfiCachedRecord toRecordRow(const CachedV2Record<M>& record) {
    return MivoCore::FfiCachedRecord{record.id.toStdString(), coreBytes(record.model.encodeJSON()),
                                     std::nullopt};
  }

  CoreClientFactory& cores_;
  QThreadPool& pool_;
  const WordEmbedding* embedding_;
};

}  // namespace mivo
