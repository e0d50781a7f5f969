#include "mivo_server/connection_limits.hpp"

#include <malloc.h>

namespace mivo_server::server {
namespace {

// Requests and answers at least this large are followed by a trim: a JSON text's parsed form takes
// tens of times its size, and without a trim the allocator keeps what it freed.
constexpr std::uint64_t kTrimAfter = 256ull * 1024;

}  // namespace

void release_freed_memory_after(std::uint64_t bytes) {
  if (bytes >= kTrimAfter) ::malloc_trim(0);
}

ConnectionGate::Slot::Slot(std::shared_ptr<ConnectionGate> gate, std::string peer)
    : gate_(std::move(gate)), peer_(std::move(peer)) {}

ConnectionGate::Slot::~Slot() { gate_->leave(peer_); }

std::unique_ptr<ConnectionGate::Slot> ConnectionGate::enter(const std::string& peer) {
  {
    std::lock_guard lock(mutex_);
    if (total_ >= max_total_) return nullptr;
    auto& count = per_peer_[peer];
    if (count >= max_per_peer_) return nullptr;
    ++count;
    ++total_;
  }
  return std::make_unique<Slot>(shared_from_this(), peer);
}

void ConnectionGate::leave(const std::string& peer) {
  std::lock_guard lock(mutex_);
  --total_;
  const auto it = per_peer_.find(peer);
  if (it != per_peer_.end() && --it->second == 0) per_peer_.erase(it);
}

std::size_t ConnectionGate::open() const {
  std::lock_guard lock(mutex_);
  return total_;
}

BodyBudget::Reservation::Reservation(std::shared_ptr<BodyBudget> budget, std::uint64_t bytes)
    : budget_(std::move(budget)), bytes_(bytes) {}

BodyBudget::Reservation::~Reservation() {
  budget_->give_back(bytes_);
  // The body's memory was freed before this.
  release_freed_memory_after(bytes_);
}

bool BodyBudget::Reservation::grow(std::uint64_t more) {
  if (!budget_->take(more)) return false;
  bytes_ += more;
  return true;
}

std::unique_ptr<BodyBudget::Reservation> BodyBudget::reserve(std::uint64_t bytes) {
  if (!take(bytes)) return nullptr;
  return std::make_unique<Reservation>(shared_from_this(), bytes);
}

bool BodyBudget::take(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

void BodyBudget::give_back(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
}

std::uint64_t BodyBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace mivo_server::server
