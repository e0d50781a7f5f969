/*
 * Brings a store file up to the current schema in numbered steps, and writes, rebuilds and checks
 * the search rows kept beside the bookmarks. Each step commits together with its version number,
 * and steps that add or replace a search table fill it, mostly through the rebuild functions
 * further down, which work from the bookmarks table. Full-text, substring and ordering rows are
 * keyed by the bookmark's rowid, passage rows by the passage's id. register_functions must have
 * run on a connection before substring text is built in SQL there, since that SQL calls
 * mivo_lower.
 */
#include "schema.hpp"

#include "mivo_server_store/index.hpp"
#include "mivo_server_store/json_depth.hpp"
#include "mivo_server_store/shaping.hpp"

namespace mivo_server_store::schema {
namespace {

// The number of the last step, which migrate runs in its default branch. A further step needs step
// 12 to get a case of its own: with only this number raised to 13, the default branch would run
// kStep12 a second time.
constexpr std::int64_t kVersion = 12;

// A NULL deleted_at marks a live row. bookmarks_live_created leads with that column, so live
// bookmarks lie together in the index, newest first, and a list of them needs no sort. The TEXT
// primary key leaves bookmarks with SQLite's implicit rowid, which the search tables use as their
// key.
constexpr const char* kStep1 = R"(
CREATE TABLE bookmarks (id TEXT PRIMARY KEY, document TEXT NOT NULL, created_at REAL NOT NULL,
  updated_at REAL NOT NULL, deleted_at REAL, url TEXT, title TEXT);
CREATE INDEX bookmarks_live_created ON bookmarks (deleted_at, created_at DESC, id DESC);
CREATE INDEX bookmarks_updated ON bookmarks (updated_at);
CREATE INDEX bookmarks_url ON bookmarks (url);
CREATE TABLE day_dump_days (day_key TEXT PRIMARY KEY, timezone TEXT NOT NULL, document TEXT NOT NULL,
  created_at REAL NOT NULL, updated_at REAL NOT NULL, deleted_at REAL, archived_at REAL);
CREATE INDEX day_dump_days_live ON day_dump_days (deleted_at, day_key DESC);
CREATE INDEX day_dump_days_updated ON day_dump_days (updated_at);
CREATE TABLE day_dump_items (id TEXT PRIMARY KEY,
  day_key TEXT NOT NULL REFERENCES day_dump_days(day_key) ON DELETE CASCADE, kind TEXT NOT NULL,
  document TEXT NOT NULL, media_object_id TEXT, created_at REAL NOT NULL, updated_at REAL NOT NULL,
  deleted_at REAL);
CREATE INDEX day_dump_items_day ON day_dump_items (day_key, deleted_at, created_at ASC, id ASC);
CREATE INDEX day_dump_items_updated ON day_dump_items (updated_at);
CREATE INDEX day_dump_items_media ON day_dump_items (media_object_id);
CREATE TABLE records (collection TEXT NOT NULL, document_id TEXT NOT NULL, document TEXT NOT NULL,
  created_at REAL NOT NULL, updated_at REAL NOT NULL, deleted_at REAL, PRIMARY KEY (collection, document_id));
CREATE INDEX records_live ON records (collection, deleted_at, updated_at DESC, document_id DESC);
CREATE TABLE custom_collections (id TEXT PRIMARY KEY, document TEXT NOT NULL, created_at REAL NOT NULL,
  updated_at REAL NOT NULL, deleted_at REAL);
CREATE INDEX custom_collections_live ON custom_collections (deleted_at, created_at DESC);
CREATE TABLE custom_collection_items (
  collection_id TEXT NOT NULL REFERENCES custom_collections(id) ON DELETE CASCADE,
  bookmark_id TEXT NOT NULL, position REAL NOT NULL, created_at REAL NOT NULL, updated_at REAL NOT NULL,
  deleted_at REAL, PRIMARY KEY (collection_id, bookmark_id));
CREATE INDEX custom_collection_items_order ON custom_collection_items (collection_id, deleted_at, position ASC);
CREATE TABLE media_objects (id TEXT PRIMARY KEY, role TEXT NOT NULL, mime_type TEXT, size_bytes INTEGER,
  sha256 TEXT, status TEXT NOT NULL, created_at REAL NOT NULL, updated_at REAL NOT NULL, deleted_at REAL);
CREATE INDEX media_objects_sha ON media_objects (sha256, deleted_at);
CREATE INDEX media_objects_status ON media_objects (status);
)";

// Both full-text tables are contentless: they match words but hold no text to read back, so a hit
// leads to its source only by rowid. contentless_delete=1 lets unindex_bookmark delete a row by
// rowid alone, without its old text. bookmark_chunks has no foreign key to bookmarks, so deleting
// a bookmark's row does not remove its passages.
constexpr const char* kStep2 = R"(
CREATE VIRTUAL TABLE bookmark_fts USING fts5(title, preview, body, tags, meta, content='',
  contentless_delete=1, tokenize='unicode61 remove_diacritics 2', prefix='2 3');
CREATE TABLE bookmark_chunks (id INTEGER PRIMARY KEY, bookmark_id TEXT NOT NULL, position INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE INDEX bookmark_chunks_bookmark ON bookmark_chunks (bookmark_id);
CREATE VIRTUAL TABLE bookmark_chunks_fts USING fts5(text, content='', contentless_delete=1,
  tokenize='unicode61 remove_diacritics 2', prefix='2 3');
)";

// An embedding goes with its passage through the cascade, which SQLite carries out only while
// foreign_keys is on for the connection. Indexing a bookmark again deletes its old passages and
// therefore their embeddings too.
constexpr const char* kStep3 = R"(
CREATE TABLE bookmark_chunk_embeddings (
  chunk_id INTEGER PRIMARY KEY REFERENCES bookmark_chunks(id) ON DELETE CASCADE, model TEXT NOT NULL,
  dim INTEGER NOT NULL, vector BLOB NOT NULL, created_at REAL NOT NULL);
CREATE INDEX bookmark_chunk_embeddings_model ON bookmark_chunk_embeddings (model);
)";

constexpr const char* kStep4 = R"(
CREATE TABLE devices (id TEXT PRIMARY KEY, name TEXT, platform TEXT, token_hash TEXT NOT NULL UNIQUE,
  created_at REAL NOT NULL, last_seen_at REAL, revoked_at REAL);
CREATE INDEX devices_created ON devices (created_at DESC);
CREATE TABLE pairing_codes (code TEXT PRIMARY KEY, expires_at REAL NOT NULL, used_at REAL);
)";

// Devices stored before this step get NULL here.
constexpr const char* kStep5 = "ALTER TABLE devices ADD COLUMN relay_token_hash TEXT;";

// Uniqueness is per scope: the same key may appear again under another scope, but each pair leads
// to one document.
constexpr const char* kStep6 = R"(
CREATE TABLE idempotency_keys (scope TEXT NOT NULL, key TEXT NOT NULL, document_id TEXT NOT NULL,
  created_at REAL NOT NULL, PRIMARY KEY (scope, key));
CREATE INDEX idempotency_keys_created ON idempotency_keys (created_at);
)";

// Existing rows start at 0, which keeps them on the parsing path until mark_read_forms has
// compared their text. SQLite also insists on a non-null default when it adds a NOT NULL column.
constexpr const char* kStep7 = "ALTER TABLE bookmarks ADD COLUMN read_form INTEGER NOT NULL DEFAULT 0;";

// The full-text tables without their two-character prefix index: no query asks for a prefix that
// short (words of one or two characters are matched whole), yet it held a posting per word. Both
// tables are contentless, so their rows are written again from the bookmarks and the stored
// passages; passage ids, and the embeddings keyed by them, stay as they are.
constexpr const char* kStep8 = R"(
DROP TABLE bookmark_fts;
DROP TABLE bookmark_chunks_fts;
CREATE VIRTUAL TABLE bookmark_fts USING fts5(title, preview, body, tags, meta, content='',
  contentless_delete=1, tokenize='unicode61 remove_diacritics 2', prefix='3');
CREATE VIRTUAL TABLE bookmark_chunks_fts USING fts5(text, content='', contentless_delete=1,
  tokenize='unicode61 remove_diacritics 2', prefix='3');
INSERT INTO bookmark_chunks_fts (rowid, text) SELECT id, text FROM bookmark_chunks;
)";

// Every three-character sequence of each live bookmark's lower-cased title, address and document, so
// a substring search reads only the bookmarks holding all of its sequences (and proves no match at
// once). Written beside the full-text rows.
constexpr const char* kStep9 = R"(
DROP TABLE IF EXISTS bookmark_substrings;
CREATE VIRTUAL TABLE bookmark_substrings USING fts5(text, content='', contentless_delete=1, detail='none',
  tokenize='trigram case_sensitive 1');
)";

// The pieces of every live bookmark's substring text (index::substring_terms): a query that is one
// piece's substring somewhere is looked for; one that is nobody's has no match, whatever its
// three-character sequences. Pieces of changed or deleted bookmarks stay until the next rebuild.
constexpr const char* kStep10 = R"(
DROP TABLE IF EXISTS bookmark_substring_terms;
CREATE TABLE bookmark_substring_terms (term BLOB PRIMARY KEY) WITHOUT ROWID;
)";

// The change feed reads each family by modification time (change_feed_sql.hpp): the families
// that had no index on it were scanned and sorted whole on every read.
constexpr const char* kStep11 = R"(
CREATE INDEX IF NOT EXISTS records_updated ON records (updated_at);
CREATE INDEX IF NOT EXISTS custom_collections_updated ON custom_collections (updated_at);
CREATE INDEX IF NOT EXISTS custom_collection_items_updated ON custom_collection_items (updated_at);
CREATE INDEX IF NOT EXISTS media_objects_updated ON media_objects (updated_at);
)";

// The order of search hits (creation time, then id, of each live bookmark) by rowid, the key of the
// full-text rows: a page of hits tied on rank is cut from these short rows instead of the documents'.
// Triggers keep it in step with every write of the bookmarks table.
constexpr const char* kStep12 = R"(
DROP TABLE IF EXISTS bookmark_search_keys;
CREATE TABLE bookmark_search_keys (r INTEGER PRIMARY KEY, created_at REAL NOT NULL, id TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS bookmark_search_keys_insert AFTER INSERT ON bookmarks
  WHEN NEW.deleted_at IS NULL BEGIN
  INSERT OR REPLACE INTO bookmark_search_keys (r, created_at, id) VALUES (NEW.rowid, NEW.created_at, NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS bookmark_search_keys_update AFTER UPDATE ON bookmarks
  WHEN OLD.rowid IS NOT NEW.rowid OR OLD.created_at IS NOT NEW.created_at OR OLD.id IS NOT NEW.id
    OR OLD.deleted_at IS NOT NEW.deleted_at BEGIN
  DELETE FROM bookmark_search_keys WHERE r = OLD.rowid;
  INSERT OR REPLACE INTO bookmark_search_keys (r, created_at, id)
    SELECT NEW.rowid, NEW.created_at, NEW.id WHERE NEW.deleted_at IS NULL;
END;
CREATE TRIGGER IF NOT EXISTS bookmark_search_keys_delete AFTER DELETE ON bookmarks BEGIN
  DELETE FROM bookmark_search_keys WHERE r = OLD.rowid;
END;
)";

// Marks each live bookmark whose stored text already is its read form.
void mark_read_forms(store::Connection& conn) {
  // Rowids are collected first and marked after the SELECT is gone, so the table is not updated
  // while it is being read.
  std::vector<std::int64_t> ready;
  {
    auto s = conn.prepare("SELECT rowid, document FROM bookmarks WHERE deleted_at IS NULL");
    while (s.step()) {
      const std::string text = s.as_text(1);
      try {
        const auto doc = json_depth::parse_bounded(text, json_depth::kStoredLimit);
        // Both tests must hold: the defaults are there, and dumping the parsed document gives back
        // the very same bytes. Text such as {"a": 1}, with a space after the colon, dumps as
        // {"a":1} and so stays at 0.
        if (shaping::has_read_defaults(doc) && doc.dump() == text) ready.push_back(s.as_integer(0));
      } catch (const std::exception&) {
        // Unreadable text stays on the parsing path, which reports it.
      }
    }
  }
  for (const auto rowid : ready)
    conn.prepare("UPDATE bookmarks SET read_form = 1 WHERE rowid = ?1").bind(1, rowid).run();
}

// Gives SQL the same lower-casing as index::to_lower, so text built in a query equals text built
// by substring_text. NULL stays NULL, which is why the substring SQL wraps title and url in
// COALESCE: one NULL would turn the whole joined text into NULL.
void lower_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // The text must be asked for before its length: this call may convert the value, and
  // sqlite3_value_bytes then counts the converted UTF-8 bytes.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  try {
    const std::string lower = index::to_lower(std::string_view(p ? p : "", p ? n : 0));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because lower is destroyed at the end of this
    // block.
    sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception&) {
    // An exception must not travel through SQLite's C frames, so it ends as an error of the SQL
    // statement.
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

// SQLite keeps functions per connection, so every connection that runs the substring SQL needs
// this call. It must come before migrate when step 10 is still to run.
void register_functions(sqlite3* db) {
  sqlite3_create_function_v2(db, "mivo_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                             nullptr, lower_function, nullptr, nullptr, nullptr);
}

// Runs the steps above the stored version in order: a new file reads 0 and gets all twelve, a file
// at 9 gets 10, 11 and 12. A step meets the schema as its predecessors left it, so whatever it
// calls may use only tables and columns that exist by then.
void migrate(store::Connection& conn) {
  conn.exec("PRAGMA journal_mode = WAL");
  conn.exec("PRAGMA foreign_keys = ON");
  std::int64_t version = 0;
  {
    auto s = conn.prepare("PRAGMA user_version");
    if (s.step()) version = s.as_integer(0);
  }
  if (static_cast<std::uint64_t>(version) >= kVersion) return;
  for (std::int64_t step = version + 1; step <= kVersion; ++step) {
    // One transaction per step: its changes and its version number commit together, so after an
    // interruption the next run starts again at the step that had not committed.
    store::Transaction tx(conn);
    switch (step) {
      case 1:
        conn.exec(kStep1);
        break;
      case 2:
        conn.exec(kStep2);
        // Passes false because read_form, the substring tables and the search keys come with later
        // steps.
        store::rebuild_index(conn, false);
        break;
      case 3:
        conn.exec(kStep3);
        break;
      case 4:
        conn.exec(kStep4);
        break;
      case 5:
        conn.exec(kStep5);
        break;
      case 6:
        conn.exec(kStep6);
        break;
      case 7:
        conn.exec(kStep7);
        mark_read_forms(conn);
        break;
      case 8:
        conn.exec(kStep8);
        // kStep8 refills the passages' table itself from their stored text. The rows of
        // bookmark_fts need the documents parsed and extracted again, which SQL alone cannot do.
        store::rebuild_fulltext_rows(conn);
        break;
      case 9:
        conn.exec(kStep9);  // filled by step 10
        break;
      case 10:
        conn.exec(kStep10);
        // Fills the table of step 9 along with this one. The rebuild clears and writes both, so it
        // cannot run before both exist.
        store::rebuild_substring_rows(conn);
        break;
      case 11:
        conn.exec(kStep11);
        break;
      default:
        conn.exec(kStep12);
        // The triggers act only on writes made after their creation, so the bookmarks already
        // stored are copied here.
        store::rebuild_search_keys(conn);
        break;
    }
    conn.exec(("PRAGMA user_version = " + std::to_string(step)).c_str());
    tx.commit();
  }
}

}  // namespace mivo_server_store::schema

namespace mivo_server_store::store {
namespace {
// A plain INSERT: the caller must have removed any row with this rowid first. index_bookmark_rows
// does so through unindex_bookmark, rebuild_fulltext_rows through delete-all.
void insert_fulltext_row(Connection& conn, std::int64_t rowid, const index::IndexText& text) {
  conn.prepare(
          "INSERT INTO bookmark_fts (rowid, title, preview, body, tags, meta) VALUES (?1, ?2, ?3, ?4, ?5, "
          "?6)")
      .bind(1, rowid)
      .bind(2, text.title)
      .bind(3, text.preview)
      .bind(4, text.body)
      .bind(5, text.tags)
      .bind(6, text.meta)
      .run();
}
}  // namespace

// Removes the bookmark's full-text row, its passages with their full-text rows and, by cascade,
// their embeddings. The substring row and the search key are not touched.
void unindex_bookmark(Connection& conn, std::int64_t rowid, const std::string& id) {
  conn.prepare("DELETE FROM bookmark_fts WHERE rowid = ?1").bind(1, rowid).run();
  // Passages one by one, and their rows only when there are any: a statement that may change many
  // rows (or fire the embeddings' cascade) takes a statement journal, which makes the full-text
  // tables flush their pending rows; a new bookmark has no passages yet.
  std::vector<std::int64_t> chunks;
  {
    // The ids must be read before the passages are deleted: bookmark_chunks_fts does not record
    // which bookmark a row belongs to.
    auto s = conn.prepare("SELECT id FROM bookmark_chunks WHERE bookmark_id = ?1");
    s.bind(1, id);
    while (s.step()) chunks.push_back(s.as_integer(0));
  }
  if (chunks.empty()) return;
  for (const auto chunk_id : chunks)
    conn.prepare("DELETE FROM bookmark_chunks_fts WHERE rowid = ?1").bind(1, chunk_id).run();
  conn.prepare("DELETE FROM bookmark_chunks WHERE bookmark_id = ?1").bind(1, id).run();
}

// Replaces the full-text rows of one bookmark. Clearing first makes it fit for new and changed
// bookmarks alike. Empty text leaves the bookmark without rows and gives 0, whatever passages
// holds. No transaction is opened here, so a caller that wants the old rows back after a failure
// must hold one.
std::uint64_t index_bookmark_rows(Connection& conn, std::int64_t rowid, const std::string& id,
                                  const index::IndexText& text, const std::vector<std::string>& passages) {
  unindex_bookmark(conn, rowid, id);
  if (text.empty()) return 0;
  insert_fulltext_row(conn, rowid, text);
  std::int64_t position = 0;
  for (const auto& passage : passages) {
    conn.prepare("INSERT INTO bookmark_chunks (bookmark_id, position, text) VALUES (?1, ?2, ?3)")
        .bind(1, id)
        .bind(2, position++)
        .bind(3, passage)
        .run();
    // Must be read before the next INSERT, whose rowid would take its place. The same id joins the
    // passage to its full-text row and its embedding.
    const std::int64_t chunk_id = conn.last_rowid();
    conn.prepare("INSERT INTO bookmark_chunks_fts (rowid, text) VALUES (?1, ?2)")
        .bind(1, chunk_id)
        .bind(2, passage)
        .run();
  }
  return passages.size();
}

// Records the passage count in the document and keeps the other members of an existing evidence
// object. With 3 passages, {"evidence":{"x":1,"chunkCount":9}} keeps x and gets chunkCount 3,
// status ready and version 1. An evidence value that is not an object is replaced, and a document
// that is not an object is left alone.
void stamp_evidence(Json& document, std::uint64_t passages) {
  if (!document.is_object()) return;
  Json evidence = Json::object();
  if (auto it = document.find("evidence"); it != document.end() && it->is_object() && !it->empty())
    evidence = *it;
  evidence["chunkCount"] = passages;
  evidence["status"] = "ready";
  evidence["version"] = 1;
  document["evidence"] = std::move(evidence);
}

namespace {
struct LiveRow {
  std::int64_t rowid;
  std::string id;
  std::string document;
};

// Copies every live bookmark into memory before the first is handled, so that rebuild_index can
// update the bookmarks table with no SELECT open on it. The price is holding all the documents at
// once.
std::vector<LiveRow> live_rows(Connection& conn) {
  std::vector<LiveRow> rows;
  auto s = conn.prepare("SELECT rowid, id, document FROM bookmarks WHERE deleted_at IS NULL ORDER BY rowid");
  while (s.step()) rows.push_back({s.as_integer(0), s.as_text(1), s.as_text(2)});
  return rows;
}

// Only a parse error becomes none, and the rebuilds then skip that bookmark. Any other exception
// goes on to the caller.
std::optional<Json> parse(const std::string& text) {
  try {
    return json_depth::parse_bounded(text, json_depth::kStoredLimit);
  } catch (const Json::parse_error&) {
    return std::nullopt;
  }
}
}  // namespace

// Makes passages and full-text rows anew for the live bookmarks and gives the number handled. A
// document that does not parse keeps its text, gets no rows and is not counted. current tells
// whether the schema has all its steps; without it, only what exists at step 2 is touched.
std::uint64_t rebuild_index(Connection& conn, bool current) {
  const bool marks_read_form = current;
  // Deleting the passages also drops their embeddings by cascade once that table exists, so these
  // have to be computed again after a full rebuild.
  conn.exec(
      "INSERT INTO bookmark_fts(bookmark_fts) VALUES('delete-all');"
      "INSERT INTO bookmark_chunks_fts(bookmark_chunks_fts) VALUES('delete-all');"
      "DELETE FROM bookmark_chunks;");
  std::uint64_t count = 0;
  for (const auto& row : live_rows(conn)) {
    auto doc = parse(row.document);
    if (!doc) continue;
    const auto text = index::extract(*doc);
    const auto passages = index::chunk(text.passage_source());
    index_bookmark_rows(conn, row.rowid, row.id, text, passages);
    stamp_evidence(*doc, passages.size());
    if (marks_read_form) {
      // The text stored here is the fresh dump itself, so read_form depends on the defaults alone,
      // without the byte comparison that mark_read_forms makes.
      conn.prepare("UPDATE bookmarks SET document = ?2, read_form = ?3 WHERE rowid = ?1")
          .bind(1, row.rowid)
          .bind(2, dump(*doc))
          .bind(3, shaping::has_read_defaults(*doc))
          .run();
    } else {
      conn.prepare("UPDATE bookmarks SET document = ?2 WHERE rowid = ?1")
          .bind(1, row.rowid)
          .bind(2, dump(*doc))
          .run();
    }
    ++count;
  }
  if (current) {
    // Has to follow the loop: the substring text includes the document, which the stamping has
    // just rewritten.
    rebuild_substring_rows(conn);
    rebuild_search_keys(conn);
  }
  return count;
}

// The text a bookmark's substring row holds.
#define MIVO_SUBSTRING_TEXT                                                                      \
  "mivo_lower(COALESCE(title, '')) || char(10) || mivo_lower(COALESCE(url, '')) || char(10) || " \
  "mivo_lower(document)"

namespace {
// Expects that the rowid has no substring row yet. Pieces are bound as blobs, and a lookup must do
// the same, because SQLite never finds a text value equal to a blob. Bookmarks share pieces, so OR
// IGNORE passes over one already stored, and a piece does not tell which bookmark it came from.
void write_substring_row(Connection& conn, std::int64_t rowid, const std::string& text,
                         const std::vector<std::string>& terms) {
  conn.prepare("INSERT INTO bookmark_substrings (rowid, text) VALUES (?1, ?2)")
      .bind(1, rowid)
      .bind(2, text)
      .run();
  for (const auto& term : terms)
    conn.prepare("INSERT OR IGNORE INTO bookmark_substring_terms (term) VALUES (?1)")
        .bind_blob(1, term.data(), term.size())
        .run();
}
void write_substring_row(Connection& conn, std::int64_t rowid, const std::string& text) {
  write_substring_row(conn, rowid, text, index::substring_terms(text));
}
}  // namespace

// Title Foo, no address and document {} give foo, two line breaks and {}. The breaks are written
// even when a field is absent, as in the SQL, and they keep a query without a line break from
// matching across two fields.
std::string substring_text(const std::optional<std::string>& title, const std::optional<std::string>& url,
                           std::string_view document) {
  // The same text as MIVO_SUBSTRING_TEXT makes of the stored columns.
  std::string out = title ? index::to_lower(*title) : std::string();
  out += '\n';
  if (url) out += index::to_lower(*url);
  out += '\n';
  out += index::to_lower(document);
  return out;
}

// For a caller that already has the text and its pieces. terms must cover all pieces of text: a
// query found in no stored piece is taken to have no match, so a piece left out could hide this
// bookmark from search.
void write_substrings(Connection& conn, std::int64_t rowid, const std::string& text,
                      const std::vector<std::string>& terms) {
  conn.prepare("DELETE FROM bookmark_substrings WHERE rowid = ?1").bind(1, rowid).run();
  write_substring_row(conn, rowid, text, terms);
}

void rebuild_substring_rows(Connection& conn) {
  conn.exec(
      "INSERT INTO bookmark_substrings(bookmark_substrings) VALUES('delete-all');"
      "DELETE FROM bookmark_substring_terms;");
  // This SELECT can stay open during the writes because it reads only bookmarks, while the rows go
  // into other tables.
  auto s = conn.prepare("SELECT rowid, " MIVO_SUBSTRING_TEXT " FROM bookmarks WHERE deleted_at IS NULL");
  while (s.step()) write_substring_row(conn, s.as_integer(0), s.as_text(1));
}

// Reads the stored columns, so it must run after the bookmark's own row has been written. For a
// deleted or absent bookmark the SELECT gives no row, and only the removal takes effect.
void index_substrings(Connection& conn, std::int64_t rowid) {
  conn.prepare("DELETE FROM bookmark_substrings WHERE rowid = ?1").bind(1, rowid).run();
  auto s =
      conn.prepare("SELECT " MIVO_SUBSTRING_TEXT " FROM bookmarks WHERE rowid = ?1 AND deleted_at IS NULL");
  if (s.bind(1, rowid).step()) write_substring_row(conn, rowid, s.as_text(0));
}
#undef MIVO_SUBSTRING_TEXT

// Clearing first lets this run on the new table of step 12 as well as on one the triggers have
// been filling.
void rebuild_search_keys(Connection& conn) {
  conn.exec(
      "DELETE FROM bookmark_search_keys;"
      "INSERT INTO bookmark_search_keys (r, created_at, id) SELECT rowid, created_at, id FROM bookmarks"
      " WHERE deleted_at IS NULL;");
}

// Unlike rebuild_index, this leaves the documents and the passages alone, so passage ids and
// embeddings survive. A bookmark whose document does not parse, or has no index text, ends up
// without a row.
void rebuild_fulltext_rows(Connection& conn) {
  conn.exec("INSERT INTO bookmark_fts(bookmark_fts) VALUES('delete-all');");
  for (const auto& row : live_rows(conn)) {
    auto doc = parse(row.document);
    if (!doc) continue;
    const auto text = index::extract(*doc);
    if (text.empty()) continue;
    insert_fulltext_row(conn, row.rowid, text);
  }
}

// Gives true at the first mismatch found. It compares which rows exist and, for the search keys,
// their time and id. The indexed words are not compared, since contentless tables hold no text to
// read back, so false does not prove that they match the current documents.
bool fulltext_out_of_step(Connection& conn) {
  // Every full-text row must belong to a live bookmark, and every live bookmark with passages (it has
  // index text) must have one.
  auto orphans = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM bookmark_fts f LEFT JOIN bookmarks b ON b.rowid = f.rowid"
      " WHERE b.rowid IS NULL OR b.deleted_at IS NOT NULL)"
      " OR EXISTS (SELECT 1 FROM bookmarks b WHERE b.deleted_at IS NULL"
      " AND EXISTS (SELECT 1 FROM bookmark_chunks c WHERE c.bookmark_id = b.id)"
      " AND NOT EXISTS (SELECT 1 FROM bookmark_fts f WHERE f.rowid = b.rowid))");
  if (orphans.step() && orphans.as_integer(0) != 0) return true;
  // The search keys are the live bookmarks' own.
  auto keys = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM bookmark_search_keys k LEFT JOIN bookmarks b ON b.rowid = k.r"
      " WHERE b.rowid IS NULL OR b.deleted_at IS NOT NULL OR b.created_at IS NOT k.created_at"
      " OR b.id IS NOT k.id)"
      " OR EXISTS (SELECT 1 FROM bookmarks b WHERE b.deleted_at IS NULL"
      " AND NOT EXISTS (SELECT 1 FROM bookmark_search_keys k WHERE k.r = b.rowid))");
  if (keys.step() && keys.as_integer(0) != 0) return true;
  // Every live bookmark has exactly one substring row.
  auto substrings = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM bookmark_substrings f LEFT JOIN bookmarks b ON b.rowid = f.rowid"
      " WHERE b.rowid IS NULL OR b.deleted_at IS NOT NULL)"
      " OR EXISTS (SELECT 1 FROM bookmarks b WHERE b.deleted_at IS NULL"
      " AND NOT EXISTS (SELECT 1 FROM bookmark_substrings f WHERE f.rowid = b.rowid))");
  return substrings.step() && substrings.as_integer(0) != 0;
}

}  // namespace mivo_server_store::store
