#include "mivo_sync/engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "mivo_base/mutex.hpp"
#include "mivo_store/store.hpp"
#include "mivo_sync/file_store.hpp"
#include "support.hpp"

using namespace mivo_sync;
using namespace mivo_sync::testing;
using engine::DrainSummary;
using engine::MutationOutcome;
using engine::Outbox;
using engine::OutboxError;
using engine::SendError;

namespace {

struct SentRequest {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::string idempotency_key;
  std::string correlation_id;
};

// Answers each send with the next scripted result (success once the script is
// used up) and records what was sent.
class FakeSender : public engine::MutationSender {
 public:
  std::optional<SendError> send_mutation(std::string_view method, std::string_view path,
                                         const std::optional<std::vector<std::uint8_t>>& body,
                                         std::string_view idempotency_key,
                                         std::string_view correlation_id) override {
    mivo_base::MutexLock lock(mutex);
    sent.push_back({std::string(method), std::string(path),
                    body ? std::optional<std::string>(std::string(body->begin(), body->end())) : std::nullopt,
                    std::string(idempotency_key), std::string(correlation_id)});
    if (hold_next) {
      hold_next = false;
      held = true;
      changed.notify_all();
      changed.wait(mutex, [&]() REQUIRES(mutex) { return !held; });
    }
    if (refused_text && body &&
        std::string(body->begin(), body->end()).find(*refused_text) != std::string::npos)
      return SendError{SendError::Kind::Http, 409, "body"};
    if (script.empty()) return std::nullopt;
    auto next = script.front();
    script.pop_front();
    return next;
  }

  // The test's side: what the next sends answer, and a copy of what was sent.
  void answer_with(std::deque<std::optional<SendError>> next) {
    mivo_base::MutexLock lock(mutex);
    script = std::move(next);
  }
  std::vector<SentRequest> sent_now() {
    mivo_base::MutexLock lock(mutex);
    return sent;
  }

  mivo_base::Mutex mutex;
  mivo_base::CondVar changed;
  std::deque<std::optional<SendError>> script GUARDED_BY(mutex);
  std::vector<SentRequest> sent GUARDED_BY(mutex);
  bool hold_next GUARDED_BY(mutex) = false;
  bool held GUARDED_BY(mutex) = false;
  std::optional<std::string> refused_text GUARDED_BY(mutex);  // a body holding it is refused (409)
};

SendError http(std::uint16_t status) { return {SendError::Kind::Http, status, "body"}; }

// A store whose complete() fails, over a real table store.
class FailingComplete : public store::OutboxStore {
 public:
  explicit FailingComplete(std::shared_ptr<store::OutboxStore> inner) : inner_(std::move(inner)) {}
  void enqueue(store::QueuedMutation m) override { inner_->enqueue(std::move(m)); }
  std::vector<store::QueuedMutation> pending(const std::string& o, std::uint32_t l) override {
    return inner_->pending(o, l);
  }
  void complete(const std::string&, const std::string&) override {
    throw store::OutboxStoreError("disk I/O error");
  }
  void record_failure(const std::string& id, const std::string& o, const std::string& e) override {
    inner_->record_failure(id, o, e);
  }
  void refuse(const store::QueuedMutation& m, const std::string& e) override { inner_->refuse(m, e); }
  std::vector<store::QueuedMutation> refused(const std::string& o, std::uint32_t l) override {
    return inner_->refused(o, l);
  }
  void clear_refused(const std::string& o) override { inner_->clear_refused(o); }

 private:
  std::shared_ptr<store::OutboxStore> inner_;
};

class OutboxTest : public ::testing::TestWithParam<bool> {
 protected:
  OutboxTest() {
    if (GetParam()) {
      store_ = mivo_store::store::Store::open(dir_.file("mivo-v2.sqlite").string());
    } else {
      store_ = std::make_shared<file_store::JsonFileOutboxStore>(dir_.file("outbox.json"));
    }
    outbox_ = std::make_unique<Outbox>(sender_, store_);
  }

  // Queues numbered records with increasing times.
  void queue(int count) {
    for (int i = 1; i <= count; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "m%03d", i);
      store_->enqueue(queued(id, "u", i));
    }
  }

  std::vector<std::string> pending_ids() {
    std::vector<std::string> ids;
    for (const auto& m : store_->pending("u", 1000)) ids.push_back(m.id);
    return ids;
  }

  TempDir dir_;
  std::shared_ptr<FakeSender> sender_ = std::make_shared<FakeSender>();
  std::shared_ptr<store::OutboxStore> store_;
  std::unique_ptr<Outbox> outbox_;
};

std::string invalid_body(Outbox& outbox, const std::optional<std::string>& body) {
  try {
    outbox.perform_or_enqueue("u", "POST", "/x", body, std::nullopt);
  } catch (const OutboxError& e) {
    EXPECT_EQ(e.kind(), OutboxError::Kind::InvalidBody);
    EXPECT_EQ(std::string(e.what()), "invalid JSON body: " + e.detail());
    return e.detail();
  }
  return "<accepted>";
}

}  // namespace

TEST_P(OutboxTest, BodiesAreCheckedAndCanonical) {
  EXPECT_EQ(invalid_body(*outbox_, "[1,2]"), "body must be a JSON object");
  EXPECT_NE(invalid_body(*outbox_, "{} x").find("line 1, column"), std::string::npos);
  EXPECT_NE(invalid_body(*outbox_, "").find("unexpected end of input"), std::string::npos);
  EXPECT_EQ(invalid_body(*outbox_, std::string(300, '[')), "recursion limit exceeded");
  EXPECT_TRUE(sender_->sent_now().empty());

  EXPECT_EQ(outbox_->perform_or_enqueue(
                "u", "POST", "/x", R"( {"b":1,"a":{"d":2,"c":3},"n":2.50,"e":1e3,"b":7} )", std::nullopt),
            MutationOutcome::Applied);
  EXPECT_EQ(sender_->sent_now().back().body, R"({"a":{"c":3,"d":2},"b":7,"e":1000.0,"n":2.5})");
  outbox_->perform_or_enqueue("u", "DELETE", "/x", std::nullopt, std::nullopt);
  EXPECT_FALSE(sender_->sent_now().back().body);
  EXPECT_TRUE(pending_ids().empty());
}

TEST_P(OutboxTest, TransientFailuresQueueAndOthersReturn) {
  sender_->answer_with({http(409), http(429), http(503), SendError{SendError::Kind::Transport, 0, "offline"},
                        SendError{SendError::Kind::Auth, 0, "no token"}});
  try {
    outbox_->perform_or_enqueue("u", "POST", "/a", "{}", std::nullopt);
    FAIL() << "409 was accepted";
  } catch (const OutboxError& e) {
    EXPECT_EQ(e.kind(), OutboxError::Kind::Api);
    EXPECT_STREQ(e.what(), "http 409");
  }
  EXPECT_TRUE(pending_ids().empty());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outbox_->perform_or_enqueue("u", "patch", "/b" + std::to_string(i), "{\"z\":1}", std::nullopt),
              MutationOutcome::Enqueued);
  }
  const auto records = store_->pending("u", 10);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].method, "PATCH");
  EXPECT_EQ(sender_->sent_now().back().method, "patch");  // sent as the caller gave it
  EXPECT_EQ(records[0].attempt_count, 0);
  EXPECT_FALSE(records[0].last_error);
  EXPECT_EQ(records[0].payload, (std::vector<std::uint8_t>{'{', '"', 'z', '"', ':', '1', '}'}));
  EXPECT_NE(records[0].idempotency_key, records[1].idempotency_key);
  EXPECT_EQ(records[0].id.size(), 36u);
  EXPECT_EQ(records[0].id[14], '4');
}

TEST_P(OutboxTest, ReplaysKeepTheirIdempotencyKey) {
  sender_->answer_with({http(503), http(503)});
  outbox_->perform_or_enqueue("u", "PUT", "/a", "{}", std::string("my-key"));
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{0, 0, true}));
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{1, 0, false}));
  ASSERT_EQ(sender_->sent_now().size(), 3u);
  for (const auto& s : sender_->sent_now()) EXPECT_EQ(s.idempotency_key, "my-key");
  EXPECT_NE(sender_->sent_now()[1].correlation_id, sender_->sent_now()[2].correlation_id);
}

TEST_P(OutboxTest, QueuedRecordsAreSentWithTheirOwnKeys) {
  queue(3);
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{3, 0, false}));
  std::vector<std::string> keys;
  for (const auto& s : sender_->sent_now()) keys.push_back(s.idempotency_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"key-m001", "key-m002", "key-m003"}));
}

TEST_P(OutboxTest, DrainStopsAtATransientFailure) {
  queue(5);
  sender_->answer_with({std::nullopt, std::nullopt, http(503)});
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{2, 0, true}));
  EXPECT_EQ(pending_ids(), (std::vector<std::string>{"m003", "m004", "m005"}));
  const auto third = store_->pending("u", 1).at(0);
  EXPECT_EQ(third.attempt_count, 1);
  EXPECT_EQ(third.last_error, std::optional<std::string>("http 503"));
}

TEST_P(OutboxTest, DefiniteRefusalsMoveToTheRefusedListAndTheRestWaits) {
  const struct {
    SendError error;
    bool refused;
  } cases[] = {
      {http(400), true},
      {http(404), true},
      {http(409), true},
      {http(410), true},
      {http(413), true},  // a body the server can never accept
      {http(422), true},
      {http(451), true},
      {http(0), true},
      {http(401), false},
      {http(403), false},
      {http(408), false},
      {http(425), false},
      {http(429), false},
      {http(502), false},
      {SendError{SendError::Kind::Transport, 0, "down"}, false},
      {SendError{SendError::Kind::Decode, 0, "?"}, false},
  };
  for (const auto& c : cases) {
    for (const auto& id : pending_ids()) store_->complete(id, "u");
    store_->clear_refused("u");
    queue(3);
    sender_->answer_with({std::nullopt, c.error});
    const DrainSummary summary = outbox_->drain("u");
    if (c.refused) {
      EXPECT_EQ(summary, (DrainSummary{2, 1, false})) << c.error.display();
      EXPECT_TRUE(pending_ids().empty());
      const auto refused = outbox_->refused("u");
      ASSERT_EQ(refused.size(), 1u) << c.error.display();
      EXPECT_EQ(refused[0].id, "m002");
      EXPECT_EQ(refused[0].attempt_count, 1);
      EXPECT_EQ(refused[0].last_error, std::optional<std::string>(c.error.display()));
    } else {
      EXPECT_EQ(summary, (DrainSummary{1, 0, true})) << c.error.display();
      EXPECT_EQ(pending_ids(), (std::vector<std::string>{"m002", "m003"})) << c.error.display();
      EXPECT_TRUE(outbox_->refused("u").empty());
    }
  }
}

TEST_P(OutboxTest, OneRefusedRecordNoLongerHoldsBackTheLaterOnes) {
  queue(3);
  std::vector<std::string> logged;
  Outbox outbox(sender_, store_, [&](const store::QueuedMutation& m, const SendError& e) {
    logged.push_back(m.id + " " + e.display());
  });
  sender_->answer_with({http(413)});
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{2, 1, false}));
  EXPECT_TRUE(pending_ids().empty());
  EXPECT_EQ(logged, std::vector<std::string>{"m001 http 413"});
  store_->enqueue(queued("other", "v", 1));
  EXPECT_EQ(outbox.refused("u").size(), 1u);
  EXPECT_TRUE(outbox.refused("v").empty());
  outbox.clear_refused("u");
  EXPECT_TRUE(outbox.refused("u").empty());
  EXPECT_EQ(outbox.pending_count("v"), 1u);  // other accounts keep their queue
}

TEST_P(OutboxTest, TransientStopsBackOffUntilASendGoesThrough) {
  auto now = std::chrono::steady_clock::time_point{};
  Outbox outbox(sender_, store_, nullptr, [&] { return now; });
  queue(1);
  sender_->answer_with({http(503), http(503), http(503)});
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));  // the first retry goes out at once
  EXPECT_EQ(sender_->sent_now().size(), 2u);
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));  // held back: nothing sent
  EXPECT_EQ(sender_->sent_now().size(), 2u);
  now += std::chrono::seconds(5);
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));
  EXPECT_EQ(sender_->sent_now().size(), 3u);
  now += std::chrono::seconds(9);
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));  // now 10 s
  EXPECT_EQ(sender_->sent_now().size(), 3u);
  now += std::chrono::seconds(1);
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{1, 0, false}));
  EXPECT_EQ(sender_->sent_now().size(), 4u);
  queue(1);
  sender_->answer_with({http(503)});
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{0, 0, true}));
  EXPECT_EQ(outbox.drain("u"), (DrainSummary{1, 0, false}));  // the success reset the back-off
}

TEST_P(OutboxTest, DrainTakesTheHundredOldest) {
  queue(150);
  EXPECT_EQ(outbox_->pending_count("u"), 100u);
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{100, 0, false}));
  EXPECT_EQ(pending_ids().front(), "m101");
  EXPECT_EQ(outbox_->pending_count("u"), 50u);
  EXPECT_EQ(outbox_->drain("nobody"), (DrainSummary{0, 0, false}));
}

TEST_P(OutboxTest, ASecondDrainOfTheSameAccountReturnsAtOnce) {
  queue(2);
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->hold_next = true;
  }
  auto first = std::async(std::launch::async, [&] { return outbox_->drain("u"); });
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->changed.wait(sender_->mutex, [&]() REQUIRES(sender_->mutex) { return sender_->held; });
  }
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{0, 0, false}));
  store_->enqueue(queued("other", "v", 1));
  EXPECT_EQ(outbox_->drain("v"), (DrainSummary{1, 0, false}));  // other accounts run beside it
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->held = false;
  }
  sender_->changed.notify_all();
  EXPECT_EQ(first.get(), (DrainSummary{2, 0, false}));
  EXPECT_EQ(outbox_->drain("u"), (DrainSummary{0, 0, false}));
}

TEST_P(OutboxTest, AFailedCompleteFailsTheDrainAndKeepsTheRecord) {
  queue(1);
  Outbox failing(sender_, std::make_shared<FailingComplete>(store_));
  try {
    failing.drain("u");
    FAIL() << "drain succeeded";
  } catch (const OutboxError& e) {
    EXPECT_EQ(e.kind(), OutboxError::Kind::Store);
    EXPECT_STREQ(e.what(), "outbox store: disk I/O error");
  }
  EXPECT_EQ(pending_ids(), std::vector<std::string>{"m001"});
  EXPECT_THROW(failing.drain("u"), OutboxError);  // the guard let the account go: it runs again
}

// A mutation never overtakes a queued one of its path: while the server is away a later PATCH is
// merged into the queued one (the first precondition kept, so the server takes it only over the
// version the edits started from), other paths go straight, a DELETE waits behind; once the
// server answers, each path's mutations arrive in their order.
TEST_P(OutboxTest, AMutationOfAQueuedPathJoinsTheQueue) {
  const SendError away{SendError::Kind::Transport, 0, "timed out"};
  sender_->answer_with({away});
  EXPECT_EQ(outbox_->perform_or_enqueue("u", "PATCH", "/notes/1", R"({"body":"a","ifUpdatedAt":"T0"})",
                                        std::nullopt),
            MutationOutcome::Enqueued);
  sender_->answer_with({away});  // the queue's drain
  EXPECT_EQ(outbox_->perform_or_enqueue("u", "PATCH", "/notes/1",
                                        R"({"body":"ab","ifUpdatedAt":"T1","title":"t"})", std::nullopt),
            MutationOutcome::Enqueued);
  EXPECT_EQ(outbox_->perform_or_enqueue("u", "PATCH", "/notes/2", R"({"body":"x"})", std::nullopt),
            MutationOutcome::Applied);
  auto records = store_->pending("u", 10);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::string(records[0].payload->begin(), records[0].payload->end()),
            R"({"body":"ab","ifUpdatedAt":"T0","title":"t"})");
  std::vector<std::string> sent;
  for (const auto& s : sender_->sent_now()) sent.push_back(s.path + " " + s.body.value_or(""));
  EXPECT_EQ(sent, (std::vector<std::string>{R"(/notes/1 {"body":"a","ifUpdatedAt":"T0"})",
                                            R"(/notes/1 {"body":"ab","ifUpdatedAt":"T0","title":"t"})",
                                            R"(/notes/2 {"body":"x"})"}));

  // The DELETE waits behind the patch (the queue's drain finds the server away still).
  sender_->answer_with({away});
  EXPECT_EQ(outbox_->perform_or_enqueue("u", "DELETE", "/notes/1", std::nullopt, std::nullopt),
            MutationOutcome::Enqueued);
  records = store_->pending("u", 10);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].method, "PATCH");
  EXPECT_EQ(records[1].method, "DELETE");

  // The server answers: a later patch of a path still queued goes out with the queue, in order.
  Outbox answering(sender_, store_);
  EXPECT_EQ(answering.perform_or_enqueue("u", "PATCH", "/notes/3", R"({"body":"y"})", std::nullopt),
            MutationOutcome::Applied);
  store_->enqueue(queued("q3", "u", 1e12));
  EXPECT_EQ(answering.perform_or_enqueue("u", "POST", "/v2/notes", R"({"n":2})", std::nullopt),
            MutationOutcome::Applied);
  sent.clear();
  for (const auto& s : sender_->sent_now()) sent.push_back(s.method + " " + s.path);
  EXPECT_EQ(std::vector<std::string>(sent.end() - 5, sent.end()),
            (std::vector<std::string>{"PATCH /notes/3", "PATCH /notes/1", "DELETE /notes/1", "POST /v2/notes",
                                      "POST /v2/notes"}));
  EXPECT_TRUE(pending_ids().empty());
}

// The server refuses the merged patch (its precondition names a version written elsewhere): the
// caller hears the refusal, and the record is on the refused list, not lost.
TEST_P(OutboxTest, ARefusedJoinedPatchIsThrown) {
  sender_->answer_with({SendError{SendError::Kind::Transport, 0, "timed out"}, http(409)});
  outbox_->perform_or_enqueue("u", "PATCH", "/notes/1", R"({"body":"a","ifUpdatedAt":"T0"})", std::nullopt);
  try {
    outbox_->perform_or_enqueue("u", "PATCH", "/notes/1", R"({"body":"ab"})", std::nullopt);
    FAIL() << "the refusal was not told";
  } catch (const OutboxError& e) {
    ASSERT_TRUE(e.api_error());
    EXPECT_EQ(e.api_error()->status, 409);
  }
  EXPECT_TRUE(pending_ids().empty());
  const auto refused = outbox_->refused("u");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(std::string(refused[0].payload->begin(), refused[0].payload->end()),
            R"({"body":"ab","ifUpdatedAt":"T0"})");
}

// A record a drain is sending is never merged into: the later mutation of its path waits for the
// drain to end and goes out on its own after it.
TEST_P(OutboxTest, AJoinWaitsForTheDrainUnderWay) {
  store_->enqueue(
      {"first", "u", "PATCH", "/notes/1", std::vector<std::uint8_t>{'{', '}'}, "k1", 1, 0, std::nullopt});
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->hold_next = true;
  }
  auto drained = std::async(std::launch::async, [&] { return outbox_->drain("u"); });
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->changed.wait(sender_->mutex, [&]() REQUIRES(sender_->mutex) { return sender_->held; });
  }
  auto joined = std::async(std::launch::async, [&] {
    return outbox_->perform_or_enqueue("u", "PATCH", "/notes/1", R"({"body":"later"})", std::nullopt);
  });
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->held = false;
  }
  sender_->changed.notify_all();
  EXPECT_EQ(drained.get(), (DrainSummary{1, 0, false}));
  EXPECT_EQ(joined.get(), MutationOutcome::Applied);
  std::vector<std::string> bodies;
  for (const auto& s : sender_->sent_now()) bodies.push_back(s.body.value_or(""));
  EXPECT_EQ(bodies, (std::vector<std::string>{"{}", R"({"body":"later"})"}));
  EXPECT_TRUE(pending_ids().empty());
}

// Drains of the account keep starting beside a join (the window coming back, the server
// answering again): the joined record still goes out in the join's own drain, so the caller hears
// its refusal, never a success.
TEST_P(OutboxTest, AJoinHearsItsRefusalWhileOtherDrainsKeepStarting) {
  {
    mivo_base::MutexLock lock(sender_->mutex);
    sender_->refused_text = "later";
  }
  std::atomic<bool> stop{false};
  std::thread others([&] {
    while (!stop) {
      (void)outbox_->drain("u");
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 30; ++round) {
    const std::string path = "/notes/" + std::to_string(round);
    {
      mivo_base::MutexLock lock(sender_->mutex);
      sender_->hold_next = true;
    }
    store_->enqueue({"first-" + std::to_string(round), "u", "PATCH", path,
                     std::vector<std::uint8_t>{'{', '}'}, "k-" + std::to_string(round),
                     static_cast<double>(round), 0, std::nullopt});
    {
      mivo_base::MutexLock lock(sender_->mutex);
      sender_->changed.wait(sender_->mutex, [&]() REQUIRES(sender_->mutex) { return sender_->held; });
    }
    auto joined = std::async(std::launch::async, [&] {
      return outbox_->perform_or_enqueue("u", "PATCH", path, R"({"body":"later"})", std::nullopt);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the join waits for the held drain
    {
      mivo_base::MutexLock lock(sender_->mutex);
      sender_->held = false;
    }
    sender_->changed.notify_all();
    try {
      const auto outcome = joined.get();
      ADD_FAILURE() << "round " << round << ": a refused join was told as "
                    << (outcome == MutationOutcome::Applied ? "applied" : "enqueued");
    } catch (const OutboxError& e) {
      ASSERT_TRUE(e.api_error());
      EXPECT_EQ(e.api_error()->status, 409);
    }
  }
  stop = true;
  others.join();
  EXPECT_TRUE(pending_ids().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, OutboxTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Table" : "JsonFile";
                         });

TEST(SendErrors, DisplayAndClassification) {
  EXPECT_EQ((SendError{SendError::Kind::Transport, 0, "down"}).display(), "transport: down");
  EXPECT_EQ((SendError{SendError::Kind::Auth, 0, "none"}).display(), "auth: none");
  EXPECT_EQ(http(418).display(), "http 418");
  EXPECT_EQ((SendError{SendError::Kind::Decode, 0, "bad"}).display(), "decode: bad");
  for (std::uint16_t status : {408, 425, 429, 500, 599})
    EXPECT_TRUE(engine::is_transient(http(status))) << status;
  for (std::uint16_t status : {0, 400, 401, 403, 404, 499})
    EXPECT_FALSE(engine::is_transient(http(status))) << status;
  const std::pair<std::uint32_t, int> backoff[] = {{0, 0},   {1, 0},   {2, 5},    {3, 10},
                                                   {8, 320}, {9, 600}, {500, 600}};
  for (const auto& [failures, secs] : backoff)
    EXPECT_EQ(engine::backoff_after(failures), std::chrono::seconds(secs)) << failures;
}
