// The one SQLite (SQLCipher) connection wrapper of both stacks: owns the handle and its cache of
// prepared statements, prepares statements, runs batches, and turns every failure into the owner's
// exception through its Raise (the cache store's StoreError, the server store's ServerStoreError,
// or this library's Error).
//
// Threads: a connection and its statements are used by one thread at a time; each store keeps a
// connection per thread, or behind a mutex of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mivo_sql/error.hpp"
#include "mivo_sql/statement.hpp"

namespace mivo_sql {

class Connection {
 public:
  // Takes over an open handle (closed when the connection goes).
  explicit Connection(sqlite3* db, Raise raise = raise_error) noexcept : db_(db), raise_(raise) {}
  // Opens `path` with `flags` (SQLITE_OPEN_*). A failure to open throws Error with SQLite's message
  // (the half-open handle closed), whatever `raise` the connection would have had.
  static Connection open(const char* path, int flags, Raise raise = raise_error);
  // Moves the handle and its cache; only while none of its statements is alive.
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const noexcept { return db_; }
  // Finalizes the cached statements and hands the handle over; the connection is empty after.
  sqlite3* release() noexcept;

  // A statement from the cache, prepared on first use and kept (SQLite's persistent form) for the
  // connection's life. The cache is keyed by the address of `sql`, which must therefore be text of
  // static storage (a literal or a constant). One statement of each text is in use at a time.
  Statement prepare(const char* sql);
  // A statement of its own, finalized when it goes: for text made at run time or run once.
  Statement prepare_once(std::string_view sql) const;

  // Runs one or more statements without rows.
  void exec(const char* batch) const;
  void exec(const std::string& batch) const { exec(batch.c_str()); }
  // The same, handing a failure back instead of raising it.
  [[nodiscard]] std::optional<Failure> try_exec(const char* batch) const;
  [[nodiscard]] std::optional<Failure> try_exec(const std::string& batch) const {
    return try_exec(batch.c_str());
  }

  std::int64_t changes() const noexcept { return sqlite3_changes64(db_); }
  std::int64_t last_rowid() const noexcept { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }
  // How long a statement waits for another connection's lock before it fails as busy.
  void set_busy_timeout(int milliseconds) const;

  // Raises the connection's last error (its extended code and message).
  [[noreturn]] void fail() const;
  // Raises `code` with `message`.
  [[noreturn]] void fail(int code, std::string message) const;

 private:
  sqlite3* db_;
  Raise raise_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

}  // namespace mivo_sql
