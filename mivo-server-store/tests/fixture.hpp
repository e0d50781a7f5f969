// Test fixture: a real store directory in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace mivo_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

inline const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mivo-store-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen(const std::optional<std::string>& key = kKey) {
    sqlite.reset();
    library.reset();
    library = mivo_server_store::store::ServerStore::open(dir.path() / "store", key);
    sqlite = std::make_shared<mivo_server_store::sqlite::SqliteStore>(library);
  }
  // Runs SQL on a second connection to the same file (keyed like the store).
  void side_sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "store" / "store.sqlite").c_str(), &db), SQLITE_OK);
    const std::string key = "PRAGMA key = \"x'" + kKey + "'\";";
    char* err = nullptr;
    sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  TempDir dir;
  std::shared_ptr<mivo_server_store::store::ServerStore> library;
  std::shared_ptr<mivo_server_store::sqlite::SqliteStore> sqlite;
};

}  // namespace mivo_test
