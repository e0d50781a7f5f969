#include "bookmark_writes.hpp"

namespace mivo_store::store::writes {

using Db = mivo_sql::Connection;

namespace {

constexpr const char* kUpsertBookmark =
    "INSERT INTO cached_bookmarks (owner_uid, bookmark_id, created_at, title, summary, tags, "
    "caption, note, category, payload, cached_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(owner_uid, bookmark_id) DO UPDATE SET "
    "created_at = excluded.created_at, title = excluded.title, summary = excluded.summary, "
    "tags = excluded.tags, caption = excluded.caption, note = excluded.note, "
    "category = excluded.category, payload = excluded.payload, cached_at = excluded.cached_at "
    "WHERE excluded.payload != cached_bookmarks.payload";

// The rows a batch found in the table (those it inserted itself included), by rowid, with the
// texts the index held for them before the batch changed them.
constexpr const char* kIndexedTable =
    "CREATE TEMP TABLE IF NOT EXISTS mivo_indexed (id INTEGER PRIMARY KEY, "
    "title, summary, tags, caption, note, category)";
// A row is first offered as new: most rows of a bulk write are, and then that one statement
// writes them. A row the table already holds is left as it is by it, its texts kept below, then
// updated by the upsert.
constexpr const char* kInsertNew =
    "INSERT INTO cached_bookmarks (owner_uid, bookmark_id, created_at, title, summary, tags, "
    "caption, note, category, payload, cached_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(owner_uid, bookmark_id) DO NOTHING";
constexpr const char* kFindIndexed =
    "SELECT rowid FROM cached_bookmarks WHERE owner_uid = ?1 AND bookmark_id = ?2";
// A new row's texts go to the index from the values in hand, as it is inserted: the batch never
// reads its new rows back (by then most of their pages have left SQLite's page cache).
constexpr const char* kIndexNew =
    "INSERT INTO bookmarks_fts(rowid, title, summary, tags, caption, note, category) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kKeepIndexed =
    "INSERT OR IGNORE INTO temp.mivo_indexed "
    "SELECT rowid, title, summary, tags, caption, note, category FROM cached_bookmarks WHERE rowid = ?1";

// Index entries of the rows kept aside go, and come again, only when their texts changed.
constexpr const char* kIndexOut =
    "INSERT INTO bookmarks_fts(bookmarks_fts, rowid, title, summary, tags, caption, note, category) "
    "SELECT 'delete', o.id, o.title, o.summary, o.tags, o.caption, o.note, o.category "
    "FROM temp.mivo_indexed o JOIN cached_bookmarks b ON b.rowid = o.id "
    "WHERE NOT (b.title IS o.title AND b.summary IS o.summary AND b.tags IS o.tags "
    "AND b.caption IS o.caption AND b.note IS o.note AND b.category IS o.category)";
constexpr const char* kIndexIn =
    "INSERT INTO bookmarks_fts(rowid, title, summary, tags, caption, note, category) "
    "SELECT b.rowid, b.title, b.summary, b.tags, b.caption, b.note, b.category "
    "FROM temp.mivo_indexed o JOIN cached_bookmarks b ON b.rowid = o.id "
    "WHERE NOT (b.title IS o.title AND b.summary IS o.summary AND b.tags IS o.tags "
    "AND b.caption IS o.caption AND b.note IS o.note AND b.category IS o.category)";

constexpr const char* kIndexedColumns = "rowid, title, summary, tags, caption, note, category";

// Takes the index entries of the rows `where` selects out of the index, then the rows out of the
// table; `bind` binds the clause's parameters on both statements.
template <typename Bind>
void remove_where(Db& db, const std::string& where, Bind&& bind) {
  auto unindex =
      db.prepare_once(std::string("INSERT INTO bookmarks_fts(bookmarks_fts, ") + kIndexedColumns +
                      ") SELECT 'delete', " + kIndexedColumns + " FROM cached_bookmarks WHERE " + where);
  bind(unindex);
  unindex.run();
  auto remove = db.prepare_once("DELETE FROM cached_bookmarks WHERE " + where);
  bind(remove);
  remove.run();
}

}  // namespace

void upsert_bookmarks(Db& db, const std::string& owner_uid, std::span<const CachedBookmark> bookmarks,
                      const Clock& clock) {
  if (bookmarks.empty()) return;
  db.exec(kIndexedTable);
  db.exec("DELETE FROM temp.mivo_indexed");
  {
    auto insert_new = db.prepare(kInsertNew);
    auto find_indexed = db.prepare(kFindIndexed);
    auto keep_indexed = db.prepare(kKeepIndexed);
    auto upsert = db.prepare(kUpsertBookmark);
    auto index_new = db.prepare(kIndexNew);
    const auto write = [&](mivo_sql::Statement& statement, const CachedBookmark& b) {
      statement.bind(1, owner_uid)
          .bind(2, b.id)
          .bind(3, b.created_at_epoch_secs)
          .bind(4, b.title)
          .bind(5, b.summary)
          .bind(6, b.tags)
          .bind(7, b.caption)
          .bind(8, b.note)
          .bind(9, b.category)
          .bind_blob(10, b.payload)
          .bind(11, clock());
      statement.run();
      statement.reset();
    };
    for (const auto& b : bookmarks) {
      write(insert_new, b);
      if (db.changes() > 0) {
        index_new.bind(1, db.last_rowid())
            .bind(2, b.title)
            .bind(3, b.summary)
            .bind(4, b.tags)
            .bind(5, b.caption)
            .bind(6, b.note)
            .bind(7, b.category);
        index_new.run();
        index_new.reset();
        continue;
      }
      // The row's texts as the index holds them (a row new in this batch included) are kept
      // aside before it changes.
      find_indexed.bind(1, owner_uid).bind(2, b.id);
      if (find_indexed.step()) {
        keep_indexed.bind(1, find_indexed.integer(0));
        keep_indexed.run();
        keep_indexed.reset();
      }
      find_indexed.reset();
      write(upsert, b);
    }
  }
  db.prepare(kIndexOut).run();
  db.prepare(kIndexIn).run();
  db.exec("DELETE FROM temp.mivo_indexed");
}

void remove_bookmark(Db& db, const std::string& owner_uid, const std::string& bookmark_id) {
  remove_where(db, "owner_uid = ?1 AND bookmark_id = ?2",
               [&](mivo_sql::Statement& s) { s.bind(1, owner_uid).bind(2, bookmark_id); });
}

void remove_bookmarks(Db& db, const std::optional<std::string>& owner_uid) {
  if (owner_uid) {
    remove_where(db, "owner_uid = ?1", [&](mivo_sql::Statement& s) { s.bind(1, *owner_uid); });
    return;
  }
  db.exec("INSERT INTO bookmarks_fts(bookmarks_fts) VALUES('delete-all'); DELETE FROM cached_bookmarks;");
}

void remove_bookmarks_not_kept(Db& db, const std::string& owner_uid) {
  remove_where(db, "owner_uid = ?1 AND bookmark_id NOT IN (SELECT id FROM temp.mivo_kept_ids)",
               [&](mivo_sql::Statement& s) { s.bind(1, owner_uid); });
}

}  // namespace mivo_store::store::writes
