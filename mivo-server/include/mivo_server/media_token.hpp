// Media URL tokens: "<id>.<expiry>.<signature>" naming one media object, one
// purpose and an expiry, signed with a key derived from the pairing token.
// Pure functions of their inputs; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace mivo_server::media_token {

enum class MediaTokenPurpose { Upload, Read };
enum class MediaTokenError { Malformed, BadSignature, Expired };

std::string sign(std::string_view key, std::string_view media_id, MediaTokenPurpose purpose,
                 std::int64_t expiry);
// A token minted at `now_secs` (Unix seconds) that expires `lifetime_secs` (at least 1) later.
std::string mint(std::string_view key, std::string_view media_id, MediaTokenPurpose purpose,
                 std::int64_t lifetime_secs, std::int64_t now_secs);
// The media id a token names, when its signature holds and it has not expired at `now_secs`.
[[nodiscard]] std::variant<std::string, MediaTokenError> verify_at(std::string_view key,
                                                                   std::string_view token,
                                                                   MediaTokenPurpose expected,
                                                                   std::int64_t now_secs);

}  // namespace mivo_server::media_token
