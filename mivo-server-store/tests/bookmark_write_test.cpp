// Bookmark saves prepared before their transaction: the writer writes them as prepared only while the
// stored row still has the times they were prepared from, and their index rows are those the stored
// columns give.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bookmark_write.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/time.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "schema.hpp"
#include "sql.hpp"

namespace {

namespace fs = std::filesystem;
namespace st = mivo_server_store::store;
using Json = nlohmann::json;

// A raw writer connection to the unkeyed store in `dir`, made by opening it once.
std::unique_ptr<st::Connection> open_raw(const fs::path& dir) {
  st::ServerStore::open(dir, std::nullopt);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2((dir / "store.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  auto conn = std::make_unique<st::Connection>(db, mivo_server_store::time::system_clock());
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
  mivo_server_store::schema::register_functions(db);
  return conn;
}

// Every row of a one-column query, as text.
std::vector<std::string> column(st::Connection& c, const char* sql) {
  std::vector<std::string> out;
  auto s = c.prepare(sql);
  while (s.step()) out.push_back(s.as_text(0));
  return out;
}

// A save prepared while the stored row `a` was absent, then written after another write put `a` with
// the stored times below: it is stamped from the row it finds, or refused when that row is newer.
TEST(BookmarkWrite, PreparedSaveOverAChangedRowStampsFromTheStoredRow) {
  constexpr double kStoredCreated = 1000;
  constexpr double kStoredUpdated = 2000;
  struct Case {
    const char* name;
    bool row_written_meanwhile;
    double save_updated;
    std::optional<double> created;  // expected created_at; none: refused as stale
  };
  const std::vector<Case> cases = {
      {"unchanged row", false, 3000, 3000},
      {"row created meanwhile", true, 3000, kStoredCreated},
      {"row newer than the save", true, 1500, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mivo_testing::TempDir dir;
    auto conn = open_raw(dir.path());
    const Json save = {{"title", "Prepared save"}, {"updatedAt", c.save_updated}};
    auto prepared = st::prepare_bookmark("a", save, st::stored_times(*conn, "a"), conn->clock().now_epoch());
    st::Transaction tx(*conn);
    if (c.row_written_meanwhile)
      st::write_bookmark(*conn, "a",
                         {{"title", "Stored"}, {"createdAt", kStoredCreated}, {"updatedAt", kStoredUpdated}});
    if (!c.created) {
      EXPECT_THROW(st::write_prepared_bookmark(*conn, save, prepared), st::ServerStoreError);
      continue;
    }
    st::write_prepared_bookmark(*conn, save, prepared);
    EXPECT_EQ(prepared.created_at, *c.created);
    EXPECT_EQ(prepared.document.value("createdAt", ""), mivo_server_store::time::format_iso8601(*c.created));
    const auto times = st::stored_times(*conn, "a");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->created_at, *c.created);
    EXPECT_EQ(times->updated_at, c.save_updated);
  }
}

// Saves from many threads at once (written in shared transactions, each prepared before) leave the
// substring rows and terms the stored columns give when rebuilt from them.
TEST(BookmarkWrite, GroupedSavesIndexAsTheStoredRowsDo) {
  mivo_testing::TempDir dir;
  {
    auto store = st::ServerStore::open(dir.path(), std::nullopt);
    constexpr int kThreads = 8;
    constexpr int kSaves = 6;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kSaves; ++i) {
          const std::string n = std::to_string(t) + "-" + std::to_string(i);
          Json doc = {{"url", "https://Example.ORG/Straße/" + n},
                      {"tags", {"İstanbul", "ÄÖÜ"}},
                      {"details", {{"extractedText", std::string(900, 'x') + " Größe ΣΊΣΥΦΟΣ " + n}}}};
          if (i % 3 != 0) doc["title"] = "Ünïcode TITLE " + n;
          if (i % 2 == 0) doc["displayTitle"] = "Shown " + n;
          store->put_bookmark("b" + n, doc);
        }
      });
    for (auto& th : threads) th.join();
  }
  auto conn = open_raw(dir.path());
  conn->exec(
      "CREATE VIRTUAL TABLE temp.substring_vocab USING fts5vocab(main, bookmark_substrings, row);"
      "CREATE VIRTUAL TABLE temp.fulltext_vocab USING fts5vocab(main, bookmark_fts, instance);");
  const char* vocab = "SELECT term || ' ' || doc || ' ' || cnt FROM temp.substring_vocab ORDER BY term";
  const char* terms = "SELECT hex(term) FROM bookmark_substring_terms ORDER BY term";
  const char* fulltext =
      "SELECT term || ' ' || doc || ' ' || col || ' ' || offset FROM temp.fulltext_vocab "
      "ORDER BY term, doc, col, offset";
  const auto written_vocab = column(*conn, vocab);
  const auto written_terms = column(*conn, terms);
  const auto written_fulltext = column(*conn, fulltext);
  ASSERT_FALSE(written_vocab.empty());
  EXPECT_FALSE(st::fulltext_out_of_step(*conn));
  {
    st::Transaction tx(*conn);
    st::rebuild_substring_rows(*conn);
    st::rebuild_fulltext_rows(*conn);
    tx.commit();
  }
  EXPECT_EQ(column(*conn, vocab), written_vocab);
  EXPECT_EQ(column(*conn, terms), written_terms);
  EXPECT_EQ(column(*conn, fulltext), written_fulltext);
}

}  // namespace
