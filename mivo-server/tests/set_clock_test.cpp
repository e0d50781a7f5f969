// Routes whose answers depend on the time, run in process over a store opened with a clock the test sets.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "mivo_server/media_token.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::routes {
namespace {

using mivo_server_store::time::ManualClock;
using nlohmann::json;

constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00.000Z

struct Answer {
  unsigned status = 0;
  json body;
  std::string date;  // the Date header
};

class SetClock : public ::testing::Test {
 protected:
  SetClock() {
    config_ = std::make_shared<config::ServerConfig>(dir_.str(), kToken);
    mivo_server_store::store::OpenOptions options;
    options.clock = clock_;
    auto library = mivo_server_store::store::ServerStore::open(dir_.path() / "store", std::nullopt, options);
    router_ = router(AppState::with_sqlite(std::move(library), config_));
  }
  // The state goes on this thread, once the pools' threads let go of it: a pool must not end on
  // one of its own threads.
  ~SetClock() override {
    auto state = router_->state();
    router_.reset();
    while (state.use_count() > 1) std::this_thread::yield();
  }

  Answer call(std::string method, const std::string& target, const json& body = nullptr) {
    http::Request r;
    r.method = std::move(method);
    http::split_target(target, r.path, r.query);
    r.headers = {{"authorization", std::string("Bearer ") + kToken}};
    if (!body.is_null()) {
      r.body = body.dump();
      r.headers.push_back({"content-type", "application/json"});
    }
    r.peer = IpAddr::v4(127, 0, 0, 1);
    std::promise<http::Response> done;
    router_->handle(std::move(r), [&](http::Response resp) { done.set_value(std::move(resp)); });
    const auto response = done.get_future().get();
    const auto* date = response.header("date");
    return {response.status, json::parse(response.body, nullptr, false), date ? *date : ""};
  }

  static std::string iso(std::int64_t ms) { return util::iso8601_from_unix_millis(ms); }

  static constexpr const char* kToken = "mac-token-0123456789abcdef0123456789";
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  mivo_testing::TempDir dir_;
  std::shared_ptr<const config::ServerConfig> config_;
  std::shared_ptr<const Router> router_;
};

// A pairing code is redeemable before its expiry, and only once.
TEST_F(SetClock, PairingCodesExpireOnTheServersClock) {
  const struct {
    const char* name;
    std::int64_t wait_ms;
    unsigned status;
  } cases[] = {{"at once", 0, 200}, {"just before the expiry", 119999, 200}, {"at the expiry", 120000, 401}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto issued = clock_->unix_millis();
    const auto code = call("POST", "/v2/pairing/codes");
    ASSERT_EQ(code.status, 200u) << code.body;
    EXPECT_EQ(code.body["data"]["expiresAt"], iso(issued + 120000));
    clock_->advance(c.wait_ms);
    const json redeem{{"code", code.body["data"]["code"]}, {"name", "phone"}};
    const auto first = call("POST", "/v2/pairing/redeem", redeem);
    EXPECT_EQ(first.status, c.status) << first.body;
    EXPECT_EQ(call("POST", "/v2/pairing/redeem", redeem).status, 401u) << "a code is used once";
  }
  const auto devices = call("GET", "/v2/devices");
  ASSERT_EQ(devices.body["data"].size(), 2u) << devices.body;
  EXPECT_EQ(devices.body["data"][0]["createdAt"], iso(kStart + 119999));
  EXPECT_EQ(devices.body["data"][1]["createdAt"], iso(kStart));
}

// A media URL's token holds for the configured lifetime from its minting on the server's clock; past
// it the URL is refused before the object is looked for.
TEST_F(SetClock, MediaUrlsExpireOnTheServersClock) {
  const auto token = media_token::mint(kToken, "m1", media_token::MediaTokenPurpose::Read,
                                       config_->media_url_lifetime_secs, kStart / 1000);
  const std::string url = "/v2/media/m1/content?t=" + token;
  const struct {
    std::int64_t at_ms;
    unsigned status;
    const char* error;
  } cases[] = {{kStart, 404, "not_found"},
               {kStart + config_->media_url_lifetime_secs * 1000 + 999, 404, "not_found"},
               {kStart + (config_->media_url_lifetime_secs + 1) * 1000, 403, "invalid_media_token"}};
  for (const auto& c : cases) {
    clock_->set(c.at_ms);
    const auto answer = call("GET", url);
    EXPECT_EQ(answer.status, c.status) << c.at_ms;
    EXPECT_EQ(answer.body.value("error", ""), c.error) << answer.body;
  }
}

// Writes are stamped with the clock; a clock that went back never makes an update older than the
// version it replaces, so "ifUpdatedAt" and sync order stay sound.
TEST_F(SetClock, WriteStampsFollowTheClockAndNeverGoBack) {
  const auto created = call("POST", "/v2/bookmarks", {{"title", "first"}});
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string id = created.body["data"]["id"];
  EXPECT_EQ(created.body["data"]["createdAt"], iso(kStart));
  EXPECT_EQ(created.body["data"]["updatedAt"], iso(kStart));

  const struct {
    std::int64_t at_ms;
    std::int64_t stamped_ms;
  } updates[] = {
      {kStart + 5000, kStart + 5000}, {kStart + 1000, kStart + 5000}, {kStart + 9000, kStart + 9000}};
  for (const auto& u : updates) {
    clock_->set(u.at_ms);
    const auto updated = call("PATCH", "/v2/bookmarks/" + id, {{"title", "t" + std::to_string(u.at_ms)}});
    ASSERT_EQ(updated.status, 200u) << updated.body;
    EXPECT_EQ(updated.body["data"]["updatedAt"], iso(u.stamped_ms)) << u.at_ms;
    EXPECT_EQ(updated.body["data"]["createdAt"], iso(kStart));
  }
  // The feed's cursor ends just past the last change, never past the clock.
  clock_->set(kStart + 20000);
  const auto feed = call("GET", "/v2/sync/changes?since=0");
  ASSERT_EQ(feed.status, 200u) << feed.body;
  EXPECT_EQ(feed.body["nextSince"], kStart + 9000 + 1);
  clock_->set(kStart + 9000);
  EXPECT_EQ(call("GET", "/v2/sync/changes?since=0").body["nextSince"], kStart + 9000);
}

// The Date header, where a change-feed client takes the server's time from, is the clock's, on
// answers and refusals alike.
TEST_F(SetClock, TheDateHeaderIsTheClocksTime) {
  clock_->set(kStart + 1999);
  EXPECT_EQ(call("GET", "/v2/bookmarks").date, "Thu, 01 Jan 2026 00:00:01 GMT");
  EXPECT_EQ(call("GET", "/v2/bookmarks/missing").date, "Thu, 01 Jan 2026 00:00:01 GMT");
}

// A capture without a day key lands in the clock's UTC day.
TEST_F(SetClock, CapturesFileUnderTheClocksDay) {
  const std::pair<std::int64_t, const char*> cases[] = {{kStart - 1, "2025-12-31"}, {kStart, "2026-01-01"}};
  for (const auto& [at_ms, day] : cases) {
    clock_->set(at_ms);
    const auto item = call("POST", "/v2/day-dump", {{"kind", "text"}, {"text", "note"}});
    ASSERT_EQ(item.status, 201u) << item.body;
    EXPECT_EQ(item.body["data"]["dayKey"], day);
  }
}

}  // namespace
}  // namespace mivo_server::routes
