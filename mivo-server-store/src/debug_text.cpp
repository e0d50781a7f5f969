/*
 * Renders text as a double-quoted literal in which quotes, backslashes and control bytes become
 * escapes, while bytes from 0x80 up pass through unchanged.
 */
#include "mivo_server_store/debug_text.hpp"

#include <cstdio>

namespace mivo_server_store::text {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that bytes above 0x7f don't turn negative and fall under the `< 0x20` test below.
  for (const unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace mivo_server_store::text
