#include "mivo_server/connection_limits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo_server::server {
namespace {

TEST(ConnectionGate, CapsPerPeerAndInTotalAndFreesOnRelease) {
  auto gate = std::make_shared<ConnectionGate>(5, 3);
  std::vector<std::unique_ptr<ConnectionGate::Slot>> a;
  a.reserve(3);
  for (int i = 0; i < 3; ++i) a.push_back(gate->enter("a"));
  for (const auto& slot : a) EXPECT_TRUE(slot);
  EXPECT_FALSE(gate->enter("a"));  // the peer's cap
  auto b1 = gate->enter("b");
  auto b2 = gate->enter("b");
  ASSERT_TRUE(b1 && b2);
  EXPECT_FALSE(gate->enter("c"));  // the total
  EXPECT_EQ(gate->open(), 5u);
  a.pop_back();
  EXPECT_EQ(gate->open(), 4u);
  EXPECT_TRUE(gate->enter("c"));  // released at once when its slot ends
  EXPECT_EQ(gate->open(), 4u);
  a.clear();
  b1.reset();
  b2.reset();
  EXPECT_EQ(gate->open(), 0u);
}

TEST(BodyBudget, ReservesGrowsAndReturns) {
  auto budget = std::make_shared<BodyBudget>(100);
  auto first = budget->reserve(60);
  ASSERT_TRUE(first);
  EXPECT_FALSE(budget->reserve(41));
  auto second = budget->reserve(40);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->grow(1));
  EXPECT_EQ(second->bytes(), 40u);
  first.reset();
  EXPECT_TRUE(second->grow(60));
  EXPECT_EQ(budget->in_use(), 100u);
  second.reset();
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_FALSE(budget->reserve(101));
  EXPECT_TRUE(budget->reserve(0));
}

}  // namespace
}  // namespace mivo_server::server
