/*
 * Wraps blocks of text between an opening and a closing marker, after replacing copies of either
 * marker inside the blocks with "[removed]".
 */
#include "mivo_server/untrusted.hpp"

namespace mivo_server::untrusted {
namespace {

// Stepping on by the length of `with` skips the inserted text, so a replacement that itself
// contains `what` is not replaced again.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
    s.replace(at, what.size(), with);
}

}  // namespace

std::string scrubbed(std::string text) {
  replace_all(text, kOpenMarker, "[removed]");
  replace_all(text, kCloseMarker, "[removed]");
  return text;
}

std::string quoted(const std::vector<std::string>& blocks) {
  std::string out(kOpenMarker);
  for (const auto& block : blocks) out += "\n\n" + scrubbed(block);
  out += "\n";
  out += kCloseMarker;
  return out;
}

}  // namespace mivo_server::untrusted
