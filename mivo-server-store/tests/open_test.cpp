// Opening, keying, plaintext conversion, migrations and snapshots on real files.
#include <fstream>

#include "fixture.hpp"
#include "mivo_server_store/cipher.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::store::ServerStore;
using mivo_server_store::store::ServerStoreError;

// Runs SQL on a file without a key; returns the first integer of the last row, if any.
std::optional<std::int64_t> plain_sql(const fs::path& file, const std::string& sql,
                                      const std::string& key = "") {
  // The checks here use EXPECT rather than ASSERT: an ASSERT cannot be used in a function that
  // returns a value, and going on means the handle is closed after a failed statement too.
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The key has to be set before anything reads the file, because an encrypted database cannot be
  // read without it. The x'...' form passes the hex digits as raw key bytes. The result is ignored
  // here; a key that does not fit shows up when the real statements run.
  if (!key.empty()) sqlite3_exec(db, ("PRAGMA key = \"x'" + key + "'\";").c_str(), nullptr, nullptr, nullptr);
  std::optional<std::int64_t> out;
  // Called once for each result row of every statement in `sql`. Each call overwrites the value,
  // so the last row wins; a NULL in the first column leaves the earlier value as it was. Returning
  // 0 tells SQLite to go on.
  auto cb = [](void* p, int n, char** values, char**) {
    if (n > 0 && values[0]) *static_cast<std::optional<std::int64_t>*>(p) = std::atoll(values[0]);
    return 0;
  };
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), cb, &out, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  // `err` stays null when nothing failed, and sqlite3_free accepts null.
  sqlite3_free(err);
  sqlite3_close(db);
  return out;
}

// Counts tables, indexes, triggers and the helper tables that FTS5 makes for itself. It shows a
// missing or extra object, but not a changed column.
constexpr const char* kObjects = "SELECT count(*) FROM sqlite_master";
// The version a newly made store carries. Raising it needs a new first entry in the `undo` list of
// MigratesFromEveryOlderVersion, or the index there runs past the end.
constexpr int kVersion = 12;

// The full-text tables as version 7 made them, empty.
constexpr const char* kTwoCharacterPrefixTables =
    "DROP TABLE bookmark_fts; DROP TABLE bookmark_chunks_fts; "
    "CREATE VIRTUAL TABLE bookmark_fts USING fts5(title, preview, body, tags, meta, content='', "
    "contentless_delete=1, tokenize='unicode61 remove_diacritics 2', prefix='2 3'); "
    "CREATE VIRTUAL TABLE bookmark_chunks_fts USING fts5(text, content='', contentless_delete=1, "
    "tokenize='unicode61 remove_diacritics 2', prefix='2 3');";

// What version 12 adds: the search keys and the triggers that keep them.
constexpr const char* kWithoutSearchKeys =
    "DROP TRIGGER bookmark_search_keys_insert; DROP TRIGGER bookmark_search_keys_update; "
    "DROP TRIGGER bookmark_search_keys_delete; DROP TABLE bookmark_search_keys;";

TEST(StoreOpen, NewPlainFileGetsTheWholeSchema) {
  TempDir dir;
  // The directory does not exist yet, so opening has to create it together with the media folders
  // checked below.
  auto store = ServerStore::open(dir.path() / "store", std::nullopt);
  EXPECT_FALSE(store->encrypted());
  const auto db = dir.path() / "store" / "store.sqlite";
  EXPECT_TRUE(fs::is_directory(dir.path() / "store" / "media" / "blobs"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "store" / "media" / "staging"));
  // Closes the store first, so the checks that follow read what was left on disk.
  store.reset();
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), kVersion);
  EXPECT_TRUE(mivo_server_store::cipher::is_plaintext(db));
  EXPECT_EQ(
      plain_sql(db, "SELECT count(*) FROM pragma_table_info('devices') WHERE name = 'relay_token_hash'"), 1);
  EXPECT_EQ(
      plain_sql(db,
                "SELECT count(*) FROM sqlite_master WHERE name IN ('bookmark_fts', 'bookmark_chunks_fts', "
                "'idempotency_keys_created', 'bookmarks_live_created', 'custom_collection_items_order')"),
      5);
}

TEST(StoreOpen, MigratesFromEveryOlderVersion) {
  // Build a file at each older version by removing what the later steps create.
  const std::vector<std::string> undo = {
      kWithoutSearchKeys,
      ("DROP INDEX records_updated; DROP INDEX custom_collections_updated; "
       "DROP INDEX custom_collection_items_updated; DROP INDEX media_objects_updated;"),
      "DROP TABLE bookmark_substring_terms;",
      "DROP TABLE bookmark_substrings;",
      kTwoCharacterPrefixTables,
      "ALTER TABLE bookmarks DROP COLUMN read_form;",
      "DROP TABLE idempotency_keys;",
      "ALTER TABLE devices DROP COLUMN relay_token_hash;",
      "DROP TABLE devices; DROP TABLE pairing_codes;",
      "DROP TABLE bookmark_chunk_embeddings;",
      "DROP TABLE bookmark_fts; DROP TABLE bookmark_chunks_fts; DROP TABLE bookmark_chunks;",
      ("DROP TABLE bookmarks; DROP TABLE day_dump_items; DROP TABLE day_dump_days; DROP TABLE records; "
       "DROP TABLE custom_collection_items; DROP TABLE custom_collections; DROP TABLE media_objects;")};
  // A store that was never taken back gives the object count that each migrated file has to reach.
  TempDir fresh;
  ServerStore::open(fresh.path(), std::nullopt).reset();
  const auto objects = plain_sql(fresh.path() / "store.sqlite", kObjects);
  for (int version = kVersion - 1; version >= 0; --version) {
    SCOPED_TRACE(version);
    TempDir dir;
    ServerStore::open(dir.path(), std::nullopt).reset();
    const auto db = dir.path() / "store.sqlite";
    std::string sql;
    // `undo` runs from the newest step to the oldest: entry 0 reverts step 12 and entry 11 reverts
    // step 1. For version 9 the loop takes steps 12, 11 and 10, which are entries 0, 1 and 2.
    // Newest first matters, because later steps add columns, indexes and triggers to tables that
    // earlier steps made.
    for (int step = kVersion; step > version; --step) sql += undo[static_cast<std::size_t>(kVersion - step)];
    // The version number is lowered in the same batch, so the next open sees an older file and
    // runs the missing steps.
    plain_sql(db, sql + "PRAGMA user_version = " + std::to_string(version) + ";");
    ServerStore::open(dir.path(), std::nullopt).reset();
    EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), kVersion);
    EXPECT_EQ(plain_sql(db, kObjects), objects);
  }
}

// A version 9 library gets the substring terms of the bookmarks it holds.
TEST(StoreOpen, StepTenHoldsTheTermsOfEveryLiveBookmark) {
  TempDir dir;
  const auto db = dir.path() / "store.sqlite";
  {
    auto store = ServerStore::open(dir.path(), std::nullopt);
    store->put_bookmark("a", {{"id", "a"}, {"title", "My notebook"}});
    store->put_bookmark("gone", {{"id", "gone"}, {"title", "Old diary"}});
    store->delete_bookmark("gone");
  }
  // Only what step 10 makes is removed. The objects of steps 11 and 12 stay, so when those steps
  // run again they have to accept that their objects already exist.
  plain_sql(db, "DROP TABLE bookmark_substring_terms; PRAGMA user_version = 9;");
  auto store = ServerStore::open(dir.path(), std::nullopt);
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), kVersion);
  // "otebo" lies inside "notebook" and starts no word, so a word or prefix match cannot find it;
  // the hit has to come from the substring terms.
  EXPECT_EQ(store->search_bookmarks("otebo", {}).rows.size(), 1u);
  // The deleted bookmark's word must not come back through the migration. The cast is needed
  // because SQLite never treats a text value and a blob as equal: without it this count would be 0
  // whatever the table held. The check for "notebook" below shows that the comparison can match.
  EXPECT_EQ(plain_sql(db, "SELECT count(*) FROM bookmark_substring_terms WHERE term = CAST('diary' AS BLOB)"),
            0);
  EXPECT_EQ(
      plain_sql(db, "SELECT count(*) FROM bookmark_substring_terms WHERE term = CAST('notebook' AS BLOB)"),
      1);
}

// A version 11 library gets the search keys of its live bookmarks, and its tied hits keep their order.
TEST(StoreOpen, StepTwelveHoldsTheSearchKeysOfEveryLiveBookmark) {
  TempDir dir;
  const auto db = dir.path() / "store.sqlite";
  std::vector<std::string> before;
  // Gives the ids in the order the search returns them, so the order can be compared before and
  // after the migration.
  const auto order = [](const ServerStore& store) {
    std::vector<std::string> out;
    for (const auto& row :
         store.search_bookmarks("ramen", {std::nullopt, std::nullopt, std::nullopt, 10}).rows)
      out.push_back(row.id);
    return out;
  };
  {
    auto store = ServerStore::open(dir.path(), std::nullopt);
    // All titles are alike, so only the other sort keys can separate the hits: b2 gets createdAt
    // 9, the rest get 1.
    for (const char* id : {"b1", "b2", "b3", "b4"})
      store->put_bookmark(id, {{"id", id}, {"title", "ramen"}, {"createdAt", id[1] == '2' ? 9 : 1}});
    store->delete_bookmark("b3");
    before = order(*store);
  }
  // b2 is newest and comes first. b4 and b1 tie on createdAt, and b4, the greater id and the later
  // save, goes ahead. b3 was deleted. This is an ASSERT because comparing with a wrong starting
  // order would prove nothing.
  ASSERT_EQ(before, (std::vector<std::string>{"b2", "b4", "b1"}));
  plain_sql(db, std::string(kWithoutSearchKeys) + "PRAGMA user_version = 11;");
  auto store = ServerStore::open(dir.path(), std::nullopt);
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), kVersion);
  // One row for each live bookmark: b1, b2 and b4.
  EXPECT_EQ(plain_sql(db, "SELECT count(*) FROM bookmark_search_keys"), 3);
  EXPECT_EQ(order(*store), before);
  // verify_index reports a disagreement between the index and the bookmarks, so false is the good
  // result.
  EXPECT_FALSE(store->verify_index());
}

TEST(StoreOpen, VersionOneBookmarksAreIndexedByStepTwo) {
  TempDir dir;
  ServerStore::open(dir.path(), std::nullopt).reset();
  const auto db = dir.path() / "store.sqlite";
  // `read_form` is dropped before the inserts because they name no columns: their seven values fit
  // only the older table. The document of b2 is not JSON, and the migration has to get past such a
  // row instead of refusing to open the store.
  plain_sql(
      db,
      "ALTER TABLE bookmarks DROP COLUMN read_form; DROP TABLE idempotency_keys; DROP TABLE devices; DROP "
      "TABLE pairing_codes; DROP TABLE bookmark_chunk_embeddings; DROP TABLE bookmark_fts; DROP TABLE "
      "bookmark_chunks_fts; DROP TABLE bookmark_chunks; INSERT INTO bookmarks VALUES ('b1', "
      "'{\"title\":\"Ramen in Tokyo\"}', 1, 1, NULL, "
      "NULL, "
      "'Ramen in Tokyo'); INSERT INTO bookmarks VALUES ('b2', 'not json', 1, 1, NULL, NULL, NULL); PRAGMA "
      "user_version = 1;");
  auto store = ServerStore::open(dir.path(), std::nullopt);
  const auto row = store->bookmark("b1");
  ASSERT_TRUE(row);
  // The inserted document held nothing but a title, so the evidence can only come from the
  // migration. One short title makes one chunk.
  EXPECT_EQ(row->document["evidence"], (Json{{"chunkCount", 1}, {"status", "ready"}, {"version", 1}}));
  EXPECT_EQ(store->search_bookmarks("ramen", {}).rows.size(), 1u);
  EXPECT_EQ(store->search_chunks("tokyo", 5, 3).size(), 1u);
}

// A version 7 library: its full-text rows are written again without the two-character prefix index,
// while bookmarks, passage ids and their vectors stay and every search finds what it found before.
TEST(StoreOpen, StepEightRewritesTheFullTextRowsKeepingPassagesAndVectors) {
  TempDir dir;
  const auto db = dir.path() / "store.sqlite";
  std::vector<std::size_t> found_before;
  std::vector<mivo_server_store::store::PendingChunk> passages;
  const auto searches = [](ServerStore& store) {
    std::vector<std::size_t> found;
    // A whole word, a three-character and a two-character prefix, a phrase, an OR and a query
    // without hits. "ga" is the case that used the two-character prefix index and has to work
    // without it.
    for (const char* q : {"ramen", "tok", "ga", "\"tokyo station\"", "garden OR bread", "nothing"}) {
      // Each query adds two numbers, bookmarks and then passages, so entry 0 is the bookmark count
      // for "ramen" and the list ends up with 12 entries.
      found.push_back(store.search_bookmarks(q, {}).rows.size());
      found.push_back(store.search_chunks(q, 10, 3).size());
    }
    return found;
  };
  {
    auto store = ServerStore::open(dir.path(), std::nullopt);
    const std::vector<std::pair<const char*, const char*>> saves = {{"b1", "Ramen near Tokyo station"},
                                                                    {"b2", "A tea garden"},
                                                                    {"b3", "Ga and go: bread"},
                                                                    {"b4", "Gone"}};
    for (const auto& [id, title] : saves) store->put_bookmark(id, {{"id", id}, {"title", title}});
    store->delete_bookmark("b4");
    // Nothing is embedded for model "m" yet, so every passage is pending: one for each of the
    // three live bookmarks, none for the deleted b4.
    passages = store->pending_chunk_embeddings("m", 0, 100);
    ASSERT_EQ(passages.size(), 3u);
    std::vector<std::pair<std::int64_t, std::vector<float>>> vectors;
    vectors.reserve(passages.size());
    // Two numbers to a vector, matching the dimension 2 passed below. The passage id is part of
    // each vector, so no two are alike.
    for (const auto& p : passages) vectors.push_back({p.id, {static_cast<float>(p.id), 0.5F}});
    store->put_chunk_embeddings("m", 2, vectors);
    found_before = searches(*store);
  }
  // Back to version 7: the older tables, holding rows for the same passages and (titles only) bookmarks.
  plain_sql(db, std::string(kTwoCharacterPrefixTables) +
                    "INSERT INTO bookmark_chunks_fts (rowid, text) SELECT id, text FROM bookmark_chunks;"
                    "INSERT INTO bookmark_fts (rowid, title) SELECT rowid, json_extract(document, '$.title') "
                    "FROM bookmarks WHERE deleted_at IS NULL; PRAGMA user_version = 7;");

  auto store = ServerStore::open(dir.path(), std::nullopt);
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), kVersion);
  // Doubled quotes stand for one quote inside an SQL string. The first pattern looks for the old
  // prefix='2 3', the second for prefix='3'. The second cannot match the old form, where a 2
  // follows the opening quote.
  EXPECT_EQ(plain_sql(db, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%prefix=''2 3''%'"), 0);
  EXPECT_EQ(plain_sql(db, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%prefix=''3''%'"), 2);
  EXPECT_EQ(searches(*store), found_before);
  // Comparing with `found_before` alone would also pass if both searches found nothing, so one
  // count is pinned to its real value.
  EXPECT_EQ(searches(*store)[0], 1u) << "ramen";
  EXPECT_EQ(store->embedding_counts("m").embedded, 3u);
  EXPECT_TRUE(store->pending_chunk_embeddings("m", 0, 100).empty());
  // The totals above would not notice renumbered passages. This looks up each old id and requires
  // the same bookmark and a stored vector under it.
  for (const auto& p : passages)
    EXPECT_EQ(plain_sql(db,
                        "SELECT count(*) FROM bookmark_chunks c JOIN bookmark_chunk_embeddings e ON "
                        "e.chunk_id = c.id WHERE c.id = " +
                            std::to_string(p.id) + " AND c.bookmark_id = '" + p.bookmark_id + "'"),
              1)
        << p.id;
  EXPECT_FALSE(store->verify_index()) << "the rewritten full-text rows disagree with the bookmarks";
}

TEST(StoreOpen, NewerOrNegativeVersionsOpenUnchanged) {
  // 13 and -1 lie just outside the range of 0 to 12. Such a file has to open without any step
  // running and without its number being rewritten.
  for (int version : {kVersion + 1, -1}) {
    TempDir dir;
    ServerStore::open(dir.path(), std::nullopt).reset();
    plain_sql(dir.path() / "store.sqlite", "PRAGMA user_version = " + std::to_string(version));
    EXPECT_NO_THROW(ServerStore::open(dir.path(), std::nullopt));
    EXPECT_EQ(plain_sql(dir.path() / "store.sqlite", "PRAGMA user_version"), version);
  }
}

TEST(StoreOpen, FailingStepKeepsTheEarlierVersion) {
  TempDir dir;
  ServerStore::open(dir.path(), std::nullopt).reset();
  const auto db = dir.path() / "store.sqlite";
  // Takes the file back to version 2 and creates a table whose name makes step 3 fail when the
  // store is opened.
  plain_sql(db,
            "DROP TABLE idempotency_keys; DROP TABLE devices; DROP TABLE pairing_codes; DROP TABLE "
            "bookmark_chunk_embeddings; CREATE TABLE bookmark_chunk_embeddings_model (x); PRAGMA "
            "user_version = 2;");
  const std::string error = open_error(dir.path(), std::nullopt);
  // rfind with position 0 tests for a prefix; the rest of the message comes from the failure
  // itself and is not fixed here.
  EXPECT_EQ(error.rfind("could not open the Mivo server store: ", 0), 0u) << error;
  // The failed step must leave neither its version number nor its table behind, so a later open
  // can start again from version 2.
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version"), 2);
  EXPECT_EQ(plain_sql(db, "SELECT count(*) FROM sqlite_master WHERE name = 'bookmark_chunk_embeddings'"), 0);
}

TEST(StoreKey, MalformedKeysTouchNothing) {
  TempDir dir;
  // One digit short, one digit too many, and the right length with a character that is not hex.
  for (const std::string& key : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    EXPECT_EQ(open_error(dir.path(), key),
              "could not open the Mivo server store: database key must be 64 hex characters");
  }
  // The key has to be checked before the database is created; otherwise a mistyped key would leave
  // a new file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "store.sqlite"));
}

TEST(StoreKey, ConvertsAPlainStoreWithWalDataAndRejectsOtherKeys) {
  TempDir dir;
  const auto db = dir.path() / "store.sqlite";
  {
    auto plain = ServerStore::open(dir.path(), std::nullopt);
    mivo_server_store::sqlite::SqliteStore s(plain);
    for (int i = 0; i < 5; ++i)
      s.create_bookmark({{"title", "Kyoto temple " + std::to_string(i)}}, std::nullopt);
    // Keep a reader open so the WAL is not checkpointed when the store closes.
  }
  // Counted while the store is still plain, to compare with the encrypted file after conversion.
  const auto objects = plain_sql(db, kObjects);
  ASSERT_TRUE(mivo_server_store::cipher::is_plaintext(db));

  // Opening a plain store with a key encrypts it in place.
  auto store = ServerStore::open(dir.path(), kKey);
  EXPECT_TRUE(store->encrypted());
  EXPECT_EQ(store->search_bookmarks("kyoto", {std::nullopt, std::nullopt, std::nullopt, 10}).rows.size(), 5u);
  store.reset();
  EXPECT_FALSE(mivo_server_store::cipher::is_plaintext(db));
  // Neither the working copy nor the plaintext backup may outlast a finished conversion; the
  // backup would keep the contents readable without the key.
  EXPECT_FALSE(fs::exists(dir.path() / "store.sqlite.encrypted"));
  EXPECT_FALSE(fs::exists(dir.path() / "store.sqlite.plaintext-backup"));
  EXPECT_EQ(plain_sql(db, kObjects, kKey), objects);
  EXPECT_EQ(plain_sql(db, "PRAGMA user_version", kKey), kVersion);

  std::string other = kKey;
  // Changes one digit and keeps the key well formed, so the error comes from the file and not from
  // the format check. This relies on `kKey` not starting with f in either case.
  other[0] = 'f';
  EXPECT_EQ(
      open_error(dir.path(), other).rfind("could not open the Mivo server store: database key rejected: ", 0),
      0u);
  // A missing key gets its own message, with the path and what to do, unlike a wrong key.
  EXPECT_EQ(open_error(dir.path(), std::nullopt),
            "could not open the Mivo server store: the store at " + db.string() +
                " is encrypted; start the server with its database key");
  // Upper- and lower-case spellings are the same key.
  std::string lower = kKey;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(ServerStore::open(dir.path(), lower));
}

TEST(StoreKey, ConversionKeepsCommittedWalOnlyData) {
  TempDir dir;
  const auto db = dir.path() / "store.sqlite";
  ServerStore::open(dir.path(), std::nullopt).reset();
  // Write through a connection that stays open, so the rows live only in the -wal file.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  sqlite3_exec(writer,
               "PRAGMA wal_autocheckpoint = 0; INSERT INTO records VALUES ('c', 'd', '{}', 1, 1, NULL);",
               nullptr, nullptr, nullptr);
  ASSERT_TRUE(fs::exists(fs::path(db.string() + "-wal")));
  sqlite3_close(writer);
  auto store = ServerStore::open(dir.path(), kKey);
  EXPECT_TRUE(store->record("c", "d"));
}

TEST(StoreKey, LeftoverBackupBesideEncryptedStoreIsRemoved) {
  TempDir dir;
  ServerStore::open(dir.path(), kKey).reset();
  // Opening a store that is already encrypted has to clear these too, not only the open that
  // converts it. The files hold a single character, so their removal cannot depend on their being
  // readable databases.
  for (const char* suffix : {".plaintext-backup", ".plaintext-backup-wal", ".plaintext-backup-shm"}) {
    std::ofstream(dir.path() / (std::string("store.sqlite") + suffix)) << "x";
  }
  ServerStore::open(dir.path(), kKey).reset();
  EXPECT_FALSE(fs::exists(dir.path() / "store.sqlite.plaintext-backup"));
  EXPECT_FALSE(fs::exists(dir.path() / "store.sqlite.plaintext-backup-wal"));
}

TEST(StoreKey, ConversionRebuildsFullTextWhenRowidsMove) {
  TempDir dir;
  {
    auto plain = ServerStore::open(dir.path(), std::nullopt);
    mivo_server_store::sqlite::SqliteStore s(plain);
    s.create_bookmark({{"id", "a"}, {"title", "alpha"}}, std::nullopt);
    s.create_bookmark({{"id", "b"}, {"title", "bravo"}}, std::nullopt);
    s.create_bookmark({{"id", "c"}, {"title", "charlie"}}, std::nullopt);
  }
  // A gap in the implicit rowids: the export renumbers the rows after it.
  plain_sql(dir.path() / "store.sqlite",
            "UPDATE bookmarks SET rowid = 10 WHERE id = 'c'; INSERT INTO bookmark_fts(bookmark_fts) "
            "VALUES('delete-all');"
            "INSERT INTO bookmark_fts(rowid, title, preview, body, tags, meta) SELECT rowid, title, '', '', "
            "'', '' FROM "
            "bookmarks;");
  // The conversion moves "c" from rowid 10 to 3. The full-text rows are tied to bookmarks by rowid
  // alone, so if they were carried over unchanged, the entry for "charlie" would still say 10 and
  // lead to no bookmark. They have to be built again from the bookmarks.
  auto store = ServerStore::open(dir.path(), kKey);
  const auto hits = store->search_bookmarks("charlie", {});
  ASSERT_EQ(hits.rows.size(), 1u);
  EXPECT_EQ(hits.rows[0].id, "c");
  EXPECT_FALSE(store->verify_index());
}

TEST(StoreSnapshot, EncryptedAndPlainStoresGivePlainCopies) {
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted);
    TempDir dir;
    // The apostrophes in this path and in the snapshot's path would end an SQL string early if a
    // path were put into a statement unescaped.
    auto store = ServerStore::open(dir.path() / "st'ore", encrypted ? std::optional(kKey) : std::nullopt);
    mivo_server_store::sqlite::SqliteStore(store).create_bookmark({{"title", "snap"}}, std::nullopt);
    // The folder "it's" does not exist yet, so write_snapshot has to create it.
    const auto dest = dir.path() / "it's" / "snapshot.sqlite";
    const auto size = store->write_snapshot(dest);
    EXPECT_EQ(size, fs::file_size(dest));
    // The copy is plain even when the store is encrypted, so the checks below can read it without
    // a key.
    EXPECT_TRUE(mivo_server_store::cipher::is_plaintext(dest));
    EXPECT_EQ(plain_sql(dest, "PRAGMA user_version"), kVersion);
    EXPECT_EQ(plain_sql(dest, "SELECT count(*) FROM bookmarks"), 1);
    try {
      // An existing destination is refused, not overwritten. If nothing is thrown, the next line
      // records the failure.
      store->write_snapshot(dest);
      ADD_FAILURE() << "second snapshot to the same path";
    } catch (const ServerStoreError& e) {
      EXPECT_EQ(
          std::string(e.what()),
          "could not open the Mivo server store: snapshot destination already exists: " + dest.string());
    }
  }
}

TEST(StoreSnapshot, RewrittenTextIsNotCopiedFromFreedPages) {
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted);
    TempDir dir;
    auto store = ServerStore::open(dir.path(), encrypted ? std::optional(kKey) : std::nullopt);
    mivo_server_store::sqlite::SqliteStore saves(store);
    std::string secret;
    // Grows the text to at least 64 KiB so it takes up many database pages, which the short
    // replacement then sets free. The shared marker in each piece lets one search find any
    // fragment of it.
    for (int i = 0; secret.size() < std::size_t{64} * 1024; ++i)
      secret += "withdrawn-passage-" + std::to_string(i) + " ";
    const auto id = saves.create_bookmark({{"title", "kept"}, {"notes", secret}}, std::nullopt)
                        .value("id", std::string());
    ASSERT_TRUE(saves.update_bookmark(id, {{"notes", "short"}}));
    const auto dest = dir.path() / "snapshot.sqlite";
    store->write_snapshot(dest);
    std::ifstream in(dest, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searches the raw bytes, because a query would never show text left behind in free pages.
    EXPECT_EQ(bytes.find("withdrawn-passage-"), std::string::npos);
    // Shows that the new text did reach the copy, so the missing old text is not just the result
    // of an empty snapshot.
    EXPECT_EQ(plain_sql(dest, "SELECT count(*) FROM bookmarks WHERE document LIKE '%short%'"), 1);
    // A copy without free pages has no place where replaced rows could linger.
    EXPECT_EQ(plain_sql(dest, "PRAGMA freelist_count"), 0);
  }
}

}  // namespace
}  // namespace mivo_test
