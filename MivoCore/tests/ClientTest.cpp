// The binding against the real core library: every operation once, records round-tripped,
// errors mapped and callbacks driven from the core.
#include <gtest/gtest.h>

#include <unistd.h>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "MivoCore/CompanionCipher.hpp"
#include "MivoCore/Functions.hpp"
#include "MivoCore/MivoClient.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace MivoCore::testing {
namespace {

using OptText = std::optional<std::string>;

// A transport that answers from a script and remembers what it was asked.
struct ScriptedTransport : FfiHttpTransport {
  // Guards the script and the record, since a client may be used from several threads at once.
  mivo_base::Mutex mutex;
  // Used from the front, one entry per request, so a test must queue its replies in the order the
  // client will send.
  std::deque<std::function<FfiHttpResponse(const FfiHttpRequest&)>> answers GUARDED_BY(mutex);
  std::vector<FfiHttpRequest> requests GUARDED_BY(mutex);

  // Returns a copy made under the lock, which a test can read while further requests arrive.
  std::vector<FfiHttpRequest> requests_seen() {
    mivo_base::MutexLock lock(mutex);
    return requests;
  }
  // Queues one canned response. The content type is JSON whatever the body holds, even for plain
  // text such as "gone".
  void reply(std::uint16_t status, const std::string& body) {
    mivo_base::MutexLock lock(mutex);
    answers.push_back([status, body](const FfiHttpRequest&) {
      return FfiHttpResponse{status, Bytes(body.begin(), body.end()), {{"Content-Type", "application/json"}}};
    });
  }
  // Records the request before looking at the script, so a request that fails is seen too. An
  // empty script throws HostError "offline", which is how tests simulate a host without a network.
  FfiHttpResponse execute(const FfiHttpRequest& request) override {
    std::function<FfiHttpResponse(const FfiHttpRequest&)> answer;
    {
      mivo_base::MutexLock lock(mutex);
      requests.push_back(request);
      if (answers.empty()) throw HostError::Failed("offline");
      answer = std::move(answers.front());
      answers.pop_front();
    }
    // Runs after the lock is released, so an answer may itself use this transport without
    // deadlock.
    return answer(request);
  }
};

// The expiry lies decades ahead, so the token does not run out during a test.
struct FixedTokens : FfiTokenProvider {
  FfiAuthToken freshToken() override { return FfiAuthToken{"user-token", 4102444800}; }
};

struct Lines : LogSink {
  mivo_base::Mutex mutex;
  std::vector<std::pair<LogLevel, std::string>> lines GUARDED_BY(mutex);
  void log(LogLevel level, std::string_view message) override {
    mivo_base::MutexLock lock(mutex);
    lines.emplace_back(level, std::string(message));
  }
  // Matches the level and the whole text, not a part of it, so a changed word in a core message
  // fails the test.
  bool has(LogLevel level, std::string_view text) {
    mivo_base::MutexLock lock(mutex);
    for (const auto& [l, t] : lines) {
      if (l == level && t == text) return true;
    }
    return false;
  }
};

// Template for one bookmark in a server reply. The unsorted keys in "entities" and the empty
// "resources" array are there for the checks in the feed test.
const char* kPreview =
    R"({"id":"ID","displayTitle":"T","sourcePlatform":"web","isTextOnly":false,"status":"ready",)"
    R"("thumbnail":{"width":640},"evidence":{"chunkCount":1,"version":2},"tags":["a"],"savedAt":"s",)"
    R"("sortAt":"o","createdAt":"c","updatedAt":"u","entities":{"z":1,"a":[2]},"resources":[]})";

std::string preview(const std::string& id) {
  // The search is case-sensitive, so it passes over the key "id" and hits the placeholder value.
  // The new id goes in without JSON escaping and must not contain quotes or backslashes.
  std::string p = kPreview;
  p.replace(p.find("ID"), 2, id);
  return p;
}

FfiCachedBookmark cached(std::string id, std::string title, double createdAt) {
  // Must be built before the return statement moves the id away. For "b1" the payload is
  // {"id":"b1"}.
  const std::string payload = "{\"id\":\"" + id + "\"}";
  return FfiCachedBookmark{std::move(id), createdAt,          std::move(title),
                           std::nullopt,  std::string("x y"), std::nullopt,
                           std::nullopt,  std::nullopt,       Bytes(payload.begin(), payload.end())};
}

// GoogleTest builds a new fixture for each test, so the directory, script, requests and log lines
// start out empty every time.
class BindingClientTest : public ::testing::Test {
 protected:
  // Without a store the client gets no database path. No outbox store or outbox file is passed in
  // either case.
  std::shared_ptr<MivoClient> make(bool withStore, const OptText& bearer = std::nullopt,
                                   const OptText& pin = std::nullopt) {
    OptText store;
    if (withStore) store = (dir_ / "mivo-v2.sqlite").string();
    return std::make_shared<MivoClient>("https://api.example.com/v2", "macos", "1.0", transport_, tokens_,
                                        log_, nullptr, std::nullopt, store, bearer, pin);
  }

  // Must stay above dir_, which is initialised from it; members are initialised in the order they
  // are declared.
  mivo_testing::TempDir temp_{"mivo-core-client"};
  const std::filesystem::path dir_ = temp_.path();
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::shared_ptr<FixedTokens> tokens_ = std::make_shared<FixedTokens>();
  std::shared_ptr<Lines> log_ = std::make_shared<Lines>();
};

// One long sequence on a single store: each block relies on what the previous one left behind, so
// moving or removing a step changes later expectations.
TEST_F(BindingClientTest, CacheOperationsRoundTripRecords) {
  auto client = make(true);
  EXPECT_TRUE(log_->has(LogLevel::info,
                        "mivo-core client created for https://api.example.com/v2 (self-hosted: false)"));
  const FfiCachedBookmark older = cached("b1", "Sourdough bread baking", 100);
  const FfiCachedBookmark newer = cached("b2", "Rye bread", 200);
  client->cacheUpsertBookmark("u", older);
  EXPECT_EQ(client->cacheBookmark("u", "b1"), std::optional(older));
  EXPECT_EQ(client->cacheBookmark("u", "missing"), std::nullopt);
  client->cacheMergeBookmarks("u", {newer});
  // Newest first by creation time: b2 at 200 comes before b1 at 100.
  EXPECT_EQ(client->cacheLoadBookmarks("u", 10), (std::vector{newer, older}));
  EXPECT_EQ(client->cacheCountBookmarks("u"), 2u);
  EXPECT_EQ(client->cacheCountBookmarks("someone else"), 0u);
  // The time and id together mark a position that is itself left out, so starting after b2 leaves
  // only b1.
  EXPECT_EQ(client->cacheLoadBookmarksAfter("u", 200, "b2", 10), std::vector{older});
  EXPECT_EQ(client->cacheSearchBookmarks("u", "sourdough", {}, 10, true), std::vector{older});
  // Replacing drops whatever is not in the new list, here b1, where the merge above kept it.
  client->cacheReplaceBookmarks("u", {newer});
  EXPECT_EQ(client->cacheLoadBookmarks("u", 10), std::vector{newer});
  client->cacheDeleteBookmark("u", "b2");
  EXPECT_TRUE(client->cacheLoadBookmarks("u", 10).empty());

  const FfiCachedRecord note{"r1", Bytes{'{', '}'}, 50.0};
  // No expiry, unlike the note above, which expires at 50.
  const FfiCachedRecord keep{"r2", Bytes{'[', ']'}, std::nullopt};
  client->cacheUpsertRecord("u", "notes", note);
  EXPECT_EQ(client->cacheRecord("u", "notes", "r1"), std::optional(note));
  client->cacheReplaceRecords("u", "notes", {note, keep});
  EXPECT_EQ(client->cacheLoadRecords("u", "notes", 10).size(), 2u);
  // At time 60 the note with expiry 50 goes, while the record without one is kept.
  client->cachePruneExpiredRecords(60.0);
  EXPECT_EQ(client->cacheLoadRecords("u", "notes", 10), std::vector{keep});
  client->cacheDeleteRecord("u", "notes", "r2");
  client->cacheUpsertRecord("u", "picks", note);
  client->cacheUpsertRecord("v", "picks", note);
  // Limited to owner "u"; the same record under "v" has to survive. Passing no owner, as done
  // below, removes the collection for everyone.
  client->cacheDeleteRecords("u", "picks");
  EXPECT_TRUE(client->cacheLoadRecords("u", "picks", 10).empty());
  EXPECT_EQ(client->cacheLoadRecords("v", "picks", 10).size(), 1u);
  client->cacheDeleteRecords(std::nullopt, "picks");
  EXPECT_TRUE(client->cacheLoadRecords("v", "picks", 10).empty());
  client->cacheUpsertRecord("u", "notes", keep);
  client->cacheDeleteAllRecords("u");
  EXPECT_EQ(client->cacheRecord("u", "notes", "r2"), std::nullopt);

  const FfiCachedMediaUrl url{"m1", "thumb", "https://media/1", 4102444800.0};
  client->storeMediaUrl("u", url);
  EXPECT_EQ(client->cachedMediaUrl("u", "m1", "thumb", 1000.0), std::optional(url));
  // The expiry itself is already too late: a URL is returned only while the given time is before
  // it.
  EXPECT_EQ(client->cachedMediaUrl("u", "m1", "thumb", 4102444800.0), std::nullopt);
  client->deleteMediaUrls("u", std::string("m1"));
  EXPECT_EQ(client->cachedMediaUrl("u", "m1", "thumb", 1000.0), std::nullopt);
  client->storeMediaUrl("u", url);
  client->cacheUpsertBookmark("u", older);
  // With no owner given, this clears both media URLs and bookmarks.
  client->clearCachedData(std::nullopt);
  EXPECT_EQ(client->cachedMediaUrl("u", "m1", "thumb", 1000.0), std::nullopt);
  EXPECT_TRUE(client->cacheLoadBookmarks("u", 10).empty());

  client->cacheUpsertBookmark("u", older);
  // The unrelated note "Jam" is also offered as a candidate, so the check below shows that the
  // matching bookmark ranks first.
  const auto suggestions = client->suggestLinks("u", "baking sourdough bread today", {},
                                                {FfiNoteCandidate{"n1", "Jam", {}, "jam"}}, 5);
  ASSERT_FALSE(suggestions.empty());
  EXPECT_EQ(suggestions[0].id, "b1");
  EXPECT_EQ(suggestions[0].kind, FfiSuggestionKind::bookmark);
  // Excluding b1 and offering no notes leaves nothing to suggest.
  EXPECT_TRUE(client->suggestLinks("u", "baking sourdough bread today", {"b1"}, {}, 5).empty());
}

// A missing store disables only the operations that need it. The cache calls throw a Store error,
// while a plain listing still reaches the transport.
TEST_F(BindingClientTest, WithoutAStoreCacheOperationsFailWithTheStoreMessage) {
  auto client = make(false);
  try {
    client->cacheLoadBookmarks("u", 10);
    // Reached only if the call above did not throw. The try block is used in place of EXPECT_THROW
    // so that the whole error value can be compared.
    ADD_FAILURE() << "no error";
  } catch (const MivoError& error) {
    EXPECT_EQ(error, MivoError::Store("client created without a store_path (or the store failed to open)"));
  }
  EXPECT_THROW(client->configureHttpCache({}, {}), MivoError);
  // The network operations that need no cache still work.
  transport_->reply(200, "{\"data\":[" + preview("b1") + "],\"paging\":{}}");
  EXPECT_EQ(client->listBookmarks(std::nullopt, std::nullopt, FfiFeedListOptions{}).bookmarks.size(), 1u);
}

// Follows feed calls from request URL and headers to parsed page, then the two ways an exchange
// can fail: an HTTP status and a transport error.
TEST_F(BindingClientTest, FeedRequestsGoThroughTheHostTransport) {
  auto client = make(true);
  client->setActiveOwner(std::string("u"));
  transport_->reply(
      200, "{\"data\":[" + preview("b1") + "," + preview("b2") + "],\"paging\":{\"nextCursor\":\"c2\"}}");
  const FfiFeedPage page = client->loadFeed(std::nullopt, 2, false);
  ASSERT_EQ(page.bookmarks.size(), 2u);
  EXPECT_EQ(page.nextCursor, OptText("c2"));
  const FeedBookmark& first = page.bookmarks[0];
  EXPECT_EQ(first.id, "b1");
  EXPECT_EQ(first.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(first.thumbnail->width, std::optional(640.0));
  // Only the two counts in the template are set; fields absent from the JSON stay empty instead of
  // becoming zero.
  EXPECT_EQ(first.evidence, (FeedEvidence{std::nullopt, 1, 2, std::nullopt}));
  // The core writes the keys in sorted order, so "a" comes before "z" although the reply had them
  // the other way round.
  EXPECT_EQ(first.entitiesJson, "{\"a\":[2],\"z\":1}");
  // An empty array is reported as empty text, not as "[]".
  EXPECT_EQ(first.resourcesJson, "");
  ASSERT_EQ(transport_->requests_seen().size(), 1u);
  EXPECT_EQ(transport_->requests_seen()[0].method, "GET");
  EXPECT_EQ(transport_->requests_seen()[0].url,
            "https://api.example.com/v2/bookmarks?limit=2&includeThumbnailReadUrls=false");
  bool bearer = false;
  // Kept in a named variable because looping directly over the headers of a temporary copy would
  // leave the loop reading freed memory before C++23.
  const auto seen = transport_->requests_seen();
  for (const HttpHeader& h : seen[0].headers) bearer |= h.value == "Bearer user-token";
  EXPECT_TRUE(bearer);

  FfiFeedListOptions options;
  // Categories are trimmed, sorted and stripped of empty entries: " b ", "a" and "" become
  // category=a&category=b in the URL below.
  options.categories = {" b ", "a", ""};
  options.archived = false;
  transport_->reply(200, "{\"data\":[],\"paging\":{}}");
  // No items and no next cursor must equal a default page.
  EXPECT_EQ(client->listBookmarks(std::string("c"), 5u, options), FfiFeedPage{});
  EXPECT_EQ(transport_->requests_seen().back().url,
            "https://api.example.com/v2/bookmarks?cursor=c&limit=5&category=a&category=b&archived=false");

  transport_->reply(200,
                    "{\"data\":{\"sections\":[{\"id\":\"recent_bookmarks\",\"title\":\"Recent\",\"items\":[" +
                        preview("h1") + "]}]}}");
  // The home bookmarks come out of the section's items. Using at() makes an empty result throw and
  // fail the test instead of reading past the end.
  EXPECT_EQ(client->loadHomeFeed(std::nullopt, std::nullopt, FfiFeedListOptions{}).bookmarks.at(0).id, "h1");

  // Errors of the exchange come back as MivoError, with the core's log line.
  transport_->reply(404, "gone");
  try {
    client->loadFeed(std::nullopt, 2, false);
    ADD_FAILURE() << "no error";
  } catch (const MivoError& error) {
    EXPECT_EQ(error, MivoError::Http(404, "gone"));
  }
  try {
    client->loadFeed(std::nullopt, 2, false);  // nothing scripted: the transport fails
    ADD_FAILURE() << "no error";
  } catch (const MivoError& error) {
    EXPECT_EQ(error.errorCase(), MivoError::Case::Transport);
    // The HostError text thrown by the transport arrives unchanged in the error the caller sees.
    EXPECT_EQ(error.message(), "offline");
  }
  EXPECT_TRUE(log_->has(LogLevel::warn, "load_feed failed: transport: offline"));

  // Neither call has an expectation; the test fails here only if one of them throws, as
  // configureHttpCache does without a store.
  client->configureHttpCache({FfiHttpCacheRule{"/v2/home", true, "home", 60, 600}},
                             {FfiHttpInvalidationRule{"/v2/bookmarks", true, {"home"}}});
  client->httpCacheInvalidate("/v2/bookmarks/b1");
}

// A mutation is first queued, then delivered, then applied at once; after that the client is
// switched to a self-hosted server and pulls from it.
TEST_F(BindingClientTest, MutationsOutboxAndSelfHostConfiguration) {
  auto client = make(true);
  EXPECT_FALSE(client->isSelfHosted());
  EXPECT_EQ(client->pinnedCertSha256(), std::nullopt);
  // A 503 counts as temporary, so the mutation is kept in the outbox and not reported as an error.
  transport_->reply(503, "{}");
  EXPECT_EQ(client->performOrEnqueue("u", "POST", "/bookmarks", std::string("{\"a\":1}"), std::nullopt),
            FfiMutationOutcome::enqueued);
  EXPECT_EQ(client->outboxPendingCount("u"), 1u);
  transport_->reply(200, "{}");
  // The first number counts the delivered mutations and the second the refused ones: one queued,
  // one answered with 200.
  EXPECT_EQ(client->drainOutbox("u"), (FfiDrainSummary{1, 0, false}));
  EXPECT_EQ(client->outboxPendingCount("u"), 0u);
  transport_->reply(201, "{}");
  EXPECT_EQ(client->performOrEnqueue("u", "DELETE", "/bookmarks/b1", std::nullopt, std::string("k")),
            FfiMutationOutcome::applied);

  const std::string pin(64, 'A');
  // The pin is trimmed and lowercased before it is stored, so 64 capital letters between spaces
  // read back as 64 small ones.
  client->setSelfHostConfig(std::string("pairing-token"), " " + pin + " ");
  EXPECT_TRUE(client->isSelfHosted());
  EXPECT_EQ(client->pinnedCertSha256(), OptText(std::string(64, 'a')));
  EXPECT_TRUE(log_->has(LogLevel::info, "mivo-core self-host config updated (self-hosted: true)"));

  // The pulled bookmark is looked up under this owner below, so the owner is set before the sync.
  client->setActiveOwner(std::string("u"));
  transport_->reply(200,
                    R"({"data":{"bookmarks":[{"id":"s1","title":"From sync","createdAt":1700000000}]}})");
  const SyncPullReport report = client->syncPull();
  EXPECT_EQ(report.applied, 1u);
  EXPECT_EQ(report.bookmarksApplied, 1u);
  // Stops the test when the bookmark is absent, since the next line dereferences it.
  ASSERT_EQ(client->cacheBookmark("u", "s1").has_value(), true);
  EXPECT_EQ(client->cacheBookmark("u", "s1")->title, OptText("From sync"));
  bool bearer = false;
  const auto seen = transport_->requests_seen();
  // The last request is the sync pull. It must carry the pairing token and not "user-token" from
  // the token provider.
  for (const HttpHeader& h : seen.back().headers) bearer |= h.value == "Bearer pairing-token";
  EXPECT_TRUE(bearer);
}

// Separates a refusal from a temporary failure: a 413 takes a mutation out of the queue and lists
// it with its error, where a 503 leaves it waiting.
TEST_F(BindingClientTest, RefusedMutationsAreListedAndCleared) {
  auto client = make(true);
  transport_->reply(503, "{}");
  transport_->reply(503, "{}");
  ASSERT_EQ(client->performOrEnqueue("u", "POST", "/bookmarks", std::string("{\"a\":1}"), std::nullopt),
            FfiMutationOutcome::enqueued);
  ASSERT_EQ(client->performOrEnqueue("u", "DELETE", "/bookmarks/b1", std::nullopt, std::nullopt),
            FfiMutationOutcome::enqueued);
  // The drain sends in queue order, so the POST meets the 413 and the DELETE the 204. One refusal
  // does not stop the next mutation from being sent.
  transport_->reply(413, "{}");
  transport_->reply(204, "");
  EXPECT_EQ(client->drainOutbox("u"), (FfiDrainSummary{1, 1, false}));
  EXPECT_EQ(client->outboxPendingCount("u"), 0u);
  const std::vector<FfiQueuedMutation> refused = client->refusedMutations("u");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].method, "POST");
  EXPECT_EQ(refused[0].lastError, OptText("http 413"));
  // The core chooses the id, so the expected line is built from the listed mutation.
  EXPECT_TRUE(
      log_->has(LogLevel::warn, "outbox refused mutation " + refused[0].id + " (POST /bookmarks): http 413"));
  client->clearRefusedMutations("u");
  EXPECT_TRUE(client->refusedMutations("u").empty());
}

TEST_F(BindingClientTest, OneClientServesSeveralThreadsAndTravelsAsAHandle) {
  auto client = make(true);
  // The two threads use separate ids, a0 to a19 and b0 to b19, so exactly 40 rows must remain;
  // fewer would mean a lost write.
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) client->cacheUpsertBookmark("u", cached("a" + std::to_string(i), "A", i));
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) client->cacheUpsertBookmark("u", cached("b" + std::to_string(i), "B", i));
  });
  a.join();
  b.join();
  EXPECT_EQ(client->cacheLoadBookmarks("u", 100).size(), 40u);

  FfiBufferWriter writer;
  // Writes a handle to the core object, not its contents. Reading it back yields a second owner,
  // which must keep working after the first client is released.
  FfiConverterTypeMivoClient::write(*client, writer);
  FfiBufferReader reader(writer.bytes().data(), writer.bytes().size());
  std::shared_ptr<MivoClient> second = FfiConverterTypeMivoClient::read(reader);
  client.reset();
  EXPECT_EQ(second->cacheLoadBookmarks("u", 100).size(), 40u);  // the same core object

  // A client without a core object is freed without a core call.
  MivoClient empty{MivoClient::NoPointer{}};
}

// EXPECT_DEATH runs the call in a child process and matches its error output, so the abort does
// not end the test run. The suite name ends in DeathTest so that GoogleTest runs it ahead of the
// others.
TEST(BindingClientDeathTest, AnOperationThatWasNotReplacedStops) {
  MivoClient empty{MivoClient::NoPointer{}};
  EXPECT_DEATH(empty.isSelfHosted(), "instance without a core object");
}

TEST(BindingFunctions, EveryFunctionOnce) {
  const Bytes abc{'a', 'b', 'c'};
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(certificateSha256Hex(abc), digest);
  EXPECT_TRUE(verifyPinnedCertificate(digest, abc));
  // A pin that is not a full digest gives false and no exception.
  EXPECT_FALSE(verifyPinnedCertificate("abc", abc));
  EXPECT_EQ(detectPlatform("https://www.youtube.com/watch?v=x"), "youtube");
  // Text that is no link falls back to "web".
  EXPECT_EQ(detectPlatform("not a link"), "web");
  EXPECT_TRUE(isInstagramReel("https://www.instagram.com/reel/abc"));
  // Same path as above on another host, so the path alone must not decide.
  EXPECT_FALSE(isInstagramReel("https://example.com/reel/abc"));
  EXPECT_TRUE(isYoutubeVideoUrl("https://youtu.be/abc"));
  // Spaces are trimmed and a missing scheme becomes https; a name without a dot is rejected on the
  // next line.
  EXPECT_EQ(normalizeUrl("  example.com "), OptText("https://example.com"));
  EXPECT_EQ(normalizeUrl("nodot"), std::nullopt);
  EXPECT_TRUE(wikilinkScore("Sourdough Bread", "bread").has_value());
  EXPECT_EQ(wikilinkScore("Apple", "zzz"), std::nullopt);

  const auto links = extractWikilinks("See [[Bread]] and [[Nowhere]]", {FfiTitleRow{"n1", "Bread"}}, {});
  // The link to "Nowhere" matches no title yet is still returned, hence two.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].kind, FfiLinkKind::note);
  EXPECT_EQ(links[0].targetId, "n1");
  EXPECT_EQ(links[0].rawText, "Bread");

  EXPECT_EQ(querySource("LIST FROM bookmarks"), FfiQuerySource::bookmarks);
  const std::vector<FfiQueryRow> rows = {FfiQueryRow{"n1", "One", FfiRowKind::note, {}, {}},
                                         FfiQueryRow{"b1", "Two", FfiRowKind::bookmark, {}, {}}};
  // Only the note row counts, so the result is 1 although two rows were given.
  const FfiQueryResult count = runQuery("COUNT FROM notes", rows);
  EXPECT_EQ(count, (FfiQueryResult{FfiResultShape::count, {}, {}, 1}));
  const FfiQueryResult list = runQuery("LIST FROM all", rows);
  EXPECT_EQ(list.columns, std::vector<std::string>{"title"});
  EXPECT_EQ(list.rows.size(), 2u);
  // The unary plus turns each lambda into a plain function pointer, giving both the one type the
  // list needs.
  for (auto call : {+[] { querySource("bogus"); }, +[] { runQuery("bogus", {}); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const MivoError& error) {
      EXPECT_EQ(error, MivoError::Query("MivoQuery must start with TABLE, LIST, or COUNT."));
    }
  }

  // The key must survive the trip through its pairing text. It has to be 32 bytes long; 31 are
  // refused below.
  const Bytes key(32, 7);
  const FfiPairMaterial material = companionPairMaterial(key);
  EXPECT_EQ(parseCompanionPairingKey(material.pairingKey), key);
  EXPECT_EQ(material.pairId.size(), 22u);
  EXPECT_THROW(companionPairMaterial(Bytes(31, 7)), CompanionCryptoError);
  try {
    parseCompanionPairingKey("nonsense");
    ADD_FAILURE() << "no error";
  } catch (const CompanionCryptoError& error) {
    EXPECT_EQ(error, CompanionCryptoError::InvalidPairingKey());
  }
  Bytes point(65, 1);
  point[0] = 4;
  EXPECT_EQ(companionDeviceId(point).size(), 22u);
  EXPECT_THROW(parseCompanionPairingPayload("mivo://companion-pair/AAAA", 0), CompanionCryptoError);
}

// Two ciphers with the same key and pair id stand for the two ends of a pairing, one sealing and
// the other opening.
TEST(BindingCompanionCipher, SealsAndOpensThroughTheCore) {
  const Bytes key(32, 9);
  const std::string pairId = companionPairMaterial(key).pairId;
  FfiCompanionCipher mac(key, pairId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  FfiCompanionCipher phone(key, pairId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const Bytes payload{'h', 'i'};
  const Bytes envelope = mac.seal(payload, "mac");
  EXPECT_EQ(phone.open(envelope, "mac"), payload);
  try {
    // The receiver remembers what it has opened, so the same envelope fails the second time
    // although it is genuine.
    phone.open(envelope, "mac");
    ADD_FAILURE() << "no error";
  } catch (const CompanionCryptoError& error) {
    EXPECT_EQ(error, CompanionCryptoError::ReplayedEnvelope());
  }
  // An empty payload is valid and comes back empty; it is freshly sealed, so it is no replay.
  EXPECT_EQ(phone.open(mac.seal({}, "mac"), "mac"), Bytes{});
  EXPECT_THROW(phone.open(Bytes{'{', '}'}, "mac"), CompanionCryptoError);
  EXPECT_THROW(mac.seal(Bytes(120001, 0), "mac"), CompanionCryptoError);
  // One byte too short and one too long: the constructor accepts neither.
  for (std::size_t size : {31u, 33u}) {
    try {
      FfiCompanionCipher bad(Bytes(size, 1), pairId, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
      ADD_FAILURE() << "no error";
    } catch (const CompanionCryptoError& error) {
      EXPECT_EQ(error, CompanionCryptoError::InvalidPairingKey());
    }
  }
  FfiCompanionCipher empty{FfiCompanionCipher::NoPointer{}};
}

}  // namespace
}  // namespace MivoCore::testing
