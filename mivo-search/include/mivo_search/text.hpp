// Unicode text helpers shared by the query language and the cache search.
//
// White space, letters, digits and case follow the Unicode White_Space and
// Alphabetic properties, the numeric general categories (Nd, Nl, No) and the
// full Unicode case mappings of the root locale. Input is UTF-8; an ill-formed
// byte reads as U+FFFD and is otherwise passed through unchanged.
//
// Pure functions: any thread may call them at any time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivo_search::text {

inline constexpr char32_t kReplacement = 0xFFFD;

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);

// Decodes the scalar value at `pos` and moves `pos` past it. An ill-formed
// sequence yields kReplacement and advances by one byte.
char32_t next_scalar(std::string_view s, std::size_t& pos);
// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);
// Trims White_Space characters at both ends.
std::string_view trim(std::string_view s);
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::size_t scalar_count(std::string_view s);
// The longest prefix holding at most `max_scalars` scalar values.
std::string_view prefix_scalars(std::string_view s, std::size_t max_scalars);
// The longest prefix of at most `max_bytes` bytes that does not split a
// well-formed UTF-8 sequence.
std::string_view prefix_bytes(std::string_view s, std::size_t max_bytes);

}  // namespace mivo_search::text
