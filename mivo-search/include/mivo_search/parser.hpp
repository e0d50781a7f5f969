// The note query language: lexer, parser and the parsed query.
//
//   LIST FROM notes WHERE tags = work AND rating >= 4 SORT updatedat DESC LIMIT 10
//
// A query is a shape (TABLE with optional columns, LIST or COUNT), then the
// optional clauses FROM, WHERE, SORT and LIMIT in that order. `parse` returns
// the parsed query or throws the first ParseError met; keywords are matched in
// any letter case. Everything here is a pure function of its input: any thread
// may call it at any time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mivo_search::runner {
struct Row;
}

namespace mivo_search::parser {

enum class CompareOp { Eq, Neq, Lt, Lte, Gt, Gte, Contains };

// "eq", "neq", "lt", "lte", "gt", "gte" or "contains".
std::string_view display_name(CompareOp op);

// One lexical unit. The lexer ends every sequence with an End token.
struct Token {
  enum class Kind { Keyword, Identifier, String, Number, Comma, Operator, End };
  Kind kind = Kind::End;
  std::string text;              // Keyword: upper-case form; Identifier: as written; String: unescaped
  std::uint64_t number = 0;      // Number
  CompareOp op = CompareOp::Eq;  // Operator
};

// Splits a query into tokens; throws ParseError for a lexical error.
std::vector<Token> lex(std::string_view text);

enum class QuerySource { Notes, Bookmarks, All };

struct TableShape {
  std::vector<std::string> columns;  // as written, possibly empty
};
struct ListShape {};
struct CountShape {};
using QueryShape = std::variant<TableShape, ListShape, CountShape>;

// A condition tree. Compare leaves hold a field, an operator and a value;
// And / Or nodes own both sides. Destruction is iterative, so a very long
// chain of comparisons cannot exhaust the stack.
struct Condition {
  enum class Kind { Compare, And, Or };

  static std::unique_ptr<Condition> compare(std::string field, CompareOp op, std::string value);
  static std::unique_ptr<Condition> both(Kind kind, std::unique_ptr<Condition> left,
                                         std::unique_ptr<Condition> right);

  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  ~Condition();

  // Whether `row` satisfies the condition; evaluated left to right with
  // short circuit. Defined with the runner.
  bool matches(const runner::Row& row) const;

  Kind kind = Kind::Compare;
  std::string field;
  CompareOp op = CompareOp::Eq;
  std::string value;
  std::unique_ptr<Condition> left;
  std::unique_ptr<Condition> right;
};

struct Sort {
  std::string field;  // as written
  bool ascending = true;
};

struct Query {
  QueryShape shape = ListShape{};
  QuerySource source = QuerySource::Notes;
  std::unique_ptr<Condition> filter;
  std::optional<Sort> sort;
  std::optional<std::uint64_t> limit;
};

// A failure to parse; what() is the message shown to the user.
class ParseError : public std::runtime_error {
 public:
  enum class Kind { Empty, Unexpected, UnterminatedString, InvalidNumber, BadStart };

  static ParseError empty();
  static ParseError unexpected(const std::string& found, const std::string& expected);
  static ParseError unterminated_string();
  static ParseError invalid_number(const std::string& run);
  static ParseError bad_start();

  Kind kind() const { return kind_; }

 private:
  ParseError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

// Parses a query text; throws ParseError.
Query parse(std::string_view text);

}  // namespace mivo_search::parser
