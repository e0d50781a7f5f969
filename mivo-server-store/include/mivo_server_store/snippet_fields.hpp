// The members a search hit's snippet is cut from, read out of the JSON array the search statements
// give for them (json_extract of previewText, details.searchableText, details.caption and
// details.longDescription). An array of strings and nulls is read in one pass without building a
// document; anything else is read by the JSON parser. Either way the outcome is the parser's: a
// member is kept when it is a string, and none is when the text is not a valid JSON value. Pure; any
// thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_server_store::service {

// The snippet members in the order a snippet looks in them; empty where the member is not a string.
using SnippetFields = std::array<std::optional<std::string>, 4>;

SnippetFields read_snippet_fields(std::string_view json_array);

}  // namespace mivo_server_store::service
