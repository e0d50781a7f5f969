// Unicode lower-casing through ICU. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mivo_base::unicode_case {

// Full lower-case mapping of UTF-8 text in the root locale ("ẞ" -> "ß", "İ" -> "i̇"); an
// ill-formed byte becomes U+FFFD.
std::string lower(std::string_view text);

}  // namespace mivo_base::unicode_case
