#include "read_pool.hpp"

namespace mivo_server_store::store {

ReadPool::ReadPool(std::vector<std::unique_ptr<Connection>> connections)
    : size_(connections.size()), idle_(std::move(connections)) {}

ReadPool::Lease::~Lease() {
  if (conn_) pool_->give_back(std::move(conn_));
}

std::optional<ReadPool::Lease> ReadPool::acquire() {
  if (size_ == 0) return std::nullopt;
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty(); });
  auto conn = std::move(idle_.back());
  idle_.pop_back();
  return std::optional<Lease>(std::in_place, *this, std::move(conn));
}

void ReadPool::give_back(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  returned_.notify_one();
}

}  // namespace mivo_server_store::store
