// Cache store and outbox timings, each printed beside its floor: the same work
// run directly through SQLite on the same file.
//
//   first open with full-text rebuild of a 50k-row cache
//   search p50 / p95 at 1k, 10k and 100k bookmarks, with and without expansions
//   replace of 10k bookmarks
//   cold load of 100k bookmarks merged in batches of 100, and 100 batches of changed ones merged after
//   drain of 100 queued mutations
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mivo_store/search.hpp"
#include "mivo_store/store.hpp"
#include "mivo_sync/engine.hpp"

using mivo_store::store::CachedBookmark;
using mivo_store::store::Store;
using Clock = std::chrono::steady_clock;

namespace {

// Owns one fresh directory for a benchmark's database files. Declare it before any Store on those
// files: locals are destroyed in reverse order, so the store closes before the directory is
// deleted.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "mivo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Accepts SQLITE_ROW and SQLITE_DONE as well as SQLITE_OK, so one check serves prepare, exec and
// step. Any other code prints the message and aborts, which skips destructors and leaves the
// temporary directory behind.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// Runs one or several statements separated by semicolons; sqlite3_exec stops at the first that
// fails, and check then aborts the run.
void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

// Deterministic text from a vocabulary of made-up words.
class Words {
 public:
  // Builds 3000 words of three syllables each. Twelve syllables give only 12 * 12 * 12 = 1728
  // different words, so the vocabulary must contain repeats. The fixed seed makes a run repeatable
  // with the same standard library.
  Words() : rng_(42) {
    const char* syllables[] = {"ka", "lo", "mi", "ran", "to", "vel", "su", "pe", "dor", "na", "qui", "bex"};
    std::uniform_int_distribution<int> pick(0, 11);
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      for (int s = 0; s < 3; ++s) w += syllables[pick(rng_)];
      vocabulary_.push_back(w);
    }
  }
  // Draws count words joined by single spaces; a count of 0 gives an empty string. Each call moves
  // the generator on, so the same call made twice returns different text.
  std::string text(int count) {
    // Zipf-like skew so that some words are common and others rare.
    std::string out;
    for (int i = 0; i < count; ++i) {
      const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
      // Cubing u pulls draws towards the front of the vocabulary: u = 0.5 gives 0.125 * 2999 =
      // 374, so half of all draws come from the first 375 entries. Entry 0 alone takes about 7% of
      // them.
      const auto index =
          static_cast<std::size_t>(std::pow(u, 3.0) * static_cast<double>(vocabulary_.size() - 1));
      if (i) out += ' ';
      out += vocabulary_[index];
    }
    return out;
  }
  // Wraps past the end, so any index is valid; unlike text, it does not advance the generator.
  const std::string& word(std::size_t i) const { return vocabulary_[i % vocabulary_.size()]; }

 private:
  // Shared by every text call, so the texts a benchmark gets depend on how much was drawn before
  // it.
  std::mt19937 rng_;
  std::vector<std::string> vocabulary_;
};

// Makes count rows with ids prefix0, prefix1 and so on. Two calls with the same prefix give the
// same ids but different texts, which the merge benchmark uses as changed rows, while different
// prefixes give disjoint sets, which the replace benchmark needs.
std::vector<CachedBookmark> make_bookmarks(Words& words, int count, const std::string& prefix = "b") {
  std::vector<CachedBookmark> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    CachedBookmark b;
    b.id = prefix + std::to_string(i);
    // One second apart, so a higher number is a newer bookmark and no two rows of a call tie on
    // creation time.
    b.created_at_epoch_secs = 1.7e9 + i;
    b.title = words.text(6);
    b.summary = words.text(30);
    b.tags = words.text(3);
    b.caption = words.text(8);
    b.category = words.text(1);
    // The words are only lowercase letters and spaces, so they can go into the JSON without
    // escaping. Caption and category repeat the fields above, because the first-open benchmark
    // clears those columns and restores them from the payload; userNote exists only here.
    const std::string payload = "{\"id\":\"" + b.id + "\",\"caption\":\"" + *b.caption +
                                "\",\"category\":\"" + *b.category + "\",\"userNote\":\"" + words.text(4) +
                                "\"}";
    b.payload.assign(payload.begin(), payload.end());
    list.push_back(std::move(b));
  }
  return list;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its samples by value, so sorting leaves the caller's vector alone. The rank is rounded
// down without interpolation: of 100 samples, p50 is index 49 (0.5 * 99 = 49.5) and p95 is index
// 94. The vector must not be empty.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The ratio is ours divided by the floor, so 1.00x matches raw SQLite and larger is slower. A
// floor of zero prints 0.00x instead of dividing by it.
void row(const std::string& name, double ours, double floor) {
  std::printf("%-44s %10.3f ms %10.3f ms %7.2fx\n", name.c_str(), ours, floor,
              floor > 0 ? ours / floor : 0.0);
}

// The ranked statement run straight through SQLite.
std::size_t raw_search(sqlite3* db, const std::string& expression, int limit) {
  sqlite3_stmt* stmt = nullptr;
  // CROSS JOIN keeps SQLite from reordering the tables, so the full-text match drives the loop and
  // bookmarks are looked up by rowid. bm25 returns lower values for better matches, hence the
  // ascending sort; its weights go by the index's column order, and equal scores put the newest
  // first.
  check(sqlite3_prepare_v2(
            db,
            "SELECT b.bookmark_id, b.created_at, b.title, b.summary, b.tags, b.caption, b.note, "
            "b.category, b.payload FROM bookmarks_fts f CROSS JOIN cached_bookmarks b ON b.rowid = f.rowid "
            "WHERE bookmarks_fts MATCH ?1 AND b.owner_uid = ?2 "
            "ORDER BY bm25(bookmarks_fts, 10.0, 4.0, 6.0, 3.0, 3.0, 2.0), b.created_at DESC LIMIT ?3",
            -1, &stmt, nullptr),
        db);
  sqlite3_bind_text(stmt, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, "u", -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 3, limit);
  std::size_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // Reads the payload of each row, so the floor also pays for fetching the largest column and
    // the compiler cannot drop the read.
    benchmark::DoNotOptimize(sqlite3_column_blob(stmt, 8));
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rows;
}

// Times opening a file that has rows but no full-text index, against creating and filling that
// index by hand on an identical copy.
void bench_first_open(Words& words) {
  const int rows = 50000;
  auto build_old_file = [&](const std::string& path) {
    auto store = Store::open(path);
    store->replace_bookmarks("u", make_bookmarks(words, rows));
    // The store has to let go of the file before the raw connection changes its schema.
    store.reset();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Leaves caption, note and category only inside the payload. The triggers go before the table
    // and the UPDATE, so that rewriting every row cannot fire them at an index that is gone. No
    // BEGIN surrounds the batch, because VACUUM fails inside a transaction.
    exec(db,
         "DROP TRIGGER IF EXISTS cached_bookmarks_fts_insert; DROP TRIGGER IF EXISTS "
         "cached_bookmarks_fts_delete;"
         "DROP TRIGGER IF EXISTS cached_bookmarks_fts_update; DROP TABLE bookmarks_fts; UPDATE "
         "cached_bookmarks SET "
         "caption = NULL, note = NULL, category = NULL;"
         "VACUUM;");
    sqlite3_close(db);
  };
  TempDir dir;
  const auto ours_path = dir.file("ours.sqlite");
  const auto floor_path = dir.file("floor.sqlite");
  build_old_file(ours_path);
  // Copied rather than built a second time, since another build would draw different words and the
  // two sides would index different text.
  std::filesystem::copy_file(ours_path, floor_path);

  auto start = Clock::now();
  // Opening and closing both fall inside the timed span, as they do for the floor below.
  Store::open(ours_path).reset();
  const double ours = ms_since(start);

  start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open(floor_path.c_str(), &db);
  // The columns are filled before the index is rebuilt, because an external-content table reads
  // its text from cached_bookmarks during 'rebuild'; the other order would index empty captions,
  // notes and categories. The payload is cast since json_extract expects text, not a blob.
  exec(db,
       "BEGIN;"
       "UPDATE cached_bookmarks SET caption = json_extract(CAST(payload AS TEXT), '$.caption'),"
       " note = json_extract(CAST(payload AS TEXT), '$.userNote'),"
       " category = json_extract(CAST(payload AS TEXT), '$.category');"
       "CREATE VIRTUAL TABLE bookmarks_fts USING fts5(title, summary, tags, caption, note, category,"
       " content='cached_bookmarks', content_rowid='rowid', tokenize='porter unicode61 remove_diacritics 2');"
       "INSERT INTO bookmarks_fts(bookmarks_fts) VALUES('rebuild');"
       "COMMIT;");
  sqlite3_close(db);
  row("first open, FTS rebuild + backfill, 50k rows", ours, ms_since(start));
}

void bench_search(Words& words) {
  for (const int size : {1000, 10000, 100000}) {
    TempDir dir;
    const auto path = dir.file("c.sqlite");
    auto store = Store::open(path);
    store->replace_bookmarks("u", make_bookmarks(words, size));
    sqlite3* db = nullptr;
    // A second, read-only connection beside the open store, so both sides query the same file and
    // the floor cannot alter it.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);

    for (const bool with_expansions : {false, true}) {
      std::vector<double> ours;
      std::vector<double> floor;
      for (int q = 0; q < 100; ++q) {
        // The strides give each q its own pair of vocabulary positions: q = 0 takes 0 and 1, q = 2
        // takes 14 and 27. Low positions are the common words, so early queries match far more
        // rows than late ones.
        const std::string query = words.word(static_cast<std::size_t>(q) * 7) + " " + words.word(q * 13 + 1);
        const std::vector<std::string> expansions =
            with_expansions ? std::vector<std::string>{words.word(q * 3 + 2), words.word(q * 5 + 3)}
                            : std::vector<std::string>{};
        auto start = Clock::now();
        benchmark::DoNotOptimize(store->search_bookmarks("u", query, expansions, 20, true));
        ours.push_back(ms_since(start));

        start = Clock::now();
        // Building the match expression is inside the floor's time, because the store is also
        // handed plain query text. An empty result would leave nothing to search for, so it
        // aborts.
        const auto expression = mivo_store::search::fts_match_expression(query, true);
        if (!expression) std::abort();
        raw_search(db, *expression, 20);
        // The floor runs the expansions as a second ranked query and does not combine the two
        // lists, so any merging the store does counts as its own cost.
        if (with_expansions) {
          const auto expanded =
              mivo_store::search::fts_match_expression(expansions[0] + " " + expansions[1], false);
          if (!expanded) std::abort();
          raw_search(db, *expanded, 20);
        }
        floor.push_back(ms_since(start));
      }
      const std::string label =
          "search " + std::to_string(size / 1000) + "k" + (with_expansions ? " + expansions" : "");
      row(label + " p50", percentile(ours, 0.5), percentile(floor, 0.5));
      row(label + " p95", percentile(ours, 0.95), percentile(floor, 0.95));
    }
    sqlite3_close(db);
  }
}

// The upsert and full-text upkeep of one batch straight through SQLite: rows are upserted, then
// the index drops the old texts of the rows a batch changed and takes the new ones in one pass.
class RawMerge {
 public:
  // Removes the index triggers from the file itself, so that upsert is the only thing keeping the
  // index in step; left in place, they would do the same upkeep a second time. The touched table
  // must exist before the statements that name it are prepared. It is temporary and vanishes with
  // the connection.
  explicit RawMerge(sqlite3* db) : db_(db) {
    exec(db_,
         "DROP TRIGGER IF EXISTS cached_bookmarks_fts_insert; DROP TRIGGER IF EXISTS "
         "cached_bookmarks_fts_delete;"
         "DROP TRIGGER IF EXISTS cached_bookmarks_fts_update;"
         "CREATE TEMP TABLE touched (rowid INTEGER PRIMARY KEY, title, summary, tags, caption, note, "
         "category)");
    // Saves a row's texts as they stand before the upsert. It adds nothing for an id not yet
    // stored, and OR IGNORE keeps the first saved texts when an id occurs twice in a batch.
    prepare(&old_,
            "INSERT OR IGNORE INTO touched SELECT rowid, title, summary, tags, caption, note, category "
            "FROM cached_bookmarks WHERE owner_uid = 'u' AND bookmark_id = ?1");
    // On a conflict created_at keeps its stored value, and a row whose payload is unchanged is not
    // rewritten.
    prepare(&upsert_,
            "INSERT INTO cached_bookmarks (owner_uid, bookmark_id, created_at, title, summary, tags,"
            " caption, note, category, payload, cached_at) VALUES ('u', ?1, ?2, ?3, ?4, ?5, ?6, NULL,"
            " ?7, ?8, 0) ON CONFLICT(owner_uid, bookmark_id) DO UPDATE SET title = excluded.title,"
            " summary = excluded.summary, tags = excluded.tags, caption = excluded.caption,"
            " category = excluded.category, payload = excluded.payload"
            " WHERE excluded.payload != cached_bookmarks.payload");
    // Records the rowid of a newly inserted row, with its texts left NULL. For a row that old_
    // already saved, OR IGNORE leaves the saved texts as they are.
    prepare(&mark_,
            "INSERT OR IGNORE INTO touched (rowid) SELECT rowid FROM cached_bookmarks "
            "WHERE owner_uid = 'u' AND bookmark_id = ?1");
  }
  // Must run before the connection is closed, as sqlite3_close refuses while statements are open.
  // That is why callers keep a RawMerge in an inner block.
  ~RawMerge() {
    for (auto* s : {old_, upsert_, mark_}) sqlite3_finalize(s);
  }
  void merge(const std::vector<CachedBookmark>& batch) {
    exec(db_, "BEGIN");
    upsert(batch);
    exec(db_, "COMMIT");
  }
  // The same inside the caller's transaction.
  void upsert(const std::vector<CachedBookmark>& batch) {
    // Clears the previous batch's rows, whose saved texts no longer match what the index holds.
    exec(db_, "DELETE FROM temp.touched");
    // Save, upsert and mark must run in this order for each row: after the upsert the old texts
    // are gone, and before it a new row has no rowid. Every optional text field must be set, since
    // each is dereferenced. SQLITE_STATIC is enough because the batch outlives the steps.
    for (const auto& b : batch) {
      sqlite3_bind_text(old_, 1, b.id.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(old_), db_);
      sqlite3_reset(old_);
      sqlite3_bind_text(upsert_, 1, b.id.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(upsert_, 2, b.created_at_epoch_secs);
      sqlite3_bind_text(upsert_, 3, b.title->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 4, b.summary->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 5, b.tags->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 6, b.caption->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(upsert_, 7, b.category->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(upsert_, 8, b.payload.data(), static_cast<int>(b.payload.size()), SQLITE_STATIC);
      check(sqlite3_step(upsert_), db_);
      sqlite3_reset(upsert_);
      sqlite3_bind_text(mark_, 1, b.id.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(mark_), db_);
      sqlite3_reset(mark_);
    }
    // An external-content index can only forget a row when given exactly the texts it was indexed
    // with, so the saved ones are passed to 'delete' first. Rows with only NULL texts are the new
    // ones, which have nothing to remove. The second statement then indexes the current texts of
    // all touched rows.
    exec(db_,
         "INSERT INTO bookmarks_fts(bookmarks_fts, rowid, title, summary, tags, caption, note, category)"
         " SELECT 'delete', rowid, title, summary, tags, caption, note, category FROM temp.touched"
         " WHERE title IS NOT NULL OR summary IS NOT NULL OR tags IS NOT NULL OR caption IS NOT NULL"
         " OR note IS NOT NULL OR category IS NOT NULL;"
         "INSERT INTO bookmarks_fts(rowid, title, summary, tags, caption, note, category)"
         " SELECT b.rowid, b.title, b.summary, b.tags, b.caption, b.note, b.category"
         " FROM temp.touched t JOIN cached_bookmarks b ON b.rowid = t.rowid");
  }

 private:
  void prepare(sqlite3_stmt** stmt, const char* sql) {
    check(sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr), db_);
  }
  // Borrowed: the caller opens it and closes it after this object is gone.
  sqlite3* db_;
  sqlite3_stmt* old_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* mark_ = nullptr;
};

// Takes the list by value so the bookmarks can be moved out instead of copied. The last batch
// holds the remainder: 250 rows at size 100 give 100, 100 and 50. The size must be above zero or
// the loop never advances.
std::vector<std::vector<CachedBookmark>> batches_of(std::vector<CachedBookmark> all, std::size_t size) {
  std::vector<std::vector<CachedBookmark>> out;
  for (std::size_t i = 0; i < all.size(); i += size) {
    const auto end = std::min(all.size(), i + size);
    out.emplace_back(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(i)),
                     std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return out;
}

// The old and new ids do not overlap, so each side inserts 10,000 rows and deletes 10,000, with no
// row updated in place.
void bench_replace(Words& words) {
  const int size = 10000;
  TempDir dir;
  const auto path = dir.file("c.sqlite");
  auto store = Store::open(path);
  store->replace_bookmarks("u", make_bookmarks(words, size, "old"));
  const auto fresh = make_bookmarks(words, size, "new");
  auto start = Clock::now();
  store->replace_bookmarks("u", fresh);
  const double ours = ms_since(start);

  // Floor: the same upserts, index upkeep and delete through one raw connection.
  store->replace_bookmarks("u", make_bookmarks(words, size, "old"));
  store.reset();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  {
    RawMerge raw(db);
    // Started after RawMerge is set up, so dropping triggers and preparing its statements is not
    // counted.
    start = Clock::now();
    exec(db, "BEGIN");
    raw.upsert(fresh);
    // Holds the ids that survive, so the delete can test each stored row by a primary-key lookup.
    exec(db, "CREATE TEMP TABLE keep (id TEXT PRIMARY KEY)");
    sqlite3_stmt* keep = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO keep VALUES (?1)", -1, &keep, nullptr), db);
    for (const auto& b : fresh) {
      sqlite3_bind_text(keep, 1, b.id.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(keep), db);
      sqlite3_reset(keep);
    }
    sqlite3_finalize(keep);
    // The index entries go first, because their texts are read from the very rows the next
    // statement deletes. The COMMIT ends the transaction begun before the upsert, so the whole
    // replacement is one commit.
    exec(db,
         "INSERT INTO bookmarks_fts(bookmarks_fts, rowid, title, summary, tags, caption, note, category)"
         " SELECT 'delete', rowid, title, summary, tags, caption, note, category FROM cached_bookmarks"
         " WHERE owner_uid = 'u' AND bookmark_id NOT IN (SELECT id FROM keep);"
         "DELETE FROM cached_bookmarks WHERE owner_uid = 'u' AND bookmark_id NOT IN (SELECT id FROM keep);"
         "COMMIT");
  }
  const double floor = ms_since(start);
  sqlite3_close(db);
  row("replace 10k bookmarks", ours, floor);
}

// Loads 100,000 rows as 1000 batches, then merges 100 batches of changed rows into the full cache,
// first through the store and then through RawMerge on a separate file.
void bench_merge(Words& words) {
  const int size = 100000;
  const std::size_t batch = 100;
  const auto load = batches_of(make_bookmarks(words, size), batch);
  // Changed texts for 10k of the rows, spread over the whole cache.
  auto changed_rows = make_bookmarks(words, size);
  std::vector<CachedBookmark> changed;
  // Every tenth row is taken: b0, b10, b20 and so on. Their ids are already loaded but their texts
  // are new, so each one takes the update path.
  for (std::size_t i = 0; i < changed_rows.size(); i += 10) changed.push_back(std::move(changed_rows[i]));
  const auto update = batches_of(std::move(changed), batch);

  TempDir dir;
  const auto ours_path = dir.file("ours.sqlite");
  const auto floor_path = dir.file("floor.sqlite");
  auto store = Store::open(ours_path);
  auto start = Clock::now();
  for (const auto& b : load) store->merge_bookmarks("u", b);
  const double ours_load = ms_since(start);
  start = Clock::now();
  for (const auto& b : update) store->merge_bookmarks("u", b);
  const double ours_update = ms_since(start);
  store.reset();

  // Opened and closed once just to create the tables, so the floor begins with an empty cache like
  // ours.
  Store::open(floor_path).reset();
  sqlite3* db = nullptr;
  sqlite3_open(floor_path.c_str(), &db);
  double floor_load = 0;
  double floor_update = 0;
  {
    RawMerge raw(db);
    start = Clock::now();
    for (const auto& b : load) raw.merge(b);
    floor_load = ms_since(start);
    start = Clock::now();
    for (const auto& b : update) raw.merge(b);
    floor_update = ms_since(start);
  }
  sqlite3_close(db);
  row("merge 100k in batches of 100, cold load", ours_load, floor_load);
  row("merge 100 batches of 100 changed into 100k", ours_update, floor_update);
}

// Returns no error at once, so the drain counts every mutation as applied and the time measured is
// queue handling without any network.
class NoopSender : public mivo_sync::engine::MutationSender {
 public:
  std::optional<mivo_sync::engine::SendError> send_mutation(std::string_view, std::string_view,
                                                            const std::optional<std::vector<std::uint8_t>>&,
                                                            std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

void bench_drain() {
  TempDir dir;
  const auto path = dir.file("c.sqlite");
  auto store = Store::open(path);
  auto fill = [&] {
    // Counting from 1000 keeps the ids the same length (m1000 to m1099), so they sort as text in
    // the order they were queued, in agreement with the rising creation times.
    for (int i = 0; i < 100; ++i) {
      store->enqueue({std::string("m").append(std::to_string(1000 + i)), "u", "POST", "/v2/notes",
                      std::vector<std::uint8_t>{'{', '}'}, "k", static_cast<double>(i), 0, std::nullopt});
    }
  };
  fill();
  mivo_sync::engine::Outbox outbox(std::make_shared<NoopSender>(), store);
  auto start = Clock::now();
  const auto summary = outbox.drain("u");
  const double ours = ms_since(start);
  // A drain that applied fewer would have done less work than the floor, and the ratio would mean
  // nothing.
  if (summary.applied != 100) std::abort();

  fill();
  store.reset();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  start = Clock::now();
  sqlite3_stmt* list = nullptr;
  check(sqlite3_prepare_v2(
            db, "SELECT id FROM mutation_outbox WHERE owner_uid = 'u' ORDER BY created_at, id LIMIT 100", -1,
            &list, nullptr),
        db);
  // All ids are read and the query finalized before the first delete, so no rows are removed under
  // an open cursor.
  std::vector<std::string> ids;
  while (sqlite3_step(list) == SQLITE_ROW)
    ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  sqlite3_finalize(list);
  sqlite3_stmt* del = nullptr;
  check(sqlite3_prepare_v2(db, "DELETE FROM mutation_outbox WHERE id = ?1 AND owner_uid = 'u'", -1, &del,
                           nullptr),
        db);
  // There is no BEGIN around this loop, so each delete commits by itself and the floor pays for
  // 100 commits. One surrounding transaction would make it much cheaper.
  for (const auto& id : ids) {
    sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(del), db);
    sqlite3_reset(del);
  }
  sqlite3_finalize(del);
  const double floor = ms_since(start);
  sqlite3_close(db);
  row("drain 100 queued mutations", ours, floor);
}

}  // namespace

// Runs every group, or the groups named on the command line (open, search, replace, merge, drain).
int main(int argc, char** argv) {
  // Line buffering shows each result as its group finishes, even when the output goes to a pipe or
  // a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::string> only(argv + 1, argv + argc);
  auto wanted = [&](const char* group) {
    // Without arguments every group runs. A name that matches no group is ignored, so a misspelt
    // one prints just the header.
    return only.empty() || std::ranges::find(only, group) != only.end();
  };
  // One generator serves all groups in turn, so a group run alone gets different texts from the
  // same group run after others; compare timings between runs with the same arguments.
  Words words;
  std::printf("%-44s %13s %13s %8s\n", "cache store", "ours", "floor", "ratio");
  if (wanted("open")) bench_first_open(words);
  if (wanted("search")) bench_search(words);
  if (wanted("replace")) bench_replace(words);
  if (wanted("merge")) bench_merge(words);
  if (wanted("drain")) bench_drain();
  return 0;
}
