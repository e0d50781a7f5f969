#include "mivo_server/media_token.hpp"

#include <openssl/hmac.h>

#include <array>

#include "mivo_server/auth.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::media_token {
namespace {

constexpr char kSeparator = '\x1f';

std::array<unsigned char, 32> hmac(std::string_view key, std::string_view data) {
  std::array<unsigned char, 32> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return out;
}

bool valid_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

std::string sign(std::string_view key, std::string_view media_id, MediaTokenPurpose purpose,
                 std::int64_t expiry) {
  // The signing key is derived from the pairing token, so the token itself is
  // never used directly as a MAC key for URL material.
  const auto derived = hmac(key, "mivo media url signing key v1");
  std::string message(media_id);
  message += kSeparator;
  message += purpose == MediaTokenPurpose::Upload ? "upload" : "read";
  message += kSeparator;
  message += std::to_string(expiry);
  const auto mac =
      hmac(std::string_view(reinterpret_cast<const char*>(derived.data()), derived.size()), message);
  return text::hex(mac.data(), 16);
}

std::string mint(std::string_view key, std::string_view media_id, MediaTokenPurpose purpose,
                 std::int64_t lifetime_secs, std::int64_t now_secs) {
  const auto expiry = now_secs + (lifetime_secs < 1 ? 1 : lifetime_secs);
  return std::string(media_id) + "." + std::to_string(expiry) + "." + sign(key, media_id, purpose, expiry);
}

std::variant<std::string, MediaTokenError> verify_at(std::string_view key, std::string_view token,
                                                     MediaTokenPurpose expected, std::int64_t now_secs) {
  const auto last = token.rfind('.');
  if (last == std::string_view::npos) return MediaTokenError::Malformed;
  const auto signature = token.substr(last + 1);
  const auto rest = token.substr(0, last);
  const auto mid = rest.rfind('.');
  if (mid == std::string_view::npos) return MediaTokenError::Malformed;
  const auto id = rest.substr(0, mid);
  const auto expiry = text::parse_signed(rest.substr(mid + 1), INT64_MIN, INT64_MAX);
  if (!expiry || !valid_id(id)) return MediaTokenError::Malformed;
  if (!auth::constant_time_eq(sign(key, id, expected, *expiry), signature))
    return MediaTokenError::BadSignature;
  if (now_secs > *expiry) return MediaTokenError::Expired;
  return std::string(id);
}

}  // namespace mivo_server::media_token
