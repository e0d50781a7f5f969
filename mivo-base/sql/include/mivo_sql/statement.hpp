// One prepared statement of a Connection: binds, steps and column readers. A statement from the
// connection's cache is reset and its bindings cleared when it goes; any other is finalized. Its
// failures go through its connection's Raise. Used on the thread that holds its connection.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_sql {

class Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Text and blobs are copied; empty text binds '' and an empty
  // byte vector a blob of no bytes, never NULL.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::uint32_t value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }
  Statement& bind_blob(int index, const std::vector<std::uint8_t>& bytes);
  Statement& bind_blob(int index, const std::optional<std::vector<std::uint8_t>>& bytes);
  // SQLite's own form: a null `data` binds NULL.
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind_null(int index);

  // Steps once: true when a row is ready, false when done.
  bool step();
  // Steps until done (for statements without rows).
  void run();
  // Ready to run again: reset, bindings cleared.
  void reset();

  // Typed readers (columns are numbered from 0): the value must be of the reader's storage class
  // (real() also takes an INTEGER), and text must be well-formed UTF-8; anything else, NULL
  // included unless the reader is optional_*, is a failure naming the column.
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::optional<double> optional_real(int column) const;
  std::vector<std::uint8_t> blob(int column) const;
  std::optional<std::vector<std::uint8_t>> optional_blob(int column) const;

  // SQLite's own conversions, which never fail: NULL reads as 0 or empty text, other storage
  // classes as SQLite converts them; the as_optional_* readers give NULL as nothing.
  std::string as_text(int column) const;
  std::optional<std::string> as_optional_text(int column) const;
  std::int64_t as_integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<std::int64_t> as_optional_integer(int column) const;
  double as_real(int column) const { return sqlite3_column_double(stmt_, column); }
  std::optional<double> as_optional_real(int column) const;

  int type(int column) const { return sqlite3_column_type(stmt_, column); }
  bool is_null(int column) const { return type(column) == SQLITE_NULL; }
  // A blob's bytes in place, valid until the next step or reset (null for an empty blob or NULL).
  const void* blob_data(int column) const { return sqlite3_column_blob(stmt_, column); }
  int bytes(int column) const { return sqlite3_column_bytes(stmt_, column); }

  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  friend class Connection;
  Statement(const Connection& owner, sqlite3_stmt* stmt, bool cached) noexcept
      : owner_(&owner), stmt_(stmt), cached_(cached) {}
  void check_bind(int rc) const;
  [[noreturn]] void type_failure(int column, const char* what) const;

  const Connection* owner_;
  sqlite3_stmt* stmt_;
  bool cached_;
};

}  // namespace mivo_sql
