// Full-text, substring, vector and hybrid search, Ask retrieval and embeddings bookkeeping.
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <utility>

#include "embedding_sql.hpp"
#include "fixture.hpp"
#include "mivo_server_store/cipher.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/shaping.hpp"
#include "vector_cache.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::QueryEmbedding;
using mivo_server_store::service::SearchMode;
using mivo_server_store::service::SearchRequest;

std::vector<std::string> ids(const std::vector<Json>& docs) {
  std::vector<std::string> out;
  out.reserve(docs.size());
  for (const auto& d : docs) out.push_back(d.at("id").get<std::string>());
  return out;
}

class Search : public StoreTest {
 protected:
  void add(const std::string& id, Json doc, double created) {
    doc["createdAt"] = created;
    doc["updatedAt"] = created;
    library->put_bookmark(id, doc);
  }
  // Stores a one-hot style vector for every passage of a bookmark.
  void embed(const std::string& bookmark_id, const std::vector<float>& v, const std::string& model = "m") {
    std::vector<std::pair<std::int64_t, std::vector<float>>> batch;
    for (const auto& c : library->pending_chunk_embeddings(model, 0, 1000)) {
      if (c.bookmark_id == bookmark_id) batch.emplace_back(c.id, v);
    }
    library->put_chunk_embeddings(model, v.size(), batch);
  }
  void embed_with(const mivo_server_store::store::ServerStore& store, const std::string& bookmark_id,
                  const std::vector<float>& v) {
    std::vector<std::pair<std::int64_t, std::vector<float>>> batch;
    for (const auto& c : store.pending_chunk_embeddings("m", 0, 1000))
      if (c.bookmark_id == bookmark_id) batch.emplace_back(c.id, v);
    store.put_chunk_embeddings("m", v.size(), batch);
  }
  SearchRequest request(std::string query, SearchMode mode, std::uint64_t limit = 10) {
    SearchRequest r;
    r.query = std::move(query);
    r.mode = mode;
    r.limit = limit;
    return r;
  }
  // The ids of every lexical page of `query` in pages of `size`, each asked with the cursor of the one
  // before.
  // From the page of `start` (the first without), running `between` after every page with a next one.
  std::vector<std::string> paged_ids(
      const std::string& query, std::uint64_t size, const std::optional<std::string>& start = std::nullopt,
      const std::function<void()>& between = [] {}) {
    std::vector<std::string> out;
    auto r = request(query, SearchMode::Lexical, size);
    r.cursor = start;
    for (int pages = 0; pages < 100; ++pages) {
      const auto page = sqlite->search(r);
      EXPECT_LE(page.items.size(), size);
      for (const auto& id : ids(page.items)) out.push_back(id);
      if (!page.next_cursor) break;
      r.cursor = page.next_cursor;
      between();
    }
    return out;
  }
};

TEST_F(Search, ModeParsing) {
  using mivo_server_store::service::parse_search_mode;
  EXPECT_EQ(parse_search_mode(std::nullopt), SearchMode::Hybrid);
  EXPECT_EQ(parse_search_mode("keyword"), SearchMode::Lexical);
  EXPECT_EQ(parse_search_mode(" vector "), SearchMode::Semantic);
  EXPECT_EQ(parse_search_mode("Lexical"), SearchMode::Hybrid);
}

TEST_F(Search, LexicalRanksTitlesAndPagesWithOffsetCursor) {
  add("body", {{"content", "ramen ramen"}}, 3);
  add("title", {{"title", "Ramen guide"}}, 1);
  add("other", {{"title", "Sushi"}}, 2);
  add("title2", {{"title", "Ramen again"}}, 4);
  auto page = sqlite->search(request("ramen", SearchMode::Lexical, 2));
  EXPECT_EQ(ids(page.items), (std::vector<std::string>{"title2", "title"}));
  ASSERT_TRUE(page.next_cursor);
  auto next = request("ramen", SearchMode::Lexical, 2);
  next.cursor = page.next_cursor;
  page = sqlite->search(next);
  EXPECT_EQ(ids(page.items), (std::vector<std::string>{"body"}));
  EXPECT_FALSE(page.next_cursor);
  next.cursor = "!!not base64";
  EXPECT_EQ(sqlite->search(next).items.size(), 2u);
}

TEST_F(Search, SubstringFallbackEscapesAndFoldsUnicodeCase) {
  add("note", {{"title", "My notebook"}}, 1);
  add("pct", {{"title", "50%_off"}}, 2);
  add("pct2", {{"title", "50% off_"}}, 3);
  add("precis", {{"title", "Le PRÉCIS"}}, 4);
  EXPECT_EQ(ids(sqlite->search(request("book", SearchMode::Lexical)).items),
            (std::vector<std::string>{"note"}));
  EXPECT_EQ(ids(sqlite->search(request("%_", SearchMode::Lexical)).items), (std::vector<std::string>{"pct"}));
  // Inside a word the full-text table finds nothing; the fallback folds É and é alike.
  EXPECT_EQ(ids(sqlite->search(request("ÉCIS", SearchMode::Lexical)).items),
            (std::vector<std::string>{"precis"}));
  EXPECT_TRUE(sqlite->search(request("   ", SearchMode::Lexical)).items.empty());
}

TEST_F(Search, FiltersApplyToBothPaths) {
  add("a", {{"title", "tea"}, {"category", "drink"}, {"type", "link"}}, 1);
  add("b", {{"title", "tea"}, {"category", "food"}}, 2);
  auto r = request("tea", SearchMode::Lexical);
  r.category = "drink";
  EXPECT_EQ(ids(sqlite->search(r).items), (std::vector<std::string>{"a"}));
  r.query = "ea";
  r.type = "link";
  EXPECT_EQ(ids(sqlite->search(r).items), (std::vector<std::string>{"a"}));
}

// Pages are cut after the last row shown: paging gives every hit exactly once, in the order of one
// large page, across ties of rank and of creation time, for full-text hits and for the substring
// fallback. An offset cursor of earlier servers still pages.
TEST_F(Search, PagesGiveEveryHitExactlyOnce) {
  for (int i = 0; i < 60; ++i) {
    const char* titles[] = {"ramen ramen notebook", "ramen notebook", "ramen soup and a notebook"};
    const int second = i / 4;  // four saves a second
    add("s" + std::to_string(100 + i), {{"title", titles[i % 3]}}, second);
  }
  add("gone", {{"title", "ramen notebook"}}, 5);
  sqlite->delete_bookmark("gone");
  std::vector<std::string> ramen;
  for (const char* query : {"ramen", "otebo"}) {
    SCOPED_TRACE(query);
    const auto all = ids(sqlite->search(request(query, SearchMode::Lexical, 100)).items);
    ASSERT_EQ(all.size(), 60u);
    if (ramen.empty()) ramen = all;
    for (std::uint64_t size : {1u, 7u, 25u, 60u}) {
      SCOPED_TRACE(size);
      std::vector<std::string> paged;
      auto r = request(query, SearchMode::Lexical, size);
      for (int pages = 0; pages < 100; ++pages) {
        const auto page = sqlite->search(r);
        EXPECT_LE(page.items.size(), size);
        for (const auto& id : ids(page.items)) paged.push_back(id);
        if (!page.next_cursor) break;
        r.cursor = page.next_cursor;
      }
      EXPECT_EQ(paged, all);
    }
  }
  auto r = request("ramen", SearchMode::Lexical, 5);
  r.cursor = "b2Zmc2V0OjEw";  // offset:10
  auto page = sqlite->search(r);
  EXPECT_EQ(ids(page.items), std::vector<std::string>(ramen.begin() + 10, ramen.begin() + 15));
  ASSERT_TRUE(page.next_cursor);
  r.cursor = page.next_cursor;
  EXPECT_EQ(ids(sqlite->search(r).items), std::vector<std::string>(ramen.begin() + 15, ramen.begin() + 20));
}

// A broad search walked to its end by cursor while the library changes between pages (which moves
// every match's rank: the full-text statistics count every save) gives every match once, in rank
// order, skipping none; from the first page or from an offset cursor of earlier servers.
TEST_F(Search, PagesWalkedToTheEndWhileTheLibraryChangesGiveEveryHitOnce) {
  for (int i = 0; i < 30; ++i)
    add("w" + std::to_string(10 + i), {{"title", i % 3 == 0 ? "ramen ramen" : "ramen bowl"}}, i / 4);
  for (int i = 0; i < 40; ++i) add("u" + std::to_string(10 + i), {{"title", "udon bowl"}}, 100 + i);
  const auto all = ids(sqlite->search(request("ramen", SearchMode::Lexical, 100)).items);
  ASSERT_EQ(all.size(), 30u);
  int written = 0;
  const struct {
    const char* what;
    std::function<void()> write;
  } writes[] = {
      {"a save that does not match",
       [&] { add("n" + std::to_string(written++), {{"title", "udon bowl"}}, 200); }},
      {"a deletion of one that does not match",
       [&] { sqlite->delete_bookmark("u" + std::to_string(10 + written++)); }},
  };
  const struct {
    std::optional<std::string> start;
    std::size_t from;
  } starts[] = {{std::nullopt, 0}, {"b2Zmc2V0Ojc=" /* offset:7 */, 7}};
  for (const auto& w : writes)
    for (const auto& s : starts)
      for (std::uint64_t size : {1u, 4u, 7u}) {
        SCOPED_TRACE(std::string(w.what) + ", pages of " + std::to_string(size) +
                     (s.start ? ", offset" : ""));
        const auto walked = paged_ids("ramen", size, s.start, w.write);
        EXPECT_EQ(walked,
                  std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(s.from), all.end()));
      }
}

// Hits tied on rank are ordered newest first (then by id) from keys that follow every write of the
// bookmarks, this store's and another connection's; keys that disagree are noticed and rebuilt.
TEST_F(Search, TiedHitsFollowEveryChangeOfCreationTimeAndLiveness) {
  double later = 3e9;  // after the deletion's time
  const auto save = [&](const std::string& id, double created) {
    library->put_bookmark(id, {{"title", "ramen"}, {"createdAt", created}, {"updatedAt", ++later}});
  };
  for (int i = 0; i < 6; ++i) save("t" + std::to_string(i), 10 + i);
  const auto pages = [&](std::uint64_t size) { return paged_ids("ramen", size); };
  using Ids = std::vector<std::string>;
  const struct {
    const char* what;
    std::function<void()> change;
    Ids order;
  } cases[] = {
      {"as created", [] {}, {"t5", "t4", "t3", "t2", "t1", "t0"}},
      {"created anew", [&] { save("t1", 20); }, {"t1", "t5", "t4", "t3", "t2", "t0"}},
      {"deleted", [&] { sqlite->delete_bookmark("t4"); }, {"t1", "t5", "t3", "t2", "t0"}},
      {"saved again", [&] { save("t4", 1); }, {"t1", "t5", "t3", "t2", "t0", "t4"}},
      {"same time, by id", [&] { save("t0", 15); }, {"t1", "t5", "t0", "t3", "t2", "t4"}},
      {"changed elsewhere",
       [&] { side_sql("UPDATE bookmarks SET created_at = 30 WHERE id = 't2'"); },
       {"t2", "t1", "t5", "t0", "t3", "t4"}},
      {"removed elsewhere",
       [&] {
         side_sql(
             "DELETE FROM bookmark_fts WHERE rowid = (SELECT rowid FROM bookmarks WHERE id = 't3');"
             "DELETE FROM bookmark_substrings WHERE rowid = (SELECT rowid FROM bookmarks WHERE id = 't3');"
             "DELETE FROM bookmarks WHERE id = 't3'");
       },
       {"t2", "t1", "t5", "t0", "t4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    for (std::uint64_t size : {1u, 2u, 10u}) EXPECT_EQ(pages(size), c.order) << size;
    EXPECT_FALSE(library->verify_index());
  }
  side_sql(
      "UPDATE bookmark_search_keys SET created_at = 0 WHERE id = 't2'; DELETE FROM bookmark_search_keys "
      "WHERE id = 't1'");
  EXPECT_TRUE(library->verify_index());
  EXPECT_EQ(pages(2), (Ids{"t2", "t1", "t5", "t0", "t4"}));
}

// A search being paged is cut from its kept ranked order; every commit, this store's or another
// connection's, is seen: each page equals the one a store that keeps no orders gives for its cursor.
TEST_F(Search, PagesOfAKeptOrderFollowEveryCommit) {
  const char* titles[] = {"ramen", "ramen ramen bowl", "ramen and a long walk to the noodle bar"};
  for (int i = 0; i < 40; ++i) {
    const int second = i / 2;
    add("k" + std::to_string(10 + i), {{"title", titles[i % 3]}}, second);
  }
  const auto ranking = mivo_server_store::store::ServerStore::open(dir.path() / "store", kKey);
  ranking->set_search_order_budget(0);
  const mivo_server_store::sqlite::SqliteStore ranked_alone(ranking);
  const auto gone = [&](const char* id) {
    const std::string rowid = "(SELECT rowid FROM bookmarks WHERE id = '" + std::string(id) + "')";
    side_sql("DELETE FROM bookmark_fts WHERE rowid = " + rowid +
             "; DELETE FROM bookmark_substrings WHERE rowid = " + rowid +
             "; DELETE FROM bookmarks WHERE id = '" + id + "'");
  };
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"as created", [] {}},
      {"saved through the store", [&] { add("k90", {{"title", "ramen ramen"}}, 3); }},
      {"deleted", [&] { sqlite->delete_bookmark("k47"); }},
      {"changed elsewhere", [&] { side_sql("UPDATE bookmarks SET created_at = 0.5 WHERE id = 'k45'"); }},
      {"removed elsewhere", [&] { gone("k46"); }},
      {"unchanged", [] {}},
  };
  auto r = request("ramen", SearchMode::Lexical, 2);
  auto page = sqlite->search(r);
  EXPECT_EQ(ids(page.items), ids(ranked_alone.search(r).items));
  EXPECT_EQ(library->kept_search_order_bytes(), 0u);  // a first page ranks alone
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // After a change a page ranks alone and marks the search; the next one reads the order whole.
    for (int n = 0; n < 3; ++n) {
      ASSERT_TRUE(page.next_cursor);
      r.cursor = page.next_cursor;
      page = sqlite->search(r);
      EXPECT_EQ(ids(page.items), ids(ranked_alone.search(r).items)) << n;
      EXPECT_EQ(page.next_cursor, ranked_alone.search(r).next_cursor) << n;
    }
    EXPECT_GT(library->kept_search_order_bytes(), 0u);
  }
  EXPECT_EQ(ranking->kept_search_order_bytes(), 0u);
  library->set_search_order_budget(0);
  EXPECT_EQ(library->kept_search_order_bytes(), 0u);
}

// A store just opened (no commit in its WAL yet) pages from a kept order too.
TEST_F(Search, AStoreJustOpenedPagesFromAKeptOrder) {
  for (int i = 0; i < 9; ++i) {
    const int second = i / 3;
    add("j" + std::to_string(i), {{"title", "ramen"}}, second);
  }
  const auto all = ids(sqlite->search(request("ramen", SearchMode::Lexical, 100)).items);
  reopen();
  EXPECT_EQ(paged_ids("ramen", 2), all);
  EXPECT_GT(library->kept_search_order_bytes(), 0u);
}

// A full-text row left behind by another writer (its bookmark no longer live) never shortens a page.
TEST_F(Search, PagesSkipFullTextRowsWithoutALiveBookmark) {
  for (int i = 0; i < 12; ++i)
    add("r" + std::to_string(10 + i), {{"title", i < 4 ? "ramen ramen ramen" : "ramen soup"}}, i);
  side_sql("UPDATE bookmarks SET deleted_at = 1 WHERE id IN ('r10', 'r11', 'r12', 'r13')");
  EXPECT_EQ(paged_ids("ramen", 3),
            (std::vector<std::string>{"r21", "r20", "r19", "r18", "r17", "r16", "r15", "r14"}));
}

// A ranked page that comes out empty is ranked again only when its cut left rows out; otherwise the
// substring fallback answers, as it does for a query the full-text table does not hold at all. The
// text pages the route serves agree with the documents.
TEST_F(Search, EmptyRankedPagesRankAgainOnlyAfterACut) {
  struct Case {
    std::string word;
    int stale;  // best-ranked matches whose bookmark another writer took out of the library
    int live;   // weaker live matches
    std::vector<std::string> expected;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"udon", 0, 0, {"a-inside"}, "no full-text match"},
      {"soba", 2, 0, {"b-inside"}, "fewer stale matches than a page"},
      {"pho", 4, 2, {"c-live1", "c-live0"}, "stale matches up to the cut"},
  };
  double created = 1;
  for (const auto& c : cases) {
    const std::string prefix(1, static_cast<char>('a' + (&c - cases.data())));
    for (int i = 0; i < c.stale; ++i)
      add(prefix + "-stale" + std::to_string(i), {{"title", c.word + " " + c.word + " " + c.word}},
          created++);
    for (int i = 0; i < c.live; ++i)
      add(prefix + "-live" + std::to_string(i), {{"title", c.word + " soup"}}, created++);
    add(prefix + "-inside", {{"title", "x" + c.word + "x"}}, created++);
    side_sql("UPDATE bookmarks SET deleted_at = 1 WHERE id LIKE '" + prefix + "-stale%'");
  }
  for (const auto& c : cases) {
    const auto r = request(c.word, SearchMode::Lexical, 3);
    EXPECT_EQ(ids(sqlite->search(r).items), c.expected) << c.what;
    std::vector<std::string> texts;
    for (const auto& hit : sqlite->search_texts(r, "2026-01-01T00:00:00Z").items)
      texts.push_back(Json::parse(hit.document).at("id").get<std::string>());
    EXPECT_EQ(texts, c.expected) << c.what;
  }
}

// The substring index follows creations, changes, deletions and re-indexing; a rebuilt or damaged
// index is noticed by verify_index.
TEST_F(Search, SubstringSearchFollowsEveryWrite) {
  const auto found = [&](const std::string& q) {
    return ids(sqlite->search(request(q, SearchMode::Lexical)).items);
  };
  add("a", {{"title", "My notebook"}}, 1);
  add("q", {{"title", "they say \"hi\" there"}}, 2);
  EXPECT_EQ(found("otebo"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(found("otebox").empty());
  // A quote inside the query (the document holds it escaped, the title column as it is).
  EXPECT_EQ(found("ay \"h"), (std::vector<std::string>{"q"}));
  // More three-character sequences than the index is asked for.
  add("long", {{"title", "supercalifragilisticexpialidocious"}}, 3);
  EXPECT_EQ(found("califragilisticexpialidocious"), (std::vector<std::string>{"long"}));
  EXPECT_TRUE(found("califragilisticexpialidociouz").empty());
  ASSERT_TRUE(sqlite->update_bookmark("a", {{"title", "My diary"}}));
  EXPECT_TRUE(found("otebo").empty());
  EXPECT_EQ(found("iar"), (std::vector<std::string>{"a"}));
  library->reindex_all();
  EXPECT_EQ(found("iar"), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(library->verify_index());
  side_sql("DELETE FROM bookmark_substrings");
  EXPECT_TRUE(library->verify_index());
  EXPECT_EQ(found("iar"), (std::vector<std::string>{"a"}));
  ASSERT_TRUE(sqlite->delete_bookmark("a"));
  EXPECT_TRUE(found("iar").empty());
  EXPECT_FALSE(library->verify_index());
  // Short patterns still run the plain substring scan.
  EXPECT_EQ(found("hi"), (std::vector<std::string>{"q"}));
}

// A misspelling whose three-character sequences all occur in a save is answered from the substring
// terms, reading no document; whatever a save holds inside a word, across words or in a long run
// is still found.
TEST(SubstringTerms, MisspellingsReadNoDocumentAndEveryHeldSubstringIsFound) {
  TempDir dir;
  sqlite3* reader = nullptr;
  mivo_server_store::store::OpenOptions options;
  options.read_connections = 1;
  options.open_reader = [&](const fs::path& path, const std::optional<std::string>& key) {
    reader = mivo_server_store::cipher::open_reader(path, key);
    return reader;
  };
  auto store = mivo_server_store::store::ServerStore::open(dir.path(), kKey, options);
  ASSERT_NE(reader, nullptr);
  const std::string run = "k" + std::string(90, 'q') + "zebra";
  store->put_bookmark(
      "a", {{"id", "a"}, {"title", "Ramen camera tenant name"}, {"url", "https://news.example.com/7"}});
  store->put_bookmark("b", {{"id", "b"}, {"title", "Stra\u00dfe"}, {"details", {{"extractedText", run}}}});
  const auto found = [&](const std::string& q) {
    std::vector<std::string> out;
    mivo_server_store::store::BookmarkSearchOptions page;
    page.limit = 10;
    for (const auto& row : store->search_bookmarks(q, page).rows) out.push_back(row.id);
    return out;
  };
  const auto document_reads = [&] {
    int runs = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(reader, nullptr); s; s = sqlite3_next_stmt(reader, s))
      if (std::string(sqlite3_sql(s)).find("LIKE") != std::string::npos)
        runs += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 1);
    return runs;
  };
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> held = {{"amen", V{"a"}},
                                                       {"era ten", V{"a"}},
                                                       {"ews.exa", V{"a"}},
                                                       {"STRASSE", V{}},
                                                       {"stra\u00dfe", V{"b"}},
                                                       {"TRA\u00df", V{"b"}},
                                                       {std::string(30, 'q'), V{"b"}},
                                                       {"qqqqzebr", V{"b"}},
                                                       {"itle", V{"b", "a"}}};
  for (const auto& [q, ids] : held) EXPECT_EQ(found(q), ids) << q;
  document_reads();
  for (const char* misspelt : {"ramenamera", "cameramen", "tenamen"}) {
    EXPECT_TRUE(found(misspelt).empty()) << misspelt;
    EXPECT_EQ(document_reads(), 0) << misspelt << ": the documents were read";
  }
  // Terms follow changes.
  store->put_bookmark("a", {{"id", "a"}, {"title", "Ramenamera"}});
  EXPECT_EQ(found("amenamer"), V{"a"});
}

// The text form of a page is the read form of the documents search() gives, with the snippet members.
TEST_F(Search, TextPagesHoldTheReadForms) {
  add("a", {{"title", "ramen"}, {"previewText", "a bowl"}, {"details", {{"caption", "hot"}}}}, 1);
  add("b", {{"title", "ramen shop"}, {"details", "not an object"}}, 2);
  const std::string now = "2026-01-01T00:00:00.000Z";
  const auto r = request("ramen", SearchMode::Lexical);
  const auto texts = sqlite->search_texts(r, now);
  const auto documents = sqlite->search(r).items;
  ASSERT_EQ(texts.items.size(), 2u);
  ASSERT_EQ(documents.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    Json read_form = documents[i];
    mivo_server_store::shaping::ensure_preview_defaults(read_form, now);
    EXPECT_EQ(Json::parse(texts.items[i].document), read_form);
    const Json details = documents[i].value("details", Json());
    mivo_server_store::service::SnippetFields fields;
    if (const Json preview = documents[i].value("previewText", Json()); preview.is_string())
      fields[0] = preview.get<std::string>();
    std::size_t k = 1;
    for (const char* key : {"searchableText", "caption", "longDescription"}) {
      if (details.is_object() && details.value(key, Json()).is_string())
        fields[k] = details[key].get<std::string>();
      ++k;
    }
    EXPECT_EQ(texts.items[i].snippet_fields, fields);
  }
  EXPECT_EQ(texts.items[1].snippet_fields[0], "a bowl");
  EXPECT_EQ(texts.items[1].snippet_fields[2], "hot");
}

// A search run at once gives the very page of the search run unbounded, or none once its time or its
// steps are up; the interrupted search leaves its connection as it was.
TEST_F(Search, SearchesAtOnceGiveTheUnboundedPageOrNone) {
  using namespace std::chrono_literals;
  using mivo_server_store::store::BookmarkSearchOptions;
  using mivo_server_store::store::BookmarkTextSearchPage;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    add("r" + n, {{"title", "ramen bowl " + n}, {"url", "https://example.com/" + n}}, i);
  }
  const auto rows = [](const BookmarkTextSearchPage& page) {
    std::vector<std::string> out;
    out.reserve(page.rows.size() + 1);
    for (const auto& row : page.rows) out.push_back(row.bookmark.id + " " + row.snippet_fields);
    out.push_back(page.next_cursor.value_or("(last page)"));
    return out;
  };
  const BookmarkSearchOptions first{std::nullopt, std::nullopt, std::nullopt, 25};
  BookmarkSearchOptions second = first;
  second.cursor = library->search_bookmark_texts("ramen", first).next_cursor;
  ASSERT_TRUE(second.cursor);
  const struct {
    const char* query;
    BookmarkSearchOptions options;
  } cases[] = {
      {"ramen", first}, {"ramen", second}, {"bowl 17", first}, {"owl 1", first}, {"zeppelin", first}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto unbounded = library->search_bookmark_texts(c.query, c.options);
    const auto at_once = library->search_bookmark_texts_at_once(c.query, c.options, 60s);
    ASSERT_TRUE(at_once) << "a search with time to spare was not run at once";
    EXPECT_EQ(rows(*at_once), rows(unbounded));
  }
  const auto whole = rows(library->search_bookmark_texts("ramen", first));
  EXPECT_FALSE(library->search_bookmark_texts_at_once("bowl", first, 0us)) << "ran past its time";
  // The steps bound the work whatever the clock says: a search over every save runs out of them, one
  // for a save's number ends within them.
  const auto steps = mivo_server_store::sqlite::SqliteStore::kAtOnceSearchSteps;
  EXPECT_FALSE(library->search_bookmark_texts_at_once("ramen", first, 60s, steps)) << "ran past its steps";
  const auto selective = library->search_bookmark_texts_at_once("117", first, 60s, steps);
  ASSERT_TRUE(selective) << "a save-number search ran out of steps";
  EXPECT_EQ(rows(*selective), rows(library->search_bookmark_texts("117", first)));
  // A search that ran out of its steps is not tried at once again, whatever time it is given; one that
  // ran out of time alone (its thread was held up) still is, as are others, and the interrupted ones
  // left their connections whole.
  const auto few = rows(library->search_bookmark_texts("bowl 17", first));
  const auto bowl = rows(library->search_bookmark_texts("bowl", first));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows(library->search_bookmark_texts("ramen", first)), whole) << "a later search was cut short";
    EXPECT_FALSE(library->search_bookmark_texts_at_once("ramen", first, 60s)) << "ramen was tried again";
    for (const auto& [query, page] : {std::pair("bowl 17", few), std::pair("bowl", bowl)}) {
      const auto again = library->search_bookmark_texts_at_once(query, first, 60s);
      ASSERT_TRUE(again) << query << " was not tried again";
      EXPECT_EQ(rows(*again), page);
    }
    EXPECT_FALSE(library->search_bookmark_texts_at_once("bowl", first, 0us)) << "ran past its time";
  }
}

// Whether a search is tried at once follows the work of its last unbounded run: one that took more
// steps or more time than a search at once may is not tried at once afterwards (it was left to the
// unbounded run without a try, or would run out of time there and run twice), one that took no more
// is tried again, also after it ran out of steps once.
TEST_F(Search, TheWorkOfTheUnboundedRunDecidesWhetherASearchIsTriedAtOnce) {
  using namespace std::chrono_literals;
  using mivo_server_store::store::BookmarkSearchOptions;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    add("r" + n, {{"title", "ramen bowl " + n}, {"url", "https://example.com/" + n}}, i);
  }
  const BookmarkSearchOptions first{std::nullopt, std::nullopt, std::nullopt, 25};
  BookmarkSearchOptions soups = first;
  soups.category = "soups";
  constexpr auto kMany = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kAnyTime = std::chrono::microseconds::max();
  const struct {
    const char* query;
    std::optional<std::uint64_t> at_once_steps;
    std::chrono::microseconds at_once_time;
    bool tried;
  } cases[] = {{"ramen", 0, kAnyTime, false},     {"bowl 17", 0, kAnyTime, false},
               {"bowl 3", kMany, kAnyTime, true}, {"owl 1", std::nullopt, kAnyTime, true},
               {"bowl 5", kMany, 0us, false},     {"owl 2", std::nullopt, 0us, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto unbounded = library->search_bookmark_texts(c.query, first, c.at_once_steps, c.at_once_time);
    EXPECT_FALSE(unbounded.rows.empty());
    const auto at_once = library->search_bookmark_texts_at_once(c.query, first, 60s);
    EXPECT_EQ(at_once.has_value(), c.tried);
    if (at_once) EXPECT_EQ(at_once->rows.size(), unbounded.rows.size());
  }
  // What is remembered is the query with its filters: the same words in a category are still tried.
  EXPECT_TRUE(library->search_bookmark_texts_at_once("ramen", soups, 60s));
  // A search that ran out of steps at once, then ran within a budget as large unbounded, is tried again.
  EXPECT_FALSE(library->search_bookmark_texts_at_once("bowl 3", first, 60s, 0));
  EXPECT_FALSE(library->search_bookmark_texts_at_once("bowl 3", first, 60s)) << "tried again at once";
  library->search_bookmark_texts("bowl 3", first, kMany);
  EXPECT_TRUE(library->search_bookmark_texts_at_once("bowl 3", first, 60s));
}

// search_texts_at_once answers what search_texts answers without the query's vector, and leaves the
// searches that need the vector (or a semantic search) to search_texts, never asking for it itself.
TEST_F(Search, SearchTextsAtOnceLeaveSearchesNeedingTheVectorToThePool) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 3; ++i) add("tea" + std::to_string(i), {{"title", "green tea"}}, i);
  add("lex", {{"title", "kimchi"}}, 5);
  add("sem", {{"title", "fermented cabbage"}}, 6);
  embed("lex", {0, 1});
  embed("sem", {1, 0});
  const mivo_server_store::sqlite::SqliteStore generous(library, 60s);
  const std::string now = "2026-01-01T00:00:00.000Z";
  const auto documents = [](const mivo_server_store::service::SearchTextPage& page) {
    std::vector<std::string> out;
    for (const auto& hit : page.items) {
      out.push_back(hit.document);
      for (const auto& field : hit.snippet_fields) out.push_back(field.value_or("(none)"));
    }
    return out;
  };
  const struct {
    const char* query;
    SearchMode mode;
    bool embedder;
    bool later_page;
    bool at_once;
  } cases[] = {
      {"tea", SearchMode::Hybrid, true, false, true},        // three full-text hits
      {"kimchi", SearchMode::Hybrid, true, false, false},    // one hit: fused with the vector's
      {"kimchi", SearchMode::Hybrid, true, true, true},      // a later page
      {"kimchi", SearchMode::Hybrid, false, false, true},    // no embedder: lexical
      {"kimchi", SearchMode::Lexical, true, false, true},    //
      {"kimchi", SearchMode::Semantic, true, false, false},  //
      {"kimchi", SearchMode::Semantic, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " mode " + std::to_string(static_cast<int>(c.mode)) + " embedder " +
                 std::to_string(c.embedder) + " later page " + std::to_string(c.later_page));
    int asked = 0;
    auto r = request(c.query, c.mode);
    if (c.later_page) r.cursor = "b2Zmc2V0OjA=";  // offset:0
    if (c.embedder) {
      r.embed_query = [&] {
        ++asked;
        return std::optional<QueryEmbedding>(QueryEmbedding{"m", {1, 0}});
      };
    }
    const auto at_once = generous.search_texts_at_once(r, now);
    EXPECT_EQ(asked, 0) << "asked for the query's vector";
    ASSERT_EQ(at_once.has_value(), c.at_once);
    if (at_once) {
      EXPECT_EQ(documents(*at_once), documents(generous.search_texts(r, now)));
    }
  }
}

TEST_F(Search, VectorSearchNormalisesAndAppliesTheFloor) {
  add("x", {{"title", "x"}}, 1);
  add("y", {{"title", "y"}}, 2);
  embed("x", {3, 4});
  embed("y", {0, 1});
  const auto hits = library->vector_search("m", {3, 4}, 10);
  ASSERT_EQ(hits.size(), 1u);  // y scores 0.8, below 1.0 - 0.15
  EXPECT_EQ(hits[0].bookmark_id, "x");
  EXPECT_NEAR(hits[0].score, 1.0F, 1e-6);
  EXPECT_TRUE(library->vector_search("m", {0, 0}, 10).empty());
  EXPECT_TRUE(library->vector_search("m", {NAN, 1}, 10).empty());
  EXPECT_TRUE(library->vector_search("m", {1, 0, 0}, 10).empty());
  EXPECT_TRUE(library->vector_search("other", {3, 4}, 10).empty());
  // Later writes are seen by the next search: a deleted bookmark drops out, a new vector counts.
  sqlite->delete_bookmark("x");
  auto after = library->vector_search("m", {3, 4}, 10);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].bookmark_id, "y");
  add("z", {{"title", "z"}}, 3);
  embed("z", {3, 4});
  after = library->vector_search("m", {3, 4}, 10);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].bookmark_id, "z");
}

TEST_F(Search, VectorCacheFollowsWritesOfOtherConnections) {
  add("x", {{"title", "x"}}, 1);
  add("y", {{"title", "y"}}, 2);
  embed("x", {1, 0});
  embed("y", {0, 1});
  ASSERT_EQ(library->vector_search("m", {1, 0}, 10).at(0).bookmark_id, "x");  // now cached
  // Another process swaps the two vectors (little-endian floats 1 and 0).
  side_sql(
      "UPDATE bookmark_chunk_embeddings SET vector = CASE (SELECT bookmark_id FROM bookmark_chunks WHERE id "
      "= "
      "chunk_id) WHEN 'x' THEN X'000000000000803F' ELSE X'0000803F00000000' END");
  auto hits = library->vector_search("m", {1, 0}, 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].bookmark_id, "y");
  EXPECT_EQ(hits[0].score, 1.0F);

  // A re-index run beside the server rebuilds the passages under new row ids.
  {
    auto other = mivo_server_store::store::ServerStore::open(dir.path() / "store", kKey);
    other->reindex_all();
    embed_with(*other, "x", {1, 0});
    embed_with(*other, "y", {0, 1});
  }
  hits = library->vector_search("m", {1, 0}, 10);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].bookmark_id, "x");
}

TEST_F(Search, CachedVectorsGiveTheStoredScores) {
  // Passages close to one direction, so many hits pass the relevance floor and ties are near.
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0F, 1.0F);
  const std::size_t dim = 1024;
  std::vector<float> base(dim), query(dim);
  for (auto& v : base) v = noise(rng);
  for (std::size_t i = 0; i < dim; ++i) query[i] = base[i] + 0.2F * noise(rng);
  for (int b = 0; b < 150; ++b) {
    const std::string id = "b" + std::to_string(b);
    add(id, {{"title", id}}, b);
    std::vector<float> v(dim);
    const float spread = b % 10 == 0 ? 0.05F : 1.0F;
    for (std::size_t i = 0; i < dim; ++i) v[i] = base[i] + spread * noise(rng);
    embed(id, v);
  }
  library->set_vector_cache_budget(0);  // every search reads the stored vectors
  const auto stored = library->vector_search("m", query, 1000);
  ASSERT_EQ(stored.size(), 15u);
  library->set_vector_cache_budget(mivo_server_store::store::ServerStore::kDefaultVectorCacheBudget);
  library->vector_search("m", query, 1000);  // builds the cache
  const auto cached = library->vector_search("m", query, 1000);
  ASSERT_EQ(cached.size(), stored.size());
  for (std::size_t i = 0; i < cached.size(); ++i) {
    EXPECT_EQ(cached[i].chunk_id, stored[i].chunk_id) << i;
    EXPECT_EQ(cached[i].score, stored[i].score) << i;
  }
  const auto top = library->vector_search("m", query, 3);
  ASSERT_EQ(top.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(top[i].chunk_id, stored[i].chunk_id);
}

TEST(HalfPrecision, RoundsToNearestEven) {
  using mivo_server_store::store::from_half;
  using mivo_server_store::store::to_half;
  const std::vector<std::pair<float, std::uint16_t>> cases = {
      {0.0F, 0x0000},           {-0.0F, 0x8000},    {1.0F, 0x3c00},          {-2.0F, 0xc000},
      {65504.0F, 0x7bff},       {65520.0F, 0x7c00}, {1e-8F, 0x0000},         {6.103515625e-5F, 0x0400},
      {5.9604645e-8F, 0x0001},  {0.1F, 0x2e66},     {1.0009765625F, 0x3c01}, {1.00048828125F, 0x3c00},
      {1.00146484375F, 0x3c02}, {INFINITY, 0x7c00}, {-INFINITY, 0xfc00},
  };
  for (const auto& [value, half] : cases) {
    EXPECT_EQ(to_half(value), half) << value;
    if (std::isfinite(value) && half != 0x7c00) {
      EXPECT_EQ(to_half(from_half(half)), half) << value;
    }
  }
  EXPECT_TRUE(std::isnan(from_half(to_half(NAN))));
  EXPECT_EQ(from_half(0x0001), 5.9604645e-8F);
  EXPECT_EQ(from_half(0x3555), 0.333251953125F);
}

TEST_F(Search, HybridFusesOnlySmallFirstPages) {
  add("lex", {{"title", "kimchi"}}, 1);
  add("sem", {{"title", "fermented cabbage"}}, 2);
  embed("lex", {0, 1});
  embed("sem", {1, 0});
  auto r = request("kimchi", SearchMode::Hybrid);
  r.embedding = QueryEmbedding{"m", {1, 0}};
  // Each list has one id at rank 1: equal totals, the full-text one first.
  EXPECT_EQ(ids(sqlite->search(r).items), (std::vector<std::string>{"lex", "sem"}));
  r.cursor = "b2Zmc2V0OjA=";  // offset:0
  EXPECT_EQ(ids(sqlite->search(r).items), (std::vector<std::string>{"lex"}));
  r.cursor.reset();
  r.mode = SearchMode::Semantic;
  EXPECT_EQ(ids(sqlite->search(r).items), (std::vector<std::string>{"sem"}));
  r.embedding.reset();
  EXPECT_TRUE(sqlite->search(r).items.empty());
}

// The query is embedded only when the answer needs its vector: a hybrid first page with fewer than
// 3 full-text hits, or a semantic search; without a vector the answer is the lexical one.
TEST_F(Search, TheQueryIsEmbeddedOnlyWhenTheAnswerNeedsIt) {
  for (int i = 0; i < 3; ++i) add("tea" + std::to_string(i), {{"title", "green tea"}}, i);
  add("lex", {{"title", "kimchi"}}, 5);
  add("sem", {{"title", "fermented cabbage"}}, 6);
  embed("lex", {0, 1});
  embed("sem", {1, 0});
  int asked = 0;
  std::optional<QueryEmbedding> vector = QueryEmbedding{"m", {1, 0}};
  const auto texts = [&](SearchRequest r) {
    r.embed_query = [&] {
      ++asked;
      return vector;
    };
    std::vector<std::string> out;
    for (const auto& hit : sqlite->search_texts(r, "2026-01-01T00:00:00.000Z").items)
      out.push_back(Json::parse(hit.document).at("id").get<std::string>());
    return out;
  };
  EXPECT_EQ(texts(request("tea", SearchMode::Hybrid)).size(), 3u);
  EXPECT_EQ(asked, 0) << "three full-text hits";
  auto paged = request("kimchi", SearchMode::Hybrid);
  paged.cursor = "b2Zmc2V0OjA=";
  EXPECT_EQ(texts(paged), (std::vector<std::string>{"lex"}));
  EXPECT_EQ(asked, 0) << "a later page";
  EXPECT_EQ(texts(request("kimchi", SearchMode::Hybrid)), (std::vector<std::string>{"lex", "sem"}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(texts(request("kimchi", SearchMode::Semantic)), (std::vector<std::string>{"sem"}));
  EXPECT_EQ(asked, 2);
  vector.reset();  // the embedder is off, loading or failing
  EXPECT_EQ(texts(request("kimchi", SearchMode::Hybrid)), (std::vector<std::string>{"lex"}));
  EXPECT_EQ(texts(request("kimchi", SearchMode::Semantic)), (std::vector<std::string>{"lex"}));
  EXPECT_EQ(asked, 4);
}

TEST_F(Search, RetrievalGroupsPassagesAndAddsBookmarkMatches) {
  add("a", {{"title", "Tokyo ramen"}, {"content", "Best ramen shops in Tokyo."}}, 1);
  add("b", {{"title", "Osaka"}, {"tags", {"ramen"}}}, 2);
  add("c", {{"title", "Unrelated"}}, 3);
  const auto context = sqlite->retrieve_context("Where should I eat ramen in Tokyo?");
  ASSERT_EQ(context.size(), 2u);
  EXPECT_EQ(context[0].document["id"], "a");
  EXPECT_FALSE(context[0].passages.empty());
  EXPECT_EQ(context[1].document["id"], "b");  // matched by its tags only: no passages
  EXPECT_TRUE(context[1].passages.empty());
  EXPECT_TRUE(sqlite->retrieve_context("what is the").empty());
}

TEST_F(Search, EmbeddingsBookkeepingFollowsPassages) {
  add("a", {{"title", "alpha"}, {"evidence", "old"}}, 1);
  add("empty", Json::object(), 2);
  auto pending = sqlite->pending_chunk_embeddings("m", 0, 10);
  ASSERT_EQ(pending.size(), 1u);
  const auto id = pending[0].id;
  EXPECT_EQ(
      sqlite->put_chunk_embeddings("m", 2, {{id, {3, 4}}, {id, {0, 0}}, {999, {1, 0}}, {id, {1, 2, 3}}}), 1u);
  EXPECT_EQ(sqlite->put_chunk_embeddings("m", 2, {}), 0u);
  EXPECT_EQ(sqlite->embedding_counts("m").embedded, 1u);
  EXPECT_EQ(sqlite->embedding_counts("m").pending, 0u);
  EXPECT_EQ(sqlite->embedding_counts("n").pending, 1u);
  EXPECT_EQ(sqlite->refresh_embedding_status("m"), 2u);
  EXPECT_EQ(sqlite->refresh_embedding_status("m"), 0u);
  EXPECT_EQ((*sqlite->get_bookmark("a"))["evidence"],
            (Json{{"chunkCount", 1}, {"status", "ready"}, {"version", 1}, {"embeddingModel", "m"}}));
  EXPECT_EQ((*sqlite->get_bookmark("empty"))["evidence"]["status"], "indexed");
  // Another model replaces the vector; rewriting the bookmark drops it.
  sqlite->put_chunk_embeddings("n", 2, {{id, {1, 0}}});
  EXPECT_EQ(sqlite->pending_chunk_embeddings("m", 0, 10).size(), 1u);
  EXPECT_TRUE(sqlite->pending_chunk_embeddings("n", 0, 10).empty());
  EXPECT_EQ(library->reindex_all(), 2u);
  EXPECT_EQ(sqlite->pending_chunk_embeddings("n", 0, 10).size(), 1u);
}

TEST_F(Search, PendingPassagesWalkOnFromTheLastIdGiven) {
  add("a", {{"title", "alpha"}}, 1);
  add("b", {{"title", "beta"}}, 2);
  add("c", {{"title", "gamma"}}, 3);
  const auto all = sqlite->pending_chunk_embeddings("m", 0, 10);
  ASSERT_EQ(all.size(), 3u);
  const auto rest = sqlite->pending_chunk_embeddings("m", all[0].id, 10);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].id, all[1].id);
  EXPECT_EQ(rest[1].id, all[2].id);
  EXPECT_TRUE(sqlite->pending_chunk_embeddings("m", all[2].id, 10).empty());
}

// The queue's fetch walks the passages by id and looks each one up by key: its cost is the rows it
// returns, however large the library (a plan led by the bookmarks read every save and sorted the
// passages at each fetch, which an idle server repeated after every write).
TEST_F(Search, PendingPassagesAreReadInIdOrderWithoutASort) {
  const auto steps = query_plan(mivo_server_store::store::embedding_sql::kPendingChunks);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "SEARCH c USING INTEGER PRIMARY KEY (rowid>?)");
  for (const std::string& step : steps) {
    EXPECT_EQ(step.find("SCAN"), std::string::npos) << step;
    EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
  }
}

// The counts of a pass follow every write that changes which passages there are, which of them
// have a vector of which model, and which bookmarks are live; each step's counts are also those of
// the join of every passage to its live bookmark.
TEST_F(Search, EmbeddingCountsFollowEveryWriteOfPassagesVectorsAndLiveness) {
  const Json long_doc = {{"title", "beta"},
                         {"content", std::string(4000, 'x') + ". " + std::string(4000, 'y')}};
  // The long bookmark's passages.
  const auto p = static_cast<std::uint64_t>(
      mivo_server_store::index::chunk(mivo_server_store::index::extract(long_doc).passage_source()).size());
  ASSERT_GT(p, 2u);
  struct Step {
    const char* what;
    std::function<void()> write;
    std::uint64_t m_embedded, m_pending, n_embedded, n_pending;
  };
  const std::vector<Step> steps = {
      {"three bookmarks and one without passages are added",
       [&] {
         add("a", {{"title", "alpha"}}, 1);
         add("b", long_doc, 2);
         add("c", {{"title", "gamma"}}, 3);
         add("empty", Json::object(), 4);
       },
       0, p + 2, 0, p + 2},
      {"a and b get vectors of m",
       [&] {
         embed("a", {1, 0});
         embed("b", {0, 1});
       },
       p + 1, 1, 0, p + 2},
      {"c gets a vector of n", [&] { embed("c", {1, 1}, "n"); }, p + 1, 1, 1, p + 1},
      {"a is deleted", [&] { sqlite->delete_bookmark("a"); }, p, 1, 1, p},
      {"a is written again", [&] { add("a", {{"title", "alpha"}}, kStartMillis / 1000.0 + 1); }, p, 2, 1,
       p + 1},
      {"b is cut again into one passage", [&] { add("b", {{"title", "beta"}}, 6); }, 0, 3, 1, 2},
      {"a vector of m replaces c's of n", [&] { embed("c", {1, 0}); }, 1, 2, 0, 3},
      {"a and b get vectors of m",
       [&] {
         embed("a", {1, 0});
         embed("b", {0, 1});
       },
       3, 0, 0, 3},
      {"b is deleted by another writer that keeps its passage and vector",
       [&] { side_sql("UPDATE bookmarks SET deleted_at = 7 WHERE id = 'b';"); }, 2, 0, 0, 2},
      {"the index is rebuilt", [&] { library->reindex_all(); }, 0, 2, 0, 2},
  };
  const std::string joined_total =
      "SELECT COUNT(*) FROM bookmark_chunks c JOIN bookmarks b ON b.id = c.bookmark_id AND b.deleted_at IS "
      "NULL";
  const std::string joined_embedded =
      "SELECT COUNT(*) FROM bookmark_chunk_embeddings e JOIN bookmark_chunks c ON c.id = e.chunk_id JOIN "
      "bookmarks b ON b.id = c.bookmark_id AND b.deleted_at IS NULL WHERE e.model = ?1";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    const auto m = sqlite->embedding_counts("m");
    const auto n = sqlite->embedding_counts("n");
    EXPECT_EQ(m.embedded, step.m_embedded);
    EXPECT_EQ(m.pending, step.m_pending);
    EXPECT_EQ(n.embedded, step.n_embedded);
    EXPECT_EQ(n.pending, step.n_pending);
    const auto total = static_cast<std::uint64_t>(side_count(joined_total, ""));
    EXPECT_EQ(m.embedded + m.pending, total);
    EXPECT_EQ(m.embedded, static_cast<std::uint64_t>(side_count(joined_embedded, "m")));
    EXPECT_EQ(n.embedded, static_cast<std::uint64_t>(side_count(joined_embedded, "n")));
  }
}

// A pass's counts read the indexes of the passages and the vectors and only the deleted bookmarks:
// joining every passage to its live bookmark cost a lookup per passage at every pass, which an idle
// server repeated after every write.
TEST_F(Search, EmbeddingCountsReadOnlyTheDeletedBookmarks) {
  for (const char* sql : {mivo_server_store::store::embedding_sql::kLivePassages,
                          mivo_server_store::store::embedding_sql::kLiveEmbedded}) {
    SCOPED_TRACE(sql);
    const auto steps = query_plan(sql);
    ASSERT_FALSE(steps.empty());
    bool tombstones = false;
    for (const std::string& step : steps) {
      if (step.find(" b ") != std::string::npos || step.ends_with(" b")) {
        EXPECT_EQ(step, "SEARCH b USING COVERING INDEX bookmarks_live_created (deleted_at>?)");
        tombstones = true;
      }
      EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
      // A scan is only of an index's pages, for the count of all its rows.
      if (step.starts_with("SCAN ") && step != "SCAN CONSTANT ROW")
        EXPECT_NE(step.find("USING COVERING INDEX"), std::string::npos) << step;
    }
    EXPECT_TRUE(tombstones);
    reopen();
  }
}

TEST_F(Search, PendingPassagesLeaveOutDeletedBookmarks) {
  add("a", {{"title", "alpha"}}, 1);
  add("b", {{"title", "beta"}}, 2);
  sqlite->delete_bookmark("a");
  const auto pending = sqlite->pending_chunk_embeddings("m", 0, 10);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].bookmark_id, "b");
}

}  // namespace
}  // namespace mivo_test
