// The embedding queue wired to the real server store and the local embedder (tiny test model).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "hub_server.hpp"
#include "mivo_server/embeddings.hpp"
#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "tiny_source.hpp"

namespace mivo_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using mivo_testing::TempDir;

mivo_embed::ModelSource tiny_source() { return mivo_embed_test::tiny_source(MIVO_TINY_MODEL_DIR); }

// A state over a fresh store with a local embedder attached. The flag decides whether the model
// files are already on disk; without them a load has to turn to a hub address that is not expected
// to answer.
struct Fixture {
  explicit Fixture(bool model_present) {
    library = mivo_server_store::store::ServerStore::open(dir.path() / "store", std::nullopt);
    fs::create_directories(dir.path() / "models");
    // The copy goes under the same models directory the embedder is given below, so loading needs
    // no download.
    if (model_present)
      fs::copy(fs::path(MIVO_TINY_MODEL_DIR), dir.path() / "models" / "bge-m3", fs::copy_options::recursive);
    auto config = std::make_shared<const config::ServerConfig>(dir.path(), std::string(32, 't'));
    embedder = std::make_shared<mivo_embed::LocalBgeM3>(dir.path() / "models", tiny_source(),
                                                        mivo_embed::HubSettings{"http://127.0.0.1:1"});
    state = routes::AppState::with_sqlite(library, config).with_embedder(embedder);
  }

  // Writes straight to the store without a nudge, so new passages stay pending until the test
  // starts the queue or a reindex.
  void add_bookmark(const std::string& title) {
    state.store->create_bookmark(
        {{"displayTitle", title}, {"previewText", "A note about " + title + " and what it says."}},
        std::nullopt);
  }
  mivo_server_store::store::EmbeddingCounts counts() const { return library->embedding_counts("bge-m3"); }

  // The drain has no completion signal; wait for the queue to go idle.
  void wait_idle() {
    // Gives up after 1000 pauses of 10 ms, about ten seconds. Call it after a nudge: a queue that
    // was never started also counts as idle.
    for (int i = 0; i < 1000 && state.embedding_queue->running(); ++i) std::this_thread::sleep_for(10ms);
    // A fatal assertion leaves just this helper; the calling test carries on with its own checks.
    ASSERT_FALSE(state.embedding_queue->running());
  }

  // Declared first so that it is destroyed last, after the store, embedder and state that use
  // paths inside it.
  TempDir dir;
  std::shared_ptr<mivo_server_store::store::ServerStore> library;
  std::shared_ptr<mivo_embed::LocalBgeM3> embedder;
  routes::AppState state;
};

TEST(Embeddings, NudgedQueueEmbedsNewPassagesIntoTheStore) {
  Fixture f(true);
  f.add_bookmark("Tea gardens of Darjeeling");
  f.add_bookmark("Notes on the Rust borrow checker");
  const auto before = f.counts();
  // Guards the later comparisons, which would pass trivially if the bookmarks had produced no
  // passages.
  ASSERT_GT(before.pending, 0u);
  EXPECT_EQ(before.embedded, 0u);
  // Not loaded yet: the question goes lexical at once.
  EXPECT_FALSE(embeddings::question_embedding(f.state, "tea"));

  embeddings::nudge(f.state);
  f.wait_idle();
  EXPECT_EQ(f.counts().pending, 0u);
  // The embedded count must equal the earlier pending count, so no passage was dropped or counted
  // twice.
  EXPECT_EQ(f.counts().embedded, before.pending);

  // A later write is picked up by the next nudge.
  f.add_bookmark("Bread baking at altitude");
  EXPECT_GT(f.counts().pending, 0u);
  embeddings::nudge(f.state);
  f.wait_idle();
  EXPECT_EQ(f.counts().pending, 0u);

  // The drain has loaded the model by now, so the same question that got nothing before the first
  // nudge gets a vector.
  const auto question = embeddings::question_embedding(f.state, "tea");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->model, "bge-m3");
  // 32 is the vector length of the tiny test model, although it is stored under the name bge-m3.
  EXPECT_EQ(question->vector.size(), 32u);
  EXPECT_FALSE(f.state.store->retrieve_context_with("tea gardens", question).empty());
}

TEST(Embeddings, MissingModelLeavesPassagesPendingAndQuestionsLexical) {
  Fixture f(false);
  f.add_bookmark("Tea gardens of Darjeeling");
  const auto pending = f.counts().pending;
  ASSERT_GT(pending, 0u);

  embeddings::nudge(f.state);
  f.wait_idle();
  // A failed load must leave the passages pending, so that a later attempt can still pick them up.
  EXPECT_EQ(f.counts().pending, pending);
  EXPECT_FALSE(embeddings::question_embedding(f.state, "tea"));
  // Retrieval without a question vector still finds the bookmark through its text.
  EXPECT_FALSE(f.state.store->retrieve_context_with("tea gardens", std::nullopt).empty());

  EXPECT_EQ(embeddings::reindex_embeddings(f.state.store, f.embedder),
            "embeddings: unavailable \u2014 " + std::to_string(pending) +
                " passages left unembedded (search stays lexical)");
}

TEST(Embeddings, AModelThatFailsToLoadIsTriedAgainOnlyAfterAPauseOnTheServersClock) {
  mivo_embed_test::HubServer hub;  // serves nothing: every load fails
  TempDir dir;
  // This clock moves only when advanced, so the retry pause cannot run out during the real sleeps
  // below.
  auto clock = std::make_shared<mivo_server_store::time::ManualClock>(1'767'000'000'000);
  mivo_server_store::store::OpenOptions options;
  options.clock = clock;
  auto library = mivo_server_store::store::ServerStore::open(dir.path() / "store", std::nullopt, options);
  auto embedder = std::make_shared<mivo_embed::LocalBgeM3>(dir.path() / "models", tiny_source(),
                                                           mivo_embed::HubSettings{hub.base_url()});
  // The state is built by hand because the fixture takes neither a clock nor a hub that counts its
  // requests.
  auto state = routes::AppState::with_sqlite(
                   library, std::make_shared<const config::ServerConfig>(dir.path(), std::string(32, 't')))
                   .with_embedder(embedder);
  // Each call saves a bookmark, nudges the queue and waits for it to stop, so hub requests caused
  // by that write are already counted when it returns.
  const auto write = [&](int i) {
    state.store->create_bookmark({{"displayTitle", "Save " + std::to_string(i)},
                                  {"previewText", "What save " + std::to_string(i) + " says."}},
                                 std::nullopt);
    embeddings::nudge(state);
    for (int tick = 0; tick < 1000 && state.embedding_queue->running(); ++tick)
      std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(state.embedding_queue->running());
  };

  // Keeps the expected load failure messages out of the test output; the capture is ended further
  // down and its text dropped.
  testing::internal::CaptureStderr();
  write(0);
  // One load may make several requests, so the number after the first attempt is the baseline
  // rather than a fixed 1.
  const auto tried = hub.requests().size();
  EXPECT_GT(tried, 0u);
  // Writes that follow (an import) do not send the load to the hub again.
  for (int i = 1; i <= 20; ++i) write(i);
  EXPECT_EQ(hub.requests().size(), tried);
  // Advancing by exactly the pause must be enough: the retry is due at the boundary, not one tick
  // later.
  clock->advance(mivo_embed::EmbeddingQueue::kFirstRetryPause);
  write(21);
  EXPECT_GT(hub.requests().size(), tried);
  testing::internal::GetCapturedStderr();
  // The second attempt fails as well, so none of the 22 saved bookmarks has an embedded passage.
  EXPECT_EQ(library->embedding_counts("bge-m3").embedded, 0u);
  EXPECT_GT(library->embedding_counts("bge-m3").pending, 0u);
}

TEST(Embeddings, ReindexDrainsEverythingAndReports) {
  Fixture f(true);
  f.add_bookmark("Tea gardens of Darjeeling");
  const auto pending = f.counts().pending;
  // No nudge or wait is needed: the call works on the store and embedder directly and returns once
  // its report is ready.
  const auto line = embeddings::reindex_embeddings(f.state.store, f.embedder);
  EXPECT_EQ(line,
            "embedded " + std::to_string(pending) + " passages (1 bookmarks restamped, 0 still pending)");
}

TEST(Embeddings, StateWithoutQueueIgnoresNudgesAndQuestions) {
  TempDir dir;
  auto library = mivo_server_store::store::ServerStore::open(dir.path() / "store", std::nullopt);
  // Leaving out with_embedder gives a state with no queue, which the calls below must tolerate.
  auto state = routes::AppState::with_sqlite(
      library, std::make_shared<const config::ServerConfig>(dir.path(), std::string(32, 't')));
  embeddings::nudge(state);
  EXPECT_FALSE(embeddings::question_embedding(state, "tea"));
}

TEST(Embeddings, ProgressAndReportLines) {
  // The JSON library sorts object keys, so "bytes" comes before "event" whatever order the members
  // were set in.
  EXPECT_EQ(embeddings::progress_event(mivo_embed::Downloading{8, 2270000000}),
            R"({"bytes":8,"event":"embeddings","state":"downloading","total":2270000000})");
  EXPECT_EQ(embeddings::progress_event(mivo_embed::Ready{}), R"({"event":"embeddings","state":"ready"})");
  EXPECT_EQ(embeddings::progress_event(mivo_embed::Failed{"no network"}),
            R"({"event":"embeddings","reason":"no network","state":"failed"})");
  // The first three numbers are passages embedded, bookmarks restamped and passages still pending:
  // 5, 2 and 1 here.
  EXPECT_EQ(embeddings::reindex_report_line({5, 2, 1, false}),
            "embedded 5 passages (2 bookmarks restamped, 1 still pending)");
  // With the last field true the line changes form and uses just the pending count, 7.
  EXPECT_EQ(embeddings::reindex_report_line({0, 0, 7, true}),
            "embeddings: unavailable \u2014 7 passages left unembedded (search stays lexical)");
}

TEST(Embeddings, SpawnStopsWithThePool) {
  auto pool = std::make_shared<BlockingPool>(1);
  const auto spawn = embeddings::pool_spawn(pool);
  std::promise<void> ran;
  EXPECT_TRUE(spawn([&ran] { ran.set_value(); }));
  // Waiting here proves that the accepted task really ran, and keeps the promise it refers to
  // alive until then.
  ran.get_future().wait();
  // Drops the test's handle on the pool. The spawn function must not keep the pool alive by
  // itself, and has to answer false afterwards instead of queuing work.
  pool.reset();
  EXPECT_FALSE(spawn([] {}));
}

}  // namespace
}  // namespace mivo_server
