#include "mivo_search/parser.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace mivo_search::parser;

namespace {

std::string error_of(std::string_view text) {
  try {
    parse(text);
  } catch (const ParseError& e) {
    return e.what();
  }
  return "<parsed>";
}

// Renders a condition tree with explicit grouping.
std::string show(const Condition& c) {
  if (c.kind == Condition::Kind::Compare) {
    return c.field + " " + std::string(display_name(c.op)) + " " + c.value;
  }
  std::string out = "(";
  out += show(*c.left);
  out += c.kind == Condition::Kind::And ? " AND " : " OR ";
  out += show(*c.right);
  out += ")";
  return out;
}

}  // namespace

TEST(Parser, Errors) {
  const struct {
    const char* query;
    const char* message;
  } cases[] = {
      {"", "MivoQuery is empty."},
      {" \t\u3000", "MivoQuery is empty."},
      {"SELECT x", "MivoQuery must start with TABLE, LIST, or COUNT."},
      {"notes", "MivoQuery must start with TABLE, LIST, or COUNT."},
      {"TABLE a,", "Unexpected '<end>'; expected column name."},
      {"LIST FROM tasks", "Unexpected 'tasks'; expected notes / bookmarks / all."},
      {"LIST FROM \"notes\"", "Unexpected '\"notes\"'; expected notes / bookmarks / all."},
      {"LIST WHERE sort = 1", "Unexpected 'SORT'; expected field name."},
      {"LIST WHERE = 3", "Unexpected 'eq'; expected field name."},
      {"LIST WHERE x 3", "Unexpected '3'; expected comparison operator."},
      {"LIST WHERE a == 1", "Unexpected 'eq'; expected value."},
      {"LIST WHERE a = ", "Unexpected '<end>'; expected value."},
      {"LIST FROM notes SORT", "Unexpected '<end>'; expected field name."},
      {"LIST LIMIT x", "Unexpected 'x'; expected number."},
      {"LIST LIMIT 5 WHERE x = 1", "Unexpected 'WHERE'; expected <end>."},
      {"LIST x", "Unexpected 'x'; expected <end>."},
      {"LIST WHERE a ! 1", "Unexpected '!'; expected =."},
      {"LIST #", "Unexpected '#'; expected valid token."},
      {"LIST (", "Unexpected '('; expected valid token."},
      {"LIST .a", "Unexpected '.'; expected valid token."},
      {"LIST WHERE a = 'x'", "Unexpected '''; expected valid token."},
      {"LIST WHERE a = \"open", "Unterminated string literal."},
      {"LIST WHERE a = \"ends in \\", "Unterminated string literal."},
      {"LIST LIST \"open", "Unterminated string literal."},  // lexing comes first
      {"LIST LIMIT 18446744073709551616", "'18446744073709551616' is not a valid number."},
      {"LIST LIMIT 2²", "'2²' is not a valid number."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.query), c.message) << c.query;
}

TEST(Parser, ShapesSourcesAndClauses) {
  auto q = parse("table Title, note.category FROM Bookmarks SORT updatedat desc LIMIT 10");
  const auto& table = std::get<TableShape>(q.shape);
  EXPECT_EQ(table.columns, (std::vector<std::string>{"Title", "note.category"}));
  EXPECT_EQ(q.source, QuerySource::Bookmarks);
  ASSERT_TRUE(q.sort);
  EXPECT_EQ(q.sort->field, "updatedat");
  EXPECT_FALSE(q.sort->ascending);
  EXPECT_EQ(q.limit, 10u);

  q = parse("TABLE FROM all");
  EXPECT_TRUE(std::get<TableShape>(q.shape).columns.empty());
  EXPECT_EQ(q.source, QuerySource::All);

  q = parse("list");
  EXPECT_TRUE(std::holds_alternative<ListShape>(q.shape));
  EXPECT_EQ(q.source, QuerySource::Notes);
  EXPECT_FALSE(q.filter);

  q = parse("Count SORT updatedat LIMIT 5");
  EXPECT_TRUE(std::holds_alternative<CountShape>(q.shape));
  EXPECT_TRUE(q.sort->ascending);
  EXPECT_EQ(q.limit, 5u);
}

TEST(Parser, ConditionsGroupAndValues) {
  auto q = parse("LIST WHERE a = 1 OR b = 2 AND c = 3");
  EXPECT_EQ(show(*q.filter), "(a eq 1 OR (b eq 2 AND c eq 3))");

  q = parse(R"(LIST WHERE type = note AND t contains "say \"hi\" \\ \n" OR n != 007 AND x <= y)");
  EXPECT_EQ(show(*q.filter), "((type eq note AND t contains say \"hi\" \\ n) OR (n neq 7 AND x lte y))");

  q = parse("LIST WHERE created_at >= \"2024\" AND note.title < b AND é > 1");
  EXPECT_EQ(show(*q.filter), "((created_at gte 2024 AND note.title lt b) AND é gt 1)");
}

TEST(Parser, LongChainsDoNotExhaustTheStack) {
  std::string text = "LIST WHERE a = 1";
  for (int i = 0; i < 200000; ++i) text += " AND a = 1";
  const Query q = parse(text);
  EXPECT_EQ(q.filter->kind, Condition::Kind::And);
}
