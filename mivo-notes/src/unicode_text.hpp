// Unicode text rules of note links, suggestions and link detection: the shared
// helpers of mivo_search::text, plus splitting on white space and walking the
// characters. An ill-formed byte reads as U+FFFD, which is neither white space
// nor alphanumeric, and is kept as it is. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "mivo_search/text.hpp"

namespace mivo_notes::text {

using mivo_search::text::is_alphanumeric;
using mivo_search::text::is_white_space;
using mivo_search::text::scalar_count;
using mivo_search::text::to_lower;
using mivo_search::text::trim;

// Calls `fn(code_point, begin, end)` for each character, with its byte range.
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = mivo_search::text::next_scalar(text, pos);
    fn(c, begin, pos);
  }
}

// Pieces of `text` between runs of Unicode white space, in order, none empty.
inline std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t piece = std::string_view::npos;
  for_each_code_point(text, [&](char32_t c, std::size_t begin, std::size_t) {
    if (is_white_space(c)) {
      if (piece != std::string_view::npos) out.push_back(text.substr(piece, begin - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = begin;
    }
  });
  if (piece != std::string_view::npos) out.push_back(text.substr(piece));
  return out;
}

}  // namespace mivo_notes::text
