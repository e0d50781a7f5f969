#include "mivo_notes/links.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mivo_notes {
namespace {

const std::vector<TitleRow> kNotes = {{"a1", "Project Plan"}, {"a2", "Reading List"}, {"a3", ""}};
const std::vector<TitleRow> kBookmarks = {{"b1", "project plan"}, {"b2", "Deep Work"}};

LinkRef Ref(LinkKind kind, std::string target, std::string raw, std::string title) {
  return {kind, std::move(target), std::move(raw), std::move(title)};
}

TEST(LinksTest, FindsSpansByTheBracketRules) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {}},
      {"[", {}},
      {"[[]]", {}},
      {"[[a]b]]", {}},
      {"[[a]", {}},
      {"[[a\nb]]", {}},
      {"[[a\n b]] [[c]]", {"c"}},
      {"[[[a]]", {"[a"}},
      {"[[a [[b]] c]]", {"a [[b"}},
      {"x [[a]] y [[a]]", {"a", "a"}},
      {"[[ ]]", {" "}},
      {"[[one]]\n[[two|2]]", {"one", "two|2"}},
      {"#tag and @name outside brackets", {}},
      {"[[é]]", {"é"}},
  };
  for (const auto& [body, raws] : cases) {
    std::vector<std::string> got;
    for (const ParsedSpan& span : parse_spans(body)) got.push_back(span.raw);
    EXPECT_EQ(got, raws) << body;
  }
  const auto spans = parse_spans("[[  a  |  b | c ]] [[x|]]");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].target, "a");
  EXPECT_EQ(spans[0].alias, "b | c");
  EXPECT_EQ(spans[1].alias, "");
  EXPECT_EQ(spans[0].offset, 0u);
  EXPECT_EQ(spans[0].length, 18u);
  EXPECT_EQ(spans[1].offset, 19u);
  EXPECT_EQ(spans[1].length, 6u);
}

TEST(LinksTest, ResolvesEachSpanByTheFirstApplicableRule) {
  const std::pair<std::string_view, LinkRef> cases[] = {
      {"[[Project Plan|the plan]]", Ref(LinkKind::Note, "a1", "Project Plan|the plan", "the plan")},
      {"[[  Project Plan  ]]", Ref(LinkKind::Note, "a1", "  Project Plan  ", "Project Plan")},
      {"[[a|b|c]]", Ref(LinkKind::Note, "title:a", "a|b|c", "b|c")},
      // Exact bookmark title beats the case-insensitive note title.
      {"[[project plan]]", Ref(LinkKind::Bookmark, "b1", "project plan", "project plan")},
      {"[[READING list]]", Ref(LinkKind::Note, "a2", "READING list", "READING list")},
      {"[[deep work]]", Ref(LinkKind::Bookmark, "b2", "deep work", "deep work")},
      {"[[note:abc]]", Ref(LinkKind::Note, "abc", "note:abc", "note:abc")},
      {"[[Note:abc]]", Ref(LinkKind::Note, "title:Note:abc", "Note:abc", "Note:abc")},
      {"[[bookmark:]]", Ref(LinkKind::Bookmark, "", "bookmark:", "bookmark:")},
      {"[[note:]]", Ref(LinkKind::Note, "", "note:", "note:")},
      {"[[bookmark: x |y]]", Ref(LinkKind::Bookmark, " x", "bookmark: x |y", "y")},
      {"[[@Ines Toller|Ines]]",
       Ref(LinkKind::Entity, "entity:any:Ines Toller", "@Ines Toller|Ines", "Ines Toller")},
      {"[[#Deep Work]]", Ref(LinkKind::Tag, "deep work", "#Deep Work", "#deep work")},
      {"[[#ÉTÉ]]", Ref(LinkKind::Tag, "été", "#ÉTÉ", "#été")},
      {"[[@]]", Ref(LinkKind::Note, "title:@", "@", "@")},
      {"[[#]]", Ref(LinkKind::Note, "title:#", "#", "#")},
      // An empty target matches only an empty title.
      {"[[ ]]", Ref(LinkKind::Note, "a3", " ", "")},
      {"[[Unknown Page]]", Ref(LinkKind::Note, "title:Unknown Page", "Unknown Page", "Unknown Page")},
  };
  for (const auto& [body, expected] : cases) {
    const auto refs = extract(body, kNotes, kBookmarks);
    ASSERT_EQ(refs.size(), 1u) << body;
    EXPECT_EQ(refs[0], expected) << body;
  }
  EXPECT_EQ(extract("[[ ]]", {}, {})[0], Ref(LinkKind::Note, "title:", " ", ""));
}

TEST(LinksTest, ExtractKeepsEveryOccurrenceInTextOrder) {
  const auto refs = extract("[[Deep Work]] then [[Project Plan]] and [[Deep Work]]", kNotes, kBookmarks);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].target_id, "b2");
  EXPECT_EQ(refs[1].target_id, "a1");
  EXPECT_EQ(refs[2], refs[0]);
}

TEST(LinksTest, ScoresPrefixAboveInnerMatchesAndShorterTitlesHigher) {
  EXPECT_EQ(score("Project Plan", ""), 1);
  EXPECT_EQ(score("Project Plan", "proj"), 988);
  EXPECT_EQ(score("Project Plan", "PLAN"), 488);
  EXPECT_EQ(score("Project Plan", "xyz"), std::nullopt);
  EXPECT_EQ(score("Été à Paris", "été"), 989);  // characters, not bytes
  EXPECT_EQ(score(std::string(1200, 'a'), "a"), -200);
}

}  // namespace
}  // namespace mivo_notes
