// Thin RAII helpers over SQLite statements; every failure throws
// mivo_store::store::StoreError in its SQLite form.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_store/store.hpp"

namespace mivo_store::sql {

[[noreturn]] void fail(sqlite3* db);
[[noreturn]] void fail(int code, std::string message);
// Runs one or more statements without results.
void exec(sqlite3* db, const char* batch);

// Typed column readers; a value of another storage class (or text that is not
// UTF-8) throws StoreError naming the column.
std::string column_text(sqlite3_stmt* stmt, int column);
std::optional<std::string> column_optional_text(sqlite3_stmt* stmt, int column);
double column_real(sqlite3_stmt* stmt, int column);  // REAL, or INTEGER converted
std::optional<double> column_optional_real(sqlite3_stmt* stmt, int column);
std::int64_t column_integer(sqlite3_stmt* stmt, int column);
std::vector<std::uint8_t> column_blob(sqlite3_stmt* stmt, int column);
std::optional<std::vector<std::uint8_t>> column_optional_blob(sqlite3_stmt* stmt, int column);

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::optional<std::string>& text);
  Stmt& bind(int index, double value);
  Stmt& bind(int index, const std::optional<double>& value);
  Stmt& bind_int(int index, std::int64_t value);
  Stmt& bind_blob(int index, const std::vector<std::uint8_t>& bytes);
  Stmt& bind_blob(int index, const std::optional<std::vector<std::uint8_t>>& bytes);

  // Steps once: true when a row is ready, false when done.
  bool step();
  // Steps until done.
  void run();
  void reset();

  std::string text(int column) const { return column_text(stmt_, column); }
  std::optional<std::string> optional_text(int column) const { return column_optional_text(stmt_, column); }
  double real(int column) const { return column_real(stmt_, column); }
  std::optional<double> optional_real(int column) const { return column_optional_real(stmt_, column); }
  std::int64_t integer(int column) const { return column_integer(stmt_, column); }
  std::vector<std::uint8_t> blob(int column) const { return column_blob(stmt_, column); }
  std::optional<std::vector<std::uint8_t>> optional_blob(int column) const {
    return column_optional_blob(stmt_, column);
  }

  sqlite3_stmt* get() const { return stmt_; }

 private:
  void check_bind(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs `body` inside "BEGIN DEFERRED" / "COMMIT" on `db`; on any failure rolls
// back when a transaction is still open, dropping the rollback's own error.
template <typename Body>
void transaction(sqlite3* db, Body&& body) {
  exec(db, "BEGIN DEFERRED");
  try {
    body();
    exec(db, "COMMIT");
  } catch (...) {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace mivo_store::sql
