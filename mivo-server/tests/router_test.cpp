#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "mivo_server/inline_share.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::routes {
namespace {

// A GET from a loopback peer with the token, handed to the router; the answer arrives in the future
// whenever the router answers (the caller may hold the pools it needs).
std::future<http::Response> get_later(const Router& router, const std::string& token,
                                      const std::string& target) {
  http::Request r;
  r.method = "GET";
  http::split_target(target, r.path, r.query);
  r.headers = {{"authorization", "Bearer " + token}};
  r.peer = IpAddr::v4(127, 0, 0, 1);
  auto done = std::make_shared<std::promise<http::Response>>();
  auto answer = done->get_future();
  router.handle(std::move(r), [done](http::Response resp) { done->set_value(std::move(resp)); });
  return answer;
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    auto config =
        std::make_shared<config::ServerConfig>("/tmp/unused", "mac-token-0123456789abcdef0123456789");
    router_ = router(AppState::with_store(nullptr, config));
  }

  http::Response call(std::string method, const std::string& path, std::vector<http::Header> headers = {},
                      bool too_large = false) {
    http::Request r;
    r.method = std::move(method);
    http::split_target(path, r.path, r.query);
    r.headers = std::move(headers);
    r.body_too_large = too_large;
    r.peer = IpAddr::v4(127, 0, 0, 1);
    std::promise<http::Response> done;
    router_->handle(std::move(r), [&](http::Response resp) { done.set_value(std::move(resp)); });
    return done.get_future().get();
  }

  static std::vector<http::Header> mac() {
    return {{"authorization", "Bearer  mac-token-0123456789abcdef0123456789 "}};
  }

  std::shared_ptr<const Router> router_;
};

TEST_F(RouterTest, EveryRouteResolves) {
  // Method, a path under /v2 and the pattern it must reach.
  const struct {
    const char* method;
    const char* path;
    const char* pattern;
  } routes[] = {
      {"POST", "/pairing/codes", "/pairing/codes"},
      {"GET", "/pairing/hosts", "/pairing/hosts"},
      {"POST", "/pairing/redeem", "/pairing/redeem"},
      {"GET", "/devices", "/devices"},
      {"DELETE", "/devices/x%201", "/devices/:id"},
      {"GET", "/bookmarks", "/bookmarks"},
      {"POST", "/bookmarks", "/bookmarks"},
      {"GET", "/bookmarks/x%201", "/bookmarks/:id"},
      {"PATCH", "/bookmarks/x%201", "/bookmarks/:id"},
      {"DELETE", "/bookmarks/x%201", "/bookmarks/:id"},
      {"GET", "/bookmarks/x%201/media-items", "/bookmarks/:id/media-items"},
      {"PUT", "/bookmarks/x%201/media-items", "/bookmarks/:id/media-items"},
      {"POST", "/bookmarks/x%201/reanalyze", "/bookmarks/:id/reanalyze"},
      {"POST", "/bookmarks/x%201/retry", "/bookmarks/:id/retry"},
      {"GET", "/bookmarks/x%201/related", "/bookmarks/:id/related"},
      {"GET", "/entities/bookmarks", "/entities/bookmarks"},
      {"GET", "/home", "/home"},
      {"GET", "/discovery/daily", "/discovery/daily"},
      {"GET", "/external/tmdb/search/movie", "/external/*rest"},
      {"POST", "/external/tmdb/search/movie", "/external/*rest"},
      {"POST", "/smart-import/extract", "/smart-import/extract"},
      {"POST", "/bookmarks/smart-import", "/bookmarks/smart-import"},
      {"GET", "/custom-collections", "/custom-collections"},
      {"POST", "/custom-collections", "/custom-collections"},
      {"DELETE", "/custom-collections/x%201", "/custom-collections/:id"},
      {"GET", "/custom-collections/x%201/items", "/custom-collections/:id/:action"},
      {"POST", "/custom-collections/x%201/items", "/custom-collections/:id/:action"},
      {"GET", "/day-dump", "/day-dump"},
      {"GET", "/day-dumps", "/day-dumps"},
      {"POST", "/day-dump", "/day-dump"},
      {"PATCH", "/day-dump/2024-05-01", "/day-dump/:day_key"},
      {"PATCH", "/day-dumps/2024-05-01", "/day-dumps/:day_key"},
      {"DELETE", "/day-dump/2024-05-01", "/day-dump/:day_key"},
      {"DELETE", "/day-dumps/2024-05-01", "/day-dumps/:day_key"},
      {"POST", "/day-dump/2024-05-01/archive", "/day-dump/:day_key/archive"},
      {"GET", "/day-dumps/2024-05-01", "/day-dumps/:day_key"},
      {"POST", "/day-dumps/2024-05-01/ensure", "/day-dumps/:day_key/ensure"},
      {"GET", "/day-dumps/2024-05-01/items", "/day-dumps/:day_key/items"},
      {"POST", "/day-dumps/2024-05-01/items", "/day-dumps/:day_key/items"},
      {"PATCH", "/day-dumps/2024-05-01/items/i1", "/day-dumps/:day_key/items/:item_id"},
      {"DELETE", "/day-dumps/2024-05-01/items/i1", "/day-dumps/:day_key/items/:item_id"},
      {"GET", "/collections/trips/records", "/collections/:collection/records"},
      {"POST", "/collections/trips/records", "/collections/:collection/records"},
      {"PATCH", "/collections/trips/records/d1", "/collections/:collection/records/:document_id"},
      {"DELETE", "/collections/trips/records/d1", "/collections/:collection/records/:document_id"},
      {"GET", "/notes", "/notes"},
      {"POST", "/notes", "/notes"},
      {"PATCH", "/notes/x%201", "/notes/:id"},
      {"DELETE", "/notes/x%201", "/notes/:id"},
      {"GET", "/picks", "/picks"},
      {"POST", "/picks", "/picks"},
      {"PATCH", "/picks/x%201", "/picks/:id"},
      {"DELETE", "/picks/x%201", "/picks/:id"},
      {"GET", "/reminders", "/reminders"},
      {"POST", "/reminders", "/reminders"},
      {"PATCH", "/reminders/x%201", "/reminders/:id"},
      {"DELETE", "/reminders/x%201", "/reminders/:id"},
      {"GET", "/recent-searches", "/recent-searches"},
      {"POST", "/recent-searches", "/recent-searches"},
      {"DELETE", "/recent-searches", "/recent-searches"},
      {"DELETE", "/recent-searches/x%201", "/recent-searches/:id"},
      {"GET", "/plans", "/plans"},
      {"POST", "/plans", "/plans"},
      {"PATCH", "/plans/x%201", "/plans/:id"},
      {"DELETE", "/plans/x%201", "/plans/:id"},
      {"POST", "/plans/generate", "/plans/generate"},
      {"GET", "/health", "/health"},
      {"GET", "/search", "/search"},
      {"GET", "/self-host/stats", "/self-host/stats"},
      {"GET", "/users/me", "/users/me"},
      {"GET", "/profile/summary", "/profile/summary"},
      {"PATCH", "/users/me/profile", "/users/me/profile"},
      {"POST", "/media/upload-url", "/media/upload-url"},
      {"POST", "/media/finalize", "/media/finalize"},
      {"GET", "/media/x%201/read-url", "/media/:id/read-url"},
      {"PUT", "/media/x%201/upload", "/media/:id/upload"},
      {"GET", "/media/x%201/content", "/media/:id/content"},
      {"DELETE", "/media/x%201", "/media/:id"},
      {"POST", "/users/me/avatar/upload-url", "/users/me/avatar/upload-url"},
      {"POST", "/users/me/avatar/finalize", "/users/me/avatar/finalize"},
      {"GET", "/sync/changes", "/sync/changes"},
      {"GET", "/sync/watch", "/sync/watch"},
      {"GET", "/resources/summary", "/resources/summary"},
      {"GET", "/resources/items", "/resources/items"},
      {"GET", "/resources/items/bookmarks", "/resources/items/bookmarks"},
      {"DELETE", "/resources/items/x%201", "/resources/items/:id"},
      {"GET", "/places/pins", "/places/pins"},
      {"GET", "/insights", "/insights"},
      {"POST", "/chat/ask", "/chat/ask"},
      {"GET", "/chat/sessions", "/chat/sessions"},
      {"GET", "/chat/sessions/s1/messages", "/chat/sessions/:session_id/messages"},
      {"GET", "/mivo-memory", "/mivo-memory"},
      {"DELETE", "/mivo-memory", "/mivo-memory"},
      {"DELETE", "/mivo-memory/x%201", "/mivo-memory/:id"},
      {"POST", "/backup/run", "/backup/run"},
      {"GET", "/backup/status", "/backup/status"},
      {"POST", "/backup/restore", "/backup/restore"},
      {"POST", "/backup/verify", "/backup/verify"},
      {"POST", "/backup/passphrase/generate", "/backup/passphrase/generate"},
  };
  for (const auto& r : routes) {
    const auto m = router_->table().find(r.path);
    ASSERT_TRUE(m) << r.method << " " << r.path;
    EXPECT_EQ(m->pattern, r.pattern) << r.method << " " << r.path;
    EXPECT_EQ(m->methods->count(r.method), 1u) << r.method << " " << r.path;
  }
}

TEST_F(RouterTest, CapturesAndBodyLimits) {
  const auto m = router_->table().find("/day-dumps/2024-05-01/items/i%201");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->params.at("day_key"), "2024-05-01");
  EXPECT_EQ(m->params.at("item_id"), "i 1");
  EXPECT_EQ(router_->table().find("/external/a/b/c")->params.at("rest"), "a/b/c");
  EXPECT_FALSE(router_->table().find("/external/"));
  EXPECT_EQ(router_->table().find("/resources/items/bookmarks")->pattern, "/resources/items/bookmarks");
  EXPECT_EQ(router_->body_limit("PUT", "/v2/media/abc/upload"), 536870912u);
  EXPECT_EQ(router_->body_limit("POST", "/v2/media/abc/upload"), 8388608u);
  EXPECT_EQ(router_->body_limit("POST", "/v2/bookmarks"), 8388608u);
}

TEST_F(RouterTest, DispatchAnswers) {
  const struct {
    const char* method;
    const char* path;
    unsigned status;
    const char* code;
  } cases[] = {
      {"GET", "/v2/bookmarks/smart-import", 405, nullptr},
      {"DELETE", "/v2/media/upload-url", 405, nullptr},
      {"DELETE", "/v2/media/finalize", 405, nullptr},
      {"DELETE", "/v2/resources/items/bookmarks", 405, nullptr},
      {"GET", "/v2/day-dump/2024-05-01", 405, nullptr},
      {"GET", "/v2/bookmarks/abc/nothing", 404, "self_hosted_unsupported"},
      {"GET", "/v2/bookmarks/", 404, "self_hosted_unsupported"},
      {"GET", "/v2/nowhere", 404, "self_hosted_unsupported"},
      {"GET", "/v2", 404, "self_hosted_unsupported"},
      {"GET", "/v2/health", 200, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = call(c.method, c.path, mac());
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    if (c.code) {
      EXPECT_NE(r.body.find(c.code), std::string::npos) << r.body;
    }
  }
  // Outside /v2: the fallback without the guard.
  EXPECT_EQ(call("GET", "/health").status, 404u);
  // Inside /v2 the guard answers first.
  EXPECT_EQ(call("GET", "/v2/nowhere").status, 401u);
  EXPECT_EQ(call("POST", "/v2/bookmarks", mac(), true).status, 413u);
  EXPECT_EQ(
      call("GET", "/v2/health", {{"authorization", "bearer mac-token-0123456789abcdef0123456789"}}).status,
      200u);
}

// Health's body is what the envelope makes of its members with the request's ids (a correlation id
// with quotes stays valid JSON); every answer names a request id of its own, shaped as a random UUID.
TEST_F(RouterTest, HealthBodyAndRequestIds) {
  const auto r = call("GET", "/v2/health", {{"x-correlation-id", R"(a"b\c)"}});
  ASSERT_EQ(r.status, 200u);
  const auto* request_id = r.header("x-request-id");
  ASSERT_NE(request_id, nullptr);
  envelope::RequestIds ids{*request_id, R"(a"b\c)"};
  const auto expected = ids.raw(
      200, {{"apiVersion", "v2"}, {"mode", "self-hosted"}, {"service", "mivo-server"}, {"status", "ok"}});
  EXPECT_EQ(r.body, expected.body);
  EXPECT_EQ(*r.header("content-type"), *expected.header("content-type"));

  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = *call("GET", "/v2/health").header("x-request-id");
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

TEST_F(RouterTest, GuardNetworkChecks) {
  EXPECT_NE(call("GET", "/v2/health", {{"origin", "https://x"}, {"host", "evil.example"}})
                .body.find("origin_not_allowed"),
            std::string::npos);
  EXPECT_EQ(call("GET", "/v2/health", {{"origin", ""}}).status, 200u);
  EXPECT_NE(call("GET", "/v2/health", {{"host", "evil.example"}}).body.find("host_not_allowed"),
            std::string::npos);
  http::Request r;
  r.method = "GET";
  r.path = "/v2/health";
  r.peer = IpAddr::v4(8, 8, 8, 8);
  std::promise<http::Response> done;
  router_->handle(std::move(r), [&](http::Response resp) { done.set_value(std::move(resp)); });
  EXPECT_NE(done.get_future().get().body.find("peer_not_local"), std::string::npos);
}

TEST_F(RouterTest, StatsCountAfterTheAnswer) {
  auto r = call("GET", "/v2/self-host/stats", mac());
  auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body["data"]["traffic"]["requests"], 0);
  EXPECT_EQ(body["data"]["ai"]["totalTokens"], 0);
  EXPECT_EQ(body["data"]["startedAt"].get<std::string>().size(), 24u);
  call("GET", "/health");  // outside /v2: not counted
  r = call("GET", "/v2/self-host/stats", mac());
  EXPECT_EQ(nlohmann::json::parse(r.body)["data"]["traffic"]["requests"], 1);
}

TEST(ChangeNotifier, BumpsOnlySuccessfulWritesOutsideQuietPaths) {
  auto config = std::make_shared<config::ServerConfig>("/tmp/unused", std::string(32, 't'));
  auto state = std::make_shared<const AppState>(AppState::with_store(nullptr, config));
  const struct {
    const char* method;
    const char* path;
    unsigned status;
    bool bumps;
  } cases[] = {
      {"POST", "/bookmarks", 201, true},
      {"POST", "/bookmarks", 401, false},
      {"PATCH", "/bookmarks/x", 409, false},
      {"DELETE", "/devices/x", 200, true},
      {"GET", "/bookmarks", 200, false},
      {"POST", "/pairing/codes", 200, false},
      {"POST", "/media/upload-url", 200, false},
      {"PUT", "/media/x/upload", 200, true},
      {"POST", "/bookmarks/smart-import", 200, true},
      {"POST", "/plans/generate", 200, false},
  };
  for (const auto& c : cases) {
    auto ex = std::make_shared<Exchange>();
    ex->state = state;
    ex->request.method = c.method;
    ex->path = c.path;
    const auto before = state->changes->current();
    change_notifier(
        ex, [](const http::Response&) {},
        [&](const ExchangePtr&, const Respond& respond) {
          http::Response r;
          r.status = c.status;
          respond(r);
        });
    EXPECT_EQ(state->changes->current() - before, c.bumps ? 1u : 0u) << c.method << " " << c.path;
  }
  std::uint64_t woken = 0;
  state->changes->wait_next(state->changes->current(), [&](std::uint64_t g) { woken = g; });
  state->changes->bump();
  EXPECT_EQ(woken, state->changes->current());
}

// Searches wait in their own pool: with every search slot taken and more searches queued, lists and
// single bookmarks are still answered. A search that ends within its time is answered on the
// caller's thread at once; one whose time runs out (here any, with no time at all), or any of a
// thread that has spent its share of time on searches, is answered once a slot frees, with the same
// answer.
TEST(SearchPool, ShortStoreWorkIsNotQueuedBehindSearches) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    std::chrono::microseconds budget;
    bool share_spent;
  } cases[] = {
      {"time to spare", 60s, false}, {"no time", 0us, false}, {"the thread's share spent", 60s, true}};
  for (const auto& c : cases) {
    const auto budget = c.budget;
    const bool at_once = budget > 0us && !c.share_spent;
    SCOPED_TRACE(c.name);
    mivo_testing::TempDir dir;
    const std::string token(32, 't');
    auto config = std::make_shared<config::ServerConfig>(dir.str(), token);
    auto library = mivo_server_store::store::ServerStore::open(dir.path() / "store", std::nullopt);
    library->put_bookmark("b1", {{"id", "b1"}, {"title", "ramen in tokyo"}});
    library->put_bookmark("b2", {{"id", "b2"}, {"title", "ramen in osaka"}});
    auto state = AppState::with_store(
        std::make_shared<const mivo_server_store::sqlite::SqliteStore>(library, budget), config);
    auto blocking = state.blocking;
    auto searching = state.searching;
    if (c.share_spent) {
      // Nothing is paid back: once this thread has spent a moment, it runs no more searches itself.
      state.inline_searches = std::make_shared<InlineShare>(0.0, 0us);
      const auto now = InlineShare::Clock::now();
      state.inline_searches->spent(now - 1ms, now);
    }
    auto router = routes::router(std::move(state));

    std::promise<void> release;
    const auto released = release.get_future().share();
    for (std::size_t i = 0; i < kSearchCalls + 4; ++i) searching->detach([released] { released.wait(); });

    const auto send = [&](const std::string& target) { return get_later(*router, token, target); };
    auto search = send("/v2/search?q=ramen&mode=lexical&limit=1");
    for (const char* target : {"/v2/bookmarks?limit=5", "/v2/bookmarks/b1", "/v2/home"}) {
      SCOPED_TRACE(target);
      auto answer = send(target);
      ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "queued behind the searches";
      EXPECT_EQ(answer.get().status, 200u);
    }
    if (at_once) {
      EXPECT_EQ(search.wait_for(0s), std::future_status::ready) << "a short search waited for the pool";
    } else {
      EXPECT_NE(search.wait_for(0s), std::future_status::ready)
          << "a search out of time was answered at once";
    }
    release.set_value();
    ASSERT_EQ(search.wait_for(20s), std::future_status::ready);
    const auto found = search.get();
    ASSERT_EQ(found.status, 200u);
    const auto body = nlohmann::json::parse(found.body);
    ASSERT_EQ(body["data"]["items"].size(), 1u) << found.body;
    EXPECT_EQ(body["data"]["items"][0]["bookmark"]["id"], "b2") << found.body;
    EXPECT_EQ(body["data"]["items"][0]["rank"], 1) << found.body;
    EXPECT_TRUE(body["data"]["items"][0].contains("snippet")) << found.body;
    EXPECT_TRUE(body["paging"]["nextCursor"].is_string()) << found.body;

    // The pools end here, not on one of their own threads.
    router.reset();
    for (auto* pool : {&blocking, &searching}) {
      while (pool->use_count() > 1) std::this_thread::yield();
      pool->reset();
    }
  }
}

// A list page that is one short read is answered on the caller's thread while every thread of the
// blocking pool is taken; a filtered page still goes through the pool.
TEST(RouterPools, ShortListPagesDoNotWaitForTheBlockingPool) {
  using namespace std::chrono_literals;
  mivo_testing::TempDir dir;
  const std::string token(32, 't');
  auto config = std::make_shared<config::ServerConfig>(dir.str(), token);
  auto library = mivo_server_store::store::ServerStore::open(dir.path() / "store", std::nullopt);
  for (int i = 0; i < 3; ++i) {
    const std::string id = "b" + std::to_string(i);
    library->put_bookmark(id, {{"id", id},
                               {"title", "save " + id},
                               {"category", i == 0 ? "recipe" : "travel"},
                               {"createdAt", 100 + i}});
  }
  auto state = AppState::with_sqlite(library, config);
  auto blocking = state.blocking;
  auto searching = state.searching;
  auto router = routes::router(std::move(state));

  std::promise<void> release;
  const auto released = release.get_future().share();
  // Every thread the pool may start is taken, so the filtered page has to queue.
  for (std::size_t i = 0; i < BlockingPool::kDefaultThreads; ++i)
    blocking->detach([released] { released.wait(); });

  const auto send = [&](const std::string& target) { return get_later(*router, token, target); };
  auto filtered = send("/v2/bookmarks?limit=5&category=recipe");
  const struct {
    const char* target;
    std::vector<std::string> ids;
    bool more;
  } pages[] = {{"/v2/bookmarks?limit=50", {"b2", "b1", "b0"}, false},
               {"/v2/bookmarks?limit=2", {"b2", "b1"}, true}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.target);
    auto answer = send(page.target);
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "waited for the blocking pool";
    const auto got = answer.get();
    ASSERT_EQ(got.status, 200u) << got.body;
    const auto body = nlohmann::json::parse(got.body);
    std::vector<std::string> ids;
    for (const auto& item : body["data"]) ids.push_back(item["id"].get<std::string>());
    EXPECT_EQ(ids, page.ids);
    EXPECT_EQ(body["paging"]["nextCursor"].is_string(), page.more) << got.body;
  }
  EXPECT_NE(filtered.wait_for(0s), std::future_status::ready) << "the filtered page ran outside the pool";
  release.set_value();
  ASSERT_EQ(filtered.wait_for(20s), std::future_status::ready);
  const auto found = filtered.get();
  ASSERT_EQ(found.status, 200u);
  EXPECT_EQ(nlohmann::json::parse(found.body)["data"].size(), 1u) << found.body;

  router.reset();
  for (auto* pool : {&blocking, &searching}) {
    while (pool->use_count() > 1) std::this_thread::yield();
    pool->reset();
  }
}

}  // namespace
}  // namespace mivo_server::routes
