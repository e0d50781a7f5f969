// The full-text index after every kind of bookmark write: searches find exactly the rows whose
// current texts hold the word, and the index matches the table entry for entry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "mivo_store/store.hpp"
#include "support.hpp"

using namespace mivo_store;
using namespace mivo_store::testing;
using store::CachedBookmark;
using store::Store;
using Ids = std::vector<std::string>;

namespace {

// Holds each word the steps below put in a title or summary, so a leftover index entry for any of
// them is searched for. No word begins another, which keeps search results comparable with
// Mirror's whole-word match.
const std::vector<std::string> kWords = {"alpha", "bravo", "delta", "kilo", "lima", "oscar", "tango", "zulu"};

// Builds a row whose payload spells out its id, texts and version, because the store and Mirror
// skip a write when the payload is unchanged. For example, id b with title kilo, no summary and
// version 2 gives "b|kilo|-|2". Raising the version alone changes the payload but not the texts.
CachedBookmark saved(const std::string& id, const std::optional<std::string>& title,
                     const std::optional<std::string>& summary, const std::string& version = "1") {
  CachedBookmark b;
  b.id = id;
  b.created_at_epoch_secs = 1;
  b.title = title;
  b.summary = summary;
  b.payload = bytes(b.id + "|" + b.title.value_or("-") + "|" + b.summary.value_or("-") + "|" + version);
  return b;
}

// What the cache holds, written the way the store writes.
class Mirror {
 public:
  // Applies the rows in list order, so a repeated id is compared with what the earlier entry left,
  // not with the state before the batch.
  void merge(const std::string& owner, const std::vector<CachedBookmark>& list) {
    for (const auto& b : list) {
      // A missing row is created here with an empty payload. Payloads from saved() are never
      // empty, so a new row always differs and is stored.
      auto& row = rows_[owner][b.id];
      if (row.payload != b.payload) row = b;
    }
  }
  // Merges the list, then erases the owner's rows whose ids are not in it. An empty list keeps no
  // id and so empties the owner.
  void replace(const std::string& owner, const std::vector<CachedBookmark>& list) {
    std::set<std::string> kept;
    for (const auto& b : list) kept.insert(b.id);
    merge(owner, list);
    std::erase_if(rows_[owner], [&](const auto& row) { return !kept.contains(row.first); });
  }
  void remove(const std::string& owner, const std::string& id) { rows_[owner].erase(id); }
  // Without an owner this drops the rows of everyone; with one, just that owner's.
  void clear(const std::optional<std::string>& owner) {
    if (!owner) {
      rows_.clear();
      return;
    }
    rows_.erase(*owner);
  }
  // Returns the ids whose title or summary holds the word, each once and in ascending order
  // because the map is sorted by id. An unknown owner gives an empty list.
  Ids holding(const std::string& owner, const std::string& word) const {
    Ids out;
    const auto it = rows_.find(owner);
    if (it == rows_.end()) return out;
    for (const auto& [id, b] : it->second) {
      if (has_word(b.title, word) || has_word(b.summary, word)) out.push_back(id);
    }
    return out;
  }

 private:
  // Splits on whitespace and compares whole words exactly. An absent text holds no word.
  static bool has_word(const std::optional<std::string>& text, const std::string& word) {
    if (!text) return false;
    std::istringstream in(*text);
    for (std::string w; in >> w;) {
      if (w == word) return true;
    }
    return false;
  }
  // Rows by owner, then by bookmark id, so two owners can use the same id.
  std::map<std::string, std::map<std::string, CachedBookmark>> rows_;
};

// Each write made on the store and its mirror.
struct Both {
  // Both members are references, so the store and the mirror must outlive this object. Each method
  // writes to the store first; if that throws, the mirror is left unchanged.
  Store& store;
  Mirror& mirror;
  void merge(const std::string& owner, const std::vector<CachedBookmark>& list) {
    store.merge_bookmarks(owner, list);
    mirror.merge(owner, list);
  }
  void upsert(const std::string& owner, const CachedBookmark& b) {
    store.upsert_bookmark(owner, b);
    // An upsert is mirrored as a merge of one row, so it follows the same rule of skipping an
    // equal payload.
    mirror.merge(owner, {b});
  }
  void replace(const std::string& owner, const std::vector<CachedBookmark>& list) {
    store.replace_bookmarks(owner, list);
    mirror.replace(owner, list);
  }
  void remove(const std::string& owner, const std::string& id) {
    store.delete_bookmark(owner, id);
    mirror.remove(owner, id);
  }
  void clear(const std::optional<std::string>& owner) {
    store.clear_cached_data(owner);
    mirror.clear(owner);
  }
};

// The name appears in failure messages to tell which write broke the index.
struct Step {
  const char* name;
  std::function<void(Both&)> write;
};

// The steps build on each other: each starts from the rows the earlier ones left, so moving or
// removing one changes what the later ones test.
const std::vector<Step> kSteps = {
    {"merge new rows of two owners",
     [](Both& w) {
       w.merge("u", {saved("a", "alpha bravo", "delta"), saved("b", "kilo", std::nullopt),
                     saved("c", std::nullopt, "lima oscar")});
       // Reuses id a under another owner with different texts, so a search that mixed up owners
       // would show it.
       w.merge("other", {saved("a", "alpha", "zulu")});
     }},
    {"merge a row whose text changed", [](Both& w) { w.merge("u", {saved("a", "tango", "delta", "2")}); }},
    {"merge a changed payload with the same texts",
     [](Both& w) { w.merge("u", {saved("b", "kilo", std::nullopt, "2")}); }},
    {"merge the same payload again", [](Both& w) { w.merge("u", {saved("b", "kilo", std::nullopt, "2")}); }},
    {"merge a text away", [](Both& w) { w.merge("u", {saved("c", std::nullopt, std::nullopt, "2")}); }},
    {"merge the same row twice in one batch",
     [](Both& w) { w.merge("u", {saved("b", "zulu", "alpha", "3"), saved("b", "oscar", "lima", "4")}); }},
    {"merge a new row twice in one batch",
     [](Both& w) {
       // d does not exist yet, so the second entry must update a row inserted earlier in the same
       // batch. The index should end with kilo and tango and without bravo.
       w.merge("u", {saved("d", "bravo", std::nullopt), saved("d", "kilo tango", std::nullopt, "2")});
     }},
    {"merge a row back to its earlier text within a batch",
     [](Both& w) {
       // The second entry equals the row as it stood before the batch. Comparing it with that
       // earlier payload would skip it and leave zulu in place; it has to be compared with the row
       // just written.
       w.merge("u", {saved("a", "zulu", std::nullopt, "5"), saved("a", "tango", "delta", "2")});
     }},
    {"upsert one changed row", [](Both& w) { w.upsert("u", saved("d", "lima", "oscar", "3")); }},
    {"replace, dropping a row and changing one",
     [](Both& w) {
       // a is unchanged, b gets new texts, e is new, and c and d are dropped because the list
       // leaves them out.
       w.replace("u", {saved("a", "tango", "delta", "2"), saved("b", "bravo", "zulu", "5"),
                       saved("e", "alpha", std::nullopt)});
     }},
    {"delete one row", [](Both& w) { w.remove("u", "e"); }},
    {"delete a row that is not there", [](Both& w) { w.remove("u", "nothing"); }},
    {"replace with nothing", [](Both& w) { w.replace("u", {}); }},
    {"merge after the owner was emptied", [](Both& w) { w.merge("u", {saved("a", "alpha", "kilo", "9")}); }},
    {"clear one owner", [](Both& w) { w.clear(std::string("other")); }},
    {"merge again", [](Both& w) { w.merge("other", {saved("x", "delta", "tango")}); }},
    {"clear everyone", [](Both& w) { w.clear(std::nullopt); }},
    {"merge into the cleared cache", [](Both& w) { w.merge("u", {saved("f", "oscar", "zulu")}); }},
};

void expect_index_matches(Store& store, const std::string& path, const Mirror& mirror,
                          const std::string& step) {
  for (const std::string owner : {"u", "other"}) {
    for (const auto& word : kWords) {
      // The limit of 100 is far above the few rows the steps create, so no match is cut off.
      auto found = ids_of(store.search_bookmarks(owner, word, {}, 100, false));
      // Search order is not under test here; sorting lines the ids up with the ascending list from
      // Mirror.
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, mirror.holding(owner, word)) << "after " << step << ": " << owner << " / " << word;
    }
  }
  RawDb raw(path);
  // With rank 1, FTS5 also compares the index with the content table, beyond checking its own
  // structure. That catches entries the word searches can't reveal, such as those left behind by a
  // deleted row.
  EXPECT_NO_THROW(raw.exec("INSERT INTO bookmarks_fts(bookmarks_fts, rank) VALUES('integrity-check', 1)"))
      << "after " << step;
}

// Checks after each step, so a failure points at the write that caused it. The mirror starts
// empty, so the store's cache must be empty too.
void walk_the_steps(Store& store, const std::string& path) {
  Mirror mirror;
  Both both{store, mirror};
  for (const auto& step : kSteps) {
    step.write(both);
    expect_index_matches(store, path, mirror, step.name);
  }
}

}  // namespace

TEST(IndexUpkeep, SearchesFindExactlyTheCurrentTextsAfterEveryWrite) {
  TempDir dir;
  const auto path = dir.file("c.sqlite").string();
  auto store = Store::open(path);
  walk_the_steps(*store, path);
}

// A cache from before the index was kept by the writes: its triggers go on open, and the index
// they kept goes on serving searches and taking writes.
TEST(IndexUpkeep, AFileKeptByTriggersMigratesAndStillSearches) {
  TempDir dir;
  const auto path = dir.file("c.sqlite").string();
  {
    // The block closes this connection before the store opens the file.
    RawDb raw(path);
    // The final insert and update run through the triggers, so the index starts out as they kept
    // it: harbour was entered, then replaced by sunset.
    raw.exec(
        "CREATE TABLE cached_bookmarks (owner_uid TEXT NOT NULL, bookmark_id TEXT NOT NULL,"
        " created_at REAL NOT NULL, title TEXT, summary TEXT, tags TEXT, payload BLOB NOT NULL,"
        " cached_at REAL NOT NULL, caption TEXT, note TEXT, category TEXT, PRIMARY KEY (owner_uid, "
        "bookmark_id));"
        "CREATE VIRTUAL TABLE bookmarks_fts USING fts5(title, summary, tags, caption, note, category,"
        " content='cached_bookmarks', content_rowid='rowid', tokenize='porter unicode61 remove_diacritics "
        "2');"
        "CREATE TRIGGER cached_bookmarks_fts_insert AFTER INSERT ON cached_bookmarks BEGIN"
        " INSERT INTO bookmarks_fts(rowid, title, summary, tags, caption, note, category)"
        " VALUES (new.rowid, new.title, new.summary, new.tags, new.caption, new.note, new.category); END;"
        "CREATE TRIGGER cached_bookmarks_fts_delete AFTER DELETE ON cached_bookmarks BEGIN"
        " INSERT INTO bookmarks_fts(bookmarks_fts, rowid, title, summary, tags, caption, note, category)"
        " VALUES ('delete', old.rowid, old.title, old.summary, old.tags, old.caption, old.note, "
        "old.category); END;"
        "CREATE TRIGGER cached_bookmarks_fts_update AFTER UPDATE ON cached_bookmarks BEGIN"
        " INSERT INTO bookmarks_fts(bookmarks_fts, rowid, title, summary, tags, caption, note, category)"
        " VALUES ('delete', old.rowid, old.title, old.summary, old.tags, old.caption, old.note, "
        "old.category);"
        " INSERT INTO bookmarks_fts(rowid, title, summary, tags, caption, note, category)"
        " VALUES (new.rowid, new.title, new.summary, new.tags, new.caption, new.note, new.category); END;"
        "INSERT INTO cached_bookmarks VALUES ('u', 'old', 1, 'harbour', 'lighthouse', NULL, x'7b7d', 1, "
        "NULL, NULL, NULL);"
        "UPDATE cached_bookmarks SET title = 'sunset' WHERE bookmark_id = 'old';");
  }
  auto store = Store::open(path);
  RawDb raw(path);
  // The triggers must be gone after opening. Left in place, they would change the index a second
  // time for each write the store indexes itself.
  EXPECT_TRUE(raw.column("SELECT name FROM sqlite_master WHERE type = 'trigger'").empty());
  EXPECT_EQ(ids_of(store->search_bookmarks("u", "sunset lighthouse", {}, 10, false)), Ids{"old"});
  EXPECT_TRUE(store->search_bookmarks("u", "harbour", {}, 10, false).empty());
  // Changes the title and removes the summary of a row the triggers had indexed, so its old
  // entries, lighthouse among them, must be taken out.
  store->merge_bookmarks("u", {saved("old", "harbour", std::nullopt, "2")});
  EXPECT_EQ(ids_of(store->search_bookmarks("u", "harbour", {}, 10, false)), Ids{"old"});
  EXPECT_TRUE(store->search_bookmarks("u", "lighthouse", {}, 10, false).empty());
  store->delete_bookmark("u", "old");
  raw.exec("INSERT INTO bookmarks_fts(bookmarks_fts, rank) VALUES('integrity-check', 1)");
  // Empties the cache for walk_the_steps, whose mirror starts with no rows.
  store->clear_cached_data("u");
  walk_the_steps(*store, path);
}
