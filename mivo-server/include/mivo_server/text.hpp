// Small text helpers shared by the server modules. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivo_base/debug_text.hpp"
#include "mivo_base/utf8.hpp"

namespace mivo_server::text {

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim(std::string_view s);
std::string ascii_lower(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
// Printable ASCII (space through '~') and tabs only.
bool is_visible_ascii(std::string_view s);
// Unsigned decimal with one optional leading '+', at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);
// Signed decimal with one optional '+' or '-', within [min, max].
std::optional<std::int64_t> parse_signed(std::string_view s, std::int64_t min, std::int64_t max);
std::string hex(const unsigned char* data, std::size_t size);
// The text in double quotes, with quotes, backslashes and control characters escaped.
using mivo_base::text::debug_quoted;
bool is_valid_utf8(std::string_view s);
// The text with each byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);
// The number of characters (code points) in UTF-8 text.
using mivo_base::utf8::char_count;
// The first `n` characters (code points) of UTF-8 text.
using mivo_base::utf8::first_chars;
// Full Unicode lower-case mapping of UTF-8 text (root locale).
std::string unicode_lower(std::string_view s);

}  // namespace mivo_server::text
