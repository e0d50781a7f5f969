// The snippet members of a search hit, read out of the array the search statements give: the same
// members the JSON parser finds, whatever the text holds.
#include "mivo_server_store/snippet_fields.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace mivo_test {
namespace {

using mivo_server_store::service::read_snippet_fields;
using mivo_server_store::service::SnippetFields;

// The members as the parser gives them: the strings among the array's first four elements, none at
// all when the text is not one valid JSON value.
SnippetFields parsed_fields(const std::string& text) {
  SnippetFields fields;
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::exception&) {
    return fields;
  }
  if (!parsed.is_array()) return fields;
  for (std::size_t k = 0; k < fields.size() && k < parsed.size(); ++k)
    if (parsed[k].is_string()) fields[k] = parsed[k].get<std::string>();
  return fields;
}

TEST(SnippetFields, ReadsWhatTheJsonParserReads) {
  const std::string long_text = std::string(5000, 'a') + R"(\n)" + std::string(3000, 'b');
  const std::vector<std::string> texts = {
      // What the statements give: strings and nulls.
      R"(["a bowl",null,"hot",null])",
      R"([null,null,null,null])",
      "null",
      "[]",
      R"(["only one"])",
      R"(["one","two","three","four","five","six"])",
      " [ \"spaced\" ,\n\tnull ,\r\"out\" ] \n",
      "[\"" + long_text + "\",null,null,null]",
      // Escapes, Unicode and the code points written as escapes.
      R"(["quote \" backslash \\ slash \/ \b\f\n\r\t end"])",
      R"(["\u00e9\u00E9 \u2026 \ud83c\udf5c \uD83C\uDF5C \u0041 \u0000 nul"])",
      "[\"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8d\x9c \xef\xbf\xbf \xf4\x8f\xbf\xbf\"]",
      // Members that are not strings count as absent; the others are still read.
      R"(["a",1,{"b":"c"},["d"]])",
      R"([true,false,"kept",-1.5e3])",
      R"([{"a":"\u00e9"},"x","y","z"])",
      // Text the parser refuses: no member at all.
      R"(["a","b")",
      R"(["a",])",
      R"(["a"] x)",
      R"(["a"]["b"])",
      R"(["a" "b"])",
      R"([nul])",
      R"([nullx])",
      R"(["bad escape \x"])",
      R"(["cut escape \u12"])",
      R"(["lone high \ud83c"])",
      R"(["high then other \ud83c\u0041"])",
      R"(["lone low \udf5c"])",
      R"(["high at end \ud83c\)",
      "[\"raw control \x01 char\"]",
      "[\"raw tab \t char\"]",
      "[\"invalid \xff byte\"]",
      "[\"overlong \xc0\xaf slash\"]",
      "[\"overlong \xe0\x80\xaf slash\"]",
      "[\"surrogate \xed\xa0\x80 in UTF-8\"]",
      "[\"beyond \xf4\x90\x80\x80 the last\"]",
      "[\"cut \xe2\x80\"]",
      "[\"cut at end \xe2",
      "\xef\xbb\xbf[\"after a byte order mark\"]",
      R"({"previewText":"an object"})",
      R"("a string")",
      "",
      "[",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) : text);
    EXPECT_EQ(read_snippet_fields(text), parsed_fields(text));
  }
  // Every byte inside a string, after a backslash, and leading two more bytes.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& text : {"[\"x" + byte + "y\"]", "[\"x\\" + byte + "y\"]",
                                    "[\"x" + byte + "\x80\x80y\"]", "[\"x" + byte + "\xbf\xbf\xbfy\"]"}) {
      SCOPED_TRACE(b);
      EXPECT_EQ(read_snippet_fields(text), parsed_fields(text));
    }
  }
  // The cases above hold members, and text with none.
  EXPECT_EQ(read_snippet_fields(R"(["a bowl",null,"hot",null])")[2], "hot");
  EXPECT_EQ(read_snippet_fields(R"(["\ud83c\udf5c"])")[0], "\xf0\x9f\x8d\x9c");
  EXPECT_EQ(read_snippet_fields(R"(["a",])"), SnippetFields{});
}

}  // namespace
}  // namespace mivo_test
