/*
 * Reads the system's wall clock in whole milliseconds and shares one clock object across the
 * process.
 */
#include "mivo_server_store/clock.hpp"

#include <chrono>

#include "mivo_server_store/time.hpp"

namespace mivo_server_store::time {

std::string Clock::now_iso8601() const { return iso8601_from_unix_millis(unix_millis()); }

std::int64_t SystemClock::unix_millis() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system time before 1970 becomes 0, so callers never see a negative stamp.
  return ms < 0 ? 0 : ms;
}

std::shared_ptr<const Clock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace mivo_server_store::time
