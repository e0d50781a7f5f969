// Text quoted for logs and error descriptions. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mivo_base::text {

// The text in double quotes: '"' and '\' backslash-escaped, tab, CR and LF as \t \r \n, other
// control bytes and DEL as \u{hex}; every other byte as it is.
std::string debug_quoted(std::string_view text);

}  // namespace mivo_base::text
