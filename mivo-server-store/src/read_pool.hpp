// A fixed set of read-only connections to the store file, opened with the store's key, lent out one
// read at a time so reads run beside each other and beside the one writer (the file is in WAL mode).
// Long reads (full-text searches) hold at most all connections but one, so short reads (a list page,
// one bookmark) always find a connection soon, however many searches are waiting.
//
// A thread gets back the connection it used last while that one is idle, and otherwise the one idle
// the longest: each connection's page cache stays with one thread (and the core it runs on) instead
// of its pages being read from another core's cache after every hand-over, and the searches of one
// thread do not push the pages of another's reads out. A long read (a search, on a pool thread or
// tried at once on a request's thread) first takes the connection the last long read gave back,
// while it is idle: searches one after another find the index pages the one before read and
// decrypted, whichever thread runs each, instead of reading them again into another connection's
// cache (a client's requests run on the thread its connection landed on, so keeping short searches
// to their thread's connection spread the index over every connection's cache).
//
// Thread safety: acquire() and the leases it gives may be used from any thread; a lease's connection
// belongs to the thread holding the lease until the lease goes away.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/library.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {

class ReadPool {
 public:
  // Takes the connections that opened; an empty pool lends nothing.
  explicit ReadPool(std::vector<std::unique_ptr<Connection>> connections);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  enum class Lane { quick, long_read };

  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Connection> conn, Lane lane)
        : pool_(&pool), conn_(std::move(conn)), lane_(lane) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    Connection& conn() const { return *conn_; }

   private:
    ReadPool* pool_;
    std::unique_ptr<Connection> conn_;
    Lane lane_;
  };

  std::size_t size() const noexcept { return size_; }
  // Connections long reads may hold at once: all but one (all when there is only one).
  std::size_t long_read_slots() const noexcept { return size_ > 1 ? size_ - 1 : size_; }
  // A connection, waiting while none is free to `lane`; none when the pool is empty.
  std::optional<Lease> acquire(Lane lane = Lane::quick);
  // A connection when one is idle now and free to `lane`; none (without waiting) otherwise.
  std::optional<Lease> try_acquire(Lane lane = Lane::quick);

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    std::thread::id last_user;  // the thread that gave it back; none before its first lease
  };
  void give_back(std::unique_ptr<Connection> conn, Lane lane);
  // Takes, for a long read, the idle connection the last long read gave back; otherwise the calling
  // thread's idle connection, or the one idle the longest. idle_ must not be empty.
  Lease take(Lane lane) REQUIRES(mutex_);

  const std::size_t size_;
  mivo_base::Mutex mutex_;
  mivo_base::CondVar returned_;
  std::size_t long_reads_ GUARDED_BY(mutex_) = 0;  // connections lent to long reads
  // Idle the longest first: a connection goes to the back when it comes back.
  std::vector<Idle> idle_ GUARDED_BY(mutex_);
  // The connection the last long read gave back (compared, never followed); none before the first.
  const Connection* last_long_read_ GUARDED_BY(mutex_) = nullptr;
};

// Runs `f` on a lent read connection, or on the writer connection under the store mutex when the
// pool is empty.
template <class F>
auto ServerStore::read(F&& f) const {
  if (auto lease = readers_->acquire()) return f(lease->conn());
  const mivo_base::MutexLock guard(mutex_);
  return f(*conn_);
}

// As read() when a read connection is idle now: f's value, or none without waiting.
template <class F>
auto ServerStore::read_at_once(F&& f) const {
  using Value = decltype(f(std::declval<Connection&>()));
  if (auto lease = readers_->try_acquire()) return std::optional<Value>(f(lease->conn()));
  return std::optional<Value>();
}

// As read_at_once(), in the lane of long reads.
template <class F>
auto ServerStore::long_read_at_once(F&& f) const {
  using Value = decltype(f(std::declval<Connection&>()));
  if (auto lease = readers_->try_acquire(ReadPool::Lane::long_read))
    return std::optional<Value>(f(lease->conn()));
  return std::optional<Value>();
}

// As read(), in the lane of long reads.
template <class F>
auto ServerStore::long_read(F&& f) const {
  if (auto lease = readers_->acquire(ReadPool::Lane::long_read)) return f(lease->conn());
  const mivo_base::MutexLock guard(mutex_);
  return f(*conn_);
}

}  // namespace mivo_server_store::store
