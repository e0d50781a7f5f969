// Characters (code points) of UTF-8 text, found by their lead bytes: no decoding, so ill-formed
// text is measured without failing; and the one check that does decode, whether text is well formed.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivo_base::utf8 {

// The number of bytes that are not continuation bytes (10xxxxxx).
std::size_t char_count(std::string_view text);

// The first `n` characters: each step takes one byte and the continuation bytes after it.
std::string first_chars(std::string_view text, std::size_t n);

// Whether every byte belongs to a well-formed sequence: no stray or missing continuation bytes, no
// overlong forms, surrogates or values above U+10FFFF.
bool is_well_formed(std::string_view text);

}  // namespace mivo_base::utf8
