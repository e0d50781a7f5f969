#include "mivo_api/cache_write_guard.hpp"

#include <algorithm>
#include <utility>

#include "mivo_base/mutex.hpp"

namespace mivo_api::cache_write_guard {

struct Pending {
  std::string owner;
  std::string namespace_;
  bool discarded = false;
};

struct GuardState {
  mivo_base::Mutex mu;
  std::uint64_t next_id GUARDED_BY(mu) = 1;
  std::map<std::uint64_t, Pending> pending GUARDED_BY(mu);

  template <class Match>
  void discard_where(Match&& match) {
    mivo_base::MutexLock lock(mu);
    for (auto& [id, write] : pending) {
      if (match(write)) write.discarded = true;
    }
  }
};

CacheWriteGuard::Ticket::Ticket(std::shared_ptr<GuardState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CacheWriteGuard::Ticket::Ticket(Ticket&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CacheWriteGuard::Ticket::~Ticket() {
  if (!state_) return;
  mivo_base::MutexLock lock(state_->mu);
  state_->pending.erase(id_);
}

CacheWriteGuard::CacheWriteGuard() : state_(std::make_shared<GuardState>()) {}

CacheWriteGuard::Ticket CacheWriteGuard::begin(std::string owner, std::string namespace_) {
  mivo_base::MutexLock lock(state_->mu);
  const std::uint64_t id = state_->next_id++;
  state_->pending.emplace(id, Pending{std::move(owner), std::move(namespace_), false});
  return Ticket(state_, id);
}

bool CacheWriteGuard::commit(const Ticket& ticket, const std::function<void()>& write) {
  mivo_base::MutexLock lock(state_->mu);
  auto it = state_->pending.find(ticket.id_);
  if (ticket.state_ != state_ || it == state_->pending.end() || it->second.discarded) return false;
  write();
  return true;
}

void CacheWriteGuard::discard_namespaces(std::string_view owner, const std::vector<std::string>& namespaces) {
  state_->discard_where([&](const Pending& write) {
    return write.owner == owner &&
           std::find(namespaces.begin(), namespaces.end(), write.namespace_) != namespaces.end();
  });
}

void CacheWriteGuard::discard_owner(std::optional<std::string_view> owner) {
  state_->discard_where([&](const Pending& write) { return !owner || write.owner == *owner; });
}

}  // namespace mivo_api::cache_write_guard
