// The server store's side of the shared SQLite wrapper (mivo_sql): its connection, which adds the
// store's clock and the deferred full-text work of a group commit, raises ServerStoreError, and
// keeps prepared statements cached for the store's hot paths; the column readers of its rows.
// Callers hold the store mutex, or the read pool's lease of the connection, while they use any of
// these.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mivo_server_store/clock.hpp"
#include "mivo_server_store/records.hpp"
#include "mivo_sql/connection.hpp"
#include "mivo_sql/transaction.hpp"
#include "vector_cache.hpp"  // completes ServerStore where it is destroyed

namespace mivo_server_store::store {

using Stmt = mivo_sql::Statement;
using mivo_sql::all_rows;
using mivo_sql::one_row;
using mivo_sql::Transaction;

// The Raise of the store's connections: ServerStoreError::sql with SQLite's message.
[[noreturn]] void raise_sql(const mivo_sql::Failure& failure);

class Connection : public mivo_sql::Connection {
 public:
  // Takes over `db`.
  Connection(sqlite3* db, std::shared_ptr<const time::Clock> clock)
      : mivo_sql::Connection(db, raise_sql), clock_(std::move(clock)) {}

  // The store's clock, which every time a write on this connection stamps is read from.
  const time::Clock& clock() const noexcept { return *clock_; }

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
  const std::shared_ptr<const time::Clock> clock_;
  std::vector<Deferred>* deferred_ = nullptr;
  std::size_t owner_ = 0;
};

// The column parsed as JSON; text that does not parse is an Sql error.
Json column_json(const Stmt& s, int col);

std::string dump(const Json& value);  // compact JSON text; failures are Json errors

// Row readers in the column orders of the store's SELECT lists.
DocumentRow read_document_row(const Stmt& s);
RecordRow read_record_row(const Stmt& s);
DayDump read_day(const Stmt& s);
DayDumpItem read_day_item(const Stmt& s);
CollectionItem read_collection_item(const Stmt& s);
MediaObject read_media_object(const Stmt& s);
DeviceRow read_device(const Stmt& s);

}  // namespace mivo_server_store::store
