#include "mivo_store/store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <unordered_map>

#include "bookmark_writes.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_sql/connection.hpp"
#include "mivo_sql/transaction.hpp"
#include "mivo_store/search.hpp"

namespace mivo_store::store {

using Stmt = mivo_sql::Statement;
using Db = mivo_sql::Connection;

namespace {

constexpr std::size_t kReaderCount = 4;
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS cached_bookmarks (
  owner_uid TEXT NOT NULL,
  bookmark_id TEXT NOT NULL,
  created_at REAL NOT NULL,
  title TEXT,
  summary TEXT,
  tags TEXT,
  payload BLOB NOT NULL,
  cached_at REAL NOT NULL,
  caption TEXT,
  note TEXT,
  category TEXT,
  PRIMARY KEY (owner_uid, bookmark_id)
);
CREATE INDEX IF NOT EXISTS cached_bookmarks_owner_created ON cached_bookmarks(owner_uid, created_at DESC);
CREATE TABLE IF NOT EXISTS mutation_outbox (
  id TEXT PRIMARY KEY,
  owner_uid TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  payload BLOB,
  idempotency_key TEXT NOT NULL,
  created_at REAL NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT
);
CREATE TABLE IF NOT EXISTS refused_mutations (
  id TEXT PRIMARY KEY,
  owner_uid TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  payload BLOB,
  idempotency_key TEXT NOT NULL,
  created_at REAL NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT
);
CREATE TABLE IF NOT EXISTS cached_records (
  owner_uid TEXT NOT NULL,
  collection TEXT NOT NULL,
  record_id TEXT NOT NULL,
  payload BLOB NOT NULL,
  updated_at REAL NOT NULL,
  expires_at REAL,
  PRIMARY KEY (owner_uid, collection, record_id)
);
CREATE INDEX IF NOT EXISTS cached_records_owner_collection_updated
  ON cached_records(owner_uid, collection, updated_at DESC);
CREATE TABLE IF NOT EXISTS cached_media_urls (
  owner_uid TEXT NOT NULL,
  media_object_id TEXT NOT NULL,
  variant TEXT NOT NULL,
  url TEXT NOT NULL,
  valid_until REAL NOT NULL,
  updated_at REAL NOT NULL,
  PRIMARY KEY (owner_uid, media_object_id, variant)
);
CREATE INDEX IF NOT EXISTS cached_media_urls_expiry ON cached_media_urls(valid_until);
CREATE TABLE IF NOT EXISTS sync_watermarks (
  owner_uid TEXT NOT NULL,
  server_key TEXT NOT NULL,
  since_ms INTEGER NOT NULL,
  PRIMARY KEY (owner_uid, server_key)
);
)sql";

constexpr const char* kFullText = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS bookmarks_fts USING fts5(
  title, summary, tags, caption, note, category,
  content='cached_bookmarks',
  content_rowid='rowid',
  tokenize='porter unicode61 remove_diacritics 2'
);
)sql";

constexpr const char* kBookmarkColumns =
    "SELECT bookmark_id, created_at, title, summary, tags, caption, note, category, payload ";

constexpr const char* kUpsertRecord =
    "INSERT INTO cached_records (owner_uid, collection, record_id, payload, updated_at, expires_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(owner_uid, collection, record_id) DO UPDATE SET "
    "payload = excluded.payload, updated_at = excluded.updated_at, expires_at = excluded.expires_at "
    "WHERE excluded.payload != cached_records.payload";

// The ids a replace keeps, held in a temporary table on the writer connection
// so that any number of them fits one DELETE.
constexpr const char* kKeptIds =
    "CREATE TEMP TABLE IF NOT EXISTS mivo_kept_ids (id TEXT PRIMARY KEY); DELETE FROM temp.mivo_kept_ids;";

void fill_kept_ids(Db& db, const std::vector<std::string>& ids) {
  db.exec(kKeptIds);
  auto insert = db.prepare_once("INSERT OR IGNORE INTO temp.mivo_kept_ids (id) VALUES (?1)");
  for (const auto& id : ids) {
    insert.bind(1, id);
    insert.run();
    insert.reset();
  }
}

std::vector<std::string> column_names(Db& db, const char* pragma) {
  std::vector<std::string> names;
  auto stmt = db.prepare_once(pragma);
  while (stmt.step()) names.push_back(stmt.as_text(1));
  return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const auto& n : names) {
    if (n == name) return true;
  }
  return false;
}

std::optional<std::string> string_member(const nlohmann::json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Fills the caption, note and category columns from the stored documents.
// Runs before the full-text table and its triggers exist, so that the rebuild
// that follows indexes every row once, with the backfilled texts.
void backfill_text_columns(Db& db) {
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> rows;
  {
    auto select = db.prepare_once("SELECT rowid, payload FROM cached_bookmarks");
    while (select.step()) rows.emplace_back(select.integer(0), select.blob(1));
  }
  auto update =
      db.prepare_once("UPDATE cached_bookmarks SET caption = ?1, note = ?2, category = ?3 WHERE rowid = ?4");
  for (const auto& [rowid, payload] : rows) {
    const auto doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    if (doc.is_discarded()) continue;
    update.bind(1, string_member(doc, "caption"))
        .bind(2, string_member(doc, "userNote"))
        .bind(3, string_member(doc, "category"))
        .bind(4, rowid);
    update.run();
    update.reset();
  }
}

void set_up_schema(Db& db) {
  db.set_busy_timeout(kBusyTimeoutMs);
  db.exec("PRAGMA journal_mode = WAL");
  db.exec(kSchema);
  const auto bookmark_columns = column_names(db, "PRAGMA table_info(cached_bookmarks)");
  for (const char* column : {"caption", "note", "category"}) {
    if (!contains(bookmark_columns, column)) {
      db.exec((std::string("ALTER TABLE cached_bookmarks ADD COLUMN ") + column + " TEXT").c_str());
    }
  }
  if (!contains(column_names(db, "PRAGMA table_info(cached_records)"), "expires_at")) {
    db.exec("ALTER TABLE cached_records ADD COLUMN expires_at REAL");
  }
  // Creating the full-text table, its rebuild and the backfill commit together:
  // an interrupted first open leaves no full-text table, so the next open
  // does the whole work again.
  mivo_sql::in_transaction(db, [&] {
    auto count =
        db.prepare_once("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'bookmarks_fts'");
    count.step();
    const bool existed = count.integer(0) != 0;
    // The index is kept by the writes themselves (bookmark_writes.hpp); files from before that
    // keep it by triggers, which go here. An index kept by them matches the table, as ours does.
    db.exec(
        "DROP TRIGGER IF EXISTS cached_bookmarks_fts_insert; DROP TRIGGER IF EXISTS "
        "cached_bookmarks_fts_delete;"
        "DROP TRIGGER IF EXISTS cached_bookmarks_fts_update;");
    if (!existed) backfill_text_columns(db);
    db.exec(kFullText);
    if (!existed) db.exec("INSERT INTO bookmarks_fts(bookmarks_fts) VALUES('rebuild')");
  });
}

// Store operations report SQLite failures as StoreError.
[[noreturn]] void raise_store_error(const mivo_sql::Failure& failure) {
  throw StoreError::sqlite(failure.code, failure.message);
}

std::vector<mivo_sync::store::QueuedMutation> read_pending(Stmt& stmt, const std::string& owner_uid) {
  std::vector<mivo_sync::store::QueuedMutation> out;
  while (stmt.step()) {
    mivo_sync::store::QueuedMutation m;
    m.id = stmt.text(0);
    m.owner_uid = owner_uid;
    m.method = stmt.text(1);
    m.path = stmt.text(2);
    m.payload = stmt.optional_blob(3);
    m.idempotency_key = stmt.text(4);
    m.created_at_epoch_secs = stmt.real(5);
    m.attempt_count = stmt.integer(6);
    m.last_error = stmt.optional_text(7);
    out.push_back(std::move(m));
  }
  return out;
}

void delete_queued(Db& db, const std::string& id, const std::string& owner_uid) {
  db.prepare_once("DELETE FROM mutation_outbox WHERE id = ?1 AND owner_uid = ?2")
      .bind(1, id)
      .bind(2, owner_uid)
      .run();
}

// Runs an outbox-table operation, reporting SQLite failures with their bare text.
template <typename Body>
auto outbox_call(Body&& body) {
  try {
    return body();
  } catch (const StoreError& e) {
    throw mivo_sync::store::OutboxStoreError(e.message());
  }
}

}  // namespace

struct Store::OpenKey {
  explicit OpenKey() = default;
};

// A connection and the mutex that a Connection holds while it uses it.
struct Store::Slot {
  explicit Slot(Db handle) : db(std::move(handle)) {}

  mivo_base::Mutex mutex;
  bool poisoned GUARDED_BY(mutex) = false;
  Db db GUARDED_BY(mutex);
};

// Runs `body` with a held connection; a failure other than a store error
// poisons the connection before it is released.
template <typename Body>
auto guarded(Store::Connection& hold, Body&& body) {
  try {
    return body(hold.get());
  } catch (const StoreError&) {
    throw;
  } catch (const mivo_sync::store::OutboxStoreError&) {
    throw;
  } catch (...) {
    hold.poison();
    throw;
  }
}

StoreError StoreError::sqlite(int code, std::string message) {
  std::string display = "store: " + message;
  return StoreError(Kind::Sqlite, code, std::move(message), display);
}

StoreError StoreError::open(std::string message) {
  std::string display = "could not open the Mivo cache: " + message;
  return StoreError(Kind::Open, 0, std::move(message), display);
}

double system_clock_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// A Connection holds its slot's mutex from lock_writer() or connection() until it ends: a lock
// handed out inside a returned object, which the lock analysis cannot follow.
Store::Connection::Connection(Slot* slot) : slot_(slot) {}
Store::Connection::Connection(Connection&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
Store::Connection::~Connection() NO_THREAD_SAFETY_ANALYSIS {
  if (slot_) slot_->mutex.unlock();
}
mivo_sql::Connection& Store::Connection::get() const NO_THREAD_SAFETY_ANALYSIS { return slot_->db; }
void Store::Connection::poison() NO_THREAD_SAFETY_ANALYSIS { slot_->poisoned = true; }

Store::Store(OpenKey, Db writer, Clock clock)
    : writer_(std::make_unique<Slot>(std::move(writer))), clock_(std::move(clock)) {}

Store::~Store() = default;

std::shared_ptr<Store> Store::open(std::string_view path, Clock clock) {
  if (path.find('\0') != std::string_view::npos) {
    throw StoreError::open("path contains a NUL byte at position " + std::to_string(path.find('\0')));
  }
  const std::string c_path(path);
  std::optional<Db> writer;
  try {
    writer.emplace(Db::open(
        c_path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        raise_store_error));
  } catch (const mivo_sql::Error& e) {
    throw StoreError::open(e.message());
  }
  try {
    set_up_schema(*writer);
  } catch (const StoreError& e) {
    throw StoreError::open(e.message());
  }
  auto store = std::make_shared<Store>(OpenKey{}, std::move(*writer), std::move(clock));
  store->readers_.reserve(kReaderCount);
  for (std::size_t i = 0; i < kReaderCount; ++i) {
    try {
      Db reader = Db::open(c_path.c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, raise_store_error);
      reader.set_busy_timeout(kBusyTimeoutMs);
      store->readers_.push_back(std::make_unique<Slot>(std::move(reader)));
    } catch (const mivo_sql::Error&) {
      break;
    }
  }
  return store;
}

Store::Connection Store::lock_writer() NO_THREAD_SAFETY_ANALYSIS {
  writer_->mutex.lock();
  Connection hold(writer_.get());
  if (writer_->poisoned) throw InternalError("cache store writer connection is poisoned");
  return hold;
}

Store::Connection Store::connection() NO_THREAD_SAFETY_ANALYSIS {
  if (readers_.empty()) return lock_writer();
  for (const auto& slot : readers_) {
    if (!slot->mutex.try_lock()) continue;
    if (!slot->poisoned) return Connection(slot.get());
    slot->mutex.unlock();
  }
  Slot* slot = readers_[next_reader_.fetch_add(1) % readers_.size()].get();
  slot->mutex.lock();
  Connection hold(slot);
  if (slot->poisoned) throw InternalError("cache store reader connection is poisoned");
  return hold;
}

CachedBookmark decode_bookmark_row(const mivo_sql::Statement& statement) {
  CachedBookmark b;
  b.id = statement.text(0);
  b.created_at_epoch_secs = statement.real(1);
  b.title = statement.optional_text(2);
  b.summary = statement.optional_text(3);
  b.tags = statement.optional_text(4);
  b.caption = statement.optional_text(5);
  b.note = statement.optional_text(6);
  b.category = statement.optional_text(7);
  b.payload = statement.blob(8);
  return b;
}

namespace {

void upsert_record_row(Stmt& stmt, const std::string& owner_uid, const std::string& collection,
                       const CachedRecord& r, double now) {
  stmt.bind(1, owner_uid).bind(2, collection).bind(3, r.id).bind_blob(4, r.payload).bind(5, now);
  stmt.bind(6, r.expires_at_epoch_secs);
  stmt.run();
  stmt.reset();
}

CachedRecord decode_record_row(const Stmt& stmt) {
  return CachedRecord{stmt.text(0), stmt.blob(1), stmt.optional_real(2)};
}

}  // namespace

std::vector<CachedBookmark> Store::load_bookmarks(const std::string& owner_uid, std::uint32_t limit) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) {
    auto stmt = db.prepare_once(std::string(kBookmarkColumns) +
                                "FROM cached_bookmarks WHERE owner_uid = ?1 "
                                "ORDER BY created_at DESC, bookmark_id DESC LIMIT ?2");
    stmt.bind(1, owner_uid).bind(2, limit);
    std::vector<CachedBookmark> out;
    while (stmt.step()) out.push_back(decode_bookmark_row(stmt));
    return out;
  });
}

std::vector<CachedBookmark> Store::load_bookmarks_after(const std::string& owner_uid, double created_at,
                                                        const std::string& bookmark_id, std::uint32_t limit) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) {
    auto stmt = db.prepare_once(std::string(kBookmarkColumns) +
                                "FROM cached_bookmarks WHERE owner_uid = ?1 "
                                "AND (created_at < ?2 OR (created_at = ?2 AND bookmark_id < ?3)) "
                                "ORDER BY created_at DESC, bookmark_id DESC LIMIT ?4");
    stmt.bind(1, owner_uid).bind(2, created_at).bind(3, bookmark_id).bind(4, limit);
    std::vector<CachedBookmark> out;
    while (stmt.step()) out.push_back(decode_bookmark_row(stmt));
    return out;
  });
}

std::uint64_t Store::count_bookmarks(const std::string& owner_uid) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) {
    auto stmt = db.prepare_once("SELECT count(*) FROM cached_bookmarks WHERE owner_uid = ?1");
    stmt.bind(1, owner_uid);
    return stmt.step() ? static_cast<std::uint64_t>(stmt.integer(0)) : 0;
  });
}

std::optional<CachedBookmark> Store::bookmark(const std::string& owner_uid, const std::string& bookmark_id) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) -> std::optional<CachedBookmark> {
    auto stmt = db.prepare_once(std::string(kBookmarkColumns) +
                                "FROM cached_bookmarks WHERE owner_uid = ?1 AND bookmark_id = ?2");
    stmt.bind(1, owner_uid).bind(2, bookmark_id);
    if (!stmt.step()) return std::nullopt;
    return decode_bookmark_row(stmt);
  });
}

void Store::upsert_bookmark(const std::string& owner_uid, const CachedBookmark& bookmark) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] { writes::upsert_bookmarks(db, owner_uid, {&bookmark, 1}, clock_); });
  });
}

void Store::merge_bookmarks(const std::string& owner_uid, const std::vector<CachedBookmark>& bookmarks) {
  if (bookmarks.empty()) return;
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] { writes::upsert_bookmarks(db, owner_uid, bookmarks, clock_); });
  });
}

void Store::replace_bookmarks(const std::string& owner_uid, const std::vector<CachedBookmark>& bookmarks) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] {
      if (bookmarks.empty()) {
        writes::remove_bookmarks(db, owner_uid);
        return;
      }
      writes::upsert_bookmarks(db, owner_uid, bookmarks, clock_);
      std::vector<std::string> ids;
      ids.reserve(bookmarks.size());
      for (const auto& b : bookmarks) ids.push_back(b.id);
      fill_kept_ids(db, ids);
      writes::remove_bookmarks_not_kept(db, owner_uid);
      db.exec("DELETE FROM temp.mivo_kept_ids");
    });
  });
}

void Store::delete_bookmark(const std::string& owner_uid, const std::string& bookmark_id) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] { writes::remove_bookmark(db, owner_uid, bookmark_id); });
  });
}

std::vector<CachedBookmark> Store::search_bookmarks(const std::string& owner_uid, std::string_view query,
                                                    const std::vector<std::string>& expansions,
                                                    std::uint32_t limit, bool allow_prefix_matching) {
  const auto expression = search::fts_match_expression(query, allow_prefix_matching);
  if (!expression) return {};
  auto hold = connection();
  return guarded(hold, [&](Db& db) {
    auto primary = search::ranked_query(db, *expression, owner_uid, limit);
    auto take_records = [](std::vector<search::RankedRow>& rows) {
      std::vector<CachedBookmark> out;
      out.reserve(rows.size());
      for (auto& row : rows) out.push_back(std::move(row.second));
      return out;
    };
    if (expansions.empty()) return take_records(primary);
    std::string joined;
    for (std::size_t i = 0; i < expansions.size(); ++i) {
      if (i) joined += ' ';
      joined += expansions[i];
    }
    const auto expanded_expression = search::fts_match_expression(joined, false);
    if (!expanded_expression) return take_records(primary);
    auto expanded = search::ranked_query(db, *expanded_expression, owner_uid, limit);
    if (expanded.empty()) return take_records(primary);

    std::vector<search::RankedList> lists(2);
    lists[0].weight = 1.0;
    lists[1].weight = 0.3;
    for (const auto& row : primary) lists[0].ids.push_back(row.first);
    for (const auto& row : expanded) lists[1].ids.push_back(row.first);
    const auto fused = search::rrf_fuse(lists);

    std::unordered_map<std::string, CachedBookmark*> by_id;
    for (auto* rows : {&primary, &expanded}) {
      for (auto& row : *rows) by_id.emplace(row.first, &row.second);
    }
    std::vector<CachedBookmark> out;
    for (std::size_t i = 0; i < fused.size() && i < limit; ++i) out.push_back(std::move(*by_id.at(fused[i])));
    return out;
  });
}

std::vector<CachedRecord> Store::load_records(const std::string& owner_uid, const std::string& collection,
                                              std::uint32_t limit) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) {
    auto stmt = db.prepare_once(
        "SELECT record_id, payload, expires_at FROM cached_records "
        "WHERE owner_uid = ?1 AND collection = ?2 ORDER BY updated_at DESC, record_id DESC LIMIT ?3");
    stmt.bind(1, owner_uid).bind(2, collection).bind(3, limit);
    std::vector<CachedRecord> out;
    while (stmt.step()) out.push_back(decode_record_row(stmt));
    return out;
  });
}

std::optional<CachedRecord> Store::record(const std::string& owner_uid, const std::string& collection,
                                          const std::string& record_id) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) -> std::optional<CachedRecord> {
    auto stmt = db.prepare_once(
        "SELECT record_id, payload, expires_at FROM cached_records "
        "WHERE owner_uid = ?1 AND collection = ?2 AND record_id = ?3");
    stmt.bind(1, owner_uid).bind(2, collection).bind(3, record_id);
    if (!stmt.step()) return std::nullopt;
    return decode_record_row(stmt);
  });
}

void Store::upsert_record(const std::string& owner_uid, const std::string& collection,
                          const CachedRecord& record) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    const double now = clock_();
    auto stmt = db.prepare_once(kUpsertRecord);
    upsert_record_row(stmt, owner_uid, collection, record, now);
  });
}

void Store::replace_records(const std::string& owner_uid, const std::string& collection,
                            const std::vector<CachedRecord>& records) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] {
      if (records.empty()) {
        db.prepare_once("DELETE FROM cached_records WHERE owner_uid = ?1 AND collection = ?2")
            .bind(1, owner_uid)
            .bind(2, collection)
            .run();
        return;
      }
      std::vector<std::string> ids;
      ids.reserve(records.size());
      {
        auto stmt = db.prepare_once(kUpsertRecord);
        for (const auto& r : records) {
          upsert_record_row(stmt, owner_uid, collection, r, clock_());
          ids.push_back(r.id);
        }
      }
      fill_kept_ids(db, ids);
      db.prepare_once(
            "DELETE FROM cached_records WHERE owner_uid = ?1 AND collection = ?2 "
            "AND record_id NOT IN (SELECT id FROM temp.mivo_kept_ids)")
          .bind(1, owner_uid)
          .bind(2, collection)
          .run();
      db.exec("DELETE FROM temp.mivo_kept_ids");
    });
  });
}

void Store::delete_record(const std::string& owner_uid, const std::string& collection,
                          const std::string& record_id) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    db.prepare_once("DELETE FROM cached_records WHERE owner_uid = ?1 AND collection = ?2 AND record_id = ?3")
        .bind(1, owner_uid)
        .bind(2, collection)
        .bind(3, record_id)
        .run();
  });
}

void Store::delete_records(const std::optional<std::string>& owner_uid, const std::string& collection) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    if (owner_uid) {
      db.prepare_once("DELETE FROM cached_records WHERE owner_uid = ?1 AND collection = ?2")
          .bind(1, *owner_uid)
          .bind(2, collection)
          .run();
    } else {
      db.prepare_once("DELETE FROM cached_records WHERE collection = ?1").bind(1, collection).run();
    }
  });
}

void Store::delete_all_records(const std::string& owner_uid) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    db.prepare_once("DELETE FROM cached_records WHERE owner_uid = ?1").bind(1, owner_uid).run();
  });
}

void Store::prune_expired_records(double now_epoch_secs) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    db.prepare_once("DELETE FROM cached_records WHERE expires_at IS NOT NULL AND expires_at <= ?1")
        .bind(1, now_epoch_secs)
        .run();
  });
}

std::optional<CachedMediaUrl> Store::media_url(const std::string& owner_uid,
                                               const std::string& media_object_id, const std::string& variant,
                                               double now_epoch_secs) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) -> std::optional<CachedMediaUrl> {
    auto stmt = db.prepare_once(
        "SELECT url, valid_until FROM cached_media_urls "
        "WHERE owner_uid = ?1 AND media_object_id = ?2 AND variant = ?3 AND valid_until > ?4");
    stmt.bind(1, owner_uid).bind(2, media_object_id).bind(3, variant).bind(4, now_epoch_secs);
    if (!stmt.step()) return std::nullopt;
    return CachedMediaUrl{media_object_id, variant, stmt.text(0), stmt.real(1)};
  });
}

void Store::store_media_url(const std::string& owner_uid, const CachedMediaUrl& url) {
  const double now = clock_();
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    db.prepare_once(
          "INSERT INTO cached_media_urls (owner_uid, media_object_id, variant, url, valid_until, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
          "ON CONFLICT(owner_uid, media_object_id, variant) DO UPDATE SET "
          "url = excluded.url, valid_until = excluded.valid_until, updated_at = excluded.updated_at "
          "WHERE excluded.url != cached_media_urls.url OR excluded.valid_until > "
          "cached_media_urls.valid_until")
        .bind(1, owner_uid)
        .bind(2, url.media_object_id)
        .bind(3, url.variant)
        .bind(4, url.url)
        .bind(5, url.valid_until_epoch_secs)
        .bind(6, now)
        .run();
    db.prepare_once("DELETE FROM cached_media_urls WHERE valid_until <= ?1").bind(1, now).run();
  });
}

void Store::delete_media_urls(const std::string& owner_uid,
                              const std::optional<std::string>& media_object_id) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    if (media_object_id) {
      db.prepare_once("DELETE FROM cached_media_urls WHERE owner_uid = ?1 AND media_object_id = ?2")
          .bind(1, owner_uid)
          .bind(2, *media_object_id)
          .run();
    } else {
      db.prepare_once("DELETE FROM cached_media_urls WHERE owner_uid = ?1").bind(1, owner_uid).run();
    }
  });
}

void Store::clear_cached_data(const std::optional<std::string>& owner_uid) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    mivo_sql::in_transaction(db, [&] {
      writes::remove_bookmarks(db, owner_uid);
      for (const char* table : {"cached_records", "cached_media_urls"}) {
        if (owner_uid) {
          db.prepare_once(std::string("DELETE FROM ") + table + " WHERE owner_uid = ?1")
              .bind(1, *owner_uid)
              .run();
        } else {
          db.prepare_once(std::string("DELETE FROM ") + table).run();
        }
      }
    });
  });
}

std::optional<std::int64_t> Store::sync_watermark(const std::string& owner_uid,
                                                  const std::string& server_key) {
  auto hold = connection();
  return guarded(hold, [&](Db& db) -> std::optional<std::int64_t> {
    auto stmt =
        db.prepare_once("SELECT since_ms FROM sync_watermarks WHERE owner_uid = ?1 AND server_key = ?2");
    stmt.bind(1, owner_uid).bind(2, server_key);
    if (!stmt.step()) return std::nullopt;
    return stmt.integer(0);
  });
}

void Store::set_sync_watermark(const std::string& owner_uid, const std::string& server_key,
                               std::int64_t since_ms) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    db.prepare_once(
          "INSERT INTO sync_watermarks (owner_uid, server_key, since_ms) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (owner_uid, server_key) DO UPDATE SET since_ms = excluded.since_ms")
        .bind(1, owner_uid)
        .bind(2, server_key)
        .bind(3, since_ms)
        .run();
  });
}

void Store::enqueue(mivo_sync::store::QueuedMutation m) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    outbox_call([&] {
      db.prepare_once(
            "INSERT INTO mutation_outbox (id, owner_uid, method, path, payload, idempotency_key, "
            "created_at, attempt_count, last_error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, NULL) "
            "ON CONFLICT(id) DO NOTHING")
          .bind(1, m.id)
          .bind(2, m.owner_uid)
          .bind(3, m.method)
          .bind(4, m.path)
          .bind_blob(5, m.payload)
          .bind(6, m.idempotency_key)
          .bind(7, m.created_at_epoch_secs)
          .run();
    });
  });
}

std::vector<mivo_sync::store::QueuedMutation> Store::pending(const std::string& owner_uid,
                                                             std::uint32_t limit) {
  auto hold = lock_writer();
  return guarded(hold, [&](Db& db) {
    return outbox_call([&] {
      // Kept prepared on the writer: the outbox is listed often.
      static constexpr const char* kPending =
          "SELECT id, method, path, payload, idempotency_key, created_at, attempt_count, last_error "
          "FROM mutation_outbox WHERE owner_uid = ?1 ORDER BY created_at ASC, id ASC LIMIT ?2";
      auto stmt = db.prepare(kPending);
      stmt.bind(1, owner_uid).bind(2, limit);
      return read_pending(stmt, owner_uid);
    });
  });
}

void Store::complete(const std::string& id, const std::string& owner_uid) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) { outbox_call([&] { delete_queued(db, id, owner_uid); }); });
}

void Store::record_failure(const std::string& id, const std::string& owner_uid, const std::string& error) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    outbox_call([&] {
      db.prepare_once(
            "UPDATE mutation_outbox SET attempt_count = attempt_count + 1, last_error = ?1 "
            "WHERE id = ?2 AND owner_uid = ?3")
          .bind(1, error)
          .bind(2, id)
          .bind(3, owner_uid)
          .run();
    });
  });
}

void Store::refuse(const mivo_sync::store::QueuedMutation& record, const std::string& error) {
  const std::string& id = record.id;
  const std::string& owner_uid = record.owner_uid;
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    outbox_call([&] {
      mivo_sql::in_transaction(db, [&] {
        db.prepare_once(
              "INSERT OR REPLACE INTO refused_mutations (id, owner_uid, method, path, payload, "
              "idempotency_key, created_at, attempt_count, last_error) "
              "SELECT id, owner_uid, method, path, payload, idempotency_key, created_at, attempt_count + 1, "
              "?1 "
              "FROM mutation_outbox WHERE id = ?2 AND owner_uid = ?3")
            .bind(1, error)
            .bind(2, id)
            .bind(3, owner_uid)
            .run();
        delete_queued(db, id, owner_uid);
      });
    });
  });
}

std::vector<mivo_sync::store::QueuedMutation> Store::refused(const std::string& owner_uid,
                                                             std::uint32_t limit) {
  auto hold = lock_writer();
  return guarded(hold, [&](Db& db) {
    return outbox_call([&] {
      auto stmt = db.prepare_once(
          "SELECT id, method, path, payload, idempotency_key, created_at, attempt_count, last_error "
          "FROM refused_mutations WHERE owner_uid = ?1 ORDER BY created_at ASC, id ASC LIMIT ?2");
      stmt.bind(1, owner_uid).bind(2, limit);
      return read_pending(stmt, owner_uid);
    });
  });
}

void Store::clear_refused(const std::string& owner_uid) {
  auto hold = lock_writer();
  guarded(hold, [&](Db& db) {
    outbox_call([&] {
      db.prepare_once("DELETE FROM refused_mutations WHERE owner_uid = ?1").bind(1, owner_uid).run();
    });
  });
}

}  // namespace mivo_store::store
