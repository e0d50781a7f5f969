// Private SQLite helpers: the connection owner with its statement cache, bound statements and the
// transaction guard. Callers hold the store mutex while they use any of these.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/records.hpp"
#include "vector_cache.hpp"  // completes ServerStore where it is destroyed

namespace mivo_server_store::store {

[[noreturn]] void throw_sql(sqlite3* db);

class Stmt;

class Connection {
 public:
  Connection(sqlite3* db, std::shared_ptr<const time::Clock> clock) : db_(db), clock_(std::move(clock)) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const noexcept { return db_; }
  // The store's clock, which every time a write on this connection stamps is read from.
  const time::Clock& clock() const noexcept { return *clock_; }
  // A cached prepared statement, reset when the returned Stmt goes away.
  Stmt prepare(const char* sql);
  // Runs one or more statements; failures are Sql errors.
  void exec(const char* sql);
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t last_rowid() const { return sqlite3_last_insert_rowid(db_); }

  // Work on the full-text tables for one key (a bookmark's rowid), run now, or, while the writes of
  // a group are collected, after all of them (see GroupCommit): a statement that needs a statement
  // journal makes every full-text table of the transaction flush its pending rows, so writing them
  // last gives each table one segment a transaction instead of one a write. Deferred work for a key
  // already deferred replaces it (it rewrites that key's rows whole).
  using Work = std::function<void(Connection&)>;
  void index_later(std::int64_t key, Work work);

  struct Deferred {
    std::int64_t key;
    std::size_t owner;  // the group member that handed it over
    Work work;
  };
  // Collects index_later's work into `into`, each owned by `owner` until the next call; nullptr
  // runs it at once again.
  void collect_index_work(std::vector<Deferred>* into, std::size_t owner) {
    deferred_ = into;
    owner_ = owner;
  }

 private:
  sqlite3* db_;
  const std::shared_ptr<const time::Clock> clock_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
  std::vector<Deferred>* deferred_ = nullptr;
  std::size_t owner_ = 0;
};

class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* stmt, bool owned) : db_(db), stmt_(stmt), owned_(owned) {}
  ~Stmt();
  Stmt(Stmt&& other) noexcept : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
    other.stmt_ = nullptr;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& operator=(Stmt&&) = delete;

  Stmt& bind(int i, std::int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, std::uint32_t v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind_blob(int i, const void* data, std::size_t size);
  Stmt& bind_null(int i);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind_null(i);
  }

  // Steps once: true when a row is ready.
  bool step();
  // Steps to completion (for statements without rows).
  void run();
  void reset();

  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::int64_t i64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double f64(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<double> opt_f64(int col) const;
  std::optional<std::int64_t> opt_i64(int col) const;
  // The column parsed as JSON; text that does not parse is an Sql error.
  Json json(int col) const;
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  const void* blob(int col) const { return sqlite3_column_blob(stmt_, col); }
  int bytes(int col) const { return sqlite3_column_bytes(stmt_, col); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
};

// BEGIN DEFERRED now; ROLLBACK on destruction unless committed (its failure is ignored).
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

std::string dump(const Json& value);  // compact JSON text; failures are Json errors

// The first row of a query with bound arguments ?1, ?2, ... read by `read`, if any.
template <class Read, class... Args>
auto one_row(Connection& c, const char* sql, Read read, const Args&... args)
    -> std::optional<decltype(read(std::declval<const Stmt&>()))> {
  auto s = c.prepare(sql);
  int i = 0;
  (s.bind(++i, args), ...);
  if (!s.step()) return std::nullopt;
  return read(s);
}

// Every row of a query with bound arguments ?1, ?2, ...
template <class Read, class... Args>
auto all_rows(Connection& c, const char* sql, Read read, const Args&... args)
    -> std::vector<decltype(read(std::declval<const Stmt&>()))> {
  auto s = c.prepare(sql);
  int i = 0;
  (s.bind(++i, args), ...);
  std::vector<decltype(read(std::declval<const Stmt&>()))> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

// Row readers in the column orders of the store's SELECT lists.
DocumentRow read_document_row(const Stmt& s);
RecordRow read_record_row(const Stmt& s);
DayDump read_day(const Stmt& s);
DayDumpItem read_day_item(const Stmt& s);
CollectionItem read_collection_item(const Stmt& s);
MediaObject read_media_object(const Stmt& s);
DeviceRow read_device(const Stmt& s);

}  // namespace mivo_server_store::store
