// The one-time interface check a binding layer runs before its first core call: the
// contract version, then every entry's checksum against the values the binding layer
// was built with. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mivo_ffi {

// Nothing when everything matches; otherwise the first mismatch, named, with the request
// to clean and rebuild. `expected_checksums` are in the order of kChecksumEntries.
std::optional<std::string> check_interface(std::uint32_t expected_version,
                                           std::span<const std::uint16_t> expected_checksums);

}  // namespace mivo_ffi
