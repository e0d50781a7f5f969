// Times, index text, passages, match expressions, question terms, ids and shallow merges.
#include <gtest/gtest.h>

#include <algorithm>

#include "mivo_server_store/index.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"

namespace t = mivo_server_store::time;
namespace ix = mivo_server_store::index;
using Json = nlohmann::json;

// Checks the pure text helpers of the store with literal inputs and exact expected outputs, so any
// change of format, window size or token rule shows up here. Each test builds its own values and
// shares no state, so the tests can run in any order. Time cases go from numbers to text and back.
// The index cases follow text from a JSON document through extraction and chunking to search terms
// and match expressions. The last cases cover ids and shallow merges.
TEST(Time, FormatsWithMillisecondCarryAndBeforeEpoch) {
  EXPECT_EQ(t::format_iso8601(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(t::format_iso8601(1.9996), "1970-01-01T00:00:02.000Z");
  EXPECT_EQ(t::format_iso8601(-0.5), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(t::iso8601_from_unix_millis(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(t::format_iso8601(1700000000.123), "2023-11-14T22:13:20.123Z");
}

TEST(Time, ParsesTheAcceptedFormsOnly) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // A text without a zone reads as UTC. An offset is subtracted to reach UTC: 10:20:30 at +02:00
  // is 7200 seconds before the base, and at -0130 it is 5400 seconds after it.
  const double base = 1709634030;  // 2024-03-05T10:20:30Z
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", base},
      {"2024-03-05 10:20:30", base},
      {"2024-03-05t10:20:30.5+02:00", base - 7200 + 0.5},
      {"2024-03-05T10:20:30-0130", base + 5400},
      {"2024-03-05T10:20", std::nullopt},
      {"2024/03/05T10:20:30Z", std::nullopt},
      {"2024-03-05T10:20:30X", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = t::parse_iso8601(c.text);
    // Being an assertion, this ends the test on a mismatch, so both optionals hold a value when
    // they are dereferenced below.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    }
  }
}

TEST(Time, JsonTimeReadsMillisecondsSecondsAndText) {
  // Magnitude decides the unit: 1700000000000 is taken as milliseconds and divided by 1000, while
  // the edge value 100000000000 still counts as seconds.
  const Json ms = 1700000000000LL, s = 1700000000, text = "2023-11-14T22:13:20.000Z", edge = 100000000000LL;
  EXPECT_DOUBLE_EQ(*t::json_time_seconds(&ms), 1700000000);
  EXPECT_DOUBLE_EQ(*t::json_time_seconds(&s), 1700000000);
  EXPECT_DOUBLE_EQ(*t::json_time_seconds(&text), 1700000000);
  EXPECT_DOUBLE_EQ(*t::json_time_seconds(&edge), 1e11);
  const Json flag = true;
  EXPECT_FALSE(t::json_time_seconds(&flag));
  EXPECT_EQ(t::decimal_seconds(1.5e9), "1500000000");
  EXPECT_EQ(t::decimal_seconds(1.5e9 + 0.123), "1500000000.123");
}

TEST(IndexText, ExtractsFieldsInOrder) {
  // Blank and non-text values such as the 4 are dropped, but equal titles are both kept. The tags
  // value is ignored because it is not a list, leaving the category alone in that field. An empty
  // url gives way to sourceUrl.
  const Json doc = {{"displayTitle", "Same"},
                    {"title", "Same"},
                    {"summary", "  "},
                    {"takeaways", Json::array({"one", Json{{"text", "two"}, {"value", "three"}}, 4})},
                    {"details", {{"caption", "cap"}}},
                    {"tags", "not-a-list"},
                    {"category", "food"},
                    {"url", ""},
                    {"sourceUrl", "https://a.b/c-d?e=1"}};
  const auto text = ix::extract(doc);
  EXPECT_EQ(text.title, "Same\nSame");
  EXPECT_EQ(text.preview, "one\ntwo\nthree");
  EXPECT_EQ(text.body, "cap");
  EXPECT_EQ(text.tags, "food");
  EXPECT_EQ(text.meta, "a.b/c-d?e=1 a b c d e 1");
  EXPECT_EQ(text.passage_source(), "Same\nSame\none\ntwo\nthree\ncap");
  EXPECT_TRUE(ix::extract(Json::array()).empty());
  // Unlike an empty url, one made of spaces does not give way to sourceUrl, so nothing is left to
  // index.
  EXPECT_TRUE(ix::extract(Json{{"url", "   "}, {"sourceUrl", "x.y"}}).empty());
}

TEST(IndexText, ChunksWindowsWithOverlapAndSentenceCuts) {
  EXPECT_TRUE(ix::chunk("").empty());
  EXPECT_EQ(ix::chunk(std::string(700, 'a')).size(), 1u);
  const auto two = ix::chunk(std::string(701, 'a'));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].size(), 700u);
  EXPECT_EQ(two[1].size(), 101u);  // [600, 701)

  // A sentence end wins over a later space: the cut falls just after the full stop at 600, giving
  // 601 characters, and not at the space at 690.
  std::string text(1000, 'a');
  text[600] = '.';
  text[690] = ' ';
  const auto cut = ix::chunk(text);
  EXPECT_EQ(cut[0].size(), 601u);

  // Characters, not bytes: 701 two-byte letters still cut at 700 characters.
  std::string wide;
  for (int i = 0; i < 701; ++i) wide += "é";
  EXPECT_EQ(ix::chunk(wide)[0].size(), 1400u);
  // The number of chunks is capped at 200; windows advancing by 600 would need 334 to cover this
  // text.
  EXPECT_EQ(ix::chunk(std::string(200000, 'x')).size(), 200u);
}

// A query that is no substring term's substring must be absent from the text: every occurrence of a
// query without separators lies inside one term.
TEST(IndexText, SubstringTermsHoldEveryQueryWithoutSeparators) {
  using V = std::vector<std::string>;
  // With its two end letters the run has 102 characters. Windows of 64 start at 0, 32 and 64, the
  // last holding only 38. The expected terms are in sorted order, not text order.
  const std::string run(100, 'x');
  struct Case {
    std::string text;
    V terms;
  };
  const std::vector<Case> cases = {
      {"{\"title\":\"ramen in Tokyo\"}", V{"in", "ramen", "title", "tokyo"}},
      {"stra\u00dfe caf\u00e9-caf\u00e9\n50%_off", V{"50", "caf\u00e9", "off", "stra\u00dfe"}},
      {"  \t", V{}},
      {"a" + run + "b", V{"a" + run.substr(0, 63), run.substr(63) + "b", run.substr(31, 64)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ix::substring_terms(c.text), c.terms);
  }
  // Every piece of up to half a window of the long run lies inside one of its windows.
  const std::string long_text = "a" + run + "b";
  const auto terms = ix::substring_terms(long_text);
  // A piece starting at 31 ends at 63, inside the first window; one starting at 32 fits the
  // second.
  for (std::size_t at = 0; at + 32 <= long_text.size(); ++at) {
    const std::string piece = long_text.substr(at, 32);
    EXPECT_TRUE(std::any_of(terms.begin(), terms.end(), [&](const std::string& t) {
      return t.find(piece) != std::string::npos;
    })) << at;
  }
  for (const char* proves : {"ramen", "stra\u00dfe", "50", "x"})
    EXPECT_TRUE(ix::proves_by_terms(proves)) << proves;
  // Refused are an empty query, separators, upper case (terms are stored lowered), 33 characters,
  // which is one over half a window, and an embedded NUL, which needs the explicit length to
  // survive construction.
  for (const std::string& looked_for : {std::string(""), std::string("ramen tokyo"), std::string("50%"),
                                        std::string("Ramen"), std::string(33, 'x'), std::string("a\0b", 3)})
    EXPECT_FALSE(ix::proves_by_terms(looked_for)) << looked_for;
}

// Longer words become prefix matches, while single characters and quoted phrases match exactly. An
// unclosed quote runs to the end. Quoting turns NEAR and a column prefix into ordinary words.
TEST(IndexText, MatchQueryQuotesEveryToken) {
  EXPECT_FALSE(ix::match_query(""));
  EXPECT_FALSE(ix::match_query("%_!"));
  EXPECT_EQ(*ix::match_query("a"), "\"a\"");
  EXPECT_EQ(*ix::match_query("hello world"), "\"hello\"* OR \"world\"*");
  EXPECT_EQ(*ix::match_query("\"new york\" pizza"), "\"new york\" OR \"pizza\"*");
  EXPECT_EQ(*ix::match_query("\"open ended"), "\"open ended\"");
  EXPECT_EQ(*ix::match_query("e-mail"), "\"e\" OR \"mail\"*");
  EXPECT_EQ(*ix::match_query("title:x NEAR(y)"), "\"title\"* OR \"x\" OR \"NEAR\"* OR \"y\"");
}

TEST(IndexText, QuestionTermsDropStopwordsAndGenericWords) {
  EXPECT_EQ(ix::question_terms("What are the best trips?"), (std::vector<std::string>{"best", "trips"}));
  EXPECT_EQ(ix::question_terms("Show me my saved ramen places in Tokyo"),
            (std::vector<std::string>{"ramen", "places", "tokyo"}));
  EXPECT_TRUE(ix::question_terms("what is the").empty());
  EXPECT_EQ(ix::question_terms("ÉCOLE"), (std::vector<std::string>{"école"}));
}

TEST(Shaping, NewUuidIsVersion4) {
  const auto id = mivo_server_store::shaping::new_uuid();
  // Stops here on a wrong length, since the checks below index into the id. Position 14 holds the
  // version digit and position 19 the variant.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(mivo_server_store::shaping::new_uuid(), id);
}

TEST(Shaping, MergeShallowReplacesTopLevelMembersOfObjectsOnly) {
  auto target = Json::parse(R"({"a":1,"b":{"x":1}})");
  // The nested object is replaced whole, so "x" is lost, and a null is stored as a value instead
  // of removing the key.
  mivo_server_store::shaping::merge_shallow(target, Json::parse(R"({"b":{"y":2},"c":null})"));
  EXPECT_EQ(target.dump(), R"({"a":1,"b":{"y":2},"c":null})");
  auto array = Json::array({1});
  mivo_server_store::shaping::merge_shallow(array, Json::parse(R"({"b":2})"));
  EXPECT_EQ(array.dump(), "[1]");
}
