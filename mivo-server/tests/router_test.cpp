#include <gtest/gtest.h>

#include <future>

#include "mivo_server/routes.hpp"

namespace mivo_server::routes {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    auto config = std::make_shared<config::ServerConfig>("/tmp/unused", "mac-token-0123456789abcdef0123456789");
    router_ = router(AppState::with_store(nullptr, config));
  }

  http::Response call(std::string method, std::string path, std::vector<http::Header> headers = {},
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

  static std::vector<http::Header> mac() { return {{"authorization", "Bearer  mac-token-0123456789abcdef0123456789 "}}; }

  std::shared_ptr<const Router> router_;
};

TEST_F(RouterTest, TableShape) {
  EXPECT_EQ(router_->table().route_count(), 99u);
  EXPECT_EQ(router_->table().path_count(), 73u);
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
  EXPECT_EQ(call("GET", "/v2/health", {{"authorization", "bearer mac-token-0123456789abcdef0123456789"}}).status, 200u);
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
        ex, [](http::Response) {},
        [&](const ExchangePtr&, Respond respond) {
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

}  // namespace
}  // namespace mivo_server::routes
