#include "mivo_search/runner.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "mivo_search/text.hpp"

namespace mivo_search::runner {

using parser::CompareOp;
using parser::Condition;

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view field_or_empty(const Row& row, const std::string& lower_field) {
  const auto it = row.fields.find(lower_field);
  return it == row.fields.end() ? std::string_view() : std::string_view(it->second);
}

// Byte-wise three-way comparison: negative, zero or positive.
int compare_bytes(std::string_view a, std::string_view b) { return a.compare(b); }

bool compare_holds(CompareOp op, int order) {
  switch (op) {
    case CompareOp::Lt:
      return order < 0;
    case CompareOp::Lte:
      return order <= 0;
    case CompareOp::Gt:
      return order > 0;
    case CompareOp::Gte:
      return order >= 0;
    default:
      return false;
  }
}

bool ordered_holds(CompareOp op, std::string_view value, std::string_view target) {
  double a = 0;
  double b = 0;
  if (parse_number(value, a) && parse_number(target, b)) {
    if (std::isnan(a) || std::isnan(b)) return false;
    return compare_holds(op, a < b ? -1 : (a > b ? 1 : 0));
  }
  return compare_holds(op, compare_bytes(value, target));
}

bool compare_matches(const Condition& c, const Row& row) {
  const std::string field = text::to_lower(c.field);
  if (field == "tags") {
    const std::string target = text::to_lower(c.value);
    switch (c.op) {
      case CompareOp::Eq:
      case CompareOp::Neq: {
        bool any = false;
        for (const auto& tag : row.tags) {
          if (text::to_lower(tag) == target) {
            any = true;
            break;
          }
        }
        return c.op == CompareOp::Eq ? any : !any;
      }
      case CompareOp::Contains:
        for (const auto& tag : row.tags) {
          if (text::to_lower(tag).find(target) != std::string::npos) return true;
        }
        return false;
      default:
        return false;
    }
  }
  const std::string_view value = field_or_empty(row, field);
  switch (c.op) {
    case CompareOp::Eq:
      return value == c.value;
    case CompareOp::Neq:
      return value != c.value;
    case CompareOp::Contains:
      return text::to_lower(value).find(text::to_lower(c.value)) != std::string::npos;
    default:
      return ordered_holds(c.op, value, c.value);
  }
}

// A sort key computed once per row.
struct SortKey {
  std::string_view text;
  bool numeric = false;
  double number = 0;
};

// Three-way comparison of two sort keys; not a strict weak order when numeric
// and non-numeric keys mix, which the merge sort below tolerates.
int compare_keys(const SortKey& a, const SortKey& b) {
  if (a.numeric && b.numeric) {
    if (std::isnan(a.number) || std::isnan(b.number)) return 0;
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  }
  return compare_bytes(a.text, b.text);
}

// Stable bottom-up merge sort of `order` (indices into `keys`). It only ever
// compares pairs and always writes a permutation of its input, whatever the
// comparison answers, so an inconsistent comparison cannot break it.
void merge_sort(std::vector<std::size_t>& order, const std::vector<SortKey>& keys, bool ascending) {
  const std::size_t n = order.size();
  std::vector<std::size_t> buffer(n);
  auto before = [&](std::size_t right, std::size_t left) {
    const int c = compare_keys(keys[right], keys[left]);
    return ascending ? c < 0 : c > 0;
  };
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo;
      std::size_t j = mid;
      std::size_t out = lo;
      while (i < mid && j < hi) {
        // Take from the right run only when it is strictly before: stability.
        buffer[out++] = before(order[j], order[i]) ? order[j++] : order[i++];
      }
      while (i < mid) buffer[out++] = order[i++];
      while (j < hi) buffer[out++] = order[j++];
    }
    order.swap(buffer);
  }
}

}  // namespace

bool parse_number(std::string_view s, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::string_view body = s.substr(i);
  if (iequals_ascii(body, "inf") || iequals_ascii(body, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (iequals_ascii(body, "nan")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != s.size()) return false;
  // from_chars takes no leading '+'.
  const char* begin = s.data() + ((!s.empty() && s[0] == '+') ? 1 : 0);
  const char* end = s.data() + s.size();
  double value = 0;
  const auto [ptr, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, by the power of
    // ten of the first significant digit plus the exponent.
    long long power = 0;
    bool significant = false;
    long long digit_index = 0;
    const char* p = begin + (*begin == '-' ? 1 : 0);
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') continue;
      if (!significant && *p != '0') {
        significant = true;
        power = static_cast<long long>(int_digits) - 1 - digit_index;
      }
      ++digit_index;
    }
    long long exponent = 0;
    if (p < end) {
      const bool exp_negative = p[1] == '-';
      const char* digits = p + 1 + ((p[1] == '+' || p[1] == '-') ? 1 : 0);
      if (std::from_chars(digits, end, exponent).ec != std::errc()) exponent = 1LL << 60;  // huge
      if (exp_negative) exponent = -exponent;
    }
    value = significant && power + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  } else if (error != std::errc() || ptr != end) {
    return false;
  }
  out = value;
  return true;
}

std::string_view field_value(const Row& row, std::string_view lower_field) {
  const auto it = row.fields.find(lower_field);
  if (it != row.fields.end()) return it->second;
  if (lower_field == "title") return row.title;
  return {};
}

QueryResult run(const parser::Query& query, std::vector<Row> rows) {
  std::vector<std::size_t> kept;
  kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const bool source_fits =
        query.source == parser::QuerySource::All ||
        (query.source == parser::QuerySource::Notes && row.kind == RowKind::Note) ||
        (query.source == parser::QuerySource::Bookmarks && row.kind == RowKind::Bookmark);
    if (!source_fits) continue;
    if (query.filter && !query.filter->matches(row)) continue;
    kept.push_back(i);
  }

  if (query.sort && kept.size() > 1) {
    const std::string key_name = text::to_lower(query.sort->field);
    std::vector<SortKey> keys(rows.size());
    for (const std::size_t i : kept) {
      SortKey& key = keys[i];
      key.text = field_value(rows[i], key_name);
      key.numeric = parse_number(key.text, key.number);
    }
    merge_sort(kept, keys, query.sort->ascending);
  }

  if (query.limit && kept.size() > *query.limit) kept.resize(static_cast<std::size_t>(*query.limit));

  QueryResult result;
  result.total = kept.size();
  if (std::holds_alternative<parser::CountShape>(query.shape)) {
    result.shape = ResultShape::Count;
    return result;
  }
  std::vector<std::string> lookups;  // lower-case field per extra column
  result.columns.push_back("title");
  if (const auto* table = std::get_if<parser::TableShape>(&query.shape)) {
    result.shape = ResultShape::Table;
    for (const auto& column : table->columns) {
      std::string lower = text::to_lower(column);
      if (lower == "title") continue;
      result.columns.push_back(column);
      lookups.push_back(std::move(lower));
    }
  } else {
    result.shape = ResultShape::List;
  }
  result.rows.reserve(kept.size());
  for (const std::size_t i : kept) {
    Row& row = rows[i];
    ResultRow out;
    out.cells.reserve(lookups.size() + 1);
    out.cells.push_back(row.title);
    for (const auto& name : lookups) out.cells.emplace_back(field_or_empty(row, name));
    out.id = std::move(row.id);
    out.title = std::move(row.title);
    out.kind = row.kind;
    result.rows.push_back(std::move(out));
  }
  return result;
}

}  // namespace mivo_search::runner

namespace mivo_search::parser {

bool Condition::matches(const runner::Row& row) const {
  // Iterative evaluation: a long AND / OR chain nests deeply on its left side.
  struct Frame {
    const Condition* node;
    bool left_done;
  };
  std::vector<Frame> stack{{this, false}};
  bool result = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Condition* node = frame.node;
    if (node->kind == Kind::Compare) {
      result = runner::compare_matches(*node, row);
      stack.pop_back();
      continue;
    }
    if (!frame.left_done) {
      frame.left_done = true;
      stack.push_back({node->left.get(), false});
      continue;
    }
    // The left side's result is in `result`; decide or go right.
    const bool decided = node->kind == Kind::And ? !result : result;
    stack.pop_back();
    if (!decided) stack.push_back({node->right.get(), false});
  }
  return result;
}

}  // namespace mivo_search::parser
