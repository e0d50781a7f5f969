// Private UTF-8 helpers over ICU character properties.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo_server_store::unicode {

// Code points of UTF-8 text; an invalid byte decodes as U+FFFD.
std::u32string decode(std::string_view text);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);
// Alphabetic, or a number of category Nd, Nl or No.
bool is_alnum(char32_t c);
// The White_Space property.
bool is_space(char32_t c);
// The text without leading and trailing White_Space characters.
std::u32string_view trim(std::u32string_view text);
std::string trim(std::string_view text);

}  // namespace mivo_server_store::unicode
