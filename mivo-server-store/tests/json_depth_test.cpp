// Nesting bounds: counting nesting in raw text, and reading stored documents deeper than the bound.
#include "mivo_server_store/json_depth.hpp"
#include "fixture.hpp"

namespace mivo_test {
namespace {

namespace depth = mivo_server_store::json_depth;

std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// Nesting of a parsed value, counted without recursion.
std::size_t nesting(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    const auto [v, d] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *v) todo.emplace_back(&child, d + 1);
  }
  return deepest;
}

TEST(JsonDepth, CountsNestingOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  const Case cases[] = {
      {"", 0, false},
      {"1", 0, false},
      {"[]", 0, true},
      {"[]", 1, false},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      {"[[],[],[]]", 2, false},  // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[["])", 1, false},   // an escaped quote does not end the string
      {R"(["\\", [[]]])", 2, true},  // an escaped backslash does
      {"]]]][", 1, false},           // stray closers never go below zero
      {nested_arrays(512), 512, false},
      {nested_arrays(513), 512, true},
      {nested_arrays(60000), 512, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(depth::nests_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 40) << " " << c.limit;
  }
}

TEST(JsonDepth, BoundedParseCutsOnlyWhatIsTooDeep) {
  EXPECT_EQ(depth::parse_bounded(R"({"a":[1,{"b":[2]}],"c":3})", 3),
            Json::parse(R"({"a":[1,{"b":null}],"c":3})"));
  EXPECT_EQ(depth::parse_bounded(R"({"a":[1,{"b":[2]}]})", 4), Json::parse(R"({"a":[1,{"b":[2]}]})"));
  const Json cut = depth::parse_bounded(R"({"keep":"x","deep":)" + nested_arrays(60000) + "}", 100);
  EXPECT_EQ(cut["keep"], "x");
  EXPECT_EQ(nesting(cut), 100u);
  EXPECT_THROW(depth::parse_bounded("[[", 1), Json::parse_error);
}

class StoredDepth : public StoreTest {};

TEST_F(StoredDepth, DocumentsStoredDeeperThanTheBoundAreReadCutNotCrashing) {
  library->put_record("notes", "n", {{"title", "kept"}, {"data", 1}});
  side_sql("UPDATE records SET document = '{\"title\":\"kept\",\"data\":" + nested_arrays(60000) +
           "}' WHERE document_id = 'n'");
  const auto row = library->record("notes", "n");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->document.value("title", ""), "kept");
  EXPECT_EQ(nesting(row->document), depth::kStoredLimit);
  // What routes do with a document: copy, compare, serialise, write back.
  const Json copy = row->document;
  EXPECT_EQ(copy, row->document);
  EXPECT_FALSE(copy.dump().empty());
  library->put_record("notes", "n", copy);
  EXPECT_EQ(library->list_records("notes", 10, std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace mivo_test
