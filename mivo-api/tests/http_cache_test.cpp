#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "fakes.hpp"
#include "mivo_api/client.hpp"

namespace mivo_api::http_cache {
namespace {

using client::MivoApiClient;
using testing::FakeTokens;
using testing::FakeTransport;
using testing::MemoryCacheStorage;

double now_secs() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

TEST(CacheKeys, UrlPath) {
  std::pair<std::string, std::string> cases[] = {
      {"https://h/v2/home?x=1", "/v2/home"}, {"https://h", "/"}, {"https://h?x", "/"}, {"/a/b?c", "/a/b"},
      {"https://h/a#f?x", "/a#f"},           {"h/a", "/a"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(url_path(url), want) << url;
}

TEST(CacheKeys, CanonicalKey) {
  std::pair<std::string, std::string> cases[] = {
      {"https://h/a?b=2&a=1", "https://h/a?a=1&b=2"},
      {"https://h/a?a=1&&b=2#frag", "https://h/a?a=1&b=2"},
      {"https://h/a?&&", "https://h/a"},
      {"https://h/a?b&b&a", "https://h/a?a&b&b"},
      {"HTTPS://H/a", "HTTPS://H/a"},
      {"https://h/a#x?z", "https://h/a"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(canonical_key(url), want) << url;
}

TEST(CacheKeys, RuleMatching) {
  EXPECT_TRUE(path_matches("/home", true, "/homework"));
  EXPECT_TRUE(path_matches("/home", true, "/home/sections"));
  EXPECT_TRUE(path_matches("", true, "/anything"));
  EXPECT_FALSE(path_matches("/home/x", true, "/home"));
  EXPECT_FALSE(path_matches("/home", false, "/home/"));
  EXPECT_FALSE(path_matches("/home", false, "/home#f"));
}

const std::string kHome = R"({"data":{"sections":[]}})";
const std::string kHome2 = R"({"data":{"sections":[],"nextCursor":"n2"}})";
const std::string kOwner = "u1";

struct CacheFixture {
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<MemoryCacheStorage> storage = std::make_shared<MemoryCacheStorage>();
  std::shared_ptr<MivoApiClient> client;

  explicit CacheFixture(double fresh = 60, double stale = 3600, std::string token = "tok") {
    client = MivoApiClient::new_with_self_host("https://h", "macos", "1", transport,
                                               std::make_shared<FakeTokens>(),
                                               self_host::SelfHostConfig::create(token, std::nullopt));
    client->set_active_owner(kOwner);
    HttpCacheRules rules;
    rules.rules = {{"/home", false, "home", fresh, stale}, {"/bookmarks", true, "feed", fresh, stale}};
    rules.invalidations = {{"/bookmarks", true, {"feed", "home"}},
                           {"/bookmarks/x", false, {"other"}},
                           {"/empty", false, {}},
                           {"/collections", true, {"collections"}}};
    client->configure_http_cache(rules, storage);
  }
  MemoryCacheStorage::Address home_address() const { return {kOwner, "home", "https://h/home"}; }
  void seed_home(double age, std::optional<std::string> etag = "\"e1\"",
                 std::optional<std::string> last_modified = std::nullopt, std::string body = kHome) {
    storage->seed(home_address(), CachedHttpResponse{std::move(body), std::move(etag),
                                                     std::move(last_modified), now_secs() - age});
  }
};

TEST(CachedGet, MissStoresThenHitSendsNothing) {
  CacheFixture f;
  f.transport->push(200, kHome, {{"etag", "\"e1\""}, {"Last-Modified", "Mon"}});
  double before = now_secs();
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  auto entry = f.storage->entry(f.home_address());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->response.etag, "\"e1\"");
  EXPECT_EQ(entry->response.last_modified, "Mon");
  EXPECT_GE(entry->response.saved_at_epoch_secs, before);
  EXPECT_EQ(entry->stale_secs, 3600);

  auto again = f.client->get_cached("https://h/home", [](std::string_view) { return true; });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_TRUE(again->headers.empty());
  EXPECT_EQ(again->body, kHome);
  EXPECT_EQ(f.transport->count(), 1u);
}

TEST(CachedGet, PlainWithoutOwnerStoreOrMatchingRule) {
  CacheFixture f;
  f.client->set_active_owner(std::nullopt);
  f.transport->push(200, kHome);
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  f.client->set_active_owner(kOwner);
  f.transport->push(200, "{}");
  ASSERT_TRUE(f.client->get_cached("https://h/other", [](std::string_view) { return true; }));
  EXPECT_EQ(f.storage->size(), 0u);
}

TEST(CachedGet, FirstMatchingRuleDecides) {
  CacheFixture f;
  HttpCacheRules rules;
  rules.rules = {{"/bookmarks", true, "A", 60, 1}, {"/bookmarks/x", false, "B", 60, 1}};
  f.client->configure_http_cache(rules, f.storage);
  f.transport->push(200, "{}");
  ASSERT_TRUE(f.client->get_cached("https://h/bookmarks/x?b=1&a=2", [](std::string_view) { return true; }));
  EXPECT_TRUE(f.storage->entry({kOwner, "A", "https://h/bookmarks/x?a=2&b=1"}));
}

TEST(CachedGet, RejectedStoredBodyGoesToNetwork) {
  CacheFixture f;
  f.seed_home(0, "\"e1\"", std::nullopt, "not json");
  f.transport->push_error("offline");
  auto r = f.client->load_home(std::nullopt, std::nullopt, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "transport: offline");
  EXPECT_EQ(f.storage->entry(f.home_address())->response.body, "not json");
  f.transport->push(200, kHome);
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  EXPECT_EQ(f.storage->entry(f.home_address())->response.body, kHome);
}

TEST(Revalidation, StaleHitAnswersAtOnceAndRefreshesOnce) {
  CacheFixture f(/*fresh=*/60);
  f.seed_home(60, "\"e1\"", "Sun");
  f.transport->hold();
  f.transport->push(304, "", {{"ETag", "\"e2\""}});
  for (int i = 0; i < 3; ++i) {
    auto page = f.client->load_home(std::nullopt, std::nullopt, {});
    ASSERT_TRUE(page);
  }
  f.transport->wait_for_requests(1);
  f.transport->release();
  f.client->wait_for_revalidations();
  auto reqs = f.transport->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].headers.size(), 4u);
  EXPECT_EQ(reqs[0].headers[2], (transport::HttpHeader{"If-None-Match", "\"e1\""}));
  EXPECT_EQ(reqs[0].headers[3], (transport::HttpHeader{"If-Modified-Since", "Sun"}));
  auto entry = f.storage->entry(f.home_address());
  EXPECT_EQ(entry->response.body, kHome);
  EXPECT_EQ(entry->response.etag, "\"e2\"");
  EXPECT_EQ(entry->response.last_modified, "Sun");
  EXPECT_GE(entry->response.saved_at_epoch_secs, now_secs() - 5);
}

TEST(Revalidation, OutcomesByStatus) {
  struct Case {
    std::uint16_t status;
    bool kept;
    bool resaved;
    std::vector<transport::HttpHeader> headers;
    std::string body;
    std::optional<std::string> etag;
  } cases[] = {
      {304, true, true, {}, kHome, "\"e1\""},    {200, true, true, {}, kHome2, std::nullopt},
      {500, true, false, {}, kHome, "\"e1\""},   {401, false, false, {}, "", std::nullopt},
      {403, false, false, {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    CacheFixture f(/*fresh=*/0);
    f.seed_home(1000);
    f.transport->push(c.status, c.status == 200 ? kHome2 : "", c.headers);
    ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
    f.client->wait_for_revalidations();
    auto entry = f.storage->entry(f.home_address());
    ASSERT_EQ(entry.has_value(), c.kept) << c.status;
    if (!entry) continue;
    EXPECT_EQ(entry->response.body, c.body) << c.status;
    EXPECT_EQ(entry->response.etag, c.etag) << c.status;
    EXPECT_EQ(entry->response.saved_at_epoch_secs > now_secs() - 100, c.resaved) << c.status;
  }
}

TEST(Revalidation, TransportFailureRetriesOnNextStaleHit) {
  CacheFixture f(/*fresh=*/0);
  f.seed_home(1000);
  f.transport->push_error("offline");
  f.transport->push(304);
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  f.client->wait_for_revalidations();
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  f.client->wait_for_revalidations();
  EXPECT_EQ(f.transport->count(), 2u);
}

TEST(Revalidation, NoWriteBackAfterCacheClear) {
  CacheFixture f(/*fresh=*/0);
  f.seed_home(1000);
  f.transport->hold();
  f.transport->push(200, kHome2);
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  f.transport->wait_for_requests(1);
  f.client->invalidate_path("/bookmarks");  // drops "home" while the refresh is in flight
  f.transport->release();
  f.client->wait_for_revalidations();
  EXPECT_FALSE(f.storage->entry(f.home_address()));

  f.seed_home(1000);
  f.transport->hold();
  f.transport->push(200, kHome2);
  ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
  f.transport->wait_for_requests(2);
  f.client->note_cache_cleared();
  f.transport->release();
  f.client->wait_for_revalidations();
  EXPECT_EQ(f.storage->entry(f.home_address())->response.body, kHome);
}

TEST(Revalidation, InvalidationDiscardsOnlyTheWritesItConcerns) {
  struct Case {
    const char* name;
    std::function<void(MivoApiClient&)> action;
    bool lands;
  };
  const Case cases[] = {
      {"other namespace", [](MivoApiClient& c) { c.invalidate_path("/collections"); }, true},
      {"other owner cleared", [](MivoApiClient& c) { c.note_cache_cleared("u2"); }, true},
      {"own namespace", [](MivoApiClient& c) { c.invalidate_path("/bookmarks"); }, false},
      {"owner cleared", [](MivoApiClient& c) { c.note_cache_cleared(kOwner); }, false},
      {"every owner cleared", [](MivoApiClient& c) { c.note_cache_cleared(); }, false},
      {"owner switched", [](MivoApiClient& c) { c.set_active_owner("u2"); }, false},
  };
  for (const Case& c : cases) {
    CacheFixture f(/*fresh=*/0);
    f.seed_home(1000);
    f.transport->hold();
    f.transport->push(200, kHome2);
    ASSERT_TRUE(f.client->load_home(std::nullopt, std::nullopt, {}));
    f.transport->wait_for_requests(1);
    c.action(*f.client);
    f.transport->release();
    f.client->wait_for_revalidations();
    auto entry = f.storage->entry(f.home_address());
    EXPECT_EQ(entry && entry->response.body == kHome2, c.lands) << c.name;
  }
}

TEST(Revalidation, ClientShutdownDoesNotWaitForARunningRefresh) {
  auto f = std::make_unique<CacheFixture>(0);
  f->seed_home(1000);
  f->transport->hold();
  f->transport->push(200, kHome2);
  ASSERT_TRUE(f->client->load_home(std::nullopt, std::nullopt, {}));
  f->transport->wait_for_requests(1);
  auto transport = f->transport;
  auto storage = f->storage;
  // Releases the held refresh if the shutdown below waited for it, so a fault fails
  // the test instead of hanging it.
  std::atomic<bool> shut_down{false};
  std::atomic<bool> rescued{false};
  std::thread rescuer([&] {
    for (int i = 0; i < 1000 && !shut_down; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!shut_down) rescued = true;
    transport->release();
  });
  f.reset();
  shut_down = true;
  rescuer.join();
  EXPECT_FALSE(rescued);
  // The refresh finishes on its own and stores nothing for the client that is gone.
  transport->wait_for_requests(1);
  for (int i = 0; i < 500 && transport.use_count() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(storage->entry({kOwner, "home", "https://h/home"})->response.body, kHome);
}

TEST(Revalidation, TokenFailureSkipsRefresh) {
  auto transport = std::make_shared<FakeTransport>();
  auto tokens = std::make_shared<FakeTokens>();
  auto storage = std::make_shared<MemoryCacheStorage>();
  MivoApiClient client("https://h", "macos", "1", transport, tokens);
  client.set_active_owner(kOwner);
  client.configure_http_cache({{{"/home", false, "home", 0, 10}}, {}}, storage);
  storage->seed({kOwner, "home", "https://h/home"}, {kHome, std::nullopt, std::nullopt, 0});
  tokens->push_error("signed out");
  ASSERT_TRUE(client.load_home(std::nullopt, std::nullopt, {}));
  client.wait_for_revalidations();
  EXPECT_EQ(transport->count(), 0u);
}

TEST(Revalidation, ConcurrentStaleHitsStayConsistent) {
  CacheFixture f(/*fresh=*/0);
  f.seed_home(1000);
  for (int i = 0; i < 400; ++i) f.transport->push(304);
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto page = f.client->load_home(std::nullopt, std::nullopt, {});
        ASSERT_TRUE(page);
        if (i % 10 == 0) f.client->note_cache_cleared();
      }
    });
  }
  for (auto& t : threads) t.join();
  f.client->wait_for_revalidations();
  // Never more than one refresh in flight per key, so at most one request per hit.
  EXPECT_LE(f.transport->count(), 400u);
  EXPECT_EQ(f.storage->entry(f.home_address())->response.body, kHome);
}

TEST(Invalidation, FirstMatchingRuleAndEdgeCases) {
  CacheFixture f;
  EXPECT_EQ(f.client->invalidate_path("/bookmarks/x"), (std::vector<std::string>{"feed", "home"}));
  EXPECT_EQ(f.client->invalidate_path("/empty"), std::vector<std::string>{});
  EXPECT_EQ(f.client->invalidate_path("/empty?x=1"), std::vector<std::string>{});
  EXPECT_EQ(f.storage->deletes().size(), 1u);
  f.client->set_active_owner(std::nullopt);
  EXPECT_EQ(f.client->invalidate_path("/bookmarks"), std::vector<std::string>{});
}

}  // namespace
}  // namespace mivo_api::http_cache
