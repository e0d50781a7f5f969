// Test helpers: a temporary directory and raw SQLite access to a store file.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivo_store/store.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_store::testing {

using mivo_testing::TempDir;

// A separate connection to the same file, for setting up and inspecting it.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    // Waits up to 5 seconds for a lock held by the store's own connection instead of failing at
    // once.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      // SQLite allocated the text, so it is freed here, after the copy into message and before the
      // throw.
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql);
    }
  }
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // The pointer is only good until the next step or finalize, so the text is copied into the
      // result at once.
      const auto* text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string value(const std::string& sql) {
    auto rows = column(sql);
    return rows.empty() ? "<none>" : rows.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies by length, so zero bytes inside the text are kept.
inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline store::CachedBookmark bookmark(std::string id, double created, std::string title,
                                      const std::string& payload = {}) {
  store::CachedBookmark b;
  b.id = std::move(id);
  b.created_at_epoch_secs = created;
  b.title = std::move(title);
  // Built from b's fields because the parameters have been moved from by now. Without a payload
  // argument it follows id and title: "b" and "t" give {"v":"bt"}, so a changed title changes the
  // payload too.
  b.payload = bytes(payload.empty() ? "{\"v\":\"" + b.id + *b.title + "\"}" : payload);
  return b;
}

inline std::vector<std::string> ids_of(const std::vector<store::CachedBookmark>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& b : list) out.push_back(b.id);
  return out;
}

}  // namespace mivo_store::testing
