#include "mivo_server/inline_share.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace mivo_server::routes {
namespace {

using namespace std::chrono_literals;

// A thread that spent more than the burst may not start inline work until a share of the time since
// has paid it back; another thread's account is its own.
TEST(InlineShare, RefusesAThreadPastItsShareUntilTimePaysItBack) {
  InlineShare share(0.25, 2ms);
  const auto t0 = InlineShare::Clock::now();
  ASSERT_TRUE(share.may_start(t0));
  share.spent(t0, t0 + 3ms);  // owes 3 ms, paid back at a quarter of the time after
  const struct {
    std::chrono::microseconds at;
    bool may;
  } cases[] = {{3000us, false}, {6900us, false}, {7000us, true}, {7100us, true}};
  for (const auto& c : cases) EXPECT_EQ(share.may_start(t0 + c.at), c.may) << c.at.count() << " us";
  bool other = false;
  std::thread([&] { other = share.may_start(t0 + 3ms); }).join();
  EXPECT_TRUE(other) << "one thread's inline work refused another's";
  // A short search past a long idle stretch owes nothing more than itself.
  share.spent(t0 + 1s, t0 + 1s + 500us);
  EXPECT_TRUE(share.may_start(t0 + 1s + 500us));
}

}  // namespace
}  // namespace mivo_server::routes
