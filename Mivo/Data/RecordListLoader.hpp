// One load of a service's list of records that the local cache keeps under one collection: the
// account's cached records are shown first, then the server's pages are read to the end and
// replace the list and the cache. A load captures the account: when the account changed or the
// service moved on (`current` turned false) before the answer, nothing more is shown or written.
// A server that hands out a cursor twice ends the paging with a partial answer, which only adds
// and updates: records it did not reach stay, in the list and in the cache. Main thread only;
// every await is bound to `owner` (ServiceClosed when it goes).
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

template <class T>
struct RecordListPage {
  std::vector<T> records;
  std::optional<QString> nextCursor;
};

// What one service's list needs of the loader. T has `QString id() const` and
// `void setStoredID(const QString&)`, and is coded by the cache.
template <class T>
struct RecordListSource {
  QString collection;
  qint64 cachedRecordLimit = 0;
  // The page after `cursor` (none: the first); throws the request's failure.
  std::function<QCoro::Task<RecordListPage<T>>(std::optional<QString> cursor)> page;
  // Puts the records in the list's order.
  std::function<void(std::vector<T>&)> order;
  // Whether the load is still the service's current one.
  std::function<bool()> current;
  std::function<const std::vector<T>&()> shown;
  std::function<void(std::vector<T>)> publish;
};

enum class RecordListOutcome {
  loaded,
  // The account changed or the service moved on; the rest of the load was dropped.
  superseded,
};

// Throws ServiceClosed when `owner` goes, and the first failure of a page request (the cached
// records may have been shown by then). A failed cache read or write is passed over.
template <class T>
QCoro::Task<RecordListOutcome> loadRecordList(QPointer<const QObject> owner, V2ProductionAPIClient& client,
                                              BookmarkSQLiteStore& cache, RecordListSource<T> source) {
  std::optional<QString> account;
  try {
    account = co_await whileAlive(owner, client.currentAccount());
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // No account readable: the list request reports the missing sign-in.
  }
  if (account && source.current()) {
    try {
      auto records = co_await whileAlive(
          owner, cache.loadRecords<T>(*account, source.collection, source.cachedRecordLimit));
      if (!records.empty() && source.current()) {
        std::vector<T> cached;
        cached.reserve(records.size());
        for (auto& record : records) {
          record.model.setStoredID(record.id);
          cached.push_back(std::move(record.model));
        }
        // The cache orders by its own write times.
        source.order(cached);
        source.publish(std::move(cached));
      }
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception&) {
      // A failed cache read leaves the list as it was; the server answers below.
    }
  }

  std::vector<T> loaded;
  std::optional<QString> cursor;
  QSet<QString> seenCursors;
  bool complete = true;
  do {
    if (!source.current()) break;
    RecordListPage<T> page = co_await whileAlive(owner, source.page(cursor));
    for (T& record : page.records) loaded.push_back(std::move(record));
    cursor = page.nextCursor;
    if (cursor && seenCursors.contains(*cursor)) {
      complete = false;
      break;
    }
    if (cursor) seenCursors.insert(*cursor);
  } while (cursor);

  const std::optional<QString> accountNow = co_await whileAlive(owner, client.currentAccount());
  if (!source.current() || accountNow != account) co_return RecordListOutcome::superseded;
  if (complete) {
    source.order(loaded);
    source.publish(loaded);
  } else {
    std::vector<T> merged = source.shown();
    for (const T& record : loaded) {
      const QString id = record.id();
      std::erase_if(merged, [&id](const T& r) { return r.id() == id; });
      merged.push_back(record);
    }
    source.order(merged);
    source.publish(std::move(merged));
  }
  if (accountNow) {
    try {
      if (complete) {
        std::vector<CachedV2Record<T>> records;
        records.reserve(loaded.size());
        for (const T& record : loaded) records.push_back({record.id(), record});
        co_await whileAlive(owner, cache.replaceRecords(std::move(records), *accountNow, source.collection));
      } else {
        for (const T& record : loaded) {
          CachedV2Record<T> cached{record.id(), record};
          co_await whileAlive(owner, cache.saveRecord(std::move(cached), *accountNow, source.collection));
        }
      }
    } catch (const ServiceClosed&) {
      throw;
    } catch (const std::exception&) {
      // The published list is the server's; the cache catches up on the next load.
    }
  }
  co_return source.current() ? RecordListOutcome::loaded : RecordListOutcome::superseded;
}

}  // namespace mivo
