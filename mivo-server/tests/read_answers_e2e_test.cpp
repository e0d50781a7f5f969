// The read routes' answers for a fixed library stay byte for byte what the recorded file holds: the
// list pages, every single bookmark and a set of searches, over a store written by this build and over
// one written as earlier builds wrote it (no stored read form, documents without their defaults).
// MIVO_RECORD_ANSWERS=<file> writes the answers instead of comparing them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using mivo_testing::TempDir;
using nlohmann::json;

constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";
constexpr const char* kKey = "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kCreatedNow = "2026-03-04T05:06:07.089Z";

// Saves as the create route shapes them, at a fixed clock.
std::vector<json> created_saves() {
  std::vector<json> out;
  const char* categories[] = {"recipe", "travel", "reading"};
  const char* types[] = {"article", "video", "post"};
  for (int i = 0; i < 14; ++i) {
    json doc = {
        {"id", "save-" + std::to_string(i)},
        {"createdAt", "2026-02-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T10:00:00.000Z"},
        {"category", categories[i % 3]},
        {"type", types[i % 3]},
        {"url", "https://news.example/story/" + std::to_string(i)},
        {"title", "Story " + std::to_string(i) + " about ramen, trains and \"quotes\""},
        {"previewText", "A longer preview of story " + std::to_string(i) + " — with ünïcode and tabs\t."},
        {"tags", json::array({"food", "t" + std::to_string(i % 4)})},
        {"entities", {{"places", json::array({"Tokyo", "Kyoto"})}, {"people", json::array()}}},
        {"rating", i * 0.25},
        {"counts", {{"likes", 1000000007ULL * i}, {"ratio", 1.0 / (i + 3)}}}};
    if (i % 4 == 0) doc["primaryMediaId"] = "media-" + std::to_string(i);
    if (i % 5 == 0) doc["thumbnail"] = {{"mediaObjectId", "thumb-" + std::to_string(i)}};
    if (i == 7) doc["displayTitle"] = "  ";
    if (i == 8) doc["title"] = "";
    out.push_back(mivo_server_store::shaping::shape_bookmark(doc, kCreatedNow));
  }
  // Two saves of one creation time, to page across the tie.
  for (const char* id : {"tie-a", "tie-b"})
    out.push_back(mivo_server_store::shaping::shape_bookmark(
        {{"id", id}, {"createdAt", "2026-02-20T00:00:00.000Z"}, {"title", std::string("Tied ramen ") + id}},
        kCreatedNow));
  return out;
}

// Saves as other writers stored them: without the defaults the read routes add.
std::vector<json> bare_saves() {
  return {
      {{"id", "bare-photo"},
       {"createdAt", "2026-01-05T08:00:00.000Z"},
       {"updatedAt", "2026-01-06T08:00:00.000Z"},
       {"savedAt", "2026-01-05T08:00:00.000Z"},
       {"sortAt", "2026-01-05T08:00:00.000Z"},
       {"type", "photo"},
       {"primaryMediaId", "m-photo"},
       {"sourcePlatform", "instagram"},
       {"previewText", "Ramen shop photo"}},
      {{"id", "bare-link"},
       {"createdAt", "2026-01-04T08:00:00.000Z"},
       {"updatedAt", "2026-01-04T09:00:00.000Z"},
       {"savedAt", "2026-01-04T08:00:00.000Z"},
       {"sortAt", "2026-01-04T08:00:00.000Z"},
       {"url", "https://www.www.trains.example/path?q=1"},
       {"category", "travel"},
       {"thumbnail", {{"mediaObjectId", "t-link"}}},
       {"body", "Night trains across ramen country"}},
      {{"id", "bare-empty"},
       {"createdAt", "2026-01-03T08:00:00.000Z"},
       {"updatedAt", "2026-01-03T08:00:00.000Z"},
       {"savedAt", "2026-01-03T08:00:00.000Z"},
       {"sortAt", "2026-01-03T08:00:00.000Z"},
       {"status", "failed"},
       {"tags", "not-a-list"},
       {"thumbnail", "not-an-object"},
       {"title", "  Ramen padded  "}},
  };
}

void run_sql(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  const std::string key = std::string("PRAGMA key = \"x'") + kKey + "'\";";
  sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

bool has_column(const std::filesystem::path& db_path, const std::string& table, const std::string& column) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return false;
  const std::string key = std::string("PRAGMA key = \"x'") + kKey + "'\";";
  sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  bool found = false;
  const std::string sql = "SELECT 1 FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
    found = sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return found;
}

// The fixed library in <data>/store. `as_before`: the bookmarks table as earlier builds left it.
void write_library(const std::filesystem::path& data_dir, bool as_before) {
  const auto store_dir = data_dir / "store";
  {
    auto store = mivo_server_store::store::ServerStore::open(store_dir, std::string(kKey));
    for (const auto& doc : created_saves()) store->put_bookmark(doc.at("id").get<std::string>(), doc);
    for (const auto& doc : bare_saves()) store->put_bookmark(doc.at("id").get<std::string>(), doc);
    store->put_bookmark("gone", {{"createdAt", "2026-02-25T00:00:00.000Z"}, {"title", "Deleted ramen"}});
    store->delete_bookmark("gone");
  }
  const auto db = store_dir / "store.sqlite";
  // Stored text as another writer may have left it: spaced, keys out of order.
  run_sql(db,
          "UPDATE bookmarks SET document = '{ \"title\" : \"Spaced ramen\", \"id\":\"bare-empty\",  "
          "\"updatedAt\":\"2026-01-03T08:00:00.000Z\", \"createdAt\":\"2026-01-03T08:00:00.000Z\", "
          "\"savedAt\":\"2026-01-03T08:00:00.000Z\", \"sortAt\":\"2026-01-03T08:00:00.000Z\", "
          "\"n\": 1.50, \"e\": 1E3 }' WHERE id = 'bare-empty'");
  if (as_before && has_column(db, "bookmarks", "read_form")) {
    run_sql(db, "ALTER TABLE bookmarks DROP COLUMN read_form; PRAGMA user_version = 6;");
  }
}

std::vector<std::string> paths_to_read() {
  std::vector<std::string> paths = {"/bookmarks?limit=50",      "/bookmarks",
                                    "/bookmarks?limit=1",       "/bookmarks?category=recipe&limit=2",
                                    "/bookmarks?category=none", "/bookmarks?limit=0",
                                    "/bookmarks/gone",          "/bookmarks/missing"};
  for (const auto& doc : created_saves()) paths.push_back("/bookmarks/" + doc.at("id").get<std::string>());
  for (const auto& doc : bare_saves()) paths.push_back("/bookmarks/" + doc.at("id").get<std::string>());
  for (const char* q : {"ramen", "ramen&mode=lexical&limit=3", "trains&category=travel", "story&type=video",
                        "tokyo&mode=fts", "nothingmatches", "r%C3%A4men", "\"quotes\"", "ramen&limit=100"})
    paths.push_back(std::string("/search?q=") + q);
  return paths;
}

// Every read answer in order: path, status, content type and body with its request id masked.
std::string answers(const mivo_testing::Server& s) {
  static const std::regex request_id(R"("requestId":"[0-9a-f-]{36}")");
  std::ostringstream out;
  std::vector<std::string> paths = paths_to_read();
  // The pages after the first, by their cursors.
  std::string cursor;
  for (int page = 0; page < 30; ++page) {
    const std::string path = "/bookmarks?limit=4" + (cursor.empty() ? "" : "&cursor=" + cursor);
    paths.push_back(path);
    const auto r = s.call("GET", path, {}, {"x-correlation-id: fixed-correlation"});
    const auto next = r.js()["paging"]["nextCursor"];
    if (!next.is_string()) break;
    cursor = next.get<std::string>();
  }
  // Search pages after the first, ranked and by the substring fallback.
  for (const char* first : {"/search?q=ramen&mode=lexical&limit=4", "/search?q=amen&mode=lexical&limit=4"}) {
    std::string path = first;
    for (int page = 0; page < 30; ++page) {
      paths.push_back(path);
      const auto r = s.call("GET", path, {}, {"x-correlation-id: fixed-correlation"});
      const auto next = r.js()["paging"]["nextCursor"];
      if (!next.is_string()) break;
      path = std::string(first) + "&cursor=" + next.get<std::string>();
    }
  }
  for (const auto& path : paths) {
    const auto r = s.call("GET", path, {}, {"x-correlation-id: fixed-correlation"});
    const auto type = r.headers.find("content-type");
    out << "GET " << path << "\n"
        << r.status << " " << (type == r.headers.end() ? "" : type->second) << "\n"
        << std::regex_replace(r.body, request_id, R"("requestId":"*")") << "\n\n";
  }
  return out.str();
}

std::string served_answers(bool as_before) {
  TempDir dir;
  write_library(dir.path() / "data", as_before);
  mivo_testing::ServerOptions options;
  options.args = {"--no-tls", "--secrets-stdin"};
  options.token = kToken;
  options.data_dir = dir.path() / "data";
  options.stdin_text = std::string("PAIRING_TOKEN=") + kToken + "\nDATABASE_KEY=" + kKey + "\n";
  mivo_testing::Server s(options);
  return answers(s);
}

std::string recorded() {
  std::ifstream in(MIVO_READ_ANSWERS_FILE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReadAnswers, MatchTheRecordedAnswers) {
  const std::string now = served_answers(false);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the test writes the environment
  if (const char* record = std::getenv("MIVO_RECORD_ANSWERS")) {
    std::ofstream(record, std::ios::binary) << now;
    GTEST_SKIP() << "recorded to " << record;
  }
  const std::string expected = recorded();
  ASSERT_FALSE(expected.empty()) << "no recorded answers at " << MIVO_READ_ANSWERS_FILE;
  EXPECT_EQ(now, expected);
}

// Search page cursors hold the last row's full-text rank, which follows the index statistics of
// each store; the pages themselves are the same.
TEST(ReadAnswers, AStoreWrittenByEarlierBuildsAnswersTheSame) {
  const std::string expected = recorded();
  ASSERT_FALSE(expected.empty());
  static const std::regex ranked_cursor("cmFuazo[A-Za-z0-9+/=]*");  // base64 of "rank:"
  EXPECT_EQ(std::regex_replace(served_answers(true), ranked_cursor, "<rank cursor>"),
            std::regex_replace(expected, ranked_cursor, "<rank cursor>"));
}

}  // namespace
}  // namespace mivo_server
