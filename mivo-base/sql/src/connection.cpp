/*
 * Opens SQLite databases, prepares statements and runs batches. A failed open throws Error
 * directly; later failures go to the raise_ callback, except those try_exec hands back. A callback
 * that returns is followed by a thrown Error, so fail() never returns. Statements from prepare()
 * borrow handles that cache_ owns, while prepare_once() gives its handle away.
 */
#include "mivo_sql/connection.hpp"

#include <utility>

namespace mivo_sql {

Connection Connection::open(const char* path, int flags, Raise raise) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // Without a handle SQLite could not even allocate one.
    Failure failure{db ? sqlite3_extended_errcode(db) : rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    // A failed open can still leave a handle to close, and the message is read from it first.
    sqlite3_close_v2(db);
    throw Error(failure);
  }
  return Connection(db, raise);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), raise_(other.raise_), cache_(std::move(other.cache_)) {
  // A moved-from container may keep entries; left here, both destructors would finalize the same
  // statements.
  other.cache_.clear();
}

Connection::~Connection() { sqlite3_close_v2(release()); }

// Statements lent by prepare() must already be destroyed, because their destructors reset handles
// that are finalized here.
sqlite3* Connection::release() noexcept {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  return std::exchange(db_, nullptr);
}

Statement Connection::prepare(const char* sql) {
  const auto it = cache_.find(sql);
  if (it != cache_.end()) return {*this, it->second, true};
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) fail();
  cache_.emplace(sql, stmt);
  return {*this, stmt, true};
}

Statement Connection::prepare_once(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) fail();
  return {*this, stmt, false};
}

std::optional<Failure> Connection::try_exec(const char* batch) const {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, batch, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return std::nullopt;
  Failure failure{rc, error ? error : sqlite3_errmsg(db_)};
  // Comes after the message has been taken from this buffer.
  sqlite3_free(error);
  return failure;
}

void Connection::exec(const char* batch) const {
  if (auto failure = try_exec(batch)) {
    raise_(*failure);
    throw Error(*failure);  // a Raise that returned
  }
}

void Connection::set_busy_timeout(int milliseconds) const {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) fail();
}

void Connection::fail() const { fail(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

void Connection::fail(int code, std::string message) const {
  const Failure failure{code, std::move(message)};
  raise_(failure);
  throw Error(failure);  // a Raise that returned
}

}  // namespace mivo_sql
