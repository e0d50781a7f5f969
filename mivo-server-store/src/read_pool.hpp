// A fixed set of read-only connections to the store file, opened with the store's key, lent out one
// read at a time so reads run beside each other and beside the one writer (the file is in WAL mode).
//
// Thread safety: acquire() and the leases it gives may be used from any thread; a lease's connection
// belongs to the thread holding the lease until the lease goes away.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "mivo_server_store/library.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {

class ReadPool {
 public:
  // Takes the connections that opened; an empty pool lends nothing.
  explicit ReadPool(std::vector<std::unique_ptr<Connection>> connections);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    Connection& conn() const { return *conn_; }

   private:
    ReadPool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  std::size_t size() const noexcept { return size_; }
  // A connection, waiting while all are lent out; none when the pool is empty.
  std::optional<Lease> acquire();

 private:
  void give_back(std::unique_ptr<Connection> conn);

  const std::size_t size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// Runs `f` on a lent read connection, or on the writer connection under the store mutex when the
// pool is empty.
template <class F>
auto ServerStore::read(F&& f) const {
  if (auto lease = readers_->acquire()) return f(lease->conn());
  auto guard = lock();
  return f(*conn_);
}

}  // namespace mivo_server_store::store
