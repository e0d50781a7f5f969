#include "mivo_crypto/base64url.hpp"

#include "mivo_base/base64.hpp"

namespace mivo_crypto::base64url {
namespace {

constexpr mivo_base::base64::DecodeRules kStrict{mivo_base::base64::Alphabet::url,
                                                 mivo_base::base64::Padding::none, false, true};

}  // namespace

std::string encode(std::span<const uint8_t> bytes) {
  return mivo_base::base64::encode(bytes, mivo_base::base64::Alphabet::url, mivo_base::base64::Padding::none);
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
  auto bytes = mivo_base::base64::decode(text, kStrict);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace mivo_crypto::base64url
