/*
 * Drives BlockingPool through its public calls and checks what comes back through futures,
 * completion callbacks and the thread counts. Results arrive as an outcome with three
 * alternatives: the value, a StoreServiceError, or a failure with a description. To hold pool
 * threads still, most tests park tasks on a shared future, the gate, and free them by setting its
 * promise. The gate has to open before a test waits for work queued behind the parked tasks, or
 * that wait would not end.
 */
#include "mivo_server/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using mivo_server::BlockingPool;
using mivo_server_store::service::StoreServiceError;

TEST(BlockingPool, HandsBackValuesStoreServiceErrorsAndFailures) {
  BlockingPool pool(2);
  auto value = pool.submit_future([] { return 41 + 1; }).get();
  EXPECT_EQ(std::get<0>(value), 42);

  // The return type is spelled out because a body that just throws would deduce void. The error
  // comes back as alternative 1; get() does not rethrow it.
  auto error = pool.submit_future([]() -> int { throw StoreServiceError::conflict("stale"); }).get();
  ASSERT_EQ(error.index(), 1u);
  EXPECT_EQ(std::get<1>(error).kind(), StoreServiceError::Kind::Conflict);

  auto failed = pool.submit_future([]() -> int { throw std::runtime_error("bad \"x\"\n"); }).get();
  ASSERT_EQ(failed.index(), 2u);
  const auto& text = std::get<2>(failed).description;
  EXPECT_EQ(text.rfind("task ", 0), 0u);
  // The message is quoted with escapes: its quote and newline come back as two characters each, a
  // backslash followed by a quote or an n.
  EXPECT_NE(text.find(" panicked with message \"bad \\\"x\\\"\\n\""), std::string::npos) << text;

  auto done = pool.submit_future([] {}).get();
  EXPECT_EQ(done.index(), 0u);
}

TEST(BlockingPool, ShutdownCancelsQueuedWorkAndKeepsServing) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::future<mivo_server::Outcome<int>> queued;
  std::atomic<bool> started{false};
  {
    BlockingPool pool(1);
    pool.detach([gate, &started] {
      started = true;
      gate.wait();
    });
    queued = pool.submit_future([] { return 1; });
    while (!started) std::this_thread::yield();
    // Released from another thread so that it can overlap the pool's destructor at the end of this
    // block. Either may win, hence the two accepted outcomes below.
    std::thread([&release] { release.set_value(); }).detach();
  }
  // The queued task either ran after the release or was dropped at shutdown.
  auto outcome = queued.get();
  if (outcome.index() == 2) {
    EXPECT_NE(std::get<2>(outcome).description.find(" was cancelled"), std::string::npos);
  } else {
    EXPECT_EQ(std::get<0>(outcome), 1);
  }
}

TEST(BlockingPool, TryRunRefusesOnlyWhileEveryThreadIsTaken) {
  BlockingPool pool(2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::promise<void> first_done;
  std::atomic<int> running{0};
  const auto hold = [gate, &running] {
    ++running;
    gate.wait();
  };
  ASSERT_TRUE(pool.try_run(hold, [](auto&&) {}));
  ASSERT_TRUE(pool.try_run(hold, [&first_done](auto&&) { first_done.set_value(); }));
  bool refused_ran = false;
  // Both threads are parked by now, so this work is turned away. The flag is read again at the end
  // to show it was not kept and run later.
  EXPECT_FALSE(pool.try_run([&refused_ran] { refused_ran = true; }, [](auto&&) {}));
  // Plain run() still queues behind the held threads.
  auto queued = pool.submit_future([] { return 7; });
  release.set_value();
  first_done.get_future().wait();
  EXPECT_EQ(std::get<0>(queued.get()), 7);
  while (!pool.try_run([] {}, [](auto&&) {})) std::this_thread::yield();
  EXPECT_FALSE(refused_ran);
  EXPECT_EQ(running, 2);
}

TEST(BlockingPool, LongWorkNeverHoldsUpLaterCallsAndIdleThreadsEnd) {
  BlockingPool pool(BlockingPool::kDefaultThreads, std::chrono::milliseconds(200));
  EXPECT_EQ(pool.thread_count(), 0u);
  // More long runs than the machine has cores: the call behind them still runs at once.
  const std::size_t held = std::max(4u, std::thread::hardware_concurrency()) + 2;
  // Declared after the pool and so destroyed before it: if an ASSERT leaves early, the abandoned
  // promise still makes the gate ready.
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<std::size_t> waiting{0};
  // The core count may be reported as 0, so held is at least 4 + 2 = 6; with 8 cores it is 10.
  for (std::size_t i = 0; i < held; ++i)
    pool.detach([gate, &waiting] {
      ++waiting;
      gate.wait();
    });
  auto quick = pool.submit_future([] { return 5; });
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(std::get<0>(quick.get()), 5);
  while (waiting < held) std::this_thread::yield();
  EXPECT_GE(pool.thread_count(), held);
  release.set_value();
  // After their keep-alive the idle threads end; new work starts a thread again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.thread_count() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(std::get<0>(pool.submit_future([] { return 6; }).get()), 6);
}

TEST(BlockingPool, SizeCapsTheThreads) {
  BlockingPool pool(2);
  std::promise<void> release;
  auto gate = release.get_future().share();
  for (int i = 0; i < 5; ++i) pool.detach([gate] { gate.wait(); });
  // Two of the five tasks hold threads and three wait in the queue; queuing them must not start a
  // third thread.
  EXPECT_EQ(pool.thread_count(), 2u);
  auto last = pool.submit_future([] { return 1; });
  release.set_value();
  EXPECT_EQ(std::get<0>(last.get()), 1);
}

TEST(BlockingPool, WorkOneCallAfterAnotherStaysOnOneThreadAndTheOthersEnd) {
  BlockingPool pool(4, std::chrono::milliseconds(200));
  // Three threads, all idle again.
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i)
    pool.detach([gate, &running] {
      ++running;
      gate.wait();
    });
  while (running < 3) std::this_thread::yield();
  ASSERT_EQ(pool.thread_count(), 3u);
  release.set_value();
  const auto settled = [&pool] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool.idle_count() != pool.thread_count() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  settled();
  // Each call once the one before has gone idle: the thread idle the shortest takes it, every time,
  // and the two left idle end after their keep-alive while the calls go on.
  std::set<std::thread::id> ran_on;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int calls = 0;
  // Goes on until at least 20 calls have run and one thread is left, with the deadline as a bound.
  while ((calls < 20 || pool.thread_count() > 1) && std::chrono::steady_clock::now() < deadline) {
    auto id = pool.submit_future([] { return std::this_thread::get_id(); }).get();
    ran_on.insert(std::get<0>(id));
    ++calls;
    // Without this wait the thread just used might not be idle yet, and another one would rightly
    // take the next call.
    settled();
  }
  EXPECT_EQ(ran_on.size(), 1u) << "over " << calls << " calls";
  EXPECT_EQ(pool.thread_count(), 1u);
}
