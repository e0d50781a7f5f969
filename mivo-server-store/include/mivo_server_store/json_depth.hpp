// Nesting bounds for JSON: request bodies are refused beyond a fixed depth before they are parsed, and
// stored documents are read with anything deeper than the store's bound cut off, so no recursive copy,
// comparison or serialisation of a document can exhaust the stack. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mivo_server_store::json_depth {

// Deepest nesting of objects and arrays a request body may have.
inline constexpr std::size_t kRequestLimit = 512;
// Deepest nesting kept when a stored document is read: above the request bound, so a body the routes
// accepted and wrapped in a few levels of their own is read back whole.
inline constexpr std::size_t kStoredLimit = 1000;

enum class Shape { Fits, TooDeep, TooManyValues };

// One pass over the text (which need not be valid JSON, no recursion): whether its objects and
// arrays nest deeper than `max_depth` or hold more than `max_values` values, counted (outside
// strings) by the separating commas and by the opening brackets no comma stands for. Stops at the
// first bound crossed.
Shape shape(std::string_view text, std::size_t max_depth, std::size_t max_values) noexcept;

// True when the text opens more than `limit` objects or arrays inside one another. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit) noexcept;

// Parses like nlohmann::json::parse (throwing its parse_error), except that every object or array
// nested deeper than `limit` is replaced by null.
nlohmann::json parse_bounded(std::string_view text, std::size_t limit);

}  // namespace mivo_server_store::json_depth
