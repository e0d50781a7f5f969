// Test fixture: a real store directory in a fresh temporary directory, its time read from a clock the
// test sets.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

using mivo_testing::TempDir;

// The message of the error opening the store in `dir` with `key`; "" when it opens.
inline std::string open_error(const fs::path& dir, const std::optional<std::string>& key) {
  try {
    mivo_server_store::store::ServerStore::open(dir, key);
  } catch (const mivo_server_store::store::ServerStoreError& e) {
    return e.what();
  }
  return "";
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen(const std::optional<std::string>& key = kKey) {
    sqlite.reset();
    library.reset();
    mivo_server_store::store::OpenOptions options;
    options.clock = clock;
    library = mivo_server_store::store::ServerStore::open(dir.path() / "store", key, options);
    sqlite = std::make_shared<mivo_server_store::sqlite::SqliteStore>(library);
  }
  // Runs SQL on a second connection to the same file (keyed like the store).
  void side_sql(const std::string& sql) {
    sqlite3* db = open_side();
    ASSERT_NE(db, nullptr);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // The number the query `sql` gives, ?1 bound to `text`, on a second connection; -1 when it fails.
  std::int64_t side_count(const std::string& sql, const std::string& text) {
    sqlite3* db = open_side();
    sqlite3_stmt* s = nullptr;
    std::int64_t n = -1;
    if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
    }
    if (n < 0) ADD_FAILURE() << (db ? sqlite3_errmsg(db) : "the store file does not open");
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
  }

  // The steps of `sql`'s query plan on a second connection to the same file, the store closed.
  std::vector<std::string> query_plan(const std::string& sql) {
    sqlite.reset();
    library.reset();
    std::vector<std::string> steps;
    sqlite3* db = open_side();
    if (!db) {
      ADD_FAILURE() << "the store file does not open";
      return steps;
    }
    sqlite3_stmt* plan = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) != SQLITE_OK)
      ADD_FAILURE() << sqlite3_errmsg(db);
    while (plan && sqlite3_step(plan) == SQLITE_ROW)
      steps.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
    sqlite3_finalize(plan);
    sqlite3_close(db);
    return steps;
  }

  // A second connection to the store file, keyed like the store; null when it does not open.
  sqlite3* open_side() {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir.path() / "store" / "store.sqlite").c_str(), &db) != SQLITE_OK) {
      sqlite3_close(db);
      return nullptr;
    }
    sqlite3_exec(db, ("PRAGMA key = \"x'" + kKey + "'\";").c_str(), nullptr, nullptr, nullptr);
    return db;
  }

  // 2026-01-01T00:00:00.000Z until a test moves it.
  static constexpr std::int64_t kStartMillis = 1767225600000;
  const std::shared_ptr<mivo_server_store::time::ManualClock> clock =
      std::make_shared<mivo_server_store::time::ManualClock>(kStartMillis);
  TempDir dir;
  std::shared_ptr<mivo_server_store::store::ServerStore> library;
  std::shared_ptr<mivo_server_store::sqlite::SqliteStore> sqlite;
};

}  // namespace mivo_test
