#include "mivo_server/timers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "mivo_base/mutex.hpp"

namespace mivo_server::timers {
namespace {

// Callbacks fire after their delay unless cancelled; a callback that drops the last owner of its
// timers (a request's state released by its own retry) ends them on the timer thread itself.
TEST(Timers, FireCancelAndEndFromTheirOwnCallback) {
  mivo_base::Mutex mutex;
  mivo_base::CondVar changed;
  int fired = 0;
  bool cancelled_fired = false;
  {
    Timers timers;
    const auto cancelled = timers.after(std::chrono::milliseconds(200), [&] {
      mivo_base::MutexLock guard(mutex);
      cancelled_fired = true;
    });
    cancelled->cancel();
    timers.after(std::chrono::milliseconds(1), [&] {
      mivo_base::MutexLock guard(mutex);
      ++fired;
      changed.notify_all();
    });
    mivo_base::MutexLock guard(mutex);
    ASSERT_TRUE(changed.wait_for(mutex, std::chrono::seconds(10), [&] { return fired == 1; }));
  }
  EXPECT_FALSE(cancelled_fired);

  std::atomic<bool> ended{false};
  auto owner = std::make_shared<Timers>();
  owner->after(std::chrono::milliseconds(1), [&ended, held = owner]() mutable {
    held.reset();  // the last owner: the timers end on this thread
    ended = true;
  });
  owner.reset();
  for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace mivo_server::timers
