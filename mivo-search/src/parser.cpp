#include "mivo_search/parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "mivo_search/text.hpp"

namespace mivo_search::parser {

namespace {

constexpr std::array<std::string_view, 11> kKeywords = {"OR",   "AND",   "ASC",   "DESC",  "LIST", "FROM",
                                                        "SORT", "TABLE", "COUNT", "WHERE", "LIMIT"};

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_number_char(char32_t c) { return is_ascii_digit(c) || text::is_numeric(c); }
bool is_word_start(char32_t c) { return c == '_' || text::is_alphabetic(c); }
bool is_word_char(char32_t c) { return c == '_' || c == '.' || text::is_alphabetic(c) || is_number_char(c); }

Token make(Token::Kind kind, std::string text = {}) {
  Token t;
  t.kind = kind;
  t.text = std::move(text);
  return t;
}

Token make_op(CompareOp op) {
  Token t;
  t.kind = Token::Kind::Operator;
  t.op = op;
  return t;
}

std::string found_text(const Token& t) {
  switch (t.kind) {
    case Token::Kind::Keyword:
    case Token::Kind::Identifier:
      return t.text;
    case Token::Kind::String:
      return "\"" + t.text + "\"";
    case Token::Kind::Number:
      return std::to_string(t.number);
    case Token::Kind::Comma:
      return ",";
    case Token::Kind::Operator:
      return std::string(display_name(t.op));
    case Token::Kind::End:
      break;
  }
  return "<end>";
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Query parse() {
    Query query;
    if (is_keyword("LIST")) {
      query.shape = ListShape{};
    } else if (is_keyword("COUNT")) {
      query.shape = CountShape{};
    } else if (is_keyword("TABLE")) {
      query.shape = TableShape{};
    } else {
      throw ParseError::bad_start();
    }
    advance();
    if (auto* table = std::get_if<TableShape>(&query.shape);
        table && current().kind == Token::Kind::Identifier) {
      table->columns.push_back(take().text);
      while (current().kind == Token::Kind::Comma) {
        advance();
        table->columns.push_back(expect_identifier("column name"));
      }
    }
    if (is_keyword("FROM")) {
      advance();
      query.source = parse_source();
    }
    if (is_keyword("WHERE")) {
      advance();
      query.filter = parse_or();
    }
    if (is_keyword("SORT")) {
      advance();
      Sort sort;
      sort.field = expect_identifier("field name");
      if (is_keyword("ASC")) {
        advance();
      } else if (is_keyword("DESC")) {
        advance();
        sort.ascending = false;
      }
      query.sort = std::move(sort);
    }
    if (is_keyword("LIMIT")) {
      advance();
      if (current().kind != Token::Kind::Number) fail("number");
      query.limit = take().number;
    }
    if (current().kind != Token::Kind::End) fail("<end>");
    return query;
  }

 private:
  const Token& current() const { return tokens_[pos_]; }
  void advance() {
    if (tokens_[pos_].kind != Token::Kind::End) ++pos_;
  }
  Token take() {
    Token t = current();
    advance();
    return t;
  }
  bool is_keyword(std::string_view word) const {
    return current().kind == Token::Kind::Keyword && current().text == word;
  }
  [[noreturn]] void fail(const std::string& expected) const {
    throw ParseError::unexpected(found_text(current()), expected);
  }
  std::string expect_identifier(const std::string& expected) {
    if (current().kind != Token::Kind::Identifier) fail(expected);
    return take().text;
  }

  QuerySource parse_source() {
    if (current().kind == Token::Kind::Identifier) {
      const std::string lower = text::to_lower(current().text);
      std::optional<QuerySource> source;
      if (lower == "notes") source = QuerySource::Notes;
      if (lower == "bookmarks") source = QuerySource::Bookmarks;
      if (lower == "all") source = QuerySource::All;
      if (source) {
        advance();
        return *source;
      }
    }
    fail("notes / bookmarks / all");
  }

  std::unique_ptr<Condition> parse_or() {
    auto node = parse_and();
    while (is_keyword("OR")) {
      advance();
      node = Condition::both(Condition::Kind::Or, std::move(node), parse_and());
    }
    return node;
  }

  std::unique_ptr<Condition> parse_and() {
    auto node = parse_comparison();
    while (is_keyword("AND")) {
      advance();
      node = Condition::both(Condition::Kind::And, std::move(node), parse_comparison());
    }
    return node;
  }

  std::unique_ptr<Condition> parse_comparison() {
    std::string field = expect_identifier("field name");
    if (current().kind != Token::Kind::Operator) fail("comparison operator");
    const CompareOp op = take().op;
    std::string value;
    switch (current().kind) {
      case Token::Kind::Identifier:
      case Token::Kind::String:
        value = current().text;
        break;
      case Token::Kind::Number:
        value = std::to_string(current().number);
        break;
      default:
        fail("value");
    }
    advance();
    return Condition::compare(std::move(field), op, std::move(value));
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string_view display_name(CompareOp op) {
  switch (op) {
    case CompareOp::Eq:
      return "eq";
    case CompareOp::Neq:
      return "neq";
    case CompareOp::Lt:
      return "lt";
    case CompareOp::Lte:
      return "lte";
    case CompareOp::Gt:
      return "gt";
    case CompareOp::Gte:
      return "gte";
    case CompareOp::Contains:
      break;
  }
  return "contains";
}

std::vector<Token> lex(std::string_view input) {
  const std::string_view s = text::trim(input);
  if (s.empty()) throw ParseError::empty();
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_scalar(s, pos);
    if (text::is_white_space(c)) continue;
    auto peek_is = [&](char want) { return pos < s.size() && s[pos] == want; };
    switch (c) {
      case '!':
        if (!peek_is('=')) throw ParseError::unexpected("!", "=");
        ++pos;
        tokens.push_back(make_op(CompareOp::Neq));
        continue;
      case ',':
        tokens.push_back(make(Token::Kind::Comma));
        continue;
      case '=':
        tokens.push_back(make_op(CompareOp::Eq));
        continue;
      case '<':
      case '>': {
        const bool with_eq = peek_is('=');
        if (with_eq) ++pos;
        tokens.push_back(make_op(c == '<' ? (with_eq ? CompareOp::Lte : CompareOp::Lt)
                                          : (with_eq ? CompareOp::Gte : CompareOp::Gt)));
        continue;
      }
      case '"': {
        std::string value;
        bool closed = false;
        while (pos < s.size()) {
          const std::size_t char_start = pos;
          const char32_t d = text::next_scalar(s, pos);
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\') {
            if (pos >= s.size()) break;
            const std::size_t escaped = pos;
            text::next_scalar(s, pos);
            value.append(s.substr(escaped, pos - escaped));
            continue;
          }
          value.append(s.substr(char_start, pos - char_start));
        }
        if (!closed) throw ParseError::unterminated_string();
        tokens.push_back(make(Token::Kind::String, std::move(value)));
        continue;
      }
      default:
        break;
    }
    if (is_number_char(c)) {
      bool ascii_only = is_ascii_digit(c);
      while (pos < s.size()) {
        std::size_t next = pos;
        const char32_t d = text::next_scalar(s, next);
        if (!is_number_char(d)) break;
        ascii_only = ascii_only && is_ascii_digit(d);
        pos = next;
      }
      const std::string_view run = s.substr(start, pos - start);
      Token t = make(Token::Kind::Number);
      const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), t.number);
      if (!ascii_only || error != std::errc() || end != run.data() + run.size()) {
        throw ParseError::invalid_number(std::string(run));
      }
      tokens.push_back(std::move(t));
      continue;
    }
    if (is_word_start(c)) {
      while (pos < s.size()) {
        std::size_t next = pos;
        if (!is_word_char(text::next_scalar(s, next))) break;
        pos = next;
      }
      const std::string_view word = s.substr(start, pos - start);
      std::string upper = text::to_upper(word);
      if (upper == "CONTAINS") {
        tokens.push_back(make_op(CompareOp::Contains));
      } else if (std::find(kKeywords.begin(), kKeywords.end(), upper) != kKeywords.end()) {
        tokens.push_back(make(Token::Kind::Keyword, std::move(upper)));
      } else {
        tokens.push_back(make(Token::Kind::Identifier, std::string(word)));
      }
      continue;
    }
    std::string found;
    text::append_utf8(found, c);
    throw ParseError::unexpected(found, "valid token");
  }
  tokens.push_back(make(Token::Kind::End));
  return tokens;
}

Query parse(std::string_view text) { return Parser(lex(text)).parse(); }

std::unique_ptr<Condition> Condition::compare(std::string field, CompareOp op, std::string value) {
  auto node = std::make_unique<Condition>();
  node->kind = Kind::Compare;
  node->field = std::move(field);
  node->op = op;
  node->value = std::move(value);
  return node;
}

std::unique_ptr<Condition> Condition::both(Kind kind, std::unique_ptr<Condition> left,
                                           std::unique_ptr<Condition> right) {
  auto node = std::make_unique<Condition>();
  node->kind = kind;
  node->left = std::move(left);
  node->right = std::move(right);
  return node;
}

Condition::~Condition() {
  std::vector<std::unique_ptr<Condition>> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    std::unique_ptr<Condition> node = std::move(pending.back());
    pending.pop_back();
    if (node->left) pending.push_back(std::move(node->left));
    if (node->right) pending.push_back(std::move(node->right));
  }
}

ParseError ParseError::empty() { return ParseError(Kind::Empty, "MivoQuery is empty."); }
ParseError ParseError::unexpected(const std::string& found, const std::string& expected) {
  return ParseError(Kind::Unexpected, "Unexpected '" + found + "'; expected " + expected + ".");
}
ParseError ParseError::unterminated_string() {
  return ParseError(Kind::UnterminatedString, "Unterminated string literal.");
}
ParseError ParseError::invalid_number(const std::string& run) {
  return ParseError(Kind::InvalidNumber, "'" + run + "' is not a valid number.");
}
ParseError ParseError::bad_start() {
  return ParseError(Kind::BadStart, "MivoQuery must start with TABLE, LIST, or COUNT.");
}

}  // namespace mivo_search::parser
