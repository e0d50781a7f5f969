#include "mivo_server_store/writes_in_flight.hpp"

#include <algorithm>
#include <utility>

namespace mivo_server_store::store {

WritesInFlight::WritesInFlight(const time::Clock& clock) : clock_(clock), last_read_(clock.unix_millis()) {}

WritesInFlight::Write::Write(Write&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), floor_(other.floor_) {}

WritesInFlight::Write::~Write() {
  if (owner_ != nullptr) owner_->end(floor_);
}

WritesInFlight::Write WritesInFlight::begin() {
  const mivo_base::MutexLock lock(mutex_);
  return Write(*this, floors_.insert(last_read_));
}

void WritesInFlight::end(std::multiset<std::int64_t>::iterator floor) {
  const mivo_base::MutexLock lock(mutex_);
  floors_.erase(floor);
}

std::int64_t WritesInFlight::horizon() {
  const mivo_base::MutexLock lock(mutex_);
  // Read under the lock: a write counted after this reads its stamps after this time.
  last_read_ = clock_.unix_millis();
  return floors_.empty() ? last_read_ : std::min(last_read_, *floors_.begin());
}

}  // namespace mivo_server_store::store
