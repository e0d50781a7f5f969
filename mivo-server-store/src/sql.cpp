#include "sql.hpp"

#include "mivo_server_store/json_depth.hpp"

namespace mivo_server_store::store {

void throw_sql(sqlite3* db) { throw ServerStoreError::sql(sqlite3_errmsg(db)); }

Connection::~Connection() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Stmt Connection::prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return Stmt(db_, it->second, false);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    throw_sql(db_);
  cache_.emplace(sql, stmt);
  return Stmt(db_, stmt, false);
}

void Connection::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw ServerStoreError::sql(message);
  }
}

void Connection::index_later(std::int64_t key, Work work) {
  if (deferred_ == nullptr) {
    work(*this);
    return;
  }
  for (auto& d : *deferred_) {
    if (d.key != key) continue;
    d.owner = owner_;
    d.work = std::move(work);
    return;
  }
  deferred_->push_back({key, owner_, std::move(work)});
}

Stmt::~Stmt() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) throw_sql(db_);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  if (sqlite3_bind_double(stmt_, i, v) != SQLITE_OK) throw_sql(db_);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  if (sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    throw_sql(db_);
  return *this;
}
Stmt& Stmt::bind_blob(int i, const void* data, std::size_t size) {
  if (sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT) != SQLITE_OK) throw_sql(db_);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  if (sqlite3_bind_null(stmt_, i) != SQLITE_OK) throw_sql(db_);
  return *this;
}

bool Stmt::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_sql(db_);
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Stmt::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}
std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}
std::optional<double> Stmt::opt_f64(int col) const {
  if (is_null(col)) return std::nullopt;
  return f64(col);
}
std::optional<std::int64_t> Stmt::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

Json Stmt::json(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col));
  try {
    return json_depth::parse_bounded(std::string_view(p ? p : "", p ? n : 0), json_depth::kStoredLimit);
  } catch (const std::exception& e) {
    throw ServerStoreError::sql(std::string("invalid column ") + std::to_string(col) + ": " + e.what());
  }
}

Transaction::Transaction(Connection& c) : conn_(c) { conn_.exec("BEGIN DEFERRED"); }

Transaction::~Transaction() {
  if (!done_ && !sqlite3_get_autocommit(conn_.get()))
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  done_ = true;
}

std::string dump(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    throw ServerStoreError::json(e.what());
  }
}

DocumentRow read_document_row(const Stmt& s) {
  return {s.text(0), s.json(1), s.f64(2), s.f64(3), s.opt_f64(4)};
}
RecordRow read_record_row(const Stmt& s) {
  return {s.text(0), s.text(1), s.json(2), s.f64(3), s.f64(4), s.opt_f64(5)};
}
DayDump read_day(const Stmt& s) {
  return {s.text(0), s.text(1), s.json(2), s.f64(3), s.f64(4), s.opt_f64(5), s.opt_f64(6)};
}
DayDumpItem read_day_item(const Stmt& s) {
  return {s.text(0), s.text(1), s.text(2), s.json(3), s.opt_text(4), s.f64(5), s.f64(6), s.opt_f64(7)};
}
CollectionItem read_collection_item(const Stmt& s) {
  return {s.text(0), s.text(1), s.f64(2), s.f64(3), s.f64(4), s.opt_f64(5)};
}
MediaObject read_media_object(const Stmt& s) {
  return {s.text(0), s.text(1), s.opt_text(2), s.opt_i64(3), s.opt_text(4), media_status_from_text(s.text(5)),
          s.f64(6),  s.f64(7),  s.opt_f64(8)};
}
DeviceRow read_device(const Stmt& s) {
  return {s.text(0),     s.opt_text(1), s.opt_text(2), s.text(3),
          s.opt_text(4), s.f64(5),      s.opt_f64(6),  s.opt_f64(7)};
}

}  // namespace mivo_server_store::store
