// How much of an I/O thread's time goes to store work done there instead of in a pool (searches run
// at once). Each thread owes the time its inline work took and pays it back at `share` of the time
// that passes; it may start inline work while it owes at most `burst`. Past that its work goes to the
// pool, so answers that are short (list pages) never queue behind many searches on one thread, while
// a thread searching now and then runs each search at once.
//
// Thread safety: any thread; each thread's account is its own, kept under one mutex.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace mivo_server::routes {

class InlineShare {
 public:
  using Clock = std::chrono::steady_clock;

  // A quarter of each thread's time, with up to two milliseconds owed at once.
  static constexpr double kShare = 0.25;
  static constexpr std::chrono::microseconds kBurst{2000};

  explicit InlineShare(double share = kShare, std::chrono::microseconds burst = kBurst)
      : share_(share), burst_(burst) {}

  // Whether the calling thread may start inline work at `now`.
  bool may_start(Clock::time_point now);
  // Books inline work of the calling thread that ran from `start` to `end`.
  void spent(Clock::time_point start, Clock::time_point end);

 private:
  struct Account {
    std::chrono::duration<double, std::micro> owed{0};
    Clock::time_point paid_until{};
  };
  Account& mine(Clock::time_point now);

  const double share_;
  const std::chrono::microseconds burst_;
  std::mutex mutex_;
  std::unordered_map<std::thread::id, Account> accounts_;
};

}  // namespace mivo_server::routes
