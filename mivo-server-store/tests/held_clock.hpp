// Test clock: a time the test sets, and one read it can hold. After hold_next_read(), the next read
// from a thread other than the caller's takes the time, then waits for release() before answering
// it: the write that read it holds its stamp and has stored nothing with it yet. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/clock.hpp"

namespace mivo_test {

class HeldClock final : public mivo_server_store::time::Clock {
 public:
  explicit HeldClock(std::int64_t millis) : millis_(millis) {}

  std::int64_t unix_millis() const override {
    const std::int64_t now = millis_.load();
    const mivo_base::MutexLock lock(mutex_);
    if (!holder_ || std::this_thread::get_id() == *holder_) return now;
    holder_.reset();
    held_ = true;
    changed_.notify_all();
    changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return !held_; });
    return now;
  }

  void set(std::int64_t millis) { millis_.store(millis); }

  void hold_next_read() {
    const mivo_base::MutexLock lock(mutex_);
    holder_ = std::this_thread::get_id();
  }
  // Whether another thread's read is held now, waiting at most `limit` for one.
  bool wait_until_held(std::chrono::seconds limit = std::chrono::seconds(30)) {
    const mivo_base::MutexLock lock(mutex_);
    return changed_.wait_for(mutex_, limit, [&]() REQUIRES(mutex_) { return held_; });
  }
  // Lets the held read answer; a hold not yet taken is dropped.
  void release() {
    const mivo_base::MutexLock lock(mutex_);
    holder_.reset();
    held_ = false;
    changed_.notify_all();
  }

 private:
  std::atomic<std::int64_t> millis_;
  mutable mivo_base::Mutex mutex_;
  mutable mivo_base::CondVar changed_;
  // The thread that asked for the hold, while it is still to be taken.
  mutable std::optional<std::thread::id> holder_ GUARDED_BY(mutex_);
  mutable bool held_ GUARDED_BY(mutex_) = false;
};

}  // namespace mivo_test
