/*
 * Checks MivoApiClient through the results it returns and the requests it emits, with no network
 * involved. A typical test builds a Fixture, queues responses and tokens on the fakes, calls the
 * client, then inspects the recorded requests and call counts. The fakes answer in the order of
 * the pushes, so a script has to be queued before the call that uses it. Tests that pass a bearer
 * to the Fixture leave the token provider unused, while the others script it.
 */
#include <gtest/gtest.h>

// Designated initialisers leave the other filter options empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <chrono>
#include <memory>

#include "fakes.hpp"
#include "mivo_api/client.hpp"

namespace mivo_api::client {
namespace {

using testing::FakeTokens;
using testing::FakeTransport;

// Wall-clock seconds since the epoch, the unit in which the tests script token expiry.
std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

const char* kPreview =
    R"({"id":"ID","displayTitle":"T","sourcePlatform":"web","isTextOnly":false,"status":"ready",)"
    R"("thumbnail":{},"evidence":{"chunkCount":1,"version":2},"tags":[],"savedAt":"s","sortAt":"o",)"
    R"("createdAt":"c","updatedAt":"u"})";

// Swaps the upper-case ID placeholder for the given id. The search is case-sensitive, so it passes
// over the lower-case "id" key and hits the value.
std::string preview(const std::string& id) {
  std::string p = kPreview;
  p.replace(p.find("ID"), 2, id);
  return p;
}

// Keeps shared handles to both fakes, so a test can go on scripting and inspecting them after the
// client has been built around them.
struct Fixture {
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
  std::shared_ptr<MivoApiClient> client;

  explicit Fixture(const std::string& base = "https://api.example.com/v2",
                   const std::optional<std::string>& bearer = std::nullopt,
                   const std::optional<std::string>& pin = std::nullopt) {
    client = MivoApiClient::new_with_self_host(base, "macos", "1.2.3", transport, tokens,
                                               self_host::SelfHostConfig::create(bearer, pin));
  }
};

// Keeps order and duplicates, so a comparison also checks the order in which headers were added.
std::vector<std::string> header_names(const transport::HttpRequest& r) {
  std::vector<std::string> names;
  names.reserve(r.headers.size());
  for (const auto& h : r.headers) names.push_back(h.name);
  return names;
}

// The three trailing slashes of the base URL and the whitespace around the bearer must both go.
// Caller headers are appended rather than merged, which is why two Accept headers are expected.
// The token provider has no script and must not be asked.
TEST(Send, AddsAuthHeadersFirstAndTrimsBaseUrl) {
  Fixture f("https://api.example.com/v2///", " secret\n");
  f.transport->push(200, "{}");
  auto r = f.client->send("GET", f.client->base_url() + "/x", std::nullopt, {{"Accept", "text/plain"}});
  ASSERT_TRUE(r);
  auto req = f.transport->requests().at(0);
  EXPECT_EQ(req.url, "https://api.example.com/v2/x");
  ASSERT_EQ(req.headers.size(), 3u);
  EXPECT_EQ(req.headers[0], (transport::HttpHeader{"Authorization", "Bearer secret"}));
  EXPECT_EQ(req.headers[1], (transport::HttpHeader{"Accept", "application/json"}));
  EXPECT_EQ(req.headers[2], (transport::HttpHeader{"Accept", "text/plain"}));
  EXPECT_EQ(f.tokens->calls(), 0);
}

// Both tokens are good for an hour, so only the 401 can cause the second fetch. The second 401 is
// final: two requests, and the error carries that last status.
TEST(Send, RetriesOnceAfter401WithProviderToken) {
  Fixture f;
  f.tokens->push("t1", now_secs() + 3600);
  f.tokens->push("t2", now_secs() + 3600);
  f.transport->push(401);
  f.transport->push(401, "nope");
  auto r = f.client->send("GET", "https://api.example.com/v2/x", std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Http);
  EXPECT_EQ(r.error().status(), 401);
  EXPECT_EQ(r.error().display(), "http 401");
  auto reqs = f.transport->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers[0].value, "Bearer t1");
  EXPECT_EQ(reqs[1].headers[0].value, "Bearer t2");
}

// A configured bearer has no newer token to fetch, so the 401 is returned after a single request.
TEST(Send, ConfiguredTokenIsNotRetriedAfter401) {
  Fixture f("https://h", "tok");
  f.transport->push(401);
  auto r = f.client->send("GET", "https://h/x", std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(f.transport->count(), 1u);
}

// A 502 or 503 earns one resend, and the second answer is final whatever it is: 503 then 200
// succeeds, 502 then 401 fails with 401. A 500 or 302 fails at once, so a redirect is not
// followed.
TEST(Send, GatewayRetryAndErrorBodies) {
  struct Case {
    std::vector<std::uint16_t> statuses;
    std::size_t calls;
    std::optional<std::uint16_t> error_status;
  } cases[] = {
      {{503, 200}, 2, std::nullopt},
      {{503, 503}, 2, 503},
      {{502, 401}, 2, 401},
      {{500}, 1, 500},
      {{302}, 1, 302},
  };
  for (const auto& c : cases) {
    Fixture f("https://h", "tok");
    for (auto s : c.statuses) f.transport->push(s, "b");
    auto r = f.client->send("POST", "https://h/x", "body", {});
    EXPECT_EQ(f.transport->count(), c.calls);
    EXPECT_EQ(r.has_value(), !c.error_status);
    if (c.error_status) {
      EXPECT_EQ(r.error().status(), *c.error_status);
    }
  }
  Fixture f("https://h", "tok");
  // The two bytes that are not valid UTF-8 each become U+FFFD, written EF BF BD, while the text
  // around them survives.
  f.transport->push(400, std::string("bad \xff\xfe end"));
  auto r = f.client->send("GET", "https://h/x", std::nullopt, {});
  EXPECT_EQ(r.error().body(), "bad \xEF\xBF\xBD\xEF\xBF\xBD end");
}

// A token error stops the call before the transport is reached. It is not remembered, since the
// next call asks the provider again and gets as far as sending. A transport error is not retried,
// hence the count of 1.
TEST(Send, TransportFailureAndTokenFailure) {
  Fixture f;
  f.tokens->push_error("signed out");
  auto r = f.client->send("GET", "https://api.example.com/v2/x", std::nullopt, {});
  EXPECT_EQ(r.error().display(), "auth: signed out");
  EXPECT_EQ(f.transport->count(), 0u);

  f.tokens->push("t", now_secs() + 3600);
  f.transport->push_error("offline");
  r = f.client->send("GET", "https://api.example.com/v2/x", std::nullopt, {});
  EXPECT_EQ(r.error().display(), "transport: offline");
  EXPECT_EQ(f.transport->count(), 1u);
}

// Pins the edge of the reuse window: with 61 seconds left the second call reuses the token, with
// 60 left it fetches another.
TEST(AccessToken, ReusesTokenUntilSixtySecondsBeforeExpiry) {
  for (auto [expires_in, want_calls] : std::vector<std::pair<std::int64_t, int>>{{61, 1}, {60, 2}}) {
    Fixture f;
    auto expiry = static_cast<std::uint64_t>(static_cast<std::int64_t>(now_secs()) + expires_in);
    f.tokens->push("a", expiry);
    f.tokens->push("b", expiry);
    ASSERT_TRUE(f.client->access_token());
    ASSERT_TRUE(f.client->access_token());
    EXPECT_EQ(f.tokens->calls(), want_calls) << expires_in;
  }
  Fixture f;
  // An expiry of 0 gives nothing to reuse, so each call takes the next scripted token.
  f.tokens->push("a", 0);
  f.tokens->push("b", 0);
  EXPECT_EQ(*f.client->access_token(), "a");
  EXPECT_EQ(*f.client->access_token(), "b");
}

TEST(AccessToken, OwnerChangeAndConfigChangeDropTheCache) {
  Fixture f;
  // One long-lived token for each expected fetch, so expiry cannot explain a change in the call
  // count.
  for (int i = 0; i < 4; ++i) f.tokens->push("t" + std::to_string(i), now_secs() + 3600);
  f.client->set_active_owner("u1");
  ASSERT_TRUE(f.client->access_token());
  // Setting the same owner again must keep the cached token. Switching to u2, clearing the owner
  // and replacing the configuration must each drop it, which takes the count from 1 to 4.
  f.client->set_active_owner("u1");
  ASSERT_TRUE(f.client->access_token());
  EXPECT_EQ(f.tokens->calls(), 1);
  f.client->set_active_owner("u2");
  ASSERT_TRUE(f.client->access_token());
  EXPECT_EQ(f.tokens->calls(), 2);
  f.client->set_active_owner(std::nullopt);
  ASSERT_TRUE(f.client->access_token());
  EXPECT_EQ(f.tokens->calls(), 3);
  f.client->set_self_host_config({});
  ASSERT_TRUE(f.client->access_token());
  EXPECT_EQ(f.tokens->calls(), 4);
}

// A malformed pin does not stop the client from being built. It surfaces as an auth error on the
// request, even though a bearer is set, and nothing reaches the transport.
TEST(AccessToken, RejectedPinBlocksEveryRequest) {
  Fixture f("https://h", "tok", "abc");
  EXPECT_FALSE(f.client->pinned_cert_sha256());
  auto r = f.client->send("GET", "https://h/x", std::nullopt, {});
  EXPECT_EQ(r.error().display(),
            "auth: pinnedCertSha256 must be 64 hexadecimal characters, got 3 character(s)");
  EXPECT_EQ(f.transport->count(), 0u);
}

TEST(Send, PlainHttpOnlyToLoopback) {
  struct Case {
    std::string base;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8443/v2", true}, {"http://localhost/v2", true},        {"HTTP://[::1]:80", true},
      {"http://example.com/v2", false},   {"http://127.0.0.1.evil.com", false}, {"http://u@10.0.0.2/", false},
      {"https://example.com", true},
  };
  for (const auto& c : cases) {
    Fixture f(c.base, "tok");
    f.transport->push(200);
    auto r = f.client->send("GET", f.client->base_url() + "/x", std::nullopt, {});
    EXPECT_EQ(r.has_value(), c.allowed) << c.base;
    EXPECT_EQ(f.transport->count(), c.allowed ? 1u : 0u) << c.base;
  }
}

// Empty strings drop out, but a status of one space is kept and encoded as %20. The categories
// list is trimmed, deduplicated and sorted by byte value, so " b ", "", "a", "b", "B" gives B, a,
// b. The single category goes ahead of the list and is not deduplicated against it. A boolean set
// to false is still sent, unlike one left unset.
TEST(FeedQuery, BuildsPairsInOrder) {
  struct Case {
    FeedListOptions options;
    std::optional<std::string> cursor;
    std::optional<std::uint32_t> limit;
    std::string want;
  } cases[] = {
      {{}, std::nullopt, std::nullopt, ""},
      {{}, "", std::nullopt, ""},
      {{.status = " "}, std::nullopt, std::nullopt, "?status=%20"},
      {{.status = ""}, std::nullopt, 5, "?limit=5"},
      {{.categories = {" b ", "", "a", "b", "B"}},
       std::nullopt,
       std::nullopt,
       "?category=B&category=a&category=b"},
      {{.category = "b", .categories = {"b"}}, std::nullopt, std::nullopt, "?category=b&category=b"},
      {{.content_type = "video"}, std::nullopt, std::nullopt, "?type=video"},
      {{.archived = false}, std::nullopt, std::nullopt, "?archived=false"},
      {{.status = "s",
        .category = "c",
        .content_type = "t",
        .source_platform = "p",
        .source_platforms = {"q"},
        .archived = true,
        .pinned = false,
        .include_thumbnail_read_urls = true},
       "a/b+c=d é",
       20,
       "?cursor=a%2Fb%2Bc%3Dd%20%C3%A9&limit=20&status=s&category=c&type=t&sourcePlatform=p&sourcePlatform=q"
       "&archived=true&pinned=false&includeThumbnailReadUrls=true"},
  };
  for (const auto& c : cases) {
    // In the last row each UTF-8 byte is escaped on its own, so é becomes %C3%A9.
    EXPECT_EQ(MivoApiClient::feed_query(c.options, c.cursor, c.limit), c.want);
  }
}

TEST(Pages, ListAndFeedUrls) {
  Fixture f("https://h/v2/", "tok");
  const std::string page =
      R"({"data":[)" + preview("a") + "," + preview("b") + R"(],"paging":{"nextCursor":"n"}})";
  // One copy of the page for each of the four calls below.
  for (int i = 0; i < 4; ++i) f.transport->push(200, page);
  auto list = f.client->list_bookmarks(std::nullopt, std::nullopt, {});
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[1].id, "b");
  EXPECT_EQ(list->next_cursor, "n");
  ASSERT_TRUE(f.client->load_feed(std::nullopt, 30, true));
  ASSERT_TRUE(f.client->load_feed("", 30, false));
  ASSERT_TRUE(f.client->list_bookmarks("c", 10, {.pinned = true}));
  auto reqs = f.transport->requests();
  EXPECT_EQ(reqs[0].url, "https://h/v2/bookmarks");
  EXPECT_EQ(reqs[0].method, "GET");
  // With true as its last argument load_feed adds no thumbnail parameter; with false it sends one.
  // It also keeps an empty cursor, which feed_query would drop, and places the cursor last.
  EXPECT_EQ(reqs[1].url, "https://h/v2/bookmarks?limit=30");
  EXPECT_EQ(reqs[2].url, "https://h/v2/bookmarks?limit=30&includeThumbnailReadUrls=false&cursor=");
  EXPECT_EQ(reqs[3].url, "https://h/v2/bookmarks?cursor=c&limit=10&pinned=true");
}

// A 200 status is not enough: the body has data but no paging object, and the failure is reported
// as Decode rather than Http.
TEST(Pages, BadListBodyIsDecodeError) {
  Fixture f("https://h", "tok");
  f.transport->push(200, R"({"data":[]})");
  auto r = f.client->list_bookmarks(std::nullopt, std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Decode);
}

// The first section with the id recent_bookmarks supplies the items alone, wherever it stands, and
// a second one is ignored. Without it the items of all sections are joined in order. Here
// nextCursor sits directly under data, not under paging as in the list response.
TEST(Pages, HomeChoosesRecentSectionOrAllSections) {
  auto section = [](const std::string& id, std::vector<std::string> ids) {
    std::string s = R"({"id":")" + id + R"(","title":"t","items":[)";
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? "," : "") + preview(ids[i]);
    return s + "]}";
  };
  struct Case {
    std::string sections;
    std::vector<std::string> want;
  } cases[] = {
      {section("a", {"a1", "a2"}) + "," + section("recent_bookmarks", {"r1"}) + "," +
           section("recent_bookmarks", {"r2"}),
       {"r1"}},
      {section("a", {"a1", "a2"}) + "," + section("b", {"b1"}), {"a1", "a2", "b1"}},
      {section("a", {}), {}},
  };
  for (const auto& c : cases) {
    Fixture f("https://h", "tok");
    f.transport->push(200, R"({"data":{"sections":[)" + c.sections + R"(],"nextCursor":"nc"}})");
    auto page = f.client->load_home("cur", 5, {.status = "ready"});
    ASSERT_TRUE(page) << page.error().display();
    std::vector<std::string> ids;
    for (const auto& p : page->items) ids.push_back(p.id);
    EXPECT_EQ(ids, c.want);
    EXPECT_EQ(page->next_cursor, "nc");
    EXPECT_EQ(f.transport->requests().at(0).url, "https://h/home?cursor=cur&limit=5&status=ready");
  }
}

// The method is upper-cased, and the path gets exactly one slash after the base whether it came
// with two or none; the query is kept.
TEST(Mutation, HeadersUrlAndMethod) {
  Fixture f("https://h/v2", "tok");
  f.transport->push(201);
  f.transport->push(204);
  ASSERT_TRUE(f.client->send_mutation("patch", "//bookmarks/1?x=1", R"({"a":1})", "idem", "corr"));
  ASSERT_TRUE(f.client->send_mutation("DELETE", "bookmarks/1", std::nullopt, "idem2", "corr2"));
  auto reqs = f.transport->requests();
  EXPECT_EQ(reqs[0].method, "PATCH");
  EXPECT_EQ(reqs[0].url, "https://h/v2/bookmarks/1?x=1");
  EXPECT_EQ(reqs[0].body, R"({"a":1})");
  // The indexes below rely on this order. Content-Type comes last and only with a body, so the
  // DELETE request ends with Idempotency-Key.
  EXPECT_EQ(header_names(reqs[0]), (std::vector<std::string>{"Authorization", "Accept", "x-mivo-app-version",
                                                             "x-mivo-client-platform", "x-correlation-id",
                                                             "Idempotency-Key", "Content-Type"}));
  EXPECT_EQ(reqs[0].headers[2].value, "1.2.3");
  EXPECT_EQ(reqs[0].headers[3].value, "macos");
  EXPECT_EQ(reqs[0].headers[4].value, "corr");
  EXPECT_EQ(reqs[0].headers[5].value, "idem");
  EXPECT_EQ(reqs[0].headers[6].value, "application/json");
  EXPECT_EQ(reqs[1].url, "https://h/v2/bookmarks/1");
  EXPECT_FALSE(reqs[1].body);
  EXPECT_EQ(header_names(reqs[1]).back(), "Idempotency-Key");
}

// The method is checked before a token is fetched or a request is sent. Status 0 stands for no
// response, and the message shows the method in upper case, including letters outside ASCII: ö
// becomes Ö.
TEST(Mutation, RejectsOtherMethodsBeforeSending) {
  Fixture f;
  for (std::string method : {"get", "HEAD", "p\u00f6st"}) {
    auto r = f.client->send_mutation(method, "/x", std::nullopt, "i", "c");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status(), 0);
    EXPECT_EQ(r.error().display(), "http 0");
    EXPECT_EQ(r.error().body().rfind("invalid mutation method: ", 0), 0u);
  }
  EXPECT_EQ(f.client->send_mutation("head", "/x", std::nullopt, "i", "c").error().body(),
            "invalid mutation method: HEAD");
  EXPECT_EQ(f.client->send_mutation("p\u00f6st", "/x", std::nullopt, "i", "c").error().body(),
            "invalid mutation method: P\u00d6ST");
  EXPECT_EQ(f.tokens->calls(), 0);
  EXPECT_EQ(f.transport->count(), 0u);
}

TEST(Mutation, GatewayRetryKeepsIdsAndInvalidatesOnce) {
  Fixture f("https://h/v2", "tok");
  auto storage = std::make_shared<testing::MemoryCacheStorage>();
  f.client->set_active_owner("u1");
  f.client->configure_http_cache({{}, {{"/v2/bookmarks", true, {"feed"}}}}, storage);
  f.transport->push(503);
  f.transport->push(200);
  // The rule names the full path with the base's /v2, and it still matches with the extra /9 and
  // the query. The resend after the 503 must carry the same two ids, so that a server can tell it
  // is the same mutation.
  ASSERT_TRUE(f.client->send_mutation("POST", "/bookmarks/9?force=1", "{}", "idem", "corr"));
  auto reqs = f.transport->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].headers[4].value, "corr");
  EXPECT_EQ(reqs[1].headers[5].value, "idem");
  EXPECT_EQ(storage->deletes(), (std::vector<std::vector<std::string>>{{"feed"}}));

  f.transport->push(409, "conflict");
  auto r = f.client->send_mutation("POST", "/bookmarks/9", "{}", "i", "c");
  EXPECT_EQ(r.error().status(), 409);
  // The failed mutation must not invalidate anything, so the count stays at the one delete from
  // the successful call.
  EXPECT_EQ(storage->deletes().size(), 1u);
}

}  // namespace
}  // namespace mivo_api::client
