/*
 * Drives the client's C interface against a fake host that runs in the same process, and checks
 * statuses, decoded results, log lines and the release of host handles. Arguments go in as encoded
 * buffers, the fake host plays back the answers a test has queued, and results come back as
 * buffers to decode or as an error inside a Status. The fake host is one shared object, so it is
 * reset before each test and tests depend on it being clean. A client handle is reference counted
 * and a call uses up one reference, which is why calls are made on a fresh clone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "helpers.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_ffi::testing {
namespace {

using Opt = std::optional<std::string>;

class ClientTest : public ::testing::Test {
 protected:
  // The reset comes before the tables are installed, so nothing a previous test queued, logged or
  // set to fail is left when the first client is made.
  void SetUp() override {
    host().reset();
    host().install_tables();
  }
  // Gives back the one reference that make() obtained for each client. A test that frees this
  // reference itself must clear clients_ first, or it would be given back twice. The temporary
  // directory is a member and goes only after this has run, so the clients are released before
  // their cache file is removed.
  void TearDown() override {
    for (void* c : clients_) {
      Status s;
      ffi_mivoclient_free(c, &s);
    }
  }

  static FakeHost& host() { return FakeHost::get(); }

  // Host handles: 1 transport, 2 tokens, 3 log, 4 outbox store.
  void* make(bool with_store, bool host_outbox = false, const Opt& file = std::nullopt,
             const Opt& bearer = std::nullopt, const Opt& pin = std::nullopt) {
    Status s;
    std::optional<std::string> store;
    if (with_store) store = (dir_ / "cache.db").string();
    // An optional handle written out by hand: tag byte 1 and then the handle 4 as eight big-endian
    // bytes, nine bytes in all. A single 0 byte means no host outbox.
    Bytes outbox = host_outbox ? Bytes{1, 0, 0, 0, 0, 0, 0, 0, 4} : Bytes{0};
    void* c =
        ffi_mivoclient_new(buf("https://api.example.com/v2"), buf("macos"), buf("1.0"), 1, 2, 3,
                           buf(std::string_view(reinterpret_cast<const char*>(outbox.data()), outbox.size())),
                           enc(file), enc(store), enc(bearer), enc(pin), &s);
    // A fatal ASSERT cannot be used here, because it returns without a value and this method must
    // return the handle.
    EXPECT_EQ(s.code(), 0);
    clients_.push_back(c);
    return c;
  }
  // Adds a reference for the next call to use up, even if that call fails. The reference held by
  // clients_ stays untouched, so the same c can serve a whole test.
  void* cl(void* c) {
    Status s;
    return ffi_mivoclient_clone(c, &s);
  }
  static FfiHttpResponse json(std::uint16_t status, std::string body) {
    return FfiHttpResponse{status, Bytes(body.begin(), body.end()), {{"Content-Type", "application/json"}}};
  }
  // The id goes into the JSON payload without escaping, so use ids that hold no quotes or
  // backslashes.
  static FfiCachedBookmark bookmark(const std::string& id, std::string title) {
    std::string payload = "{\"id\":\"" + id + "\"}";
    return FfiCachedBookmark{id,           1.0,          title,
                             std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, Bytes(payload.begin(), payload.end())};
  }
  // Matches level and whole text exactly. Messages that end in variable detail need a prefix
  // search instead, as the test of bad bodies does.
  bool logged(LogLevel level, const std::string& text) {
    for (const auto& [l, t] : host().lines_seen()) {
      if (l == level && t == text) return true;
    }
    return false;
  }

  mivo_testing::TempDir temp_{"mivo-ffi-client"};
  // Initialised from temp_, so it has to stay declared after it.
  const std::filesystem::path dir_ = temp_.path();
  std::vector<void*> clients_;
};

TEST_F(ClientTest, WithoutStoreOrOutboxEachPartFailsWithItsMessage) {
  void* c = make(false);
  EXPECT_TRUE(
      logged(LogLevel::info, "mivo-core client created for https://api.example.com/v2 (self-hosted: false)"));
  Status load;
  ffi_mivoclient_cache_load_bookmarks(cl(c), buf("u"), 10, &load);
  // Code 1 means that the call itself failed and the status carries an encoded MivoError. Code 2,
  // used in later tests, carries plain text, for example about an argument that could not be
  // decoded.
  ASSERT_EQ(load.code(), 1);
  EXPECT_EQ(load.error_value<MivoError>(),
            MivoError::Store("client created without a store_path (or the store failed to open)"));
  Status pull;
  ffi_mivoclient_sync_pull(cl(c), &pull);
  EXPECT_EQ(pull.error_value<MivoError>(), MivoError::Store("no store configured"));
  Status cache;
  ffi_mivoclient_configure_http_cache(cl(c), enc(std::vector<FfiHttpCacheRule>{}),
                                      enc(std::vector<FfiHttpInvalidationRule>{}), &cache);
  EXPECT_EQ(cache.error_value<MivoError>(), MivoError::Store("http cache requires a store_path"));
  Status drain;
  ffi_mivoclient_drain_outbox(cl(c), buf("u"), &drain);
  EXPECT_EQ(drain.error_value<MivoError>(), MivoError::Transport("client created without an outbox store"));
  Status suggest;
  ffi_mivoclient_suggest_links(cl(c), buf("u"), buf("x"), enc(std::vector<std::string>{}),
                               enc(std::vector<FfiNoteCandidate>{}), 5, &suggest);
  // Only the kind of error is compared here, so the wording may change without breaking this test.
  EXPECT_EQ(suggest.error_value<MivoError>().variant, MivoError::Variant::Store);
  Status self;
  EXPECT_EQ(ffi_mivoclient_is_self_hosted(cl(c), &self), 0);
  // Invalidating succeeds on a client that has no cache, whereas configuring the cache above is an
  // error.
  ffi_mivoclient_http_cache_invalidate(cl(c), buf("/v2/bookmarks"), &self);
  EXPECT_EQ(self.code(), 0);
}

TEST_F(ClientTest, CacheOperationsRoundTripThroughTheBoundary) {
  void* c = make(true);
  Status s;
  ffi_mivoclient_cache_upsert_bookmark(cl(c), buf("u"), enc(bookmark("b1", "Sourdough bread baking")), &s);
  ffi_mivoclient_cache_upsert_record(cl(c), buf("u"), buf("notes"),
                                     enc(FfiCachedRecord{"r1", Bytes{'{', '}'}, 5.0}), &s);
  ASSERT_EQ(s.code(), 0);
  auto got =
      dec<std::optional<FfiCachedBookmark>>(ffi_mivoclient_cache_bookmark(cl(c), buf("u"), buf("b1"), &s));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bookmark("b1", "Sourdough bread baking"));
  auto records = dec<std::vector<FfiCachedRecord>>(
      ffi_mivoclient_cache_load_records(cl(c), buf("u"), buf("notes"), 10, &s));
  ASSERT_EQ(records.size(), 1u);
  // An expiry of 5.0 is five seconds after the epoch and long past, so this also shows that
  // loading hands back expired records and leaves the decision to the caller.
  EXPECT_EQ(records[0].expires_at_epoch_secs, std::optional<double>(5.0));
  Status bad_flag;
  // The last argument before the status is a boolean passed as a byte. Only 0 and 1 are accepted,
  // so 2 is refused while the arguments are converted, and the message names the argument.
  ffi_mivoclient_cache_search_bookmarks(cl(c), buf("u"), buf("bread"), enc(std::vector<std::string>{}), 10, 2,
                                        &bad_flag);
  ASSERT_EQ(bad_flag.code(), 2);
  EXPECT_EQ(bad_flag.error(), "Failed to convert arg 'allow_prefix_matching': unexpected byte for Boolean");
  auto hits = dec<std::vector<FfiCachedBookmark>>(ffi_mivoclient_cache_search_bookmarks(
      cl(c), buf("u"), buf("bread"), enc(std::vector<std::string>{}), 10, 1, &s));
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_EQ(s.code(), 0);
}

TEST_F(ClientTest, SuggestionsFollowBookmarkWritesAndCacheClears) {
  void* c = make(true);
  Status s;
  // Passes no note candidates, so whatever is suggested has to come from the bookmarks in the
  // store.
  auto suggest = [&] {
    return dec<std::vector<FfiLinkSuggestion>>(ffi_mivoclient_suggest_links(
        cl(c), buf("u"), buf("baking sourdough bread today"), enc(std::vector<std::string>{}),
        enc(std::vector<FfiNoteCandidate>{}), 10, &s));
  };
  // Asking once before the write matters: if anything were kept from this empty answer, b1 would
  // be missing from the next one.
  EXPECT_TRUE(suggest().empty());
  ffi_mivoclient_cache_upsert_bookmark(cl(c), buf("u"), enc(bookmark("b1", "Sourdough bread baking")), &s);
  auto found = suggest();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "b1");
  EXPECT_EQ(found[0].kind, FfiSuggestionKind::bookmark);
  // With no owner given, the rows of "u" are cleared as well.
  ffi_mivoclient_clear_cached_data(cl(c), enc(Opt()), &s);
  EXPECT_TRUE(suggest().empty());  // the cleared bookmarks are not suggested any more
  EXPECT_EQ(s.code(), 0);
}

// Holds each request in the transport until released, so a response is in flight.
class HeldRequests {
 public:
  explicit HeldRequests(FakeHost& host) : host_(host) {
    // The hook is set under the host's own mutex because transport calls may read it from other
    // threads.
    mivo_base::MutexLock host_lock(host.mu);
    host.on_request = [this](const FfiHttpRequest&) {
      mivo_base::MutexLock lock(mu_);
      ++arrived_;
      changed_.notify_all();
      // Yields true once released_ is set and false when 20 seconds pass first. The limit turns a
      // call that wrongly waits for this request into a failed check instead of a test that hangs.
      // After a release the condition already holds, so later requests pass straight through.
      released_by_test_ =
          changed_.wait_for(mu_, std::chrono::seconds(20), [&]() REQUIRES(mu_) { return released_; });
      // Counted after the wait and followed by a notification, because the destructor sleeps until
      // this number catches up with arrived_.
      ++left_;
      changed_.notify_all();
    };
  }
  // Waits until every request that arrived has left the hook, so none outlives this object.
  ~HeldRequests() {
    {
      // The hook is taken out first, in a scope of its own, so the host's mutex is free again
      // before the wait below. The constructor and destructor never hold both mutexes at once.
      mivo_base::MutexLock host_lock(host_.mu);
      host_.on_request = nullptr;
    }
    mivo_base::MutexLock lock(mu_);
    // Lets go of requests that the test did not release, for instance after an early return.
    // Without it the wait below would last until they time out.
    released_ = true;
    changed_.notify_all();
    changed_.wait(mu_, [&]() REQUIRES(mu_) { return left_ == arrived_; });
  }
  // The installed hook captures this, so a copy would leave it pointing at the first object.
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;
  // Has no time limit, so call it only when n requests are sure to reach the transport. It counts
  // arrivals since construction, including those that have left again.
  void wait_for(int n) {
    mivo_base::MutexLock lock(mu_);
    changed_.wait(mu_, [&]() REQUIRES(mu_) { return arrived_ >= n; });
  }
  // Releases for good: released_ is not set back, so requests made after this are not held.
  void release() {
    mivo_base::MutexLock lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  // False when a held request gave up waiting: nothing released it in time.
  bool released_by_test() {
    mivo_base::MutexLock lock(mu_);
    return released_by_test_;
  }

 private:
  FakeHost& host_;
  mivo_base::Mutex mu_;
  mivo_base::CondVar changed_;
  int arrived_ GUARDED_BY(mu_) = 0;
  int left_ GUARDED_BY(mu_) = 0;
  bool released_ GUARDED_BY(mu_) = false;
  // Starts as true, so the answer is also true while no request has finished waiting.
  bool released_by_test_ GUARDED_BY(mu_) = true;
};

TEST_F(ClientTest, ClearingCachedDataDropsAListResponseInFlight) {
  void* c = make(true);
  Status s;
  ffi_mivoclient_configure_http_cache(
      cl(c), enc(std::vector<FfiHttpCacheRule>{{"/v2/bookmarks", true, "feed", 60, 3600}}),
      enc(std::vector<FfiHttpInvalidationRule>{}), &s);
  // The cached responses are stored per owner, and the rows counted below are those of "u".
  ffi_mivoclient_set_active_owner(cl(c), enc(Opt("u")), &s);
  ASSERT_EQ(s.code(), 0);
  // The tag "feed" from the rule appears in the store as the collection "core.http.feed". The
  // lambda has its own status, so it does not disturb s.
  auto cached = [&] {
    Status load;
    auto rows = dec<std::vector<FfiCachedRecord>>(
        ffi_mivoclient_cache_load_records(cl(c), buf("u"), buf("core.http.feed"), 10, &load));
    EXPECT_EQ(load.code(), 0);
    return rows.size();
  };
  // One answer is for the held call and one for the call after the clearing.
  host().answer({0, json(200, R"({"data":[],"paging":{}})"), ""});
  host().answer({0, json(200, R"({"data":[],"paging":{}})"), ""});

  HeldRequests held(host());
  // The call needs its own thread since it blocks in the hook. It also needs its own status,
  // because this thread goes on using s meanwhile.
  std::thread list([&] {
    Status page;
    take(ffi_mivoclient_list_bookmarks(cl(c), enc(Opt()), enc(std::optional<std::uint32_t>()),
                                       enc(FfiFeedListOptions{}), &page));
    EXPECT_EQ(page.code(), 0);
  });
  // Without this wait the clearing could run before the request was sent, and the test would no
  // longer cover a response in flight.
  held.wait_for(1);
  ffi_mivoclient_clear_cached_data(cl(c), enc(Opt("u")), &s);
  ASSERT_EQ(s.code(), 0);
  held.release();
  list.join();
  // The response arrived after the clearing but was asked for before it, so it must not be stored.
  // The caller still got its page.
  EXPECT_EQ(cached(), 0u);

  // A later response is cached again as usual.
  take(ffi_mivoclient_list_bookmarks(cl(c), enc(Opt()), enc(std::optional<std::uint32_t>()),
                                     enc(FfiFeedListOptions{}), &s));
  EXPECT_EQ(s.code(), 0);
  EXPECT_EQ(cached(), 1u);
}

TEST_F(ClientTest, FreeingTheLastHandleDoesNotWaitForABackgroundRefresh) {
  void* c = make(true);
  Status s;
  // Every stored response is stale at once, so the next read refreshes it in the background.
  ffi_mivoclient_configure_http_cache(
      cl(c), enc(std::vector<FfiHttpCacheRule>{{"/v2/bookmarks", true, "feed", 0, 3600}}),
      enc(std::vector<FfiHttpInvalidationRule>{}), &s);
  ffi_mivoclient_set_active_owner(cl(c), enc(Opt("u")), &s);
  host().answer({0, json(200, R"({"data":[],"paging":{}})"), ""});
  host().answer({0, json(200, R"({"data":[],"paging":{}})"), ""});
  // Used twice with the same arguments, so that the second call finds the response stored by the
  // first.
  auto list = [&] {
    take(ffi_mivoclient_load_feed(cl(c), enc(Opt()), 20, 1, &s));
    EXPECT_EQ(s.code(), 0);
  };
  // Fills the cache before the hook exists. With the hook in place this call would be held on the
  // test's own thread.
  list();
  HeldRequests held(host());
  list();  // served from the cache; the refresh waits in the transport
  // Makes sure that the refresh really is in the transport before the handle is freed.
  held.wait_for(1);
  // The next free gives back the last reference, so TearDown must not find the handle any more.
  clients_.clear();
  ffi_mivoclient_free(c, &s);
  EXPECT_EQ(s.code(), 0);
  held.release();
  // If the free had waited for the refresh, nothing could have released it, the 20 seconds would
  // have run out and this would be false.
  EXPECT_TRUE(held.released_by_test());
  // The refresh ends on its own and then lets the host transport go.
  for (int i = 0; i < 500; ++i) {
    {
      // The lock ends before the sleep, so the host can record a release in between. Handle 1 is
      // the transport, and 500 rounds of 10 ms give the refresh about five seconds.
      mivo_base::MutexLock lock(host().mu);
      if (std::find(host().freed.begin(), host().freed.end(), 1u) != host().freed.end()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(ClientTest, HostTransportFailuresBecomeMivoErrorsWithALogLine) {
  void* c = make(true);
  host().answer({2, {}, "offline"});
  Status feed;
  ffi_mivoclient_load_feed(cl(c), enc(Opt()), 20, 1, &feed);
  ASSERT_EQ(feed.code(), 1);
  EXPECT_EQ(feed.error_value<MivoError>(), MivoError::Transport("offline"));
  EXPECT_TRUE(logged(LogLevel::warn, "load_feed failed: transport: offline"));
  // Exactly one request was seen, so a transport failure of this read is not tried again.
  ASSERT_EQ(host().requests_seen().size(), 1u);
  EXPECT_EQ(host().requests_seen()[0].method, "GET");

  // A change of owner drops the provider token cached by the first request.
  ffi_mivoclient_set_active_owner(cl(c), enc(Opt("a")), &feed);
  // The host's token callback now reports a failure, and its message reaches the caller unchanged
  // as an Auth error.
  host().token_code = 1;
  host().token_message = "no token";
  Status auth;
  ffi_mivoclient_list_bookmarks(cl(c), enc(Opt()), enc(std::optional<std::uint32_t>()),
                                enc(FfiFeedListOptions{}), &auth);
  EXPECT_EQ(auth.error_value<MivoError>(), MivoError::Auth("no token"));

  // Switches the owner once more, so the next call asks the host for a token instead of using one
  // obtained earlier.
  ffi_mivoclient_set_active_owner(cl(c), enc(Opt("b")), &feed);
  host().token_code = 2;  // an answer that is not a token
  Status unreadable;
  ffi_mivoclient_load_home_feed(cl(c), enc(Opt()), enc(std::optional<std::uint32_t>()),
                                enc(FfiFeedListOptions{}), &unreadable);
  auto error = unreadable.error_value<MivoError>();
  EXPECT_EQ(error.variant, MivoError::Variant::Auth);
  // The decoder's message is only looked for within the error text, so the byte counts that follow
  // it do not matter here.
  EXPECT_NE(error.message.find("not enough bytes remaining"), std::string::npos);
}

TEST_F(ClientTest, FailingLogSinkNeverFailsTheCall) {
  // Set before the client is made, so even the line logged on creation meets a failing sink. The
  // fake host records a line although it reports a failure, which is why logged() still works
  // below.
  host().log_code = 1;
  void* c = make(false, true);
  host().answer({0, json(503, "{}"), ""});
  host().answer({0, json(503, "{}"), ""});
  Status s;
  auto outcome = ffi_mivoclient_perform_or_enqueue(cl(c), buf("u"), buf("POST"), buf("/bookmarks"),
                                                   enc(Opt("{\"a\":1}")), enc(Opt()), &s);
  // A 503 does not fail the call: the mutation goes into the outbox and the outcome says so.
  ASSERT_EQ(s.code(), 0);
  EXPECT_EQ(dec<FfiMutationOutcome>(outcome), FfiMutationOutcome::enqueued);
  EXPECT_TRUE(logged(LogLevel::info, "queued offline mutation POST /bookmarks"));
  ASSERT_EQ(host().queued_now().size(), 1u);
  EXPECT_EQ(host().queued_now()[0].method, "POST");
  EXPECT_EQ(ffi_mivoclient_outbox_pending_count(cl(c), buf("u"), &s), 1u);

  // Repeats the check with the sink's other failure code, this time during a drain.
  host().log_code = 2;
  host().answer({0, json(200, "{}"), ""});
  auto drained = dec<FfiDrainSummary>(ffi_mivoclient_drain_outbox(cl(c), buf("u"), &s));
  // The fields are applied, discarded and stopped, in the order in which the log line below prints
  // them.
  EXPECT_EQ(drained, (FfiDrainSummary{1, 0, false}));
  EXPECT_TRUE(logged(LogLevel::info, "outbox drain: 1 applied, 0 discarded, stopped=false"));
  EXPECT_TRUE(host().queued_now().empty());
}

TEST_F(ClientTest, HostOutboxFailuresAndBadBodiesMapOntoMivoError) {
  void* c = make(false, true);
  host().outbox_failure = "disk full";
  Status pending;
  ffi_mivoclient_outbox_pending_count(cl(c), buf("u"), &pending);
  // The host's own text is kept and gets a prefix that names the outbox store.
  EXPECT_EQ(pending.error_value<MivoError>(), MivoError::Transport("outbox store: disk full"));
  Status body;
  // A lone "{" is not complete JSON, so the body is refused with a Decode error.
  ffi_mivoclient_perform_or_enqueue(cl(c), buf("u"), buf("POST"), buf("/p"), enc(Opt("{")), enc(Opt()),
                                    &body);
  auto error = body.error_value<MivoError>();
  EXPECT_EQ(error.variant, MivoError::Variant::Decode);
  // With a start position of 0, rfind can only match at the beginning, so npos means that the
  // message does not open with these words. They belong to the log line, which is checked next.
  EXPECT_EQ(error.message.rfind("invalid JSON body", 0), std::string::npos);
  bool warned = false;
  for (const auto& [level, text] : host().lines_seen()) {
    // Compares only the beginning, since the parser's own detail follows it.
    warned = warned ||
             (level == LogLevel::warn && text.rfind("mutation POST /p failed: invalid JSON body: ", 0) == 0);
  }
  EXPECT_TRUE(warned);
}

// A 413 used to keep the record, and every later one, queued for ever.
TEST_F(ClientTest, ARefusedMutationLeavesTheQueueForTheRefusedList) {
  // Runs the same steps with the outbox in the host and with the outbox in the client's store,
  // which must behave alike.
  for (const bool host_outbox : {true, false}) {
    SCOPED_TRACE(host_outbox ? "host outbox store" : "cache store");
    // The second round needs a fresh host, or log lines from the first could satisfy its checks.
    // The first round's client stays in clients_ until TearDown.
    host().reset();
    host().install_tables();
    void* c = make(!host_outbox, host_outbox);
    Status s;
    host().answer({0, json(503, "{}"), ""});
    host().answer({0, json(503, "{}"), ""});
    take(ffi_mivoclient_perform_or_enqueue(cl(c), buf("u"), buf("POST"), buf("/big"), enc(Opt("{\"a\":1}")),
                                           enc(Opt()), &s));
    take(ffi_mivoclient_perform_or_enqueue(cl(c), buf("u"), buf("DELETE"), buf("/b/1"), enc(Opt()),
                                           enc(Opt()), &s));
    ASSERT_EQ(ffi_mivoclient_outbox_pending_count(cl(c), buf("u"), &s), 2u);
    // The answers follow the order of the queue: 413 for POST /big, then 204 for the DELETE.
    host().answer({0, json(413, "{}"), ""});
    host().answer({0, json(204, ""), ""});
    // One applied, one discarded and not stopped: the drain moves past the refused mutation and
    // still sends the one behind it.
    EXPECT_EQ(dec<FfiDrainSummary>(ffi_mivoclient_drain_outbox(cl(c), buf("u"), &s)),
              (FfiDrainSummary{1, 1, false}));
    EXPECT_EQ(ffi_mivoclient_outbox_pending_count(cl(c), buf("u"), &s), 0u);
    auto refused = dec<std::vector<FfiQueuedMutation>>(ffi_mivoclient_refused_mutations(cl(c), buf("u"), &s));
    ASSERT_EQ(s.code(), 0);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].owner_uid, "u");
    EXPECT_EQ(refused[0].path, "/big");
    // Only the attempt made by the drain counts. The sending that failed with 503 before the
    // mutation was queued is not included.
    EXPECT_EQ(refused[0].attempt_count, 1);
    EXPECT_EQ(refused[0].last_error, Opt("http 413"));
    // The id is made by the client, so the expected line is built from the record that was
    // returned.
    EXPECT_TRUE(
        logged(LogLevel::warn, "outbox refused mutation " + refused[0].id + " (POST /big): http 413"));
    ffi_mivoclient_clear_refused_mutations(cl(c), buf("u"), &s);
    EXPECT_EQ(s.code(), 0);
    EXPECT_TRUE(
        dec<std::vector<FfiQueuedMutation>>(ffi_mivoclient_refused_mutations(cl(c), buf("u"), &s)).empty());
    if (host_outbox) {
      EXPECT_TRUE(host().queued_now().empty());
    }
  }
}

TEST_F(ClientTest, StoreOutboxWinsOverTheHostsAndTheFile) {
  // Offers all three places for the outbox at once: the store, the host's outbox and a file.
  void* c = make(true, true, (dir_ / "outbox.json").string());
  host().answer({0, json(503, "{}"), ""});
  host().answer({0, json(503, "{}"), ""});
  Status s;
  take(ffi_mivoclient_perform_or_enqueue(cl(c), buf("u"), buf("DELETE"), buf("/b/1"), enc(Opt()),
                                         enc(Opt("k")), &s));
  EXPECT_EQ(ffi_mivoclient_outbox_pending_count(cl(c), buf("u"), &s), 1u);
  // The pending count alone does not tell where the mutation went, so the two losing places are
  // checked to be untouched.
  EXPECT_TRUE(host().queued_now().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outbox.json"));
  // The unused host outbox store was released at once.
  EXPECT_EQ(host().freed_now(), std::vector<uint64_t>{4});
}

TEST_F(ClientTest, SelfHostConfigurationAndPinRejection) {
  void* c = make(false, false, std::nullopt, Opt("   "), Opt("abc"));
  // Has to be fatal, because the next lines index the first two entries. The pin is rejected
  // before the line about the created client is written.
  ASSERT_GE(host().lines_seen().size(), 2u);
  EXPECT_EQ(host().lines_seen()[0].first, LogLevel::error);
  EXPECT_EQ(host().lines_seen()[0].second.rfind("pinnedCertSha256 rejected: ", 0), 0u);
  EXPECT_EQ(host().lines_seen()[1].second,
            "mivo-core client created for https://api.example.com/v2 (self-hosted: true)");
  Status s;
  // A blank bearer and a rejected pin do not count as self-hosting.
  EXPECT_EQ(ffi_mivoclient_is_self_hosted(cl(c), &s), 0);
  EXPECT_EQ(dec<Opt>(ffi_mivoclient_pinned_cert_sha256(cl(c), &s)), Opt());
  // A SHA-256 digest is 32 bytes, so 64 hex digits. The pin is sent in capitals with a space on
  // either side and comes back trimmed and in lower case.
  std::string pin(64, 'A');
  ffi_mivoclient_set_self_host_config(cl(c), enc(Opt("token")), enc(Opt(" " + pin + " ")), &s);
  EXPECT_EQ(ffi_mivoclient_is_self_hosted(cl(c), &s), 1);
  EXPECT_EQ(dec<Opt>(ffi_mivoclient_pinned_cert_sha256(cl(c), &s)), Opt(std::string(64, 'a')));
  EXPECT_TRUE(logged(LogLevel::info, "mivo-core self-host config updated (self-hosted: true)"));
  Status junk;
  // Byte 0 is a complete absent value, so the 7 behind it is left over, hence a count of 1. The
  // length 2 is given explicitly because the text would otherwise end at its zero byte.
  ffi_mivoclient_set_active_owner(cl(c), buf(std::string_view("\0\x07", 2)), &junk);
  ASSERT_EQ(junk.code(), 2);
  EXPECT_EQ(junk.error(),
            "Failed to convert arg 'owner_uid': junk data left in buffer after lifting (count: 1)");
}

TEST_F(ClientTest, FreeingTheLastHandleReleasesEveryHostObject) {
  void* c = make(false, true);
  Status s;
  // A clone is the same pointer with one more reference, so two references are held from here on.
  EXPECT_EQ(ffi_mivoclient_clone(c, &s), c);
  ffi_mivoclient_load_feed(cl(c), enc(Opt()), 1, 2, &s);  // fails decoding, still gives its reference back
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.error(), "Failed to convert arg 'include_thumbnail_read_urls': unexpected byte for Boolean");
  Status f;
  // Goes from two references to one. Nothing may be released yet, and this also shows that the
  // failed call above took no more than its own clone.
  ffi_mivoclient_free(c, &f);
  EXPECT_TRUE(host().freed_now().empty());
  // The free below gives back the last reference, so TearDown must have nothing left to do.
  clients_.clear();
  ffi_mivoclient_free(c, &f);
  EXPECT_EQ(f.code(), 0);
  auto freed = host().freed_now();
  // Sorted because the order of release does not matter, only that each of the four handles is
  // released exactly once.
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(freed, (std::vector<uint64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace mivo_ffi::testing
