// Every route that creates a record answers it with one instant as both its creation and its update
// time, whatever that instant's milliseconds are and however often the step reads the clock. Run in
// process over a store opened with a clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mivo_server/routes.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::routes {
namespace {

using mivo_server_store::time::Clock;
using mivo_server_store::time::ManualClock;
using nlohmann::json;

constexpr const char* kToken = "mac-token-0123456789abcdef0123456789";

// A clock that moves on by one millisecond each time it is read, so that a step reading it twice
// sees two instants.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::int64_t start) : next_(start) {}
  std::int64_t unix_millis() const override { return next_.fetch_add(1); }
  std::int64_t peek() const { return next_.load(); }

 private:
  mutable std::atomic<std::int64_t> next_;
};

class Server {
 public:
  explicit Server(std::shared_ptr<const Clock> clock) {
    config_ = std::make_shared<config::ServerConfig>(dir_.str(), kToken);
    mivo_server_store::store::OpenOptions options;
    options.clock = std::move(clock);
    auto library = mivo_server_store::store::ServerStore::open(dir_.path() / "store", std::nullopt, options);
    router_ = router(AppState::with_sqlite(std::move(library), config_));
  }
  ~Server() {
    auto state = router_->state();
    router_.reset();
    while (state.use_count() > 1) std::this_thread::yield();
  }

  std::pair<unsigned, json> call(std::string method, const std::string& target, const json& body = nullptr) {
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
    return {response.status, json::parse(response.body, nullptr, false)};
  }

 private:
  mivo_testing::TempDir dir_;
  std::shared_ptr<const config::ServerConfig> config_;
  std::shared_ptr<const Router> router_;
};

struct Creation {
  const char* name;
  const char* method;
  std::string target;
  json body;
  // Where the created record sits in the answer's "data".
  std::vector<std::string> path;
};

// Every route that creates a record, with a body each accepts.
std::vector<Creation> creations(const std::string& collection_id) {
  return {
      {"bookmark", "POST", "/v2/bookmarks", {{"url", "https://a.example/"}, {"title", "A"}}, {}},
      {"smart import",
       "POST",
       "/v2/bookmarks/smart-import",
       {{"source", {{"normalizedUrl", "https://b.example/"}, {"platform", "web"}}},
        {"analysis", {{"title", "B"}}}},
       {}},
      {"record", "POST", "/v2/collections/things/records", {{"title", "T"}}, {}},
      {"note", "POST", "/v2/notes", {{"title", "N"}, {"body", "text"}}, {}},
      {"pick", "POST", "/v2/picks", {{"title", "P"}}, {}},
      {"reminder", "POST", "/v2/reminders", {{"title", "R"}}, {}},
      {"recent search", "POST", "/v2/recent-searches", {{"query", "ramen"}}, {}},
      {"plan", "POST", "/v2/plans", {{"title", "Trip"}}, {}},
      {"custom collection", "POST", "/v2/custom-collections", {{"name", "Trips"}}, {"collection"}},
      {"new day", "POST", "/v2/day-dumps/2026-03-01/ensure", json::object(), {}},
      {"capture on a new day",
       "POST",
       "/v2/day-dump",
       {{"dayKey", "2026-03-02"}, {"kind", "text"}, {"text", "hello"}},
       {}},
      {"day of a capture", "GET", "/v2/day-dumps/2026-03-02", nullptr, {}},
      {"captures on a new day",
       "POST",
       "/v2/day-dump",
       {{"dayKey", "2026-03-04"},
        {"items", {{{"kind", "text"}, {"text", "a"}}, {{"kind", "text"}, {"text", "b"}}}}},
       {}},
      {"items of a batch capture", "GET", "/v2/day-dumps/2026-03-04/items", nullptr, {"items"}},
      {"item on a new day", "POST", "/v2/day-dumps/2026-03-03/items", {{"kind", "text"}, {"text", "hi"}}, {}},
      {"day of an item", "GET", "/v2/day-dumps/2026-03-03", nullptr, {}},
      {"collection item",
       "POST",
       "/v2/custom-collections/" + collection_id + "/items:add",
       {{"bookmarkIds", {"bm-1"}}},
       {"items"}},
  };
}

const json* record_in(const json& answer, const std::vector<std::string>& path) {
  const json* at = &answer;
  if (at->contains("data")) at = &(*at)["data"];
  for (const auto& key : path) {
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &(*at)[key];
  }
  if (at->is_array() && !at->empty()) at = &at->back();
  return at;
}

// Milliseconds that a seconds-as-double store rounds and truncates differently, and plain ones.
constexpr std::int64_t kInstants[] = {
    1767101490580,  // 2025-12-30T13:31:30.580Z
    1767101490581, 1767225600001, 1767225600005, 1767225600009, 1767225600057, 1767225600123,
    1767225600499, 1767225600500, 1767225600701, 1767225600999, 1767225600000,
};

void expect_one_instant(Server& server, const std::string& collection_id, const std::string& label) {
  for (const Creation& c : creations(collection_id)) {
    SCOPED_TRACE(label + ": " + c.name);
    const auto [status, answer] = server.call(c.method, c.target, c.body);
    ASSERT_LT(status, 300u) << answer;
    const json* record = record_in(answer, c.path);
    ASSERT_TRUE(record && record->is_object()) << answer;
    ASSERT_TRUE(record->contains("createdAt")) << *record;
    ASSERT_TRUE(record->contains("updatedAt")) << *record;
    EXPECT_EQ((*record)["createdAt"], (*record)["updatedAt"]) << *record;
  }
}

std::string make_collection(Server& server) {
  const auto [status, answer] = server.call("POST", "/v2/custom-collections", {{"name", "Holder"}});
  EXPECT_EQ(status, 201u) << answer;
  const json* record = record_in(answer, {"collection"});
  return record && record->contains("id") ? (*record)["id"].get<std::string>() : std::string();
}

TEST(CreationTimes, ACreatedRecordAnswersOneInstantAtAnyMillisecond) {
  for (const std::int64_t at : kInstants) {
    auto clock = std::make_shared<ManualClock>(at);
    Server server(clock);
    const std::string collection = make_collection(server);
    expect_one_instant(server, collection, util::iso8601_from_unix_millis(at));
    // The instant is the clock's, to the millisecond.
    const auto [status, made] = server.call("POST", "/v2/notes", {{"title", "exact"}});
    ASSERT_EQ(status, 201u) << made;
    EXPECT_EQ(made["data"]["createdAt"], util::iso8601_from_unix_millis(at));
  }
}

TEST(CreationTimes, ACreatedRecordAnswersOneInstantWhileTheClockMoves) {
  for (const std::int64_t at : kInstants) {
    auto clock = std::make_shared<SteppingClock>(at);
    Server server(clock);
    const std::string collection = make_collection(server);
    expect_one_instant(server, collection, util::iso8601_from_unix_millis(at) + " stepping");
  }
}

}  // namespace
}  // namespace mivo_server::routes
