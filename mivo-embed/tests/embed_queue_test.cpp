/*
 * Checks the embedding queue's passes, retry pauses and concurrency against an in-memory store and
 * a scripted embedder. Fixture gives the queue a hand-moved clock and a spawn callback that only
 * collects tasks, so a nudge's work waits until the test calls run_spawned(). Other tests call
 * drain() or embed_pending() directly and read the report. The during_embed hook runs inside an
 * embed call, which lets a test nudge, throw or add passages in the middle of a pass. The last
 * test swaps the collected tasks for real threads.
 */
#include "mivo_embed/embed_queue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "mivo_base/mutex.hpp"

namespace mivo_embed {
namespace {

using mivo_embed::EmbedError;
using mivo_embed::EmbedResult;
using mivo_embed::Vectors;

// Passages by id; a vector is "stored" when the store accepts it.
class FakeStore : public EmbeddingStore {
 public:
  std::map<std::int64_t, std::string> passages;
  std::map<std::int64_t, std::vector<float>> vectors;
  std::vector<std::size_t> fetch_sizes;
  int refreshes = 0;
  bool fail_fetch = false, fail_put = false, fail_counts = false;
  bool refuse_vectors = false;  // accepts the call but stores nothing, as for unusable vectors

  std::vector<PendingChunk> pending_chunk_embeddings(std::string_view, std::int64_t after_id,
                                                     std::uint64_t limit) override {
    if (fail_fetch) throw std::runtime_error("store down");
    std::vector<PendingChunk> out;
    // The map iterates in ascending id order, so a batch holds the lowest ids past after_id that
    // have no vector yet.
    for (const auto& [id, text] : passages)
      if (id > after_id && !vectors.contains(id) && out.size() < limit) out.push_back({id, "b", text});
    // Empty fetches are recorded too, but a fetch that throws is not.
    fetch_sizes.push_back(out.size());
    return out;
  }
  std::uint64_t put_chunk_embeddings(
      std::string_view, std::uint64_t dim,
      const std::vector<std::pair<std::int64_t, std::vector<float>>>& rows) override {
    if (fail_put) throw std::runtime_error("store down");
    std::uint64_t n = 0;
    // Rows with the wrong width or an unknown id are skipped silently; the count returned covers
    // stored rows only.
    for (const auto& [id, v] : rows)
      if (!refuse_vectors && v.size() == dim && passages.contains(id)) {
        vectors[id] = v;
        ++n;
      }
    return n;
  }
  // Returns 1 on every call, so a report's restamped total equals the number of refreshes behind
  // it.
  std::uint64_t refresh_embedding_status(std::string_view) override {
    ++refreshes;
    return 1;
  }
  EmbeddingCounts embedding_counts(std::string_view) override {
    if (fail_counts) throw std::runtime_error("store down");
    // Vectors are stored only for known passages, so the subtraction cannot wrap as long as no
    // test removes a passage.
    return {vectors.size(), passages.size() - vectors.size()};
  }
};

class FakeEmbedder : public mivo_embed::Embedder {
 public:
  std::vector<std::size_t> calls;
  std::optional<EmbedError> error;
  bool short_by_one = false;
  std::function<void()> during_embed;

  std::string_view model_name() const override { return "bge-m3"; }
  std::size_t dim() const override { return 2; }
  EmbedResult embed(const std::vector<std::string>& texts) override {
    // Recorded before the hook and the error, so failed and throwing calls count, and during_embed
    // sees calls.size() == 1 inside the first call.
    calls.push_back(texts.size());
    if (during_embed) during_embed();
    if (error) return *error;
    // Two floats match dim(), which the fake store checks before it accepts a row. short_by_one
    // needs at least one text, or the unsigned size would wrap.
    Vectors v(texts.size() - (short_by_one ? 1 : 0), std::vector<float>{0.6f, 0.8f});
    return v;
  }
  std::optional<EmbedResult> try_embed(const std::vector<std::string>& texts) override {
    return embed(texts);
  }
  bool is_ready() const override { return true; }
};

// The queue's callbacks capture this, so a Fixture must stay where it was built. store and
// embedder must be declared before queue, whose initializer reads them.
struct Fixture {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<FakeEmbedder> embedder = std::make_shared<FakeEmbedder>();
  std::vector<std::function<void()>> spawned;
  std::int64_t now = 5'000'000;  // the queue's clock, in milliseconds
  std::shared_ptr<EmbeddingQueue> queue = EmbeddingQueue::create(
      store, embedder,
      [this](std::function<void()> task) {
        spawned.push_back(std::move(task));
        return true;
      },
      [this] { return now; });

  void add(int n) {
    for (int i = 0; i < n; ++i)
      store->passages[static_cast<std::int64_t>(store->passages.size() + 1)] = "text";
  }
  void run_spawned() {
    while (!spawned.empty()) {
      // Moved out and erased before the call, because a running task may nudge and append to
      // spawned. Tasks added that way run in the same loop.
      auto task = std::move(spawned.front());
      spawned.erase(spawned.begin());
      task();
    }
  }
};

TEST(EmbeddingQueueTest, FortyPassagesInFetchesOf32AndGroupsOf16) {
  Fixture f;
  f.add(40);
  const auto report = f.queue->drain();
  // 40 passages come as 32, then 8, then an empty fetch. The first batch is embedded as 16 + 16,
  // the second as 8.
  EXPECT_EQ(f.store->fetch_sizes, (std::vector<std::size_t>{32, 8, 0}));
  EXPECT_EQ(f.embedder->calls, (std::vector<std::size_t>{16, 16, 8}));
  EXPECT_EQ(report.embedded, 40u);
  EXPECT_EQ(report.restamped, 1u);
  EXPECT_EQ(report.pending, 0u);
  EXPECT_FALSE(report.unavailable);
}

TEST(EmbeddingQueueTest, NothingPendingStillRefreshesWithoutTheModel) {
  Fixture f;
  const auto report = f.queue->embed_pending();
  EXPECT_TRUE(f.embedder->calls.empty());
  EXPECT_EQ(f.store->refreshes, 1);
  EXPECT_EQ(report.pending, 0u);
}

TEST(EmbeddingQueueTest, FailuresEndThePassAsTheyShould) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> setup;
    int refreshes;
    std::uint64_t embedded;
    std::uint64_t pending;
    bool unavailable;
  };
  // 20 passages fit one fetch. Embedding and write failures end the pass before the refresh, while
  // a failed fetch or count still leaves one refresh. In the last case all 20 passages stay
  // without vectors, so a pass that kept fetching from the start would never end.
  const std::vector<Case> cases = {
      {"model unavailable",
       [](Fixture& f) { f.embedder->error = EmbedError{EmbedError::Kind::kUnavailable, "no"}; }, 0, 0, 20,
       true},
      {"model run failed",
       [](Fixture& f) { f.embedder->error = EmbedError{EmbedError::Kind::kFailed, "no"}; }, 0, 0, 20, false},
      {"wrong vector count", [](Fixture& f) { f.embedder->short_by_one = true; }, 0, 0, 20, false},
      {"embedder threw", [](Fixture& f) { f.embedder->during_embed = [] { throw std::runtime_error("x"); }; },
       0, 0, 20, false},
      {"store write failed", [](Fixture& f) { f.store->fail_put = true; }, 0, 0, 20, false},
      {"fetch failed", [](Fixture& f) { f.store->fail_fetch = true; }, 1, 0, 20, false},
      {"count failed", [](Fixture& f) { f.store->fail_counts = true; }, 1, 20, 0, false},
      {"store refuses every vector", [](Fixture& f) { f.store->refuse_vectors = true; }, 1, 0, 20, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.add(20);
    c.setup(f);
    const auto report = f.queue->embed_pending();
    EXPECT_EQ(f.store->refreshes, c.refreshes) << c.what;
    EXPECT_EQ(report.embedded, c.embedded) << c.what;
    EXPECT_EQ(report.pending, c.pending) << c.what;
    EXPECT_EQ(report.unavailable, c.unavailable) << c.what;
  }
}

TEST(EmbeddingQueueTest, NudgesDuringAPassCauseExactlyOneMorePass) {
  Fixture f;
  f.add(3);
  int nudged = 0;
  f.embedder->during_embed = [&] {
    // Only the first embed call nudges; nudging on each call could keep asking for more passes.
    // The three nudges together must add one pass, not three.
    if (nudged++ == 0)
      for (int i = 0; i < 3; ++i) f.queue->nudge();
  };
  f.queue->nudge();
  EXPECT_TRUE(f.queue->running());
  EXPECT_EQ(f.spawned.size(), 1u);
  f.run_spawned();
  EXPECT_EQ(f.store->refreshes, 2);  // two passes
  EXPECT_FALSE(f.queue->running());

  // Sums over passes; pending from the last.
  Fixture g;
  g.add(2);
  g.embedder->during_embed = [&] {
    // Arrives after the fetch that returned ids 1 and 2. Embedded is 2 + 1 = 3 whichever pass
    // picks it up, and restamped is 2, one per pass.
    if (g.embedder->calls.size() == 1) g.store->passages[100] = "late";
    if (g.embedder->calls.size() == 1) g.queue->nudge();
  };
  const auto report = g.queue->drain();
  EXPECT_EQ(report.embedded, 3u);
  EXPECT_EQ(report.restamped, 2u);
  EXPECT_EQ(report.pending, 0u);
}

TEST(EmbeddingQueueTest, UnavailableModelEndsTheDrainEvenWhenNudged) {
  Fixture f;
  f.add(1);
  f.embedder->error = EmbedError{EmbedError::Kind::kUnavailable, "no model"};
  // Each attempt nudges again, so a drain that honoured nudges after an unavailable model would
  // keep retrying.
  f.embedder->during_embed = [&] { f.queue->nudge(); };
  f.queue->nudge();
  f.run_spawned();
  EXPECT_EQ(f.embedder->calls.size(), 1u);
  EXPECT_FALSE(f.queue->running());
  // The clock has not moved since the failure, so this lands exactly on the end of the pause,
  // which is already enough to retry.
  f.now += EmbeddingQueue::kFirstRetryPause;
  f.queue->nudge();  // the first nudge after the pause tries again
  EXPECT_EQ(f.spawned.size(), 1u);
}

TEST(EmbeddingQueueTest, FailedLoadsPauseRetriesForLongerEachTimeUpToACap) {
  Fixture f;
  f.add(3);
  f.embedder->error = EmbedError{EmbedError::Kind::kUnavailable, "no model"};
  f.queue->nudge();
  f.run_spawned();
  ASSERT_EQ(f.embedder->calls.size(), 1u);

  // Writes during a pause (an import's creates) start nothing; the first after it tries once.
  std::int64_t pause = EmbeddingQueue::kFirstRetryPause;
  for (int failure = 1; failure <= 12; ++failure) {
    // One millisecond short of the pause. The clock stands still while a drain runs, so the pause
    // counts from the current value of now.
    f.now += pause - 1;
    for (int write = 0; write < 100; ++write) f.queue->nudge();
    EXPECT_TRUE(f.spawned.empty()) << "failure " << failure;
    EXPECT_FALSE(f.queue->running());
    f.now += 1;
    f.queue->nudge();
    // The second nudge finds a drain already announced and must not spawn another.
    f.queue->nudge();
    ASSERT_EQ(f.spawned.size(), 1u) << "failure " << failure;
    f.run_spawned();
    // The extra one is the attempt made before the loop.
    EXPECT_EQ(f.embedder->calls.size(), std::size_t(failure) + 1);
    pause = std::min(pause * 2, EmbeddingQueue::kLongestRetryPause);
  }
  // Confirms that twelve failures are enough for the doubling to reach the cap.
  EXPECT_EQ(pause, EmbeddingQueue::kLongestRetryPause);

  // The model loads after the pause: the announced work is embedded, and a later failure starts
  // over from the first pause.
  f.embedder->error.reset();
  f.now += pause;
  f.queue->nudge();
  f.run_spawned();
  EXPECT_EQ(f.store->vectors.size(), 3u);
  f.embedder->error = EmbedError{EmbedError::Kind::kUnavailable, "no model"};
  f.add(1);
  f.queue->nudge();
  f.run_spawned();
  // Only the first pause applies here, which shows that the successful load reset the doubling.
  f.now += EmbeddingQueue::kFirstRetryPause - 1;
  f.queue->nudge();
  EXPECT_TRUE(f.spawned.empty());
  f.now += 1;
  f.queue->nudge();
  EXPECT_EQ(f.spawned.size(), 1u);
  // Fails again, so a pause is running when the clock is set back.
  f.run_spawned();

  // A clock set back before the failure does not hold the retries off until it catches up.
  f.now -= 60'000;
  f.queue->nudge();
  EXPECT_EQ(f.spawned.size(), 1u);

  // Other failures (a model run, the store) are no reason to pause.
  Fixture g;
  g.add(1);
  g.embedder->error = EmbedError{EmbedError::Kind::kFailed, "run failed"};
  g.queue->nudge();
  g.run_spawned();
  // The clock has not moved since the failed run, so any pause at all would block this nudge.
  g.queue->nudge();
  EXPECT_EQ(g.spawned.size(), 1u);
}

TEST(EmbeddingQueueTest, NudgeWithoutARuntimeStartsNothing) {
  auto store = std::make_shared<FakeStore>();
  auto embedder = std::make_shared<FakeEmbedder>();
  bool has_runtime = false;
  std::vector<std::function<void()>> spawned;
  auto queue = EmbeddingQueue::create(store, embedder, [&](std::function<void()> task) {
    // Returning false refuses the task. The queue must then drop its running state, or the later
    // nudge would start nothing.
    if (!has_runtime) return false;
    spawned.push_back(std::move(task));
    return true;
  });
  queue->nudge();
  EXPECT_FALSE(queue->running());
  EXPECT_TRUE(spawned.empty());
  has_runtime = true;
  queue->nudge();
  EXPECT_TRUE(queue->running());
  ASSERT_EQ(spawned.size(), 1u);
  spawned[0]();
  EXPECT_FALSE(queue->running());
}

TEST(EmbeddingQueueTest, ConcurrentNudgesNeverRunTwoDrains) {
  Fixture f;
  f.add(50);
  std::atomic<int> active{0}, most{0};
  f.embedder->during_embed = [&] {
    // A drain entering while another is between these two lines gets 2 from ++active.
    most = std::max(most.load(), ++active);
    --active;
  };
  std::vector<std::jthread> threads;
  mivo_base::Mutex m;
  std::vector<std::jthread> drains;
  // A separate queue whose drains start on their own threads at once. The fakes have no locks, so
  // they depend on drains never overlapping.
  auto queue = EmbeddingQueue::create(f.store, f.embedder, [&](std::function<void()> task) {
    mivo_base::MutexLock lock(m);
    drains.emplace_back(std::move(task));
    return true;
  });
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) queue->nudge();
    });
  // Joins the nudging threads first, so that they can no longer add to drains.
  threads.clear();
  {
    mivo_base::MutexLock lock(m);
    // Joining with m held relies on no drain calling the spawn callback, which takes m as well.
    drains.clear();  // joins
  }
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(f.store->vectors.size(), 50u);
  EXPECT_FALSE(queue->running());
}

}  // namespace
}  // namespace mivo_embed
