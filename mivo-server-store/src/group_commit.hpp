// Joins writes that arrive together into one transaction, so they share its commit and its sync: a
// writer that finds others queued ahead waits, and the first in line runs every queued write in one
// transaction, then commits once for all of them.
//
// Thread safety: run() may be called from any thread; the writes run on the thread of the first in
// line, one at a time in the order they were queued, under the store mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>

#include "mivo_base/mutex.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {

class GroupCommit {
 public:
  using Write = std::function<void(Connection&)>;

  // Runs `write` on `conn` under `store_mutex` in a transaction shared with the writes queued
  // beside it, and returns once that transaction committed (synced, as the connection syncs its
  // commits). A write that throws is left out and the others of its group run again without it in a
  // fresh transaction, so its failure is its own: rethrown from its run(), while the others commit in
  // one sync. A write may therefore run more than once; only its last run is kept. When the commit
  // itself fails, none of the group is kept and each run() throws that error. Work a write hands
  // over with Connection::index_later runs after all the group's writes, in the same transaction;
  // when it throws, it fails the write that handed it over.
  void run(mivo_base::Mutex& store_mutex, Connection& conn, const Write& write) EXCLUDES(store_mutex);

  // Writes queued now, the running group included (for tests).
  std::size_t queued() const;

  // The most writes one transaction takes.
  static constexpr std::size_t kMaxGroup = 64;

 private:
  struct Waiter;

  // Runs the group's writes in one transaction and commits it; each waiter's error is left set.
  static void commit_group(Connection& conn, std::span<Waiter* const> group);

  mutable mivo_base::Mutex mutex_;
  mivo_base::CondVar turn_;
  std::deque<Waiter*> queue_ GUARDED_BY(mutex_);
};

}  // namespace mivo_server_store::store
