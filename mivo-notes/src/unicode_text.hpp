// Unicode text rules shared by note links, suggestions and link detection: full lower-case
// mapping, White_Space trimming, scalar counts and the alphanumeric class. Ill-formed UTF-8
// never fails: such bytes count as separators and are kept as they are. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_notes::text {

std::string to_lower(std::string_view text);
std::string_view trim(std::string_view text);
size_t scalar_count(std::string_view text);
bool is_white_space(int32_t code_point);
bool is_alphanumeric(int32_t code_point);

// Pieces of `text` between runs of Unicode white space, in order, none empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Calls `fn(code_point, begin, end)` for each character; ill-formed bytes give a negative value.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn);

int32_t next_code_point(std::string_view text, size_t& pos);  // advances pos; < 0 when ill-formed

template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = pos;
    const int32_t c = next_code_point(text, pos);
    fn(c, begin, pos);
  }
}

}  // namespace mivo_notes::text
