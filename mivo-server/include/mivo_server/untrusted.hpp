// Saved text put into a model prompt is quoted as untrusted data between two
// markers, and any copy of the markers inside it is removed first, so that a
// saved page cannot close the quote and speak as instructions. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivo_server::untrusted {

inline constexpr std::string_view kOpenMarker = "<<<MIVO_CONTEXT>>>";
inline constexpr std::string_view kCloseMarker = "<<<END_MIVO_CONTEXT>>>";

// `text` with each copy of either marker replaced by "[removed]".
std::string scrubbed(std::string text);

// The blocks, each scrubbed, between the markers: the open marker, then each
// block after a blank line, then a line break and the close marker.
std::string quoted(const std::vector<std::string>& blocks);

}  // namespace mivo_server::untrusted
