// Full-text, substring, vector and hybrid search, Ask retrieval and embeddings bookkeeping.
#include "fixture.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::QueryEmbedding;
using mivo_server_store::service::SearchMode;
using mivo_server_store::service::SearchRequest;

std::vector<std::string> ids(const std::vector<Json>& docs) {
  std::vector<std::string> out;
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
  void embed(const std::string& bookmark_id, std::vector<float> v, const std::string& model = "m") {
    std::vector<std::pair<std::int64_t, std::vector<float>>> batch;
    for (const auto& c : library->pending_chunk_embeddings(model, 1000)) {
      if (c.bookmark_id == bookmark_id) batch.emplace_back(c.id, v);
    }
    library->put_chunk_embeddings(model, v.size(), batch);
  }
  SearchRequest request(std::string query, SearchMode mode, std::uint64_t limit = 10) {
    SearchRequest r;
    r.query = std::move(query);
    r.mode = mode;
    r.limit = limit;
    return r;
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
  auto pending = sqlite->pending_chunk_embeddings("m", 10);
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
  EXPECT_EQ(sqlite->pending_chunk_embeddings("m", 10).size(), 1u);
  EXPECT_TRUE(sqlite->pending_chunk_embeddings("n", 10).empty());
  EXPECT_EQ(library->reindex_all(), 2u);
  EXPECT_EQ(sqlite->pending_chunk_embeddings("n", 10).size(), 1u);
}

}  // namespace
}  // namespace mivo_test
