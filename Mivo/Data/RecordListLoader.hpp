// One load of a service's list of records that the local cache keeps under one collection: the
// account's cached records are shown first, then the server's pages are read to the end and
// replace the list and the cache. A load captures the account: when the account changed or the
// service moved on (`current` turned false) before the answer, nothing more is shown or written.
// A server that hands out a cursor twice ends the paging with a partial answer, which only adds
// and updates: records it did not reach stay, in the list and in the cache. A page holding more
// records than asked for, or pages that go on past the source's ceiling, fail the load
// (PagingOverflow, the paging rule of Data/PagingRule.hpp): the list and the cache keep what
// they had. Main thread only;
// every await is bound to `owner` (ServiceClosed when it goes). RecordListRuns keeps a service's
// loads: one at a time, dropped by a reset, the loading state, and the service's writes and
// deletions that a listing may not show yet (LocalWrites), which every list a load publishes or
// caches keeps.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/LocalWrites.hpp"
#include "Data/PagingRule.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SharedRun.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

template <class T>
struct RecordListPage {
  std::vector<T> records;
  std::optional<QString> nextCursor;
};

// What one service's list needs of the loader. T has `QString id() const`,
// `void setStoredID(const QString&)` and `double updatedAt` (its last change, seconds since 1970),
// and is coded by the cache.
template <class T>
struct RecordListSource {
  QString collection;
  qint64 cachedRecordLimit = 0;
  // The records each page asks for (a page with more fails the load), and the most the whole list
  // may hold; `noun` names the records in the failure ("notes").
  std::size_t pageLimit = 0;
  std::size_t maximumRecords = 0;
  QString noun;
  // The page after `cursor` (none: the first); throws the request's failure.
  std::function<QCoro::Task<RecordListPage<T>>(std::optional<QString> cursor)> page;
  // Puts the records in the list's order.
  std::function<void(std::vector<T>&)> order;
  // Whether the load is still the service's current one.
  std::function<bool()> current;
  // Lays the service's writes and deletions that a listing may not show yet over records the load
  // read; `whole`: the server's complete listing, which settles those it shows (none when empty).
  // RecordListRuns fills in both.
  std::function<void(std::vector<T>&, bool whole)> keepWrites;
  std::function<const std::vector<T>&()> shown;
  std::function<void(std::vector<T>)> publish;
};

enum class RecordListOutcome {
  loaded,
  // The account changed or the service moved on; the rest of the load was dropped.
  superseded,
};

// The current account; none when it cannot be read. Throws ServiceClosed when `owner` goes.
inline QCoro::Task<std::optional<QString>> readListAccount(QPointer<const QObject> owner,
                                                           V2ProductionAPIClient& client) {
  std::optional<QString> account;
  try {
    account = co_await whileAlive(owner, client.currentAccount());
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    account.reset();
  }
  co_return account;
}

// The records of `collection` the cache holds for `account`, at most `limit`, each with its stored
// id; none when the read fails. Throws ServiceClosed when `owner` goes.
template <class T>
QCoro::Task<std::vector<T>> readCachedRecords(QPointer<const QObject> owner, BookmarkSQLiteStore& cache,
                                              QString account, QString collection, qint64 limit) {
  std::vector<T> cached;
  try {
    auto records = co_await whileAlive(owner, cache.loadRecords<T>(account, collection, limit));
    cached.reserve(records.size());
    for (auto& record : records) {
      record.model.setStoredID(record.id);
      cached.push_back(std::move(record.model));
    }
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception&) {
    // A failed cache read shows nothing of it; the server answers in its own time.
    cached.clear();
  }
  co_return cached;
}

// Throws ServiceClosed when `owner` goes, and the first failure of a page request (the cached
// records may have been shown by then). A failed cache read or write is passed over.
template <class T>
QCoro::Task<RecordListOutcome> loadRecordList(QPointer<const QObject> owner, V2ProductionAPIClient& client,
                                              BookmarkSQLiteStore& cache, RecordListSource<T> source) {
  // No account readable: the list request reports the missing sign-in.
  const std::optional<QString> account = co_await readListAccount(owner, client);
  if (account && source.current()) {
    std::vector<T> cached =
        co_await readCachedRecords<T>(owner, cache, *account, source.collection, source.cachedRecordLimit);
    if (!cached.empty() && source.current()) {
      if (source.keepWrites) source.keepWrites(cached, false);
      // The cache orders by its own write times.
      source.order(cached);
      source.publish(std::move(cached));
    }
  }

  std::vector<T> loaded;
  std::optional<QString> cursor;
  QSet<QString> seenCursors;
  bool complete = true;
  PageWalk walk(source.pageLimit, source.maximumRecords, source.noun, client.server());
  do {
    if (!source.current()) break;
    RecordListPage<T> page = co_await whileAlive(owner, source.page(cursor));
    walk.take(page.records.size());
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
  if (source.keepWrites) source.keepWrites(loaded, complete);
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

// The bookkeeping of one service's list loads over loadRecordList. At most one load runs; callers
// that ask again while it runs share it, and the list loads once more after it (with the last
// caller's source), since the running load may have read the server before what they ask for.
// `reset()` drops the running load (nothing it reads is
// shown any more) and moves the generation, which the service's own writes check too. The loading
// state is true from a load's start until the load that is current ends. The service tells every
// record it puts in its list and every one it takes out, and holds a `writing` of a record while
// its server write is under way: a load may read the server before them, so the lists it
// publishes and caches keep the written copy (the load's when it is newer) and leave the deleted
// one out, from load to load, until a listing shows them (LocalWrites); a reset forgets them.
// Lives inside the service whose `owner` the loads are bound to; main thread only.
template <class T>
class RecordListRuns {
 public:
  struct Ends {
    // The load finished and the list is the server's.
    std::function<void()> loaded;
    // The load failed (the cached records may be shown); only told while the load is current.
    std::function<void(const std::exception&)> failed;
  };

  explicit RecordListRuns(std::function<void(bool)> setLoading) : setLoading_(std::move(setLoading)) {}
  RecordListRuns(const RecordListRuns&) = delete;
  RecordListRuns& operator=(const RecordListRuns&) = delete;
  ~RecordListRuns() {
    if (run_) run_->cancel();
  }

  bool isRunning() const { return run_ != nullptr; }
  quint64 generation() const { return generation_; }
  bool isCurrent(quint64 generation) const { return generation == generation_; }

  using Writing = typename LocalWrites<T>::Writing;

  // A record the service put in its list (written, or listed while its write is under way).
  void keepWritten(const T& record) { writes_.written(record); }
  // A record the service took out of its list.
  void keepRemoved(const QString& id) { writes_.removed(id); }
  // A server write of record `id` under way while the answer lives; `creates`: a new record.
  Writing writing(const QString& id, bool creates) { return writes_.writing(id, creates); }
  // The outbox refused changes: those it kept go with the next listing that began after them.
  void forgetKept() { writes_.forgetKept(); }

  // Starts a load of `source` (its `current` is filled in here) unless one runs.
  void start(QPointer<const QObject> owner, V2ProductionAPIClient& client, BookmarkSQLiteStore& cache,
             RecordListSource<T> source, Ends ends) {
    if (run_) {
      again_.emplace(Again{std::move(owner), &client, &cache, std::move(source), std::move(ends)});
      return;
    }
    const quint64 generation = generation_;
    source.current = [this, generation] { return isCurrent(generation); };
    source.keepWrites = [this, mark = writes_.mark()](std::vector<T>& records, bool whole) {
      if (whole)
        writes_.settle(records, mark);
      else
        writes_.layOver(records);
    };
    setLoading_(true);
    run_ = SharedRun<bool>::start([this, owner = std::move(owner), &client, &cache,
                                   source = std::move(source), ends = std::move(ends),
                                   generation](std::shared_ptr<SharedRun<bool>> run) mutable {
      return drive(std::move(run), generation, loadRecordList(owner, client, cache, std::move(source)),
                   std::move(ends));
    });
    // A load that never waited has ended already.
    if (run_->isDone()) endRun();
  }

  // While no server answers (the local server starts, or is away) nothing else reads the cache:
  // publishes the records it holds for the current account (the service's writes laid over
  // them), unless a load runs or the list shows anything by the time they are read. The list is
  // then the cache's of that account (showsCacheOf) until a reset. Throws ServiceClosed when
  // `owner` goes.
  QCoro::Task<void> showCached(QPointer<const QObject> owner, V2ProductionAPIClient& client,
                               BookmarkSQLiteStore& cache, RecordListSource<T> source) {
    const quint64 generation = generation_;
    const auto idle = [this, generation, &source] {
      return isCurrent(generation) && !run_ && source.shown().empty();
    };
    if (!idle()) co_return;
    const std::optional<QString> account = co_await readListAccount(owner, client);
    if (!account || !idle()) co_return;
    std::vector<T> cached =
        co_await readCachedRecords<T>(owner, cache, *account, source.collection, source.cachedRecordLimit);
    if (cached.empty() || !idle()) co_return;
    writes_.layOver(cached);
    source.order(cached);
    cachedFor_ = account;
    source.publish(std::move(cached));
  }
  // Whether the list is the one the cache showed for `account` while no server answered.
  bool showsCacheOf(const QString& account) const { return cachedFor_ == account; }

  // Until the running load (if any) ends, or `waits` (the waiter's owner's, both when two) end
  // first: ServiceClosed.
  QCoro::Task<void> wait(OutsideWaits::Ref waits, OutsideWaits::Ref alsoWaits = {}) {
    if (auto run = run_) (void)co_await run->wait(std::move(waits), std::move(alsoWaits));
  }

  void reset() {
    ++generation_;
    cachedFor_.reset();
    again_.reset();
    writes_.clear();
    if (run_) {
      run_->cancel();
      endRun();
    }
  }

 private:
  void endRun() { run_.reset(); }

  // True when the load ran to its end as the current one.
  QCoro::Task<bool> drive(std::shared_ptr<SharedRun<bool>> run, quint64 generation,
                          QCoro::Task<RecordListOutcome> load, Ends ends) {
    bool loaded = false;
    try {
      loaded = co_await std::move(load) == RecordListOutcome::loaded;
      if (loaded) ends.loaded();
    } catch (const ServiceClosed&) {
      // The service and this object are gone.
      co_return false;
    } catch (const std::exception& error) {
      if (isCurrent(generation)) ends.failed(error);
    }
    if (run->isCancelled()) {
      // Dropped by a reset: only a load started since owns the loading state.
      if (!run_) setLoading_(false);
      co_return false;
    }
    endRun();
    setLoading_(false);
    if (again_) {
      Again next = std::move(*again_);
      again_.reset();
      if (next.owner)
        start(next.owner, *next.client, *next.cache, std::move(next.source), std::move(next.ends));
    }
    co_return loaded;
  }

  // A load asked for while another ran.
  struct Again {
    QPointer<const QObject> owner;
    V2ProductionAPIClient* client;
    BookmarkSQLiteStore* cache;
    RecordListSource<T> source;
    Ends ends;
  };

  std::function<void(bool)> setLoading_;
  std::shared_ptr<SharedRun<bool>> run_;
  quint64 generation_ = 0;
  std::optional<QString> cachedFor_;  // the account whose cache showCached published
  LocalWrites<T> writes_{
      [](const T& record) { return record.id(); },
      [](const T& listed, const T& written) { return listed.updatedAt >= written.updatedAt; }};
  std::optional<Again> again_;
};

}  // namespace mivo
