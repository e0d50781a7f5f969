#include "mivo_notes/suggest.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo_notes::suggest {
namespace {

using Strings = std::vector<std::string>;

BookmarkCandidate Bookmark(const std::string& id, const std::string& title,
                           const std::optional<std::string>& category = std::nullopt,
                           const std::string& payload = "{}",
                           const std::optional<std::string>& tags = std::nullopt) {
  CachedBookmarkFields row;
  row.id = id;
  row.title = title;
  row.category = category;
  row.tags = tags;
  row.payload = payload;
  return bookmark_candidate(row);
}

TEST(SuggestTest, TokenizerKeepsWordsOfThreeCharactersThatAreNotStopWordsOrNumbers) {
  EXPECT_EQ(tokenize("The cat's 2024 pasta-recipes, für Ünïcode 数学 ab_cd x2y"),
            (Strings{"cat", "pasta", "recipes", "für", "ünïcode", "x2y"}));
  // CJK pieces of two characters are too short; three are kept.
  EXPECT_EQ(tokenize("数学 数学者 Ⅻ34"), (Strings{"数学者", "ⅻ34"}));
  EXPECT_EQ(tokenize("budget BUDGET"), (Strings{"budget", "budget"}));
}

TEST(SuggestTest, ContextsWithFewerThanTwoTokensSuggestNothing) {
  const std::vector<NoteCandidate> notes = {{"n1", "Budget plan cat", {}, ""}};
  for (const char* context : {"the cat", "ab cd !! ??", "2024 2025 budget", ""}) {
    EXPECT_TRUE(suggest(context, notes, {}, {}, 10).empty()) << context;
  }
  EXPECT_EQ(suggest("budget plan", notes, {}, {}, 10).size(), 1u);
  EXPECT_TRUE(suggest("budget plan", notes, {}, {}, 0).empty());
  EXPECT_TRUE(suggest("budget plan", {}, {}, {}, 10).empty());
}

TEST(SuggestTest, ScoresTitlesTagsAndTextWithReasons) {
  const std::vector<NoteCandidate> notes = {{"n1", "Pasta Recipes", {"#Italian"}, "Quick weeknight dinner"}};
  const auto out = suggest("italian pasta recipes for dinner", notes, {}, {}, 10);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(
      out[0],
      (Suggestion{"n1", "Pasta Recipes", {"pasta", "recipes", "#italian"}, 18.5, SuggestionKind::Note}));
}

TEST(SuggestTest, ScoresBookmarkCategoriesAndEntities) {
  const std::vector<BookmarkCandidate> bookmarks = {
      Bookmark("b1", "Recipes", "Recipes"),
      Bookmark("b2", "", std::nullopt, R"({"entities":{"people":["Mara  Vellin"],"topics":null}})"),
      Bookmark("b3", "", std::nullopt, R"({"entities":{"places":["Ines Maria Toller"]}})"),
  };
  const auto out = suggest("recipes mara vellin maria", {}, bookmarks, {}, 10);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (Suggestion{"b2", "", {"Mara Vellin"}, 12, SuggestionKind::Bookmark}));
  EXPECT_EQ(out[1], (Suggestion{"b1", "Recipes", {"recipes"}, 9, SuggestionKind::Bookmark}));
  EXPECT_EQ(out[2], (Suggestion{"b3", "", {"Ines Maria"}, 6, SuggestionKind::Bookmark}));
}

TEST(SuggestTest, TextMatchesNeedFourCharactersAndGiveNoReason) {
  const std::vector<BookmarkCandidate> bookmarks = {
      Bookmark("b1", "", std::nullopt, R"({"transcript":"A COOKBOOK for the oven"})"),
  };
  const auto out = suggest("cook oven pan", {}, bookmarks, {}, 10);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].score, 1.0);  // "cook" and "oven"; "pan" is too short for the text pass
  EXPECT_TRUE(out[0].reasons.empty());
}

TEST(SuggestTest, BookmarkCandidatesReadPayloadsStrictly) {
  CachedBookmarkFields row;
  row.id = "b1";
  row.summary = "Summary";
  row.caption = "";
  row.tags = " alpha\tbeta  ";
  row.category = "Food";
  row.payload =
      R"({"transcript":"Talk","searchableText":"Search","takeaways":["One","Two"],"tags":["x"],)"
      R"("entities":{"people":["P"],"organizations":["O"],"places":["L"],"topics":["T"]},"other":[1,{"a":1}]})";
  BookmarkCandidate c = bookmark_candidate(row);
  EXPECT_EQ(c.title(), "");
  EXPECT_EQ(c.tags(), Strings{"x"});
  EXPECT_EQ(c.entities(), (Strings{"P", "O", "L", "T"}));
  EXPECT_EQ(c.text(), "summary talk search one two");
  EXPECT_EQ(c.category(), "Food");

  // Any broken rule empties the whole payload; the row's tags column then applies.
  for (const char* payload :
       {R"({"tags":"x","transcript":"Talk"})", R"({"tags":[1]})", R"({"tags":["a"],"tags":["b"]})",
        R"({"entities":{"people":["a"],"people":["b"]}})", R"({"entities":[]})", R"({"transcript":"t"} x)",
        "[]", "\"text\"", "null", "{", "{\"a\":\"\xff\"}"}) {
    row.payload = payload;
    c = bookmark_candidate(row);
    EXPECT_EQ(c.tags(), (Strings{"alpha", "beta"})) << payload;
    EXPECT_EQ(c.text(), "summary ") << payload;
    EXPECT_TRUE(c.entities().empty()) << payload;
  }
  // Repeats of unknown keys, and of known names in unrelated objects, are fine.
  row.payload = R"({"x":1,"x":2,"meta":{"tags":1,"tags":2},"tags":[]})";
  c = bookmark_candidate(row);
  EXPECT_TRUE(c.tags().empty());  // an empty array wins over the column
}

TEST(SuggestTest, OrdersByScoreThenNotesThenGivenOrderAndHonoursExclusions) {
  const std::vector<NoteCandidate> notes = {{"same", "Garden soil", {}, ""}, {"n2", "Garden soil", {}, ""}};
  const std::vector<BookmarkCandidate> bookmarks = {
      Bookmark("newer", "Garden soil"), Bookmark("same", "Garden soil"), Bookmark("older", "Garden soil"),
      Bookmark("top", "Garden", std::nullopt, "{}", "soil")};
  const auto out = suggest("garden soil", notes, bookmarks, {"same"}, 10);
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& s : out) ids.push_back(s.id);
  EXPECT_EQ(ids, (Strings{"top", "same", "n2", "newer", "older"}));
  EXPECT_EQ(out[0].score, 13);
  EXPECT_EQ(out[1].kind, SuggestionKind::Note);
  EXPECT_EQ(suggest("garden soil", notes, bookmarks, {"same"}, 2).size(), 2u);
}

}  // namespace
}  // namespace mivo_notes::suggest
