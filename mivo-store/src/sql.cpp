#include "sql.hpp"

#include "mivo_search/text.hpp"

namespace mivo_store::sql {

namespace {

// SQLite binds a null pointer as NULL; an empty blob needs a real address.
const char kEmpty[1] = {0};

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

void fail(sqlite3* db) { fail(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }

void fail(int code, std::string message) { throw store::StoreError::sqlite(code, std::move(message)); }

void exec(sqlite3* db, const char* batch) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, batch, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    fail(rc, std::move(message));
  }
}

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    fail(db);
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

void Stmt::check_bind(int rc) const {
  if (rc != SQLITE_OK) fail(db_);
}

Stmt& Stmt::bind(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(stmt_, index, text.empty() ? kEmpty : text.data(), text.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<std::string>& text) {
  if (!text) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
  }
  return bind(index, std::string_view(*text));
}

Stmt& Stmt::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, const std::optional<double>& value) {
  check_bind(value ? sqlite3_bind_double(stmt_, index, *value) : sqlite3_bind_null(stmt_, index));
  return *this;
}

Stmt& Stmt::bind_int(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
  const void* data = bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data();
  check_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Stmt& Stmt::bind_blob(int index, const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
  }
  return bind_blob(index, *bytes);
}

bool Stmt::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

namespace {

[[noreturn]] void type_error(sqlite3_stmt* stmt, int column, const char* what) {
  const char* name = sqlite3_column_name(stmt, column);
  fail(SQLITE_MISMATCH, std::string(what) + " at index " + std::to_string(column) + " (" +
                            (name ? name : "?") +
                            "): " + storage_class_name(sqlite3_column_type(stmt, column)));
}

}  // namespace

std::string column_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) type_error(stmt, column, "invalid column type");
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  std::string value(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
  if (!mivo_search::text::is_valid_utf8(value)) type_error(stmt, column, "invalid UTF-8");
  return value;
}

std::optional<std::string> column_optional_text(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return column_text(stmt, column);
}

double column_real(sqlite3_stmt* stmt, int column) {
  const int type = sqlite3_column_type(stmt, column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt, column);
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt, column));
  type_error(stmt, column, "invalid column type");
}

std::optional<double> column_optional_real(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return column_real(stmt, column);
}

std::int64_t column_integer(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) type_error(stmt, column, "invalid column type");
  return sqlite3_column_int64(stmt, column);
}

std::vector<std::uint8_t> column_blob(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) type_error(stmt, column, "invalid column type");
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<std::vector<std::uint8_t>> column_optional_blob(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return column_blob(stmt, column);
}

}  // namespace mivo_store::sql
