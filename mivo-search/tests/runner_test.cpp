#include "mivo_search/runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace mivo_search;
using runner::Row;
using runner::RowKind;

namespace {

Row note(std::string id, std::map<std::string, std::string, std::less<>> fields = {},
         std::vector<std::string> tags = {}, RowKind kind = RowKind::Note) {
  Row r;
  r.title = "T" + id;
  r.id = std::move(id);
  r.kind = kind;
  r.fields = std::move(fields);
  r.tags = std::move(tags);
  return r;
}

std::vector<std::string> ids(const std::string& query, std::vector<Row> rows) {
  const auto result = runner::run(parser::parse(query), std::move(rows));
  std::vector<std::string> out;
  out.reserve(result.rows.size());
  for (const auto& r : result.rows) out.push_back(r.id);
  return out;
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(Runner, SourcesLimitsAndShapes) {
  std::vector<Row> rows{note("n1"), note("b1", {}, {}, RowKind::Bookmark), note("n2")};
  EXPECT_EQ(ids("LIST", rows), (Ids{"n1", "n2"}));
  EXPECT_EQ(ids("LIST FROM bookmarks", rows), (Ids{"b1"}));
  EXPECT_EQ(ids("LIST FROM all", rows), (Ids{"n1", "b1", "n2"}));
  EXPECT_EQ(runner::run(parser::parse("COUNT FROM bookmarks"), {note("n1")}).total, 0u);

  std::vector<Row> twelve;
  twelve.reserve(12);
  for (int i = 0; i < 12; ++i) twelve.push_back(note(std::to_string(i)));
  auto count = runner::run(parser::parse("COUNT LIMIT 5"), twelve);
  EXPECT_EQ(count.shape, runner::ResultShape::Count);
  EXPECT_EQ(count.total, 5u);
  EXPECT_TRUE(count.columns.empty());
  EXPECT_TRUE(count.rows.empty());
  EXPECT_EQ(runner::run(parser::parse("LIST LIMIT 0"), twelve).total, 0u);
  EXPECT_EQ(runner::run(parser::parse("TABLE"), {}).shape, runner::ResultShape::Table);

  auto table = runner::run(parser::parse("TABLE Title, Category, TITLE, Missing"),
                           {note("1", {{"category", "food"}})});
  EXPECT_EQ(table.columns, (Ids{"title", "Category", "Missing"}));
  EXPECT_EQ(table.rows.at(0).cells, (Ids{"T1", "food", ""}));
  auto list = runner::run(parser::parse("LIST"), {note("1")});
  EXPECT_EQ(list.columns, (Ids{"title"}));
  EXPECT_EQ(list.rows.at(0).cells, (Ids{"T1"}));
}

TEST(Runner, Comparisons) {
  std::vector<Row> rows{
      note("work", {{"status", "done"}, {"rating", "10"}, {"created", "2024-02-01"}}, {"Work"}),
      note("home", {{"status", "Done"}, {"rating", "9"}, {"created", "2023-12-31"}}, {"homework", "x"}),
      note("none", {}),
  };
  const struct {
    const char* query;
    Ids expected;
  } cases[] = {
      {"LIST WHERE tags = work", {"work"}},
      {"LIST WHERE TAGS CONTAINS ork", {"work", "home"}},
      {"LIST WHERE tags CONTAINS \"\"", {"work", "home"}},
      {"LIST WHERE tags != work", {"home", "none"}},
      {"LIST WHERE tags > a", {}},
      {"LIST WHERE status = Done", {"home"}},
      {"LIST WHERE status CONTAINS DON", {"work", "home"}},
      {"LIST WHERE status = \"\"", {"none"}},
      {"LIST WHERE missing != x", {"work", "home", "none"}},
      {"LIST WHERE rating >= 10", {"work"}},
      {"LIST WHERE rating < \"9.5\"", {"home", "none"}},  // an empty text sorts first
      {"LIST WHERE created >= \"2024-01-01\"", {"work"}},
      {"LIST WHERE title = Twork", {}},  // the title member is not a field
      {"LIST WHERE rating = 9 OR status = done AND rating > 100", {"home"}},
      {"LIST WHERE rating > nan", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query, rows), c.expected) << c.query;
}

TEST(Runner, SortIsStableAndNumeric) {
  std::vector<Row> rows{note("a", {{"n", "10"}}), note("b", {{"n", "9"}}), note("c", {{"n", "2"}}),
                        note("d", {{"n", "9"}})};
  EXPECT_EQ(ids("LIST SORT n", rows), (Ids{"c", "b", "d", "a"}));
  EXPECT_EQ(ids("LIST SORT N DESC", rows), (Ids{"a", "b", "d", "c"}));

  std::vector<Row> titled{note("2", {{"title", "a"}}), note("1")};
  EXPECT_EQ(ids("LIST SORT title", titled), (Ids{"1", "2"}));  // falls back to the title member
}

TEST(Runner, InconsistentSortFinishesWithEveryRow) {
  // 10, 9 and 1a are not ordered consistently; the sort must still return a permutation.
  std::vector<Row> rows;
  const char* values[] = {"10", "9", "1a", "nan", "-inf", "b", "1e999", "", "2"};
  rows.reserve(300);
  for (int i = 0; i < 300; ++i) rows.push_back(note(std::to_string(i), {{"v", values[i % 9]}}));
  auto out = ids("LIST SORT v", rows);
  ASSERT_EQ(out.size(), rows.size());
  std::sort(out.begin(), out.end());
  EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
}

TEST(Runner, NumberGrammar) {
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1", true, 1},
      {"-2.5", true, -2.5},
      {"+.5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"1E-2", true, 0.01},
      {"INF", true, HUGE_VAL},
      {"-Infinity", true, -HUGE_VAL},
      {"1e999", true, HUGE_VAL},
      {"1e-999", true, 0},
      {".", false, 0},
      {"1e", false, 0},
      {" 1", false, 0},
      {"0x10", false, 0},
      {"1a", false, 0},
      {"", false, 0},
      {"nan(1)", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(runner::parse_number(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  double v = 0;
  EXPECT_TRUE(runner::parse_number("nan", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(Runner, LongConditionChainsEvaluate) {
  std::string text = "LIST WHERE a = 1";
  for (int i = 0; i < 100000; ++i) text += " AND a = 1";
  text += " OR b = 2";
  EXPECT_EQ(ids(text, {note("x", {{"a", "1"}}), note("y", {{"b", "2"}}), note("z")}), (Ids{"x", "y"}));
}
