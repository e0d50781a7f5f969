/*
 * Checks what opening a store does to the file and how its connections behave afterwards. The file
 * tests open a new path, a file with an older schema, one whose migration fails midway and ones
 * that can't be opened, then inspect the result through a separate RawDb connection. The
 * connection tests cover how reads are spread over several readers, what a poisoned connection
 * does to later calls, and the fallback to the writer when there are no readers.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "mivo_sql/connection.hpp"
#include "mivo_store/store.hpp"
#include "support.hpp"

using namespace mivo_store;
using namespace mivo_store::testing;
using store::Store;
using store::StoreError;

namespace {

// Returns the error text, or "<opened>" when opening succeeds, so an unexpected success shows up
// as a mismatch in the caller's comparison. Exceptions of other types pass through and fail the
// test.
std::string open_error(const std::string& path) {
  try {
    Store::open(path);
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::Open);
    return e.what();
  }
  return "<opened>";
}

// A cache file as an earlier schema left it: no caption, note or category, no
// expiry on records, no full-text table.
void write_old_schema(const std::string& path) {
  RawDb raw(path);
  raw.exec(
      "CREATE TABLE cached_bookmarks (owner_uid TEXT NOT NULL, bookmark_id TEXT NOT NULL, created_at REAL "
      "NOT NULL,"
      " title TEXT, summary TEXT, tags TEXT, payload BLOB NOT NULL, cached_at REAL NOT NULL,"
      " PRIMARY KEY (owner_uid, bookmark_id));"
      "CREATE TABLE cached_records (owner_uid TEXT NOT NULL, collection TEXT NOT NULL, record_id TEXT NOT "
      "NULL,"
      " payload BLOB NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (owner_uid, collection, record_id));"
      "INSERT INTO cached_records VALUES ('u', 'c', 'r', x'7b7d', 1.0);");
  // Payloads for the backfill: a caption of the wrong type beside a usable note, an empty note, a
  // JSON array instead of an object, a truncated object, and a complete object followed by extra
  // text.
  const char* rows[][2] = {
      {"mixed", R"({"caption":7,"userNote":"remember the lighthouse","extra":1})"},
      {"full", R"({"caption":"harbour sunset","userNote":"","category":"travel"})"},
      {"array", R"(["caption","x"])"},
      {"broken", R"({"caption":"never read")"},
      {"trailing", R"({"caption":"ignored"} x)"},
  };
  for (const auto& row : rows) {
    // The values are pasted into the SQL, so they must not contain a single quote. The cast stores
    // the payload as a blob; a text payload makes opening fail, as a later test shows. Each title
    // starts with the word title, which gives the searches a word common to the five rows.
    raw.exec(std::string("INSERT INTO cached_bookmarks VALUES ('u', '") + row[0] + "', 1, 'title " + row[0] +
             "', NULL, NULL, CAST('" + row[1] + "' AS BLOB), 1)");
  }
}

}  // namespace

TEST(StoreOpen, NewFileGetsTheWholeSchema) {
  TempDir dir;
  const auto path = dir.file("mivo-v2.sqlite").string();
  auto store = Store::open(path);
  EXPECT_EQ(store->reader_count(), 4u);
  RawDb raw(path);
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
  // The filter leaves out SQLite's own objects and the tables FTS5 creates behind bookmarks_fts,
  // so the list holds just what the schema names.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE "
                       "'bookmarks_fts_%' ORDER BY name"),
            (std::vector<std::string>{"bookmarks_fts", "cached_bookmarks", "cached_bookmarks_owner_created",
                                      "cached_media_urls", "cached_media_urls_expiry", "cached_records",
                                      "cached_records_owner_collection_updated", "mutation_outbox",
                                      "refused_mutations", "sync_watermarks"}));
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('cached_bookmarks')"),
            (std::vector<std::string>{"owner_uid", "bookmark_id", "created_at", "title", "summary", "tags",
                                      "payload", "cached_at", "caption", "note", "category"}));
}

TEST(StoreOpen, MigratesAnOldSchemaFile) {
  TempDir dir;
  const auto path = dir.file("old.sqlite").string();
  write_old_schema(path);
  auto store = Store::open(path);

  RawDb raw(path);
  EXPECT_EQ(raw.column("SELECT name FROM pragma_table_info('cached_bookmarks')").back(), "category");
  // Fields are judged one by one: in mixed, the numeric caption gives NULL while the note is still
  // taken. An empty note stays empty and does not become NULL. A payload that is not one whole
  // JSON object yields nothing, even when a readable caption comes first, as in trailing.
  const struct {
    const char* id;
    const char* caption;
    const char* note;
    const char* category;
  } expected[] = {
      {"mixed", "NULL", "remember the lighthouse", "NULL"},
      {"full", "harbour sunset", "", "travel"},
      {"array", "NULL", "NULL", "NULL"},
      {"broken", "NULL", "NULL", "NULL"},
      {"trailing", "NULL", "NULL", "NULL"},
  };
  for (const auto& e : expected) {
    const std::string where = std::string(" FROM cached_bookmarks WHERE bookmark_id = '") + e.id + "'";
    EXPECT_EQ(raw.value("SELECT caption" + where), e.caption) << e.id;
    EXPECT_EQ(raw.value("SELECT note" + where), e.note) << e.id;
    EXPECT_EQ(raw.value("SELECT category" + where), e.category) << e.id;
  }
  // The full-text index holds the old rows and the backfilled texts.
  EXPECT_EQ(ids_of(store->search_bookmarks("u", "lighthouse", {}, 10, false)),
            std::vector<std::string>{"mixed"});
  EXPECT_EQ(ids_of(store->search_bookmarks("u", "harbour", {}, 10, false)), std::vector<std::string>{"full"});
  // Rows whose payload gave no texts must still be indexed by title, so the five rows match.
  EXPECT_EQ(store->search_bookmarks("u", "title", {}, 10, false).size(), 5u);
  raw.exec("INSERT INTO bookmarks_fts(bookmarks_fts) VALUES('integrity-check')");
  // Records written before expiry existed never expire.
  const auto record = store->record("u", "c", "r");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->expires_at_epoch_secs);
}

TEST(StoreOpen, ReopeningAnUpToDateFileChangesNothing) {
  TempDir dir;
  const auto path = dir.file("c.sqlite").string();
  write_old_schema(path);
  // Drops the store at once, so the file is already migrated and closed by the store when the raw
  // connection changes it.
  Store::open(path).reset();
  RawDb raw(path);
  // Blanks a value the first open had backfilled from the payload. If the second open ran the
  // backfill again, "harbour sunset" would come back.
  raw.exec("UPDATE cached_bookmarks SET caption = NULL WHERE bookmark_id = 'full'");
  const auto schema = raw.column("SELECT sql FROM sqlite_master ORDER BY name");
  Store::open(path).reset();
  EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(raw.value("SELECT caption FROM cached_bookmarks WHERE bookmark_id = 'full'"),
            "NULL");  // no backfill
}

TEST(StoreOpen, AnInterruptedFirstOpenIsRedoneWhole) {
  TempDir dir;
  const auto path = dir.file("c.sqlite").string();
  write_old_schema(path);
  {
    RawDb raw(path);
    // The payload is text where the migration needs a blob, so opening fails after work on the old
    // file may have begun.
    raw.exec("INSERT INTO cached_bookmarks VALUES ('u', 'text', 1, 'bad', NULL, NULL, 'not a blob', 1)");
  }
  // rfind with position 0 matches at the start alone, so this tests the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(open_error(path).rfind("could not open the Mivo cache: ", 0), 0u);
  RawDb raw(path);
  // No full-text table may remain from the failed attempt; otherwise the next open could take the
  // file for a migrated one.
  EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'bookmarks_fts'"), "0");
  raw.exec("UPDATE cached_bookmarks SET payload = CAST(payload AS BLOB) WHERE bookmark_id = 'text'");
  auto store = Store::open(path);
  // The five title rows plus the repaired one, whose title is bad, make six. The caption checked
  // next shows that the backfill ran on this second open.
  EXPECT_EQ(store->search_bookmarks("u", "title OR bad", {}, 10, false).size(), 6u);
  EXPECT_EQ(raw.value("SELECT caption FROM cached_bookmarks WHERE bookmark_id = 'full'"), "harbour sunset");
}

TEST(StoreOpen, FailuresNameTheCause) {
  TempDir dir;
  EXPECT_EQ(open_error(dir.file("missing/c.sqlite").string()),
            "could not open the Mivo cache: unable to open database file");
  {
    std::FILE* f = std::fopen(dir.file("junk").string().c_str(), "w");
    std::fputs("this is not a database, just some text that is long enough to fill a header......", f);
    std::fclose(f);
  }
  EXPECT_EQ(open_error(dir.file("junk").string()), "could not open the Mivo cache: file is not a database");
  // The explicit length keeps the NUL inside the string; built from the literal alone, it would
  // end after a. Positions count from 0, so the NUL is at 1.
  EXPECT_EQ(open_error(std::string("a\0b", 3)),
            "could not open the Mivo cache: path contains a NUL byte at position 1");
}

TEST(StoreOpen, ReadConnectionsRotateAndSkipPoisonedOnes) {
  TempDir dir;
  auto store = Store::open(dir.file("c.sqlite").string());
  {
    // The inner block gives the connection back already poisoned, which takes it out of use for
    // the reads that follow.
    auto hold = store->connection();
    hold.poison();
  }
  // Three free readers remain; each read takes one without waiting.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(store->load_bookmarks("u", 5).empty());
  std::vector<Store::Connection> held;
  held.reserve(3);
  for (int i = 0; i < 3; ++i) held.push_back(store->connection());
  // Three different handles show that a connection in use is not handed out a second time.
  std::set<sqlite3*> distinct;
  for (const auto& h : held) distinct.insert(h.get().handle());
  EXPECT_EQ(distinct.size(), 3u);

  held.clear();
  EXPECT_TRUE(store->load_bookmarks("u", 5).empty());
}

TEST(StoreOpen, AFailureWhileWritingPoisonsTheWriter) {
  TempDir dir;
  int calls = 0;
  auto store = Store::open(dir.file("c.sqlite").string(), [&]() -> double {
    // The clock throws on its second call alone. The first upsert uses call 1, so the failure
    // falls inside the second upsert.
    if (++calls == 2) throw std::runtime_error("clock broke");
    return 100.0;
  });
  store->upsert_bookmark("u", bookmark("a", 1, "first"));
  EXPECT_THROW(store->upsert_bookmark("u", bookmark("b", 1, "second")), std::runtime_error);
  // The clock would work again by now, so this error comes from the poisoned writer. pending()
  // fails in the same way, which shows that it needs the writer too.
  EXPECT_THROW(store->upsert_bookmark("u", bookmark("c", 1, "third")), store::InternalError);
  EXPECT_THROW(store->pending("u", 10), store::InternalError);
  // Reads use their own connections and keep working.
  EXPECT_EQ(ids_of(store->load_bookmarks("u", 10)), std::vector<std::string>{"a"});
}

TEST(StoreOpen, WithoutReadersEveryReadUsesTheWriter) {
  TempDir dir;
  // A URI asking for write access fits the writer and no read-only reader.
  auto store = Store::open("file:" + dir.file("c.sqlite").string() + "?mode=rwc");
  // With no readers opened, the search and the load below succeed through the writer connection.
  EXPECT_EQ(store->reader_count(), 0u);
  store->upsert_bookmark("u", bookmark("a", 1, "only writer"));
  EXPECT_EQ(ids_of(store->search_bookmarks("u", "writer", {}, 5, false)), std::vector<std::string>{"a"});
  EXPECT_EQ(ids_of(store->load_bookmarks("u", 5)), std::vector<std::string>{"a"});
}
