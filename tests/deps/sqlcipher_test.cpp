// The SQLCipher build: keyed databases, FTS5 with contentless delete, wrong-key failure.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "mivo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

constexpr const char* kKey = "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'";
constexpr const char* kWrongKey = "x'0000000000000000000000000000000000000000000000000000000000000001'";

class SqlcipherTest : public ::testing::Test {
 protected:
  Db Open(const char* key) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    Db db(raw);
    Exec(db.get(), std::string("PRAGMA key = \"") + key + "\";");
    return db;
  }

  static int Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc;
  }

  static std::string QueryText(sqlite3* db, const std::string& sql, int* rc_out = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::string out;
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(stmt);
    if (rc_out != nullptr) *rc_out = rc;
    return out;
  }

  mivo_testing::TempDir dir_{"mivo-sqlcipher"};
  const fs::path path_ = dir_.file("keyed.sqlite");
};

TEST_F(SqlcipherTest, ReportsCipherAndSqliteVersions) {
  Db db = Open(kKey);
  EXPECT_EQ(QueryText(db.get(), "PRAGMA cipher_version;").rfind("4.14.0", 0), 0u);
  EXPECT_STREQ(sqlite3_libversion(), "3.51.3");
}

TEST_F(SqlcipherTest, KeyedFts5SurvivesReopenAndRejectsWrongKey) {
  {
    Db db = Open(kKey);
    ASSERT_EQ(Exec(db.get(),
                   "CREATE VIRTUAL TABLE docs USING fts5(title, body, content='', contentless_delete=1, "
                   "tokenize='porter unicode61 remove_diacritics 2');"
                   "INSERT INTO docs(rowid, title, body) VALUES (1, 'Café recipes', 'running and cooking');"
                   "INSERT INTO docs(rowid, title, body) VALUES (2, 'Hiking', 'mountains');"
                   "INSERT INTO docs(rowid, title, body) VALUES (3, 'Delete me', 'gone');"
                   "DELETE FROM docs WHERE rowid = 3;"),
              SQLITE_OK)
        << sqlite3_errmsg(db.get());
  }

  {  // Encrypted on disk: no plaintext SQLite header.
    std::ifstream file(path_, std::ios::binary);
    std::string header(16, '\0');
    file.read(header.data(), 16);
    EXPECT_NE(header, std::string("SQLite format 3\0", 16));
  }

  {
    Db db = Open(kKey);
    // Porter stemming and diacritic folding both apply.
    EXPECT_EQ(QueryText(db.get(), "SELECT rowid FROM docs WHERE docs MATCH 'cafe run';"), "1");
    EXPECT_EQ(QueryText(db.get(), "SELECT count(*) FROM docs WHERE docs MATCH 'gone';"), "0");
    EXPECT_EQ(QueryText(db.get(), "SELECT count(*) FROM docs;"), "2");
  }

  {
    Db db = Open(kWrongKey);
    int rc = SQLITE_OK;
    QueryText(db.get(), "SELECT count(*) FROM sqlite_master;", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
  }
}

TEST_F(SqlcipherTest, UnkeyedDatabaseIsPlainSqlite) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    Db db(raw);
    ASSERT_EQ(Exec(db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES (42);"), SQLITE_OK);
  }
  std::ifstream file(path_, std::ios::binary);
  std::string header(16, '\0');
  file.read(header.data(), 16);
  EXPECT_EQ(header, std::string("SQLite format 3\0", 16));
}

}  // namespace
