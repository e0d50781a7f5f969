// Devices, idempotency keys, bookmarks, records, day dumps and custom collections.
#include <array>
#include <functional>
#include <unordered_set>

#include "bookmark_write.hpp"
#include "document_times.hpp"
#include "group_commit.hpp"
#include "mivo_base/string_growth.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"
#include "read_pool.hpp"
#include "schema.hpp"
#include "sql.hpp"

namespace mivo_server_store::store {
namespace {

using time::format_iso8601;

// Changes the document only. Callers write the same `now` to the updated_at and deleted_at
// columns, so that document and columns agree. A document that isn't an object is left as it is,
// and the columns alone then mark the row as deleted.
void mark_deleted(Json& document, double now) {
  if (!document.is_object()) return;
  document["deletedAt"] = format_iso8601(now);
  document["updatedAt"] = format_iso8601(now);
}

// The first binding of a scope and key wins: an existing row keeps its document id, where
// remember_latest would point it elsewhere. When the caller has a transaction open, the key is
// kept or undone together with the document.
void remember(Connection& c, const std::optional<std::pair<std::string, std::string>>& key,
              const std::string& id) {
  if (!key) return;
  c.prepare(
       "INSERT OR IGNORE INTO idempotency_keys (scope, key, document_id, created_at) VALUES (?1, ?2, ?3, ?4)")
      .bind(1, key->first)
      .bind(2, key->second)
      .bind(3, id)
      .bind(4, c.clock().now_epoch())
      .run();
}

// ?2 switches the liveness test off: bound as true, the row comes back deleted or not; bound as
// false, only a live one does. The other by-key statements below work the same way.
constexpr const char* kBookmarkById =
    "SELECT id, document, created_at, updated_at, deleted_at FROM bookmarks WHERE id = ?1 AND (?2 OR "
    "deleted_at IS "
    "NULL)";

std::optional<DocumentRow> bookmark_row(Connection& c, const std::string& id, bool include_deleted) {
  return one_row(c, kBookmarkById, read_document_row, id, include_deleted);
}

// A record is found by collection and document id together, so one id may stand in several
// collections.
constexpr const char* kRecordByKey =
    "SELECT collection, document_id, document, created_at, updated_at, deleted_at FROM records WHERE "
    "collection = ?1 "
    "AND document_id = ?2 AND (?3 OR deleted_at IS NULL)";

std::optional<RecordRow> record_row(Connection& c, const std::string& collection, const std::string& id,
                                    bool include_deleted) {
  return one_row(c, kRecordByKey, read_record_row, collection, id, include_deleted);
}

// Archiving plays no part in the condition: an archived day is still live and is returned.
constexpr const char* kDayByKey =
    "SELECT day_key, timezone, document, created_at, updated_at, deleted_at, archived_at FROM day_dump_days "
    "WHERE "
    "day_key = ?1 AND (?2 OR deleted_at IS NULL)";

std::optional<DayDump> day_row(Connection& c, const std::string& key, bool include_deleted) {
  return one_row(c, kDayByKey, read_day, key, include_deleted);
}

// The id alone finds an item. The day is not part of the key, so writing the same id under another
// day moves the item there.
constexpr const char* kItemById =
    "SELECT id, day_key, kind, document, media_object_id, created_at, updated_at, deleted_at FROM "
    "day_dump_items "
    "WHERE id = ?1 AND (?2 OR deleted_at IS NULL)";

std::optional<DayDumpItem> item_row(Connection& c, const std::string& id, bool include_deleted) {
  return one_row(c, kItemById, read_day_item, id, include_deleted);
}

constexpr const char* kCollectionById =
    "SELECT id, document, created_at, updated_at, deleted_at FROM custom_collections WHERE id = ?1 AND (?2 "
    "OR "
    "deleted_at IS NULL)";

std::optional<DocumentRow> collection_row(Connection& c, const std::string& id, bool include_deleted) {
  return one_row(c, kCollectionById, read_document_row, id, include_deleted);
}

// Reads the stored row even if it is deleted. A write older than the deletion is therefore refused
// as stale, and one of the same time or later revives the row by clearing deleted_at. The id and
// times are set on the copy after the caller's members, so they win over what the document says.
// The caller holds the mutex and the transaction, which keeps the row from changing between read
// and write.
DocumentRow put_collection_row(Connection& c, const std::string& id, const Json& document) {
  const auto existing = collection_row(c, id, true);
  const auto [created, incoming] =
      write_times(document, existing, "custom collection", id, c.clock().now_epoch());
  Json stored = stamped_copy(document, created, incoming);
  stored["id"] = id;
  c.prepare(
       "INSERT INTO custom_collections (id, document, created_at, updated_at, deleted_at) VALUES (?1, ?2, "
       "?3, ?4, "
       "NULL) ON CONFLICT(id) DO UPDATE SET document = excluded.document, created_at = excluded.created_at, "
       "updated_at = excluded.updated_at, deleted_at = NULL")
      .bind(1, id)
      .bind(2, dump(stored))
      .bind(3, created)
      .bind(4, incoming)
      .run();
  return {id, std::move(stored), created, incoming, std::nullopt};
}

// Appends bookmarks in the order given. One that already has a row, live or deleted, keeps its
// position and creation time and is made live. With 4 as the highest position and a, b, c to add,
// of which b stands at 2, a gets 5, b stays at 2 and c gets 6. An id repeated in the list finds
// the row of its first turn, so it takes no second position.
std::vector<CollectionItem> add_items(Connection& c, const std::string& collection_id,
                                      const std::vector<std::string>& bookmark_ids) {
  const double now = c.clock().now_epoch();
  double next = 0;
  {
    // Deleted items count as well, so a removed item's place is not handed to another and is still
    // free if it comes back. An empty collection starts at -1 + 1 = 0.
    auto s = c.prepare(
        "SELECT COALESCE(MAX(position), -1) + 1 FROM custom_collection_items WHERE collection_id = ?1");
    s.bind(1, collection_id);
    if (s.step()) next = s.as_real(0);
  }
  std::vector<CollectionItem> out;
  out.reserve(bookmark_ids.size());
  for (const auto& bookmark_id : bookmark_ids) {
    double position = next;
    double created = now;
    {
      auto s = c.prepare(
          "SELECT position, created_at FROM custom_collection_items WHERE collection_id = ?1 AND bookmark_id "
          "= ?2");
      s.bind(1, collection_id).bind(2, bookmark_id);
      if (s.step()) {
        position = s.as_real(0);
        created = s.as_real(1);
      } else {
        next += 1;
      }
    }
    c.prepare(
         "INSERT INTO custom_collection_items (collection_id, bookmark_id, position, created_at, updated_at, "
         "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, NULL) ON CONFLICT(collection_id, bookmark_id) DO UPDATE "
         "SET "
         "position = excluded.position, updated_at = excluded.updated_at, deleted_at = NULL")
        .bind(1, collection_id)
        .bind(2, bookmark_id)
        .bind(3, position)
        .bind(4, created)
        .bind(5, now)
        .run();
    out.push_back({collection_id, bookmark_id, position, created, now, std::nullopt});
  }
  return out;
}

// The bookmark id settles equal positions, which gives limit and offset a fixed order to page
// through.
std::vector<CollectionItem> items_of(Connection& c, const std::string& collection_id, std::uint32_t limit,
                                     std::uint32_t offset = 0) {
  return all_rows(
      c,
      "SELECT collection_id, bookmark_id, position, created_at, updated_at, deleted_at FROM "
      "custom_collection_items "
      "WHERE collection_id = ?1 AND deleted_at IS NULL ORDER BY position ASC, bookmark_id ASC LIMIT ?2 + 0 "
      "OFFSET ?3 + 0",
      read_collection_item, collection_id, limit, offset);
}

// Replaces the whole document; nothing of the stored one is merged in. The stored row gives only
// its creation time, when the document names none, and its update time for the test of age: an
// updatedAt of 100 against a stored 120 throws stale_write. A document without updatedAt is
// written at the clock's now.
RecordRow put_record_row(Connection& c, const std::string& collection, const std::string& document_id,
                         const Json& document) {
  if (!document.is_object()) throw ServerStoreError::not_an_object("record", document_id);
  const auto existing = record_row(c, collection, document_id, true);
  const auto [created, updated] =
      write_times(document, existing, "record", document_id, c.clock().now_epoch());
  Json copy = stamped_copy(document, created, updated);
  copy["id"] = document_id;
  c.prepare(
       "INSERT INTO records (collection, document_id, document, created_at, updated_at, deleted_at) "
       "VALUES (?1, "
       "?2, ?3, ?4, ?5, NULL) ON CONFLICT(collection, document_id) DO UPDATE SET document = "
       "excluded.document, "
       "created_at = excluded.created_at, updated_at = excluded.updated_at, deleted_at = NULL")
      .bind(1, collection)
      .bind(2, document_id)
      .bind(3, dump(copy))
      .bind(4, created)
      .bind(5, updated)
      .run();
  return {collection, document_id, std::move(copy), created, updated, std::nullopt};
}

// The day, created or revived at `now`.
DayDump ensure_day_row(Connection& c, const std::string& day_key, const std::string& timezone, double now) {
  // Deleted days are read too: the day key is unique, so a plain insert over a deleted row would
  // fail, and that row is updated instead.
  auto row = day_row(c, day_key, true);
  if (!row) {
    Json doc = {{"dayKey", day_key},
                {"timezone", timezone},
                {"createdAt", format_iso8601(now)},
                {"updatedAt", format_iso8601(now)}};
    c.prepare(
         "INSERT INTO day_dump_days (day_key, timezone, document, created_at, updated_at) VALUES (?1, ?2, "
         "?3, ?4, "
         "?4)")
        .bind(1, day_key)
        .bind(2, timezone)
        .bind(3, dump(doc))
        .bind(4, now)
        .run();
    return {day_key, timezone, std::move(doc), now, now, std::nullopt, std::nullopt};
  }
  // From here on the day was stored already. `timezone` counts for a new day only; a stored one
  // keeps its own.
  if (row->deleted_at) {
    c.prepare("UPDATE day_dump_days SET deleted_at = NULL, updated_at = ?2 WHERE day_key = ?1")
        .bind(1, day_key)
        .bind(2, now)
        .run();
    row->deleted_at.reset();
    row->updated_at = now;
  }
  return std::move(*row);
}

// The timezone argument replaces the stored one in both column and document, unlike in
// ensure_day_row. Writing a deleted day revives the day's row, not its items.
DayDump put_day_row(Connection& c, const std::string& day_key, const std::string& timezone,
                    const Json& document) {
  if (!document.is_object()) throw ServerStoreError::not_an_object("day dump", day_key);
  const auto existing = day_row(c, day_key, true);
  const auto [created, updated] = write_times(document, existing, "day dump", day_key, c.clock().now_epoch());
  // An archive time in the document wins; otherwise the stored one stays, so leaving archivedAt
  // out does not bring a day back from the archive.
  std::optional<double> archived = doc_time(document, "archivedAt");
  if (!archived && existing) archived = existing->archived_at;
  Json copy = stamped_copy(document, created, updated);
  copy["dayKey"] = day_key;
  copy["timezone"] = timezone;
  c.prepare(
       "INSERT INTO day_dump_days (day_key, timezone, document, created_at, updated_at, deleted_at, "
       "archived_at) "
       "VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6) ON CONFLICT(day_key) DO UPDATE SET timezone = "
       "excluded.timezone, "
       "document = excluded.document, created_at = excluded.created_at, updated_at = excluded.updated_at, "
       "archived_at = excluded.archived_at, deleted_at = NULL")
      .bind(1, day_key)
      .bind(2, timezone)
      .bind(3, dump(copy))
      .bind(4, created)
      .bind(5, updated)
      .bind(6, archived)
      .run();
  return {day_key, timezone, std::move(copy), created, updated, std::nullopt, archived};
}

// Kind, document and media object are all replaced by the arguments, so a write without a media
// object id takes the stored one away.
DayDumpItem put_day_item_row(Connection& c, const std::string& day_key, const std::string& id,
                             const std::string& kind, const std::optional<std::string>& media_object_id,
                             const Json& document) {
  if (!document.is_object()) throw ServerStoreError::not_an_object("day dump item", id);
  // Checked before anything is written, so that no item is put under a missing or deleted day.
  if (!day_row(c, day_key, false)) throw ServerStoreError::not_found("day dump", day_key);
  const auto existing = item_row(c, id, true);
  const auto [created, updated] = write_times(document, existing, "day dump item", id, c.clock().now_epoch());
  Json copy = stamped_copy(document, created, updated);
  copy["id"] = id;
  copy["dayKey"] = day_key;
  copy["kind"] = kind;
  c.prepare(
       "INSERT INTO day_dump_items (id, day_key, kind, document, media_object_id, created_at, updated_at, "
       "deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL) ON CONFLICT(id) DO UPDATE SET day_key = "
       "excluded.day_key, kind = excluded.kind, document = excluded.document, media_object_id = "
       "excluded.media_object_id, created_at = excluded.created_at, updated_at = excluded.updated_at, "
       "deleted_at "
       "= NULL")
      .bind(1, id)
      .bind(2, day_key)
      .bind(3, kind)
      .bind(4, dump(copy))
      .bind(5, media_object_id)
      .bind(6, created)
      .bind(7, updated)
      .run();
  return {id, day_key, kind, std::move(copy), media_object_id, created, updated, std::nullopt};
}

// Gives the id as it was recorded, whether or not that document is still live; replayed adds the
// test for a live one.
std::optional<std::string> known_document_id(Connection& c, const std::string& scope,
                                             const std::string& key) {
  auto s = c.prepare("SELECT document_id FROM idempotency_keys WHERE scope = ?1 AND key = ?2");
  s.bind(1, scope).bind(2, key);
  if (!s.step()) return std::nullopt;
  return s.as_text(0);
}

// The live row an idempotency key already names, read by `live` from its id. `live` may need the
// store mutex, which the caller then holds: a lock this free function cannot name for the analysis.
template <class Find>
NO_THREAD_SAFETY_ANALYSIS auto replayed(Connection& c, const std::optional<ServerStore::IdempotencyKey>& key,
                                        const Find& live) -> decltype(live(std::string())) {
  // Three cases give nothing and let the caller write: no key, a key not seen before, and a key
  // whose document is no longer live. In the last the key's row still exists, which is why the
  // callers bind it afterwards with remember_latest and not with remember.
  if (!key) return std::nullopt;
  const auto known = known_document_id(c, key->first, key->second);
  if (!known) return std::nullopt;
  return live(*known);
}

// Points the key at `id`, also when it named a document that is no longer live.
void remember_latest(Connection& c, const std::optional<ServerStore::IdempotencyKey>& key,
                     const std::string& id) {
  // If the key stayed on the dead document, a repeat of the request would find nothing live and
  // write once more.
  if (!key) return;
  c.prepare(
       "INSERT INTO idempotency_keys (scope, key, document_id, created_at) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT(scope, key) DO UPDATE SET document_id = excluded.document_id, created_at = "
       "excluded.created_at")
      .bind(1, key->first)
      .bind(2, key->second)
      .bind(3, id)
      .bind(4, c.clock().now_epoch())
      .run();
}

}  // namespace

// Odd input gives 1 instead of an error: no version, one that isn't an integer (2.0 or the text
// `2`), or one above INT64_MAX. A negative integer is returned as it is, and
// add_collection_items_versioned lets it match no expected version.
std::int64_t collection_version(const Json& document) {
  if (!document.is_object()) return 1;
  auto it = document.find("version");
  if (it == document.end()) return 1;
  // is_number_integer is true of unsigned values too, hence the second test. The parser holds
  // integers from zero up as unsigned, so these go to the range check below.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(v) : 1;
  }
  return 1;
}

// ---- devices, pairing codes, idempotency keys ----

DeviceRow ServerStore::put_device(const std::string& id, const std::optional<std::string>& name,
                                  const std::optional<std::string>& platform, const std::string& token_hash,
                                  double created_at,
                                  const std::optional<std::string>& relay_token_hash) const {
  // The mutex guards the writing connection. A single statement is atomic in SQLite, so this
  // method and the others that run just one open no transaction. The device starts as neither seen
  // nor revoked, with both times NULL.
  const mivo_base::MutexLock guard(mutex_);
  conn_
      ->prepare(
          "INSERT INTO devices (id, name, platform, token_hash, relay_token_hash, created_at, last_seen_at, "
          "revoked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, NULL)")
      .bind(1, id)
      .bind(2, name)
      .bind(3, platform)
      .bind(4, token_hash)
      .bind(5, relay_token_hash)
      .bind(6, created_at)
      .run();
  return {id, name, platform, token_hash, relay_token_hash, created_at, std::nullopt, std::nullopt};
}

// Revoked devices are listed as well. Newest come first, with the id settling equal times.
std::vector<DeviceRow> ServerStore::devices() const {
  return read([&](Connection& c) {
    return all_rows(
        c,
        "SELECT id, name, platform, token_hash, relay_token_hash, created_at, last_seen_at, revoked_at FROM "
        "devices "
        "ORDER BY created_at DESC, id DESC",
        read_device);
  });
}

// Finds a revoked device too: its row carries revoked_at, and the caller has to look at it before
// accepting the device.
std::optional<DeviceRow> ServerStore::device_by_token_hash(const std::string& token_hash) const {
  return read([&](Connection& c) -> std::optional<DeviceRow> {
    auto s = c.prepare(
        "SELECT id, name, platform, token_hash, relay_token_hash, created_at, last_seen_at, revoked_at FROM "
        "devices "
        "WHERE token_hash = ?1");
    s.bind(1, token_hash);
    if (!s.step()) return std::nullopt;
    return read_device(s);
  });
}

// An unknown id changes nothing and raises no error. The time is stored as given, even if it is
// earlier than the one before.
void ServerStore::touch_device(const std::string& id, double time) const {
  const mivo_base::MutexLock guard(mutex_);
  conn_->prepare("UPDATE devices SET last_seen_at = ?2 WHERE id = ?1").bind(1, id).bind(2, time).run();
}

// COALESCE keeps the first revocation time. A repeat still updates the row, so true means that the
// device exists, not that this call revoked it: revoked at 100 and again at 200, both calls return
// true and revoked_at stays 100.
bool ServerStore::revoke_device(const std::string& id, double time) const {
  const mivo_base::MutexLock guard(mutex_);
  conn_->prepare("UPDATE devices SET revoked_at = COALESCE(revoked_at, ?2) WHERE id = ?1")
      .bind(1, id)
      .bind(2, time)
      .run();
  return conn_->changes() == 1;
}

// Putting an existing code again gives it the new expiry and, by clearing used_at, makes it
// redeemable once more.
void ServerStore::put_pairing_code(const std::string& code, double expires_at) const {
  const mivo_base::MutexLock guard(mutex_);
  conn_
      ->prepare(
          "INSERT INTO pairing_codes (code, expires_at, used_at) VALUES (?1, ?2, NULL) ON CONFLICT(code) DO "
          "UPDATE "
          "SET expires_at = ?2, used_at = NULL")
      .bind(1, code)
      .bind(2, expires_at)
      .run();
}

// One UPDATE both tests and marks the code, so of two attempts only the first changes a row and
// gets true. Unknown, used and expired codes all give the same false. The expiry is strict: a code
// with expires_at 100 can be redeemed at 99 but not at 100.
bool ServerStore::redeem_pairing_code(const std::string& code, double now) const {
  const mivo_base::MutexLock guard(mutex_);
  conn_
      ->prepare(
          "UPDATE pairing_codes SET used_at = ?2 WHERE code = ?1 AND used_at IS NULL AND expires_at > ?2")
      .bind(1, code)
      .bind(2, now)
      .run();
  return conn_->changes() == 1;
}

// Used codes stay until their expiry has passed, like the rest. A code expiring exactly at `now`
// can no longer be redeemed, yet only a later purge deletes it.
std::uint64_t ServerStore::purge_expired_pairing_codes(double now) const {
  const mivo_base::MutexLock guard(mutex_);
  conn_->prepare("DELETE FROM pairing_codes WHERE expires_at < ?1").bind(1, now).run();
  return static_cast<std::uint64_t>(conn_->changes());
}

// Goes through remember, so a key that is already bound keeps its first document id, and the
// caller isn't told.
void ServerStore::remember_idempotent(const std::string& scope, const std::string& key,
                                      const std::string& document_id) const {
  const mivo_base::MutexLock guard(mutex_);
  remember(*conn_, std::make_pair(scope, key), document_id);
}

// The id may belong to a document that has been deleted since.
std::optional<std::string> ServerStore::idempotent_document_id(const std::string& scope,
                                                               const std::string& key) const {
  return read([&](Connection& c) { return known_document_id(c, scope, key); });
}

// ---- bookmarks ----

DocumentRow ServerStore::put_bookmark(const std::string& id, const Json& document,
                                      const std::optional<std::pair<std::string, std::string>>& key) const {
  const auto in_flight = writes_.begin();
  // Refused before queueing: a write that throws inside the group makes the others of its group
  // run again.
  if (!document.is_object()) throw ServerStoreError::not_an_object("bookmark", id);
  // Worked out before queueing, as a new bookmark (what almost every save is: reading the stored row
  // here would cost a read of pages the last commit changed), so the writer's turn only writes rows;
  // it prepares again when it finds a stored row. A save refused here is decided again there.
  std::optional<PreparedBookmark> prepared;
  try {
    prepared = prepare_bookmark(id, document, std::nullopt, clock_->now_epoch());
  } catch (const std::exception&) {
  }
  // The write can run more than once, as a failing neighbour restarts the group. Rows of an
  // abandoned run are rolled back, but captured variables are not, so the body has to work with
  // `prepared` already filled by an earlier run.
  group_commit_->run(mutex_, writer_for_group_commit(), [&](Connection& c) REQUIRES(mutex_) {
    // Raised on each path here that writes a bookmark. A rollback doesn't take it back, so a
    // higher number says that bookmarks may have changed, not that they did.
    ++generation_;
    if (!prepared) prepared = prepare_bookmark(id, document, stored_times(c, id), c.clock().now_epoch());
    write_prepared_bookmark(c, document, *prepared);
    // Shares the bookmark's transaction, so no key is kept for a save that was rolled back.
    remember(c, key, id);
  });
  // When run() returns normally, a run of the write has filled `prepared` and no other follows, so
  // the document can be moved out.
  return {id, std::move(prepared->document), prepared->created_at, prepared->updated_at, std::nullopt};
}

std::optional<DocumentRow> ServerStore::bookmark(const std::string& id) const {
  return read([&](Connection& c) { return bookmark_row(c, id, false); });
}

namespace {

// The live bookmarks newest first, `before` = (created_at, id) excluding that row and everything newer:
// the statement of `sql` (without a `before`, with `before` alone, with both) bound.
using RecentSql = std::array<const char*, 3>;
// The time alone skips all rows of exactly that time; with the id, the rest of them are still
// reached. After the row (100, `m`) comes (100, `k`), which `created_at < 100` would miss. An id
// without a time is ignored, and the list starts at the newest.
Stmt recent_statement(Connection& c, const RecentSql& sql, std::uint32_t limit, std::optional<double> before,
                      const std::optional<std::string>& before_id) {
  auto s = c.prepare(!before ? sql[0] : !before_id ? sql[1] : sql[2]);
  if (before) s.bind(1, *before);
  s.bind(2, limit);
  // Only the third statement has a ?3, and SQLite answers a parameter number beyond the highest
  // one with a range error, so this test must agree with the choice above.
  if (before && before_id) s.bind(3, *before_id);
  return s;
}

// The columns id, document, created_at, updated_at, deleted_at, read_form.
constexpr RecentSql kRecentRows = {
    "SELECT id, document, created_at, updated_at, deleted_at, read_form FROM bookmarks "
    "WHERE deleted_at IS NULL ORDER BY created_at DESC, id DESC LIMIT ?2 + 0",
    "SELECT id, document, created_at, updated_at, deleted_at, read_form FROM bookmarks "
    "WHERE deleted_at IS NULL AND created_at < ?1 ORDER BY created_at DESC, id DESC LIMIT ?2 + 0",
    "SELECT id, document, created_at, updated_at, deleted_at, read_form FROM bookmarks "
    "WHERE deleted_at IS NULL AND (created_at, id) < (?1, ?3) ORDER BY created_at DESC, id DESC LIMIT ?2 + "
    "0"};
// The columns id, created_at, read_form and the rowid; the document is read by its rowid.
constexpr RecentSql kRecentTexts = {
    "SELECT id, created_at, read_form, rowid FROM bookmarks "
    "WHERE deleted_at IS NULL ORDER BY created_at DESC, id DESC LIMIT ?2 + 0",
    "SELECT id, created_at, read_form, rowid FROM bookmarks "
    "WHERE deleted_at IS NULL AND created_at < ?1 ORDER BY created_at DESC, id DESC LIMIT ?2 + 0",
    "SELECT id, created_at, read_form, rowid FROM bookmarks "
    "WHERE deleted_at IS NULL AND (created_at, id) < (?1, ?3) ORDER BY created_at DESC, id DESC LIMIT ?2 + "
    "0"};

// recent_statement's rows, each read by `row_of`.
template <class Read>
auto recent_rows(Connection& c, std::uint32_t limit, std::optional<double> before,
                 const std::optional<std::string>& before_id, const Read& row_of) {
  std::vector<decltype(row_of(std::declval<const Stmt&>()))> out;
  auto s = recent_statement(c, kRecentRows, limit, before, before_id);
  while (s.step()) out.push_back(row_of(s));
  return out;
}

// The column numbers follow kRecentRows and the statement in bookmark_text, so a change to either
// list has to be made here too. Columns 3 and 4, the update and deletion times, are passed over.
BookmarkText read_bookmark_text(const Stmt& s) {
  return {s.as_text(0), s.as_text(1), s.as_real(2), s.as_integer(5) != 0};
}

// The view points into the statement's current row, which SQLite keeps only until the next step,
// reset or finalize. Whoever wants the text for longer has to copy it.
std::string_view text_view(const Stmt& s, int col) {
  const auto* p = static_cast<const char*>(s.blob_data(col));
  return p ? std::string_view(p, static_cast<std::size_t>(s.bytes(col))) : std::string_view();
}

}  // namespace

// To fetch the next page, pass the created_at and id of the last row received.
std::vector<DocumentRow> ServerStore::recent_bookmarks(std::uint32_t limit, std::optional<double> before,
                                                       const std::optional<std::string>& before_id) const {
  return read([&](Connection& c) { return recent_rows(c, limit, before, before_id, read_document_row); });
}

// The document comes back as its stored text, where bookmark() gives it as Json. A deleted
// bookmark is not found.
std::optional<BookmarkText> ServerStore::bookmark_text(const std::string& id) const {
  return read([&](Connection& c) {
    return one_row(c,
                   "SELECT id, document, created_at, updated_at, deleted_at, read_form FROM bookmarks WHERE "
                   "id = ?1 AND deleted_at IS NULL",
                   read_bookmark_text, id);
  });
}

std::vector<BookmarkText> ServerStore::recent_bookmark_texts(
    std::uint32_t limit, std::optional<double> before, const std::optional<std::string>& before_id) const {
  return read([&](Connection& c) { return recent_rows(c, limit, before, before_id, read_bookmark_text); });
}

namespace {
// A bookmark's document read through an incremental-blob handle: the text goes from the pages straight
// into the caller's string, where reading the column would first gather it into a buffer of its own.
// One handle serves a whole visit, moved from row to row.
class BlobText final : public StoredText {
 public:
  // Only a reference is kept, so the connection has to outlive this object.
  explicit BlobText(const Connection& c) : conn_(c) {}
  // Also closes the handle when a visitor throws in the middle of a visit.
  ~BlobText() {
    if (blob_) sqlite3_blob_close(blob_);
  }
  BlobText(const BlobText&) = delete;
  BlobText& operator=(const BlobText&) = delete;

  // Has to be called before append_to, which reads whatever row the handle is on. The first call
  // opens the handle, read-only by the 0 ahead of `&blob_`; later ones only point it at another
  // row, which spares SQLite from opening it anew.
  void move_to(sqlite3_int64 rowid) {
    const int rc = blob_
                       ? sqlite3_blob_reopen(blob_, rowid)
                       : sqlite3_blob_open(conn_.handle(), "main", "bookmarks", "document", rowid, 0, &blob_);
    if (rc != SQLITE_OK) conn_.fail();
  }

  // Adds to `out` without clearing it. The object stands for the row it was last moved to, so a
  // visitor has to call this before it returns; after that the same object serves the next row.
  void append_to(std::string& out) const override {
    const int size = sqlite3_blob_bytes(blob_);
    // The text is written once, by the read: the room for it is not zero-filled first.
    const bool read = mivo_base::append_in_place(out, static_cast<std::size_t>(size), [&](char* at) {
      return sqlite3_blob_read(blob_, at, size, 0) == SQLITE_OK;
    });
    if (!read) conn_.fail();
  }

 private:
  const Connection& conn_;
  sqlite3_blob* blob_ = nullptr;
};

// Returns how many rows were handed over, counting the one at which `visit` stopped: 3 for a stop
// at the third of five. A result below `limit` can thus mean the end of the list or a stop.
std::uint32_t visit_recent(Connection& c, std::uint32_t limit, std::optional<double> before,
                           const std::optional<std::string>& before_id,
                           const std::function<bool(const BookmarkTextView&)>& visit) {
  std::uint32_t handed = 0;
  BlobText document(c);
  auto s = recent_statement(c, kRecentTexts, limit, before, before_id);
  while (s.step()) {
    ++handed;
    // Column 3 is the rowid. The text itself is read only when the visitor calls append_to, so a
    // row turned down by its id, time or read_form costs no reading of the document.
    document.move_to(s.as_integer(3));
    if (!visit({text_view(s, 0), document, s.as_real(1), s.as_integer(2) != 0})) break;
  }
  return handed;
}
}  // namespace

// This and the next method run the same visit_recent, so they agree in order, cursor and count.
std::uint32_t ServerStore::visit_recent_bookmark_texts(
    std::uint32_t limit, std::optional<double> before, const std::optional<std::string>& before_id,
    const std::function<bool(const BookmarkTextView&)>& visit) const {
  return read([&](Connection& c) { return visit_recent(c, limit, before, before_id, visit); });
}

std::optional<std::uint32_t> ServerStore::visit_recent_bookmark_texts_at_once(
    std::uint32_t limit, std::optional<double> before, const std::optional<std::string>& before_id,
    const std::function<bool(const BookmarkTextView&)>& visit) const {
  return read_at_once([&](Connection& c) { return visit_recent(c, limit, before, before_id, visit); });
}

// Leaves the row in place, marked as deleted, and ends the bookmark's collection memberships with
// it. All of it is one transaction, so no committed state has a live membership of a bookmark
// deleted here. A missing or already deleted bookmark throws not_found.
DocumentRow ServerStore::delete_bookmark(const std::string& id) const {
  const mivo_base::MutexLock guard(mutex_);
  ++generation_;
  // Any way out before commit(), such as the throw below, rolls back what was done.
  Transaction tx(*conn_);
  auto row = bookmark_row(*conn_, id, false);
  if (!row) throw ServerStoreError::not_found("bookmark", id);
  const double now = clock_->now_epoch();
  mark_deleted(row->document, now);
  conn_->prepare("UPDATE bookmarks SET document = ?2, updated_at = ?3, deleted_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, dump(row->document))
      .bind(3, now)
      .run();
  const std::int64_t rowid = bookmark_rowid(*conn_, id);
  unindex_bookmark(*conn_, rowid, id);
  index_substrings(*conn_, rowid);
  // Only live memberships are touched, so those removed earlier keep their own deletion time.
  conn_
      ->prepare(
          "UPDATE custom_collection_items SET deleted_at = ?2, updated_at = ?2 WHERE bookmark_id = ?1 AND "
          "deleted_at "
          "IS NULL")
      .bind(1, id)
      .bind(2, now)
      .run();
  tx.commit();
  // mark_deleted has already changed the document; these two lines bring the returned columns in
  // line with what was written.
  row->updated_at = now;
  row->deleted_at = now;
  return std::move(*row);
}

// ---- records ----

RecordRow ServerStore::put_record(const std::string& collection, const std::string& document_id,
                                  const Json& document) const {
  // put_record_row makes the same test. Here it refuses a wrong type before the mutex is taken and
  // a transaction begun.
  if (!document.is_object()) throw ServerStoreError::not_an_object("record", document_id);
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = put_record_row(*conn_, collection, document_id, document);
  tx.commit();
  return row;
}

// A repeated key is answered with the live record it names, and `build` isn't called. Otherwise
// `build` gets the live record under `document_id`, or nothing, and what it returns is stored. It
// runs with the mutex held and the transaction open, so other writers wait for it, and nothing can
// change the record between its look and the write.
RecordRow ServerStore::put_record_once(
    const std::string& collection, const std::string& document_id, const std::optional<IdempotencyKey>& key,
    const std::function<Json(const std::optional<RecordRow>&)>& build) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  // The id is looked up in this call's collection, so a key that names a record of another
  // collection gives no replay. Returning from here commits nothing, and nothing was written that
  // could be lost.
  if (auto live = replayed(*conn_, key, [&](const std::string& id) REQUIRES(mutex_) {
        return record_row(*conn_, collection, id, false);
      }))
    return std::move(*live);
  auto row = put_record_row(*conn_, collection, document_id,
                            build(record_row(*conn_, collection, document_id, false)));
  remember_latest(*conn_, key, document_id);
  tx.commit();
  return row;
}

// Lets `plan` choose several writes from one state of the store: the live record or nothing, a
// count, and a reader for other records. The writes happen in plan order and stand together: a
// stale one or one that isn't an object throws and undoes those before it. An empty plan returns
// an empty list.
std::vector<RecordRow> ServerStore::put_records_planned(const std::string& collection,
                                                        const std::string& document_id,
                                                        const std::string& count_collection,
                                                        const RecordPlanner& plan) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  const auto current = record_row(*conn_, collection, document_id, false);
  std::uint64_t count = 0;
  // An empty name skips the count, and `plan` then gets 0.
  if (!count_collection.empty()) {
    auto s = conn_->prepare("SELECT COUNT(*) FROM records WHERE collection = ?1 AND deleted_at IS NULL");
    s.bind(1, count_collection);
    if (s.step()) count = static_cast<std::uint64_t>(s.as_integer(0));
  }
  // For use during plan() only, since afterwards the mutex and the transaction are gone. plan()
  // has returned before the first put, so its reads don't include the writes it asks for.
  const RecordReader read = [this](const std::string& c, const std::string& id)
                                REQUIRES(mutex_) { return record_row(*conn_, c, id, false); };
  std::vector<RecordRow> out;
  for (const auto& put : plan(current, count, read))
    out.push_back(put_record_row(*conn_, put.collection, put.document_id, put.document));
  tx.commit();
  return out;
}

std::optional<RecordRow> ServerStore::record(const std::string& collection,
                                             const std::string& document_id) const {
  return read([&](Connection& c) { return record_row(c, collection, document_id, false); });
}

// Pages by update time, where bookmarks page by creation time. A record that is written between
// two fetches moves to the front, ahead of the cursor, so a page fetched later doesn't contain it.
std::vector<RecordRow> ServerStore::list_records(const std::string& collection, std::uint32_t limit,
                                                 std::optional<double> before,
                                                 const std::optional<std::string>& before_id) const {
  return read([&](Connection& c) {
    std::vector<RecordRow> out;
    auto s =
        !before
            ? c.prepare(
                  "SELECT collection, document_id, document, created_at, updated_at, deleted_at FROM records "
                  "WHERE collection = ?1 AND deleted_at IS NULL ORDER BY updated_at DESC, document_id DESC "
                  "LIMIT ?3 + 0")
        : !before_id
            ? c.prepare(
                  "SELECT collection, document_id, document, created_at, updated_at, deleted_at FROM records "
                  "WHERE "
                  "collection = ?1 AND deleted_at IS NULL AND updated_at < ?2 ORDER BY updated_at DESC, "
                  "document_id DESC LIMIT ?3 + 0")
            : c.prepare(
                  "SELECT collection, document_id, document, created_at, updated_at, deleted_at FROM records "
                  "WHERE "
                  "collection = ?1 AND deleted_at IS NULL AND (updated_at, document_id) < (?2, ?4) ORDER BY "
                  "updated_at DESC, document_id DESC LIMIT ?3 + 0");
    s.bind(1, collection);
    // The cursor has the same three cases as in recent_statement; the collection and the limit are
    // bound in all of them.
    if (before) s.bind(2, *before);
    s.bind(3, limit);
    if (before && before_id) s.bind(4, *before_id);
    while (s.step()) out.push_back(read_record_row(s));
    return out;
  });
}

// Only a live row is read, so a second deletion throws not_found and the first deletion time
// stays. A later put_record can revive the record unless its update time lies before the deletion.
RecordRow ServerStore::delete_record(const std::string& collection, const std::string& document_id) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = record_row(*conn_, collection, document_id, false);
  if (!row) throw ServerStoreError::not_found("record", document_id);
  const double now = clock_->now_epoch();
  mark_deleted(row->document, now);
  conn_
      ->prepare(
          "UPDATE records SET document = ?3, updated_at = ?4, deleted_at = ?4 WHERE collection = ?1 AND "
          "document_id "
          "= ?2")
      .bind(1, collection)
      .bind(2, document_id)
      .bind(3, dump(row->document))
      .bind(4, now)
      .run();
  tx.commit();
  row->updated_at = now;
  row->deleted_at = now;
  return std::move(*row);
}

// ---- day dumps ----

std::optional<DayDump> ServerStore::day(const std::string& day_key) const {
  return read([&](Connection& c) { return day_row(c, day_key, false); });
}

// Days are sorted and compared by the text of their key, so this is date order only for keys whose
// text sorts by date, such as year, month and day with leading zeros. `before` itself is excluded;
// without it the NULL test lets all live days through.
std::vector<DayDump> ServerStore::recent_days(std::uint32_t limit,
                                              const std::optional<std::string>& before) const {
  return read([&](Connection& c) {
    return all_rows(
        c,
        "SELECT day_key, timezone, document, created_at, updated_at, deleted_at, archived_at FROM "
        "day_dump_days WHERE "
        "deleted_at IS NULL AND (?1 IS NULL OR day_key < ?1) ORDER BY day_key DESC LIMIT ?2 + 0",
        read_day, before, limit);
  });
}

// Can be repeated freely: a live day comes back as stored, and `timezone` has an effect only when
// the day is new.
DayDump ServerStore::ensure_day(const std::string& day_key, const std::string& timezone) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto out = ensure_day_row(*conn_, day_key, timezone, clock_->now_epoch());
  tx.commit();
  return out;
}

DayDump ServerStore::put_day(const std::string& day_key, const std::string& timezone,
                             const Json& document) const {
  if (!document.is_object()) throw ServerStoreError::not_an_object("day dump", day_key);
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto out = put_day_row(*conn_, day_key, timezone, document);
  tx.commit();
  return out;
}

DayDump ServerStore::delete_day(const std::string& day_key) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = day_row(*conn_, day_key, false);
  if (!row) throw ServerStoreError::not_found("day dump", day_key);
  const double now = clock_->now_epoch();
  mark_deleted(row->document, now);
  conn_
      ->prepare("UPDATE day_dump_days SET document = ?2, updated_at = ?3, deleted_at = ?3 WHERE day_key = ?1")
      .bind(1, day_key)
      .bind(2, dump(row->document))
      .bind(3, now)
      .run();
  // The items go with their day. Reviving the day later updates the day's row alone, so they stay
  // deleted until they are written again.
  conn_
      ->prepare(
          "UPDATE day_dump_items SET updated_at = ?2, deleted_at = ?2 WHERE day_key = ?1 AND deleted_at IS "
          "NULL")
      .bind(1, day_key)
      .bind(2, now)
      .run();
  tx.commit();
  row->updated_at = now;
  row->deleted_at = now;
  return std::move(*row);
}

namespace {

// One read-modify-write inside its own transaction: `read` the live row (nothing: not live), ask
// `change` for what replaces it (nothing: left as it is), `write` that. The caller holds the mutex,
// which `read` and `write` need: a lock this free function cannot name for the analysis.
template <class Read, class Change, class Write>
NO_THREAD_SAFETY_ANALYSIS auto modify_row(Connection& c, const Read& read, const Change& change,
                                          const Write& write) -> decltype(read()) {
  // There are three ways out. No live row gives nullopt, a `change` that returns nothing gives the
  // row as it was read, and otherwise the written row comes back. The first two commit nothing, as
  // nothing was written. An exception from `change` or `write` rolls back and goes on to the
  // caller.
  Transaction tx(c);
  auto row = read();
  if (!row) return std::nullopt;
  auto next = change(*row);
  if (!next) return row;
  auto out = write(*row, *next);
  tx.commit();
  return out;
}

}  // namespace

// The new document passes the same test of age as any other write. To give the record a new update
// time, `change` has to set updatedAt or take it out; a document without one is written at the
// clock's now.
std::optional<RecordRow> ServerStore::update_record(
    const std::string& collection, const std::string& document_id,
    const std::function<std::optional<Json>(const RecordRow&)>& change) const {
  const mivo_base::MutexLock guard(mutex_);
  return modify_row(
      *conn_, [&]() REQUIRES(mutex_) { return record_row(*conn_, collection, document_id, false); }, change,
      [&](const RecordRow&, const Json& document) REQUIRES(mutex_) {
        if (!document.is_object()) throw ServerStoreError::not_an_object("record", document_id);
        return put_record_row(*conn_, collection, document_id, document);
      });
}

std::optional<DocumentRow> ServerStore::update_bookmark(
    const std::string& id, const std::function<std::optional<Json>(const DocumentRow&)>& change) const {
  const mivo_base::MutexLock guard(mutex_);
  return modify_row(
      *conn_, [&]() REQUIRES(mutex_) { return bookmark_row(*conn_, id, false); }, change,
      [&](const DocumentRow&, const Json& document) REQUIRES(mutex_) {
        if (!document.is_object()) throw ServerStoreError::not_an_object("bookmark", id);
        // Reached only once `change` has given an object, so a declined change leaves the number
        // as it was.
        ++generation_;
        return write_bookmark(*conn_, id, document);
      });
}

// `change` returns the timezone and the document as a pair, because put_day_row stores both and
// would otherwise not know which timezone to keep.
std::optional<DayDump> ServerStore::update_day(
    const std::string& day_key,
    const std::function<std::optional<std::pair<std::string, Json>>(const DayDump&)>& change) const {
  const mivo_base::MutexLock guard(mutex_);
  return modify_row(
      *conn_, [&]() REQUIRES(mutex_) { return day_row(*conn_, day_key, false); }, change,
      [&](const DayDump&, const std::pair<std::string, Json>& next) REQUIRES(mutex_) {
        if (!next.second.is_object()) throw ServerStoreError::not_an_object("day dump", day_key);
        return put_day_row(*conn_, day_key, next.first, next.second);
      });
}

// The item stays under its present day, as `live.day_key` is passed on. Kind, media object and
// document all come from the change, so one that wants to keep the media object has to copy its id
// from the row it was given.
std::optional<DayDumpItem> ServerStore::update_day_item(
    const std::string& id,
    const std::function<std::optional<DayItemChange>(const DayDumpItem&)>& change) const {
  const mivo_base::MutexLock guard(mutex_);
  return modify_row(
      *conn_, [&]() REQUIRES(mutex_) { return item_row(*conn_, id, false); }, change,
      [&](const DayDumpItem& live, const DayItemChange& next) REQUIRES(mutex_) {
        if (!next.document.is_object()) throw ServerStoreError::not_an_object("day dump item", id);
        return put_day_item_row(*conn_, live.day_key, id, next.kind, next.media_object_id, next.document);
      });
}

std::optional<DayDumpItem> ServerStore::day_item(const std::string& id) const {
  return read([&](Connection& c) { return item_row(c, id, false); });
}

// Oldest first, with the id settling equal times. A day that doesn't exist gives an empty list,
// not an error.
std::vector<DayDumpItem> ServerStore::day_items(const std::string& day_key, std::uint32_t limit) const {
  return read([&](Connection& c) {
    return all_rows(
        c,
        "SELECT id, day_key, kind, document, media_object_id, created_at, updated_at, deleted_at FROM "
        "day_dump_items "
        "WHERE day_key = ?1 AND deleted_at IS NULL ORDER BY created_at ASC, id ASC LIMIT ?2 + 0",
        read_day_item, day_key, limit);
  });
}

// The key is recorded here but not looked up: a repeated call writes the item again, and the key
// stays on its first id. put_day_items is the one that answers a repeat from its key.
DayDumpItem ServerStore::put_day_item(const std::string& day_key, const std::string& id,
                                      const std::string& kind,
                                      const std::optional<std::string>& media_object_id, const Json& document,
                                      const std::optional<std::pair<std::string, std::string>>& key) const {
  if (!document.is_object()) throw ServerStoreError::not_an_object("day dump item", id);
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto out = put_day_item_row(*conn_, day_key, id, kind, media_object_id, document);
  remember(*conn_, key, id);
  tx.commit();
  return out;
}

// Makes sure of the day, lets `complete_day` replace its document, then goes through the items in
// order. It is one transaction: if an item throws, the day and the items before it are undone too.
// The returned items match `items` one for one.
ServerStore::DayItemsWritten ServerStore::put_day_items(
    const std::string& day_key, const std::string& timezone,
    const std::function<std::optional<Json>(const DayDump&, double now)>& complete_day,
    const std::vector<DayItemWrite>& items) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  // One instant for the whole step: the day's row and the document completing it.
  const double now = clock_->now_epoch();
  DayItemsWritten out{ensure_day_row(*conn_, day_key, timezone, now), {}};
  // Without a `complete_day`, or when it returns nothing, the day stays as ensure_day_row gave it.
  // If it does return a document, put_day_row also stores this call's timezone, even for a day
  // that had another.
  if (auto fuller = complete_day ? complete_day(out.day, now) : std::nullopt)
    out.day = put_day_row(*conn_, day_key, timezone, *fuller);
  out.items.reserve(items.size());
  for (const auto& item : items) {
    // Looked up item by item, after the earlier ones are written. Two items of one call with the
    // same key therefore give the first one twice, and the second is not stored.
    if (auto live = replayed(*conn_, item.key, [&](const std::string& id) REQUIRES(mutex_) {
          return item_row(*conn_, id, false);
        })) {
      out.items.push_back(std::move(*live));
      continue;
    }
    out.items.push_back(
        put_day_item_row(*conn_, day_key, item.id, item.kind, item.media_object_id, item.document));
    remember_latest(*conn_, item.key, item.id);
  }
  tx.commit();
  return out;
}

// Marks the item alone; the row and the times of its day don't change.
DayDumpItem ServerStore::delete_day_item(const std::string& id) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = item_row(*conn_, id, false);
  if (!row) throw ServerStoreError::not_found("day dump item", id);
  const double now = clock_->now_epoch();
  mark_deleted(row->document, now);
  conn_->prepare("UPDATE day_dump_items SET document = ?2, updated_at = ?3, deleted_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, dump(row->document))
      .bind(3, now)
      .run();
  tx.commit();
  row->updated_at = now;
  row->deleted_at = now;
  return std::move(*row);
}

// ---- custom collections ----

DocumentRow ServerStore::put_custom_collection(const std::string& id, const Json& document) const {
  if (!document.is_object()) throw ServerStoreError::not_an_object("custom collection", id);
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  // Writing the id of a deleted collection revives the collection but not its items: only the
  // collection's own row is touched.
  auto row = put_collection_row(*conn_, id, document);
  tx.commit();
  return row;
}

// On a repeated key the answer is the live collection that the key names, whose id may differ from
// `id`, and `document` goes unused. The type test comes first, so a document that isn't an object
// throws even on a repeat.
DocumentRow ServerStore::put_custom_collection_once(const std::string& id, const Json& document,
                                                    const std::optional<IdempotencyKey>& key) const {
  if (!document.is_object()) throw ServerStoreError::not_an_object("custom collection", id);
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  if (auto live = replayed(*conn_, key, [&](const std::string& known) REQUIRES(mutex_) {
        return collection_row(*conn_, known, false);
      }))
    return std::move(*live);
  auto row = put_collection_row(*conn_, id, document);
  remember_latest(*conn_, key, id);
  tx.commit();
  return row;
}

std::optional<DocumentRow> ServerStore::custom_collection(const std::string& id) const {
  return read([&](Connection& c) { return collection_row(c, id, false); });
}

std::vector<DocumentRow> ServerStore::custom_collections(std::uint32_t limit, std::optional<double> before,
                                                         const std::optional<std::string>& before_id) const {
  return read([&](Connection& c) {
    std::vector<DocumentRow> out;
    auto s =
        !before ? c.prepare(
                      "SELECT id, document, created_at, updated_at, deleted_at FROM custom_collections WHERE "
                      "deleted_at IS NULL ORDER BY created_at DESC, id DESC LIMIT ?1 + 0")
        : !before_id
            ? c.prepare(
                  "SELECT id, document, created_at, updated_at, deleted_at FROM custom_collections WHERE "
                  "deleted_at IS NULL AND created_at < ?2 ORDER BY created_at DESC, id DESC LIMIT ?1 + 0")
            : c.prepare(
                  "SELECT id, document, created_at, updated_at, deleted_at FROM custom_collections WHERE "
                  "deleted_at IS NULL AND (created_at, id) < (?2, ?3) ORDER BY created_at DESC, id DESC "
                  "LIMIT ?1 + 0");
    // The numbering differs from recent_statement: the limit is ?1 here, the time ?2 and the id
    // ?3.
    s.bind(1, limit);
    if (before) s.bind(2, *before);
    if (before && before_id) s.bind(3, *before_id);
    while (s.step()) out.push_back(read_document_row(s));
    return out;
  });
}

DocumentRow ServerStore::delete_custom_collection(const std::string& id) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = collection_row(*conn_, id, false);
  if (!row) throw ServerStoreError::not_found("custom collection", id);
  const double now = clock_->now_epoch();
  mark_deleted(row->document, now);
  conn_
      ->prepare("UPDATE custom_collections SET document = ?2, updated_at = ?3, deleted_at = ?3 WHERE id = ?1")
      .bind(1, id)
      .bind(2, dump(row->document))
      .bind(3, now)
      .run();
  // Ends the memberships only; the bookmarks themselves stay as they are.
  conn_
      ->prepare(
          "UPDATE custom_collection_items SET updated_at = ?2, deleted_at = ?2 WHERE collection_id = ?1 AND "
          "deleted_at IS NULL")
      .bind(1, id)
      .bind(2, now)
      .run();
  tx.commit();
  row->updated_at = now;
  row->deleted_at = now;
  return std::move(*row);
}

// The collection itself isn't looked up, so an unknown id gives an empty list and no error.
std::vector<CollectionItem> ServerStore::collection_items(const std::string& collection_id,
                                                          std::uint32_t limit, std::uint32_t offset) const {
  return read([&](Connection& c) { return items_of(c, collection_id, limit, offset); });
}

// Leaves the collection's own row alone, so its version, update time and item count don't move;
// add_collection_items_versioned is the call that changes them.
std::vector<CollectionItem> ServerStore::add_collection_items(
    const std::string& collection_id, const std::vector<std::string>& bookmark_ids) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  if (!collection_row(*conn_, collection_id, false))
    throw ServerStoreError::not_found("custom collection", collection_id);
  auto out = add_items(*conn_, collection_id, bookmark_ids);
  tx.commit();
  return out;
}

// The caller names the version it saw, and the items are added only if the stored version still
// equals it; without one the test is skipped. With 4 stored and 4 expected, the collection is
// written as version 5, and a second caller that also expects 4 gets VersionMismatch. That outcome
// and a missing collection are returned, not thrown, and leave the store unchanged.
std::pair<ServerStore::AddOutcome, std::optional<ServerStore::CollectionAddResult>>
ServerStore::add_collection_items_versioned(const std::string& collection_id,
                                            const std::vector<std::string>& bookmark_ids,
                                            std::optional<std::uint64_t> expected_version,
                                            const std::string& now_text) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto collection = collection_row(*conn_, collection_id, false);
  if (!collection) return {AddOutcome::CollectionMissing, std::nullopt};
  const std::int64_t current = collection_version(collection->document);
  // A negative version is ruled out before the cast, which would turn -1 into the largest unsigned
  // value and let it equal such an expectation.
  if (expected_version && (current < 0 || static_cast<std::uint64_t>(current) != *expected_version)) {
    return {AddOutcome::VersionMismatch, std::nullopt};
  }
  std::unordered_set<std::string> members;
  // Has to come before add_items, which makes all the given ids live; afterwards nothing would
  // show which of them are new. Only live members are read, so a bookmark that was removed and now
  // comes back counts as changed.
  for (auto& item : items_of(*conn_, collection_id, UINT32_MAX)) members.insert(std::move(item.bookmark_id));
  CollectionAddResult result;
  for (const auto& id : bookmark_ids) {
    if (!members.count(id)) result.changed.push_back(id);
  }
  // Takes all the ids, not just the changed ones: present members keep their position and get a
  // new update time. So `added` covers the whole request and `changed` only those that joined.
  result.added = add_items(*conn_, collection_id, bookmark_ids);
  Json document = collection->document;
  if (document.is_object()) {
    // Counted after the add and in the same transaction, so the stored itemCount includes the new
    // items.
    std::int64_t live = 0;
    {
      auto s = conn_->prepare(
          "SELECT COUNT(*) FROM custom_collection_items WHERE collection_id = ?1 AND deleted_at IS NULL");
      s.bind(1, collection_id);
      if (s.step()) live = s.as_integer(0);
    }
    // Stays at INT64_MAX, where adding one would overflow.
    document["version"] = current == INT64_MAX ? current : current + 1;
    // put_collection_row reads this text back as the time of the write. If it is earlier than the
    // stored update time, stale_write is thrown and the added items are undone with it.
    document["updatedAt"] = now_text;
    document["itemCount"] = live;
  }
  if (!document.is_object()) throw ServerStoreError::not_an_object("custom collection", collection_id);
  result.collection = put_collection_row(*conn_, collection_id, document);
  tx.commit();
  return {AddOutcome::Added, std::move(result)};
}

// ---- appended operations ----

std::pair<DocumentRow, bool> ServerStore::put_bookmark_once(
    const std::pair<std::string, std::string>& key,
    const std::function<std::pair<std::string, Json>()>& make) const {
  const auto in_flight = writes_.begin();
  // Made and worked out before queueing, as put_bookmark does, so the writer's turn only looks the key up
  // and writes rows; a repeated key drops what was made. A save refused here is made again there.
  std::optional<std::pair<std::string, Json>> made;
  std::optional<PreparedBookmark> prepared;
  // `make` runs before the key is looked up, so it runs for a repeated key too and its result is
  // then dropped. If it throws here, it is called a second time inside the write. It must
  // therefore leave nothing behind that matters when its result goes unused.
  try {
    made = make();
    if (made->second.is_object())
      prepared = prepare_bookmark(made->first, made->second, std::nullopt, clock_->now_epoch());
  } catch (const std::exception&) {
  }
  std::optional<DocumentRow> replay;
  group_commit_->run(mutex_, writer_for_group_commit(), [&](Connection& c) REQUIRES(mutex_) {
    // An abandoned run may have found the key bound by an earlier write of the same group, and
    // that write may be left out of the next run. Without this reset, the bookmark found then
    // would still be returned.
    replay.reset();
    if (auto live = replayed(c, key, [&](const std::string& id) { return bookmark_row(c, id, false); })) {
      replay = std::move(*live);
      return;
    }
    // Still empty only when `make` threw above. An exception here leaves the write, so it reaches
    // this caller alone and the rest of the group goes on.
    if (!made) made = make();
    const auto& [id, document] = *made;
    if (!document.is_object()) throw ServerStoreError::not_an_object("bookmark", id);
    ++generation_;
    // Reads the stored times only when nothing was prepared ahead of the queue, which keeps that
    // read out of the usual turn.
    if (!prepared) prepared = prepare_bookmark(id, document, stored_times(c, id), c.clock().now_epoch());
    write_prepared_bookmark(c, document, *prepared);
    // A key whose bookmark is gone is bound to the new one, so later repeats answer it.
    remember_latest(c, key, id);
  });
  // The flag is true when an existing bookmark answered the key and false when this call stored a
  // new one.
  if (replay) return {std::move(*replay), true};
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the write above prepared it when nothing replayed
  return {DocumentRow{prepared->id, std::move(prepared->document), prepared->created_at, prepared->updated_at,
                      std::nullopt},
          false};
}

// Differs from update_bookmark in that `change` can't decline: it has to return a document, and
// one that isn't an object throws before anything is written. A missing or deleted bookmark gives
// nullopt, and `change` is not called.
std::optional<DocumentRow> ServerStore::modify_bookmark(
    const std::string& id, const std::function<Json(const DocumentRow&)>& change) const {
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  auto row = bookmark_row(*conn_, id, false);
  if (!row) return std::nullopt;
  Json document = change(*row);
  if (!document.is_object()) throw ServerStoreError::not_an_object("bookmark", id);
  ++generation_;
  DocumentRow written = write_bookmark(*conn_, id, document);
  tx.commit();
  return written;
}

}  // namespace mivo_server_store::store
