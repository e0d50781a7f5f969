#include "mivo_base/cpu_count.hpp"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

using mivo_base::cpus::usable_from;

TEST(CpuCount, AQuotaLowersTheAffinityCountAndNothingElseDoes) {
  struct Case {
    unsigned allowed;
    std::optional<std::string_view> cpu_max;
    unsigned expected;
  };
  const Case cases[] = {
      {15, std::nullopt, 15},      // no cgroup file
      {15, "max 100000", 15},      // no quota
      {15, "400000 100000\n", 4},  // four CPUs' worth
      {15, "150000 100000", 2},    // a part of a CPU counts as one
      {15, "50000 100000", 1},     // less than one CPU
      {2, "800000 100000", 2},     // the mask is the tighter bound
      {0, std::nullopt, 1},        // never zero
      {8, "garbage", 8},           // unreadable text leaves the mask
      {8, "100000 0", 8},          // a zero period too
      {8, "-1 100000", 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(usable_from(c.allowed, c.cpu_max), c.expected)
        << c.allowed << " / " << (c.cpu_max ? std::string(*c.cpu_max) : "none");
}

TEST(CpuCount, FollowsThisProcesssAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(mivo_base::cpus::usable(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  const unsigned restored = mivo_base::cpus::usable();
  EXPECT_GE(restored, 1u);
  EXPECT_LE(restored, static_cast<unsigned>(CPU_COUNT(&before)));
}

}  // namespace
