// Evaluation of a parsed note query over rows supplied by the caller.
//
// `run` keeps the rows of the query's source that satisfy its filter, sorts
// them stably when asked (a merge sort that copes with the comparison not
// being a strict weak order when numeric and non-numeric values mix), applies
// the limit and shapes the answer as a table, a list or a count. It touches no
// storage and keeps no state: any thread may call it at any time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_search/parser.hpp"

namespace mivo_search::runner {

enum class RowKind { Note, Bookmark };

// One input row. Field names are looked up in lower case.
struct Row {
  std::string id;
  std::string title;
  RowKind kind = RowKind::Note;
  std::map<std::string, std::string, std::less<>> fields;
  std::vector<std::string> tags;
};

enum class ResultShape { Table, List, Count };

struct ResultRow {
  std::string id;
  std::string title;
  RowKind kind = RowKind::Note;
  std::vector<std::string> cells;  // one per column
};

struct QueryResult {
  ResultShape shape = ResultShape::List;
  std::vector<std::string> columns;
  std::vector<ResultRow> rows;
  std::uint64_t total = 0;  // rows left after the limit
};

// Runs `query` over `rows`; never fails.
QueryResult run(const parser::Query& query, std::vector<Row> rows);

// The value a sort on `lower_field` uses for `row`: the field, else the title
// when the name is "title", else the empty text.
std::string_view field_value(const Row& row, std::string_view lower_field);

// Reads `s` completely as a decimal floating-point number (optional sign,
// digits with an optional point and exponent, or inf / infinity / nan in any
// case). Returns false when it does not.
bool parse_number(std::string_view s, double& out);

}  // namespace mivo_search::runner
