/*
 * Covers search in three layers: the match expression built from query text, the fusing of several
 * ranked lists into one, and whole searches through Store::search_bookmarks. The first two call
 * free functions and need no database. The last runs on a small set of bookmarks of one owner,
 * plus one of another owner, and compares only the ids and their order.
 */
#include "mivo_store/search.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

using namespace mivo_store;
using namespace mivo_store::testing;
using search::fts_match_expression;
using store::Store;
using Ids = std::vector<std::string>;

// Quoted phrases come first, then the single words in their order. Common words such as "The" are
// dropped unless nothing else is left, and repeats are kept. With prefix set, the last single word
// gets the star, never a phrase: red "blue car" green ends in "green"*. Text touching a phrase on
// both sides is joined, so ab"cd"ef gives "cd" and "abef". An unclosed quote does not start a
// phrase.
TEST(SearchExpression, Builder) {
  const struct {
    const char* text;
    bool prefix;
    const char* expected;  // nullptr: no expression
  } cases[] = {
      {R"(red "blue car" green)", true, R"("blue car" OR "red" OR "green"*)"},
      {"The Cat", true, R"("Cat"*)"},
      {"the", true, R"("the"*)"},
      {"THE the", false, R"("THE" OR "the")"},
      {R"(ab"cd"ef)", true, R"("cd" OR "abef"*)"},
      {R"("only a phrase")", true, R"("only a phrase")"},
      {R"(x "  " y)", false, R"("x" OR "y")"},
      {R"(say "unclosed)", false, R"("say" OR "unclosed")"},
      {"café-au-lait don't v1.2", false, R"("café" OR "au" OR "lait" OR "don" OR "t" OR "v1" OR "2")"},
      {"cat cat", false, R"("cat" OR "cat")"},
      {"", true, nullptr},
      {" \u3000 ", true, nullptr},
      {"?!,.", true, nullptr},
  };
  for (const auto& c : cases) {
    const auto got = fts_match_expression(c.text, c.prefix);
    if (c.expected) {
      EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(SearchExpression, PastedPagesAreCapped) {
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "word" + std::to_string(i) + " ";
  const auto expression = fts_match_expression(page, true);
  ASSERT_TRUE(expression);
  // Terms are counted by their separators, so the count starts at one for the term before the
  // first " OR ".
  std::size_t terms = 1;
  for (std::size_t at = expression->find(" OR "); at != std::string::npos;
       at = expression->find(" OR ", at + 1)) {
    ++terms;
  }
  EXPECT_EQ(terms, search::kMaxTerms);
  EXPECT_EQ(expression->back(), '*');
  // A query longer than the byte cap is cut, not split inside a character.
  const std::string long_word(search::kMaxQueryBytes + 10, 'a');
  // "é" takes two bytes, so the query is 12 bytes over the cap. The cut leaves kMaxQueryBytes, and
  // the quotes around the single term add the last 2.
  EXPECT_EQ(fts_match_expression("é" + long_word, false)->size(), search::kMaxQueryBytes + 2);
}

TEST(SearchFusion, ScoresAddUpAndTiesGoByBytes) {
  const auto fused = search::rrf_fuse({{{"a", "b"}, 1.0}, {{"b", "c"}, 0.3}});
  EXPECT_EQ(fused, (Ids{"b", "a", "c"}));  // b: 1/62 + 0.3/61 beats a: 1/61
  // Both ids score 1/61, so "x" comes first although its list was given second.
  EXPECT_EQ(search::rrf_fuse({{{"y"}, 1.0}, {{"x"}, 1.0}}), (Ids{"x", "y"}));
  EXPECT_TRUE(search::rrf_fuse({}).empty());
}

class Search : public ::testing::Test {
 protected:
  Search() : store_(Store::open(dir_.file("c.sqlite").string())) {
    auto add = [&](const char* id, double created, const char* title, const char* summary,
                   const char* tags = nullptr) {
      store::CachedBookmark b = bookmark(id, created, title);
      b.summary = summary;
      if (tags) b.tags = tags;
      store_->upsert_bookmark("u", b);
    };
    add("pasta", 1, "Fresh pasta at home", "Egg dough and a rolling pin");
    add("pizza", 2, "Neapolitan pizza", "Dough, tomatoes and a very hot oven", "italian");
    add("bread", 3, "Sourdough bread", "A starter and patience");
    add("cafe", 4, "Café crème", "Résumé of Parisian coffee");
    // The title contains "pasta" on purpose: a search that ignored the owner would return it for
    // "pasta" as well.
    store_->upsert_bookmark("other", bookmark("secret", 9, "pasta secret"));
  }

  Ids find(std::string_view query, const std::vector<std::string>& expansions = {}, std::uint32_t limit = 10,
           bool prefix = false) {
    return ids_of(store_->search_bookmarks("u", query, expansions, limit, prefix));
  }

  TempDir dir_;
  std::shared_ptr<Store> store_;
};

TEST_F(Search, RanksMatchesOfOneOwner) {
  EXPECT_EQ(find("pasta"), Ids{"pasta"});
  EXPECT_EQ(find("dough"), (Ids{"pizza", "pasta"}));  // same weight: newer first
  // Terms are alternatives matched across fields: "italian" is found in the tags and "pizza" in
  // the title.
  EXPECT_EQ(find("italian pizza"), Ids{"pizza"});
  EXPECT_EQ(find("cafe resume"), Ids{"cafe"});  // diacritics removed
  // "sourd" is only the beginning of a word, so it matches with prefix on and finds nothing
  // without it.
  EXPECT_EQ(find("sourd", {}, 10, true), Ids{"bread"});
  EXPECT_TRUE(find("sourd").empty());
  EXPECT_TRUE(find("pasta", {}, 0).empty());
  EXPECT_TRUE(find("secret").empty());
  // A blank query gives no results, even when an expansion would match.
  EXPECT_TRUE(find("  ", {"pasta"}).empty());
}

TEST_F(Search, ExpansionsFuseWithTheQuery) {
  // "bread" matches only the expansion, since "dough" does not match inside "Sourdough", and it
  // ranks below both direct matches.
  EXPECT_EQ(find("dough", {"sourdough"}), (Ids{"pizza", "pasta", "bread"}));
  EXPECT_EQ(find("dough", {"?!", ""}), (Ids{"pizza", "pasta"}));
  EXPECT_EQ(find("dough", {"nothing-here"}), (Ids{"pizza", "pasta"}));
  // A query that has terms but no matches still lets the expansions supply results.
  EXPECT_EQ(find("zzz", {"bread"}), Ids{"bread"});
  EXPECT_EQ(find("dough", {"sourdough"}, 2), (Ids{"pizza", "pasta"}));
  // Second for the query and first for the expansions beats first for the query alone.
  EXPECT_EQ(find("dough", {"rolling"}), (Ids{"pasta", "pizza"}));
}

TEST_F(Search, OddTermsDoNotBreakTheMatchExpression) {
  // These are words and signs with a meaning in SQLite's match syntax, characters that are neither
  // plain letters nor digits, an unbalanced quote and bytes that are not valid UTF-8.
  for (const char* query : {"NEAR AND NOT", "½ ²", "\"*\" \"^\"", "a\"b\"c\"", "\xff\xfe pasta"}) {
    EXPECT_NO_THROW(find(query, {}, 10, true)) << query;
  }
}
