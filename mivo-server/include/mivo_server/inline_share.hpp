// How much of an I/O thread's time goes to store work tried there that came to nothing (a search run
// at once that ran out of steps and went to the search pool after all). Each thread owes that time
// and pays it back at `share` of the time that passes; it may try inline work while it owes at most
// `burst`. Past that its work goes straight to the pool, so short answers (list pages) do not queue
// behind many interrupted searches on one thread, while searches that end at once keep ending there.
//
// Thread safety: any thread; each thread's account is its own, kept under one mutex.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "mivo_base/mutex.hpp"

namespace mivo_server::routes {

class InlineShare {
 public:
  using Clock = std::chrono::steady_clock;

  // A thirty-second of each thread's time, with up to half a millisecond owed at once: an interrupted
  // search costs a broad one about a millisecond of its hundreds, and is paid back before the next.
  static constexpr double kShare = 1.0 / 32;
  static constexpr std::chrono::microseconds kBurst{500};

  explicit InlineShare(double share = kShare, std::chrono::microseconds burst = kBurst)
      : share_(share), burst_(burst) {}

  // Whether the calling thread may try inline work at `now`.
  bool may_start(Clock::time_point now);
  // Books inline work of the calling thread that ran from `start` to `end` and came to nothing.
  void spent(Clock::time_point start, Clock::time_point end);

 private:
  struct Account {
    std::chrono::duration<double, std::micro> owed{0};
    Clock::time_point paid_until{};
  };
  Account& mine(Clock::time_point now) REQUIRES(mutex_);

  const double share_;
  const std::chrono::microseconds burst_;
  mivo_base::Mutex mutex_;
  std::unordered_map<std::thread::id, Account> accounts_ GUARDED_BY(mutex_);
};

}  // namespace mivo_server::routes
