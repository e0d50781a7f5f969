// URL-safe base64 (RFC 4648 section 5) without padding, the byte-string form of every companion
// text. The decoder is strict: it refuses "=" padding, the standard alphabet's "+" and "/",
// any other character, an impossible length and non-zero trailing bits. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_crypto::base64url {

std::string encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> decode(std::string_view text);

}  // namespace mivo_crypto::base64url
