// WritesInFlight: the store's writes under way, for its change feed. A write counts from before it
// first reads the clock for a stamp until it has committed or failed. The feed hands out no position
// past a stamp that such a write may still commit, so a row stamped before a feed's reads and
// committed after them is read by the next feed from that position. (Writes that read the clock
// only under the store mutex need not count: the feed's reads take that mutex too.)
//
// Thread safety: begin() and horizon() may be called from any thread, under any lock of the store
// (begin() reads no clock; horizon() only the clock); a Write is ended by whichever thread holds it.
#pragma once

#include <cstdint>
#include <set>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/clock.hpp"

namespace mivo_server_store::store {

class WritesInFlight {
 public:
  // `clock`: the one every stamp of the store is read from; it must outlive this.
  explicit WritesInFlight(const time::Clock& clock);
  WritesInFlight(const WritesInFlight&) = delete;
  WritesInFlight& operator=(const WritesInFlight&) = delete;

  // One write under way, until it is destroyed (a moved-from Write counts nothing).
  class Write {
   public:
    Write(Write&& other) noexcept;
    Write& operator=(Write&&) = delete;
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write();

   private:
    friend class WritesInFlight;
    Write(WritesInFlight& owner, std::multiset<std::int64_t>::iterator floor)
        : owner_(&owner), floor_(floor) {}
    WritesInFlight* owner_;
    std::multiset<std::int64_t>::iterator floor_;
  };

  // Counts a write as under way. Its floor is the time the last horizon() read: every stamp the
  // write reads afterwards is at least that, as long as the clock does not go back.
  [[nodiscard]] Write begin();

  // The latest position (milliseconds) that a change feed whose reads start after this call may hand
  // out: the clock's time, or the floor of the oldest write still under way when that is earlier.
  std::int64_t horizon();

 private:
  void end(std::multiset<std::int64_t>::iterator floor);

  const time::Clock& clock_;
  mutable mivo_base::Mutex mutex_;
  std::multiset<std::int64_t> floors_ GUARDED_BY(mutex_);
  std::int64_t last_read_ GUARDED_BY(mutex_);
};

}  // namespace mivo_server_store::store
