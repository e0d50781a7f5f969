#include "mivo_server/connection_limits.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server::server {
namespace {

TEST(ConnectionGate, AStrangerAtTheCapMakesRoomByClosingTheOldestIdleStranger) {
  // Five places, two of them kept for clients that showed a token.
  auto gate = std::make_shared<ConnectionGate>(5, 4, 2);
  std::vector<std::string> closed;
  std::vector<std::unique_ptr<ConnectionGate::Slot>> slots;
  const auto enter = [&](const std::string& peer, const std::string& name) {
    auto slot = gate->enter(peer);
    if (slot) slot->on_evict([&closed, name] { closed.push_back(name); });
    slots.push_back(std::move(slot));
    return slots.back().get();
  };
  auto* client = enter("a", "client");
  auto* busy = enter("b", "busy");
  ASSERT_TRUE(client && busy);
  client->authenticated();
  busy->set_busy(true);
  ASSERT_TRUE(enter("c", "idle-1"));
  ASSERT_TRUE(enter("d", "idle-2"));  // three strangers: their share is full
  ASSERT_TRUE(enter("e", "idle-3"));
  EXPECT_EQ(closed, std::vector<std::string>{"idle-1"});  // oldest idle stranger; "busy" is older
  EXPECT_EQ(gate->open(), 4u);
  // A stranger that shows a token leaves the strangers' share, which makes room.
  slots.back()->authenticated();
  ASSERT_TRUE(enter("f", "idle-4"));
  EXPECT_EQ(gate->open(), 5u);
  ASSERT_TRUE(enter("g", "idle-5"));  // the total is full: a stranger still makes room
  EXPECT_EQ(closed, (std::vector<std::string>{"idle-1", "idle-2"}));
  EXPECT_EQ(gate->open(), 5u);
  // With no idle stranger left, the newcomer is refused.
  for (auto& slot : slots)
    if (slot && slot.get() != client) slot->set_busy(true);
  EXPECT_FALSE(gate->enter("h"));
  EXPECT_EQ(closed.size(), 2u);
  // An evicted place is not counted twice when its connection finally ends.
  slots.clear();
  EXPECT_EQ(gate->open(), 0u);
  EXPECT_TRUE(gate->enter("c"));
}

TEST(ConnectionGate, CapsFollowTheOpenFileLimit) {
  struct Case {
    std::uint64_t open_files;
    std::size_t total, per_peer, reserved;
  };
  for (const auto& c : {Case{256, 128, 64, 16}, Case{1024, 896, 256, 112}, Case{20000, 4096, 256, 512},
                        Case{10, 64, 32, 8}}) {
    const auto limits = limits_for_open_files(c.open_files);
    EXPECT_EQ(limits.max_connections, c.total) << c.open_files;
    EXPECT_EQ(limits.max_connections_per_peer, c.per_peer) << c.open_files;
    EXPECT_EQ(limits.reserved_connections, c.reserved) << c.open_files;
  }
}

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
  // Connections with a request in progress are never closed to make room.
  for (auto* slot : {a[0].get(), a[1].get(), a[2].get(), b1.get(), b2.get()}) slot->set_busy(true);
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

TEST(ConnectionGate, HeldBytesAreBoundedPerPeerAndInTotal) {
  // Room for three connections of 10 bytes, two of them from one peer; counts are no bound here.
  auto gate = std::make_shared<ConnectionGate>(100, 100, 0, HeldBytes{30, 20});
  std::vector<std::string> closed;
  const auto enter = [&](const std::string& peer, std::uint64_t bytes, const std::string& name) {
    auto slot = gate->enter(peer, bytes);
    if (slot) slot->on_evict([&closed, name] { closed.push_back(name); });
    return slot;
  };
  auto a1 = enter("a", 10, "a1");
  auto a2 = enter("a", 10, "a2");
  ASSERT_TRUE(a1 && a2);
  EXPECT_FALSE(enter("a", 1, "a3"));  // the peer's bytes are taken: refused, nobody closed
  EXPECT_TRUE(closed.empty());
  // A buffer that grows past the peer's bound is not taken; shrinking always is.
  EXPECT_FALSE(a1->hold(1));
  a2->set_busy(true);
  auto b1 = enter("b", 10, "b1");
  ASSERT_TRUE(b1);
  EXPECT_EQ(gate->held(), 30u);
  // The total is full: the oldest idle stranger makes room, as many as it takes for the bytes.
  b1->set_busy(true);
  auto c1 = enter("c", 10, "c1");
  ASSERT_TRUE(c1);
  EXPECT_EQ(closed, std::vector<std::string>{"a1"});
  EXPECT_EQ(gate->held(), 30u);
  // Nobody idle is left to close: the newcomer is refused.
  c1->set_busy(true);
  EXPECT_FALSE(enter("d", 5, "d1"));
  // What a closing connection held is free again, and an evicted one is not counted twice.
  ASSERT_TRUE(c1->hold(0));
  b1.reset();
  a1.reset();
  EXPECT_EQ(gate->held(), 20u);
  ASSERT_TRUE(a2->hold(5));
  EXPECT_EQ(gate->held(), 25u);
  EXPECT_TRUE(enter("d", 5, "d1"));
  a2.reset();
  c1.reset();
  EXPECT_EQ(gate->held(), 0u);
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

// Pool threads take turns at the work: each uses a few MiB and frees it but for a block it keeps.
// The memory they freed is reused by the next, not held once per thread. The memory held after all
// turns, in MiB, plus one is the exit status of a fresh process (arenas other tests made would count).
int held_after_turns() {
  tune_allocator();
  constexpr int kThreads = 16;
  constexpr std::size_t kBlocks = 192, kBlockBytes = std::size_t{16} * 1024;  // 3 MiB a turn
  const std::size_t before = ::mallinfo2().arena;
  mivo_base::Mutex mutex;
  mivo_base::CondVar changed;
  int turn = 0;  // under mutex
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      mivo_base::MutexLock lock(mutex);
      changed.wait(mutex, [&]() REQUIRES(mutex) { return turn == t; });
      std::vector<std::unique_ptr<char[]>> work;
      work.reserve(kBlocks);
      for (std::size_t i = 0; i < kBlocks; ++i) work.push_back(std::make_unique<char[]>(kBlockBytes));
      auto kept = std::make_unique<char[]>(64);
      work.clear();
      ++turn;
      changed.notify_all();
      changed.wait(mutex, [&]() REQUIRES(mutex) { return turn == kThreads; });
    });
  }
  mivo_base::MutexLock lock(mutex);
  changed.wait(mutex, [&]() REQUIRES(mutex) { return turn == kThreads; });
  const auto held = (::mallinfo2().arena - before) / (std::size_t{1024} * 1024);
  lock.unlock();
  for (auto& t : threads) t.join();
  return int(std::min<std::size_t>(held, 255));
}

// Freed memory handed back from many threads at once, the first time it is (as when a flood's
// unfinished bodies all time out together), in a fresh process. Where malloc is not the C library's
// own (a sanitizer's), the library's allocator has not been set up yet; the first trims must not race
// in its set-up.
int trims_at_once() {
  tune_allocator();
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ready] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      release_freed_memory_after(std::uint64_t{1} << 20);
    });
  }
  for (auto& t : threads) t.join();
  return 0;
}

TEST(Allocator, FreedMemoryIsHandedBackFromManyThreadsAtOnce) {
  // A child of its own: the first trims in a process are the ones that may race.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(trims_at_once());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

TEST(Allocator, ThreadsTakingTurnsReuseWhatTheOthersFreed) {
  // A sanitizer's allocator stands in for the C library's, whose arenas this measures.
  if (!mivo_testing::memory_is_measured()) GTEST_SKIP() << "the C library's allocator is not in use";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two arenas hold about a turn's memory each; an arena for each thread held 48 MiB.
  const auto under_12_mib = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) < 12 + 1; };
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the death test's threads have all been joined
  EXPECT_EXIT(std::exit(held_after_turns() + 1), under_12_mib, ".*");
}

}  // namespace
}  // namespace mivo_server::server
