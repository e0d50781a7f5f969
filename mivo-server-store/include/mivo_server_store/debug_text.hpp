// Text in the debug form used inside error messages: in double quotes, with
// quotes, backslashes and control characters escaped. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mivo_server_store::text {

// "\"", "\\", "\n", "\r" and "\t" as themselves escaped; other control characters
// and DEL as "\u{hex}"; everything else as it is.
std::string debug_quoted(std::string_view s);

}  // namespace mivo_server_store::text
