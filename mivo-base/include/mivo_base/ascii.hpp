// ASCII letter case for protocol texts (schemes, hosts, header names); other bytes are left as
// they are. Pure; any thread.
#pragma once

#include <algorithm>
#include <string_view>

namespace mivo_base::ascii {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when the texts differ at most in the case of ASCII letters.
constexpr bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace mivo_base::ascii
