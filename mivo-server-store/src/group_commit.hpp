// Joins writes that arrive together into one transaction, so they share its commit and its sync: a
// writer that finds others queued ahead waits, and the first in line runs every queued write in one
// transaction, then commits once for all of them.
//
// Thread safety: run() may be called from any thread; the writes run on the thread of the first in
// line, one at a time, under the store mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "sql.hpp"

namespace mivo_server_store::store {

class GroupCommit {
 public:
  using Write = std::function<void(Connection&)>;

  // Runs `write` on `conn` under `store_mutex` in a transaction shared with the writes queued
  // beside it, and returns once that transaction committed. When any write of a group fails, the
  // group is rolled back and each of its writes runs again in a transaction of its own, so a failure
  // is its write's own: it is rethrown from that write's run(), and the others commit. A write may
  // therefore run more than once; only its last run is kept.
  void run(std::mutex& store_mutex, Connection& conn, const Write& write);

  // Writes queued now, the running group included (for tests).
  std::size_t queued() const;

  // The most writes one transaction takes.
  static constexpr std::size_t kMaxGroup = 64;

 private:
  struct Waiter;

  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::deque<Waiter*> queue_;
};

}  // namespace mivo_server_store::store
