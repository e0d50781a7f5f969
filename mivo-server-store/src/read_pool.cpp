/*
 * Lends each read a connection of its own and files it as idle again when the lease ends.
 * acquire() waits and try_acquire() gives up, but both check the lane's limit before take() moves
 * a connection out of idle_ into a lease. The lease holds a bare pointer to the pool, so the pool
 * must outlive it.
 */
#include "read_pool.hpp"

#include <algorithm>
#include <iterator>

#include "mivo_base/mutex.hpp"

namespace mivo_server_store::store {

ReadPool::ReadPool(std::vector<std::unique_ptr<Connection>> connections) : size_(connections.size()) {
  idle_.reserve(size_);
  for (auto& conn : connections) idle_.push_back({std::move(conn), {}});
}

ReadPool::Lease::~Lease() {
  // A lease that was moved from has a null conn_ and gives nothing back.
  if (conn_) pool_->give_back(std::move(conn_), lane_);
}

std::optional<ReadPool::Lease> ReadPool::acquire(Lane lane) {
  // Nothing ever comes back to an empty pool, so the wait below would not end.
  if (size_ == 0) return std::nullopt;
  mivo_base::MutexLock lock(mutex_);
  returned_.wait(mutex_, [&]() REQUIRES(mutex_) {
    return !idle_.empty() && (lane == Lane::quick || long_reads_ < long_read_slots());
  });
  return take(lane);
}

std::optional<ReadPool::Lease> ReadPool::try_acquire(Lane lane) {
  mivo_base::MutexLock lock(mutex_);
  if (idle_.empty() || (lane == Lane::long_read && long_reads_ >= long_read_slots())) return std::nullopt;
  return take(lane);
}

ReadPool::Lease ReadPool::take(Lane lane) {
  const auto me = std::this_thread::get_id();
  const Connection* warm = lane == Lane::long_read ? last_long_read_ : nullptr;
  auto at =
      warm ? std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.conn.get() == warm; })
           : idle_.end();
  if (at == idle_.end()) {
    auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& i) { return i.last_user == me; });
    // base() lies one past the reverse match, hence prev. Searching from the back finds the
    // connection this thread returned last.
    at = it == idle_.rend() ? idle_.begin() : std::prev(it.base());
  }
  auto conn = std::move(at->conn);
  idle_.erase(at);
  if (lane == Lane::long_read) ++long_reads_;
  return Lease(*this, std::move(conn), lane);
}

void ReadPool::give_back(std::unique_ptr<Connection> conn, Lane lane) {
  {
    mivo_base::MutexLock lock(mutex_);
    if (lane == Lane::long_read) {
      --long_reads_;
      last_long_read_ = conn.get();
    }
    idle_.push_back({std::move(conn), std::this_thread::get_id()});
  }
  // Waiters of both lanes share one condition: wake them all, the one whose lane may go takes it.
  returned_.notify_all();
}

}  // namespace mivo_server_store::store
