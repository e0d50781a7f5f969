// Deeply nested JSON against the real mivo-zuvaduv: bodies are refused before they are parsed, and
// documents already stored deeper than any route accepts are read and patched without a crash.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "mivo_server_store/json_depth.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using nlohmann::json;
namespace depth = mivo_server_store::json_depth;

// The number inside adds no level: nested_arrays(2) is "[[1]]", two levels deep.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// An answer without "items" reads as an empty list, so a size check fails normally. "data" itself
// must be an object, since value() throws on any other kind.
json items_of(const mivo_testing::Reply& r) { return r.js()["data"].value("items", json::array()); }

// Runs `sql` on the unkeyed store file of a stopped server.
void store_sql(const std::filesystem::path& data_dir, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on to
  // its next statement.
  ASSERT_EQ(sqlite3_open((data_dir / "store" / "store.sqlite").c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free releases it, and the connection is closed before the
  // result is asserted, so failing SQL does not leave the file open. On success err stays null and
  // the message is empty.
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

TEST(HostileJson, DeepBodiesAreRefusedOnEveryRouteThatStoresJson) {
  mivo_testing::Server s(mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef"));
  const std::string deep = nested_arrays(60000);
  const std::string in_data = R"({"data":)" + deep + "}";
  const std::string as_title = R"({"title":)" + deep + "}";
  // This is the one note the test expects to find at the end, when it checks that the refused
  // writes left nothing.
  ASSERT_EQ(s.call("POST", "/notes", R"({"title":"kept"})").status, 201);
  const auto made = s.call("POST", "/custom-collections", R"({"name":"Trips"})");
  ASSERT_EQ(made.status, 201) << made.body;
  // The items:add case needs a collection that exists, so that its answer is about the body and
  // not about an unknown id.
  const std::string collection_id = made.js()["data"]["collection"].value("id", "");
  ASSERT_FALSE(collection_id.empty());

  struct Case {
    const char* method;
    std::string path;
    std::string body;
  };
  // Paths such as /notes/anything name records that do not exist. Expecting 400 there shows that
  // the body is judged before a missing record could be answered with 404.
  const std::vector<Case> cases = {
      {"POST", "/notes", in_data},
      {"PATCH", "/notes/anything", in_data},
      {"POST", "/bookmarks", R"({"url":"https://example.com","metadata":)" + deep + "}"},
      {"PATCH", "/bookmarks/anything", as_title},
      {"POST", "/collections/trips/records", in_data},
      {"PATCH", "/collections/trips/records/x", in_data},
      {"POST", "/custom-collections", as_title},
      {"POST", "/custom-collections/" + collection_id + "/items:add", R"({"bookmarkIds":)" + deep + "}"},
      {"POST", "/recent-searches", R"({"query":)" + deep + "}"},
      {"POST", "/day-dumps/2026-01-02/items", as_title},
      {"POST", "/day-dump", as_title},
      {"PATCH", "/users/me/profile", R"({"displayName":)" + deep + "}"},
      {"POST", "/picks", in_data},
      {"POST", "/reminders", in_data},
      {"POST", "/plans", in_data},
      {"POST", "/external/anything", in_data},
  };
  for (const auto& c : cases) {
    const auto r = s.call(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.path << ": " << r.body.substr(0, 300);
    EXPECT_EQ(r.js().value("error", ""), "invalid_request") << c.path;
    // Asked after each request and fatal, so a crash is reported against the request that caused
    // it and not as a row of failures in the cases that follow.
    ASSERT_EQ(s.call("GET", "/health").status, 200) << "server gone after " << c.method << " " << c.path;
  }
  // Nothing was stored by the refused writes.
  EXPECT_EQ(items_of(s.call("GET", "/notes")).size(), 1u);
}

TEST(HostileJson, NestingAtTheBoundIsStoredAndReadBackWhole) {
  mivo_testing::Server s(mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef"));
  // The body object, "properties" and the arrays: exactly the bound.
  const json at_bound = json::parse(nested_arrays(depth::kRequestLimit - 2));
  const auto accepted =
      s.call("POST", "/notes", json{{"id", "n1"}, {"properties", {{"deep", at_bound}}}}.dump());
  ASSERT_EQ(accepted.status, 201) << accepted.body.substr(0, 300);
  const auto listed = s.call("GET", "/notes");
  ASSERT_EQ(listed.status, 200);
  // Comparing the whole value walks down to the innermost number, so a document cut short at some
  // depth would not pass.
  EXPECT_EQ(items_of(listed).at(0)["properties"]["deep"], at_bound);

  // One array more than the accepted note: the body object and "properties" take two levels and
  // the arrays kRequestLimit - 1, which makes kRequestLimit + 1 in total.
  const std::string over = R"({"properties":{"deep":)" + nested_arrays(depth::kRequestLimit - 1) + "}}";
  EXPECT_EQ(s.call("POST", "/notes", over).status, 400);
  // Brackets inside strings are text, not nesting.
  const auto text = s.call("POST", "/notes", json{{"title", std::string(100000, '[')}}.dump());
  EXPECT_EQ(text.status, 201) << text.body.substr(0, 300);
}

TEST(HostileJson, StoredDocumentsDeeperThanTheBoundAreReadWithoutACrash) {
  mivo_testing::TempDir dir;
  const auto data_dir = dir.path() / "data";
  auto options = mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef");
  options.data_dir = data_dir;
  {
    // The inner scope ends this server before store_sql opens its database file. The note is
    // created through the API so that there is a row for the UPDATE to rewrite.
    mivo_testing::Server s(options);
    ASSERT_EQ(s.call("POST", "/notes", R"({"id":"deep","title":"kept"})").status, 201);
  }
  // A document written before the bound existed, 60,000 levels deep under "data".
  store_sql(data_dir,
            "UPDATE records SET document = '{\"id\":\"deep\",\"documentId\":\"deep\",\"collection\":"
            "\"notes\",\"title\":\"kept\",\"data\":{\"title\":\"kept\",\"properties\":{\"deep\":" +
                nested_arrays(60000) + "}}}' WHERE collection = 'notes';");
  // The same options give the same data directory and token, so this server starts on the
  // rewritten document.
  mivo_testing::Server s(options);
  const auto listed = s.call("GET", "/notes");
  ASSERT_EQ(listed.status, 200) << listed.body.substr(0, 300);
  const auto note = items_of(listed).at(0);
  EXPECT_EQ(note.value("title", ""), "kept");
  // Only the outermost level is looked at, so the test does not settle how much of the stored
  // depth an answer carries.
  EXPECT_TRUE(note["properties"]["deep"].is_array());
  // The patch body is shallow and passes the request bound by itself; what is tried here is
  // changing a stored document that is far deeper.
  const auto patched = s.call("PATCH", "/notes/deep", R"({"title":"still here"})");
  EXPECT_EQ(patched.status, 200) << patched.body.substr(0, 300);
  EXPECT_EQ(s.call("GET", "/health").status, 200);
}

// Numbers beyond a double's range (the parser refuses them with an exception of its own kind), each
// at most `digits` long.
std::vector<std::string> overflowing_numbers(std::size_t digits) {
  // The largest finite double is about 1.8e308, so the last two overflow through their length
  // alone once `digits` reaches 309. The callers pass 10,000 and 100,000.
  return {"1e400", "-1e400", "1e99999999999", std::string(digits, '9'), "-" + std::string(digits, '7')};
}

TEST(HostileJson, NumbersBeyondADoubleAreRefusedOnEveryRouteThatReadsJson) {
  mivo_testing::Server s(mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef"));
  // Open to anyone: no token needed to reach the parser (whose bodies are at most 16 KiB).
  for (const auto& number : overflowing_numbers(10000)) {
    // 10,000 digits and the few characters around them stay below the 16 KiB limit, so it is the
    // number and not the size of the body that has to be refused.
    const auto r = mivo_testing::request("POST", s.v2("/pairing/redeem"), {"content-type: application/json"},
                                         R"({"code":)" + number + "}");
    EXPECT_EQ(r.status, 400) << number.substr(0, 20) << ": " << r.body.substr(0, 300);
    EXPECT_EQ(r.js().value("error", ""), "invalid_request");
    ASSERT_EQ(s.call("GET", "/health").status, 200) << "server gone after " << number.substr(0, 20);
  }
  const std::vector<std::pair<const char*, std::string>> routes = {
      {"PATCH", "/users/me/profile"}, {"POST", "/notes"},        {"PATCH", "/notes/x"},
      {"POST", "/bookmarks"},         {"PATCH", "/bookmarks/x"}, {"POST", "/custom-collections"},
      {"POST", "/recent-searches"},   {"POST", "/day-dump"},     {"POST", "/collections/trips/records"},
      {"POST", "/external/anything"}};
  std::vector<std::string> bodies;
  // Each number is tried as a plain member and inside a nested array after a valid 1, so a refusal
  // cannot depend on where the parser meets it. Five numbers give ten bodies, and ten routes make
  // a hundred requests.
  for (const auto& number : overflowing_numbers(100000)) {
    bodies.push_back(R"({"title":)" + number + "}");
    bodies.push_back(R"({"data":{"n":[1,)" + number + "]}}");
  }
  for (const auto& [method, path] : routes) {
    for (const auto& body : bodies) {
      const auto r = s.call(method, path, body);
      EXPECT_EQ(r.status, 400) << method << " " << path << " " << body.substr(0, 30) << ": "
                               << r.body.substr(0, 300);
      EXPECT_EQ(r.js().value("error", ""), "invalid_request") << method << " " << path;
    }
    ASSERT_EQ(s.call("GET", "/health").status, 200) << "server gone after " << method << " " << path;
  }
}

// The stub answers 200 with a usable message, and only the usage count overflows. The client's
// request was fine, so the failure is reported as 502 from the AI side and not as a 400.
TEST(HostileJson, AnAiAnswerHoldingAnOverflowingNumberIsAnAiFailure) {
  mivo_testing::StubServer model(
      200,
      R"({"choices":[{"message":{"role":"assistant","content":"hi"}}],"usage":{"prompt_tokens":1e400}})");
  mivo_testing::Server s(mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef",
                                                     {"--ai-endpoint", model.base_url() + "/v1/"}));
  const auto r = s.call("POST", "/chat/ask", R"({"message":"what did I save?"})");
  EXPECT_EQ(r.status, 502) << r.body.substr(0, 300);
  EXPECT_EQ(r.js().value("error", ""), "self_hosted_ai_failed");
  EXPECT_EQ(s.call("GET", "/health").status, 200);
}

TEST(HostileJson, BodiesOfManySmallValuesAreRefusedAndLeaveNoMemoryBehind) {
  mivo_testing::Server s(mivo_testing::Server::plain("tok-0123456789abcdef0123456789abcdef"));
  // Builds a note whose list holds n copies of one value: values(3, "0") ends in "list":[0,0,0].
  // Size in bytes and number of values can so be varied separately.
  const auto values = [](std::size_t n, const std::string& one) {
    std::string out = R"({"title":"many","properties":{"list":[)";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + one;
    return out + "]}}";
  };
  // 8 MB of "{}": 2.7 million values, tens of times the body's size once parsed.
  const auto refused = s.call("POST", "/notes", values(2700000, "{}"));
  EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 300);
  EXPECT_EQ(refused.js().value("error", ""), "invalid_request");
  // At two bytes each with the comma, these values take only about 600 kB, far less than the body
  // refused before.
  EXPECT_EQ(s.call("PATCH", "/users/me/profile", values(300000, "0")).status, 400);
  EXPECT_EQ(s.call("POST", "/notes", values(150000, "[]")).status, 201);

  // What a large request took (about 60 MB parsed, each) goes back to the system once it is answered;
  // what stays is the store's page caches (up to 64 MB) and the allocator's per-thread arenas. Kept,
  // the four parses would hold about 190 MB.
  if (!mivo_testing::memory_is_measured()) return;
  const auto pid = s.child().pid();
  // Read after the requests above, so whatever they left resident is part of the starting figure
  // and only growth from the next four notes is measured.
  const auto start = mivo_testing::resident_kib(pid, "VmRSS");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.call("POST", "/notes", values(190000, "{}")).status, 201);
  // resident_kib counts in KiB, so 110 MiB is written as 110 * 1024. That leaves room for the 64
  // MB of page caches but not for four parses that were kept.
  const std::uint64_t bound = start + std::uint64_t{110} * 1024;
  auto now = mivo_testing::resident_kib(pid, "VmRSS");
  // Memory may go back a little after the answer is sent, so the reading is repeated for up to 5
  // seconds (50 times 100 ms) and stops once it is no longer above the bound.
  for (int i = 0; i < 50 && now > bound; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = mivo_testing::resident_kib(pid, "VmRSS");
  }
  EXPECT_LT(now, bound) << "start " << start << " KiB, after " << now << " KiB";
}

}  // namespace
}  // namespace mivo_server
