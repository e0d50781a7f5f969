/*
 * Binds arguments to a prepared SQLite statement, steps it and reads columns of the current row.
 * Readers without the as_ prefix check the storage class and fail with SQLITE_MISMATCH, while the
 * as_ readers take whatever SQLite converts to. Errors end in the owning connection's fail(),
 * which does not return. The handle is either lent by the connection's cache or owned here, and
 * cached_ decides whether destruction resets or finalizes it.
 */
#include "mivo_sql/statement.hpp"

#include <utility>

#include "mivo_base/utf8.hpp"
#include "mivo_sql/connection.hpp"

namespace mivo_sql {

namespace {

// SQLite binds a null pointer as NULL; empty text or an empty blob needs a real address.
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

// The source is left with a null stmt_, so its destructor does nothing and the handle is given
// back once.
Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_) {}

Statement::~Statement() {
  if (!stmt_) return;
  if (cached_) {
    // The cache lends this handle again later. Clearing is a separate call because sqlite3_reset
    // keeps the bound values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) owner_->fail();
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before step().
Statement& Statement::bind(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(stmt_, index, text.empty() ? kEmpty : text.data(), text.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
  return bind_blob(index, bytes.empty() ? static_cast<const void*>(kEmpty) : bytes.data(), bytes.size());
}

Statement& Statement::bind_blob(int index, const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? bind_blob(index, *bytes) : bind_null(index);
}

// A null data pointer binds NULL even with size 0, which is why the vector overload passes kEmpty
// for an empty vector.
Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Busy and constraint errors end here too; nothing is retried.
  owner_->fail();
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The result is ignored because sqlite3_reset repeats the error of the last step, which step()
  // has already raised.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::type_failure(int column, const char* what) const {
  const char* name = sqlite3_column_name(stmt_, column);
  owner_->fail(SQLITE_MISMATCH, std::string(what) + " at index " + std::to_string(column) + " (" +
                                    (name ? name : "?") + "): " + storage_class_name(type(column)));
}

std::string Statement::text(int column) const {
  if (type(column) != SQLITE_TEXT) type_failure(column, "invalid column type");
  std::string value = as_text(column);
  // SQLite does not check that TEXT is valid UTF-8, so a bad value can be stored and first be
  // noticed here.
  if (!mivo_base::utf8::is_well_formed(value)) type_failure(column, "invalid UTF-8");
  return value;
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const {
  if (type(column) != SQLITE_INTEGER) type_failure(column, "invalid column type");
  return as_integer(column);
}

double Statement::real(int column) const {
  const int t = type(column);
  if (t == SQLITE_FLOAT) return as_real(column);
  // Integers are accepted as well: 7 reads as 7.0, and beyond 2^53 the result may be rounded.
  if (t == SQLITE_INTEGER) return static_cast<double>(as_integer(column));
  type_failure(column, "invalid column type");
}

std::optional<double> Statement::optional_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return real(column);
}

std::vector<std::uint8_t> Statement::blob(int column) const {
  if (type(column) != SQLITE_BLOB) type_failure(column, "invalid column type");
  const auto* data = static_cast<const std::uint8_t*>(blob_data(column));
  const auto size = static_cast<std::size_t>(bytes(column));
  // SQLite gives a null pointer for a zero-length blob, which becomes an empty vector.
  return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<std::vector<std::uint8_t>> Statement::optional_blob(int column) const {
  if (is_null(column)) return std::nullopt;
  return blob(column);
}

std::string Statement::as_text(int column) const {
  // The text is fetched before its length, since this call may convert the value: integer 7
  // becomes "7", one byte long. SQL NULL gives a null pointer and so an empty string.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, static_cast<std::size_t>(bytes(column))) : std::string();
}

std::optional<std::string> Statement::as_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return as_text(column);
}

std::optional<std::int64_t> Statement::as_optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return as_integer(column);
}

std::optional<double> Statement::as_optional_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return as_real(column);
}

}  // namespace mivo_sql
