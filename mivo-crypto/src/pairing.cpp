#include "mivo_crypto/pairing.hpp"

#include "mivo_crypto/base64url.hpp"
#include "mivo_crypto/constants.hpp"
#include "mivo_crypto/error.hpp"
#include "primitives.hpp"
#include "strict_json.hpp"

#include <optional>

namespace mivo_crypto {
namespace {

using detail::as_bytes;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 32 hex digits, the hyphenated form, that form in braces, or the "urn:uuid:" form.
bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) {
    for (const char c : text) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    text = text.substr(9);
  }
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_slot ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

// Multi-byte White_Space characters in UTF-8 (U+2000..U+200A are checked by range).
constexpr std::string_view kMultiByteSpaces[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                 "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                                 "\xE2\x81\x9F", "\xE3\x80\x80"};

size_t trailing_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (const auto w : kMultiByteSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  // U+2000..U+200A
  if (s.size() >= 3 && s[s.size() - 3] == '\xE2' && s[s.size() - 2] == '\x80' &&
      static_cast<uint8_t>(s.back()) >= 0x80 && static_cast<uint8_t>(s.back()) <= 0x8A) {
    return 3;
  }
  return 0;
}

size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (const auto w : kMultiByteSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  if (s.size() >= 3 && s[0] == '\xE2' && s[1] == '\x80' && static_cast<uint8_t>(s[2]) >= 0x80 &&
      static_cast<uint8_t>(s[2]) <= 0x8A) {
    return 3;
  }
  return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

std::optional<PairingKeyBytes> try_parse_pairing_key(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.starts_with(constants::kPairingKeyPrefix)) return std::nullopt;
  const auto bytes = base64url::decode(text.substr(constants::kPairingKeyPrefix.size()));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  PairingKeyBytes key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::string pair_id_for(std::span<const uint8_t> key) {
  const detail::Digest mac = detail::hmac_sha256(key, as_bytes(constants::kPairIdLabel));
  return base64url::encode(std::span(mac).first<constants::kDigestIdBytes>());
}

[[noreturn]] void fail_code() { throw CryptoError(CompanionCryptoError::InvalidPairingCode); }

template <typename T>
const T& require(const T* value) {
  if (value == nullptr) fail_code();
  return *value;
}

}  // namespace

std::string device_id_for_public_key(std::span<const uint8_t> public_key) {
  const detail::Digest digest = detail::sha256(public_key);
  return base64url::encode(std::span(digest).first<constants::kDigestIdBytes>());
}

PairMaterial derive_pair_material(std::span<const uint8_t> key) {
  if (key.size() != constants::kKeyBytes) throw CryptoError(CompanionCryptoError::InvalidPairingKey);
  return {std::string(constants::kPairingKeyPrefix) + base64url::encode(key), pair_id_for(key)};
}

PairingKeyBytes parse_pairing_key(std::string_view text) {
  const auto key = try_parse_pairing_key(text);
  if (!key) throw CryptoError(CompanionCryptoError::InvalidPairingKey);
  return *key;
}

PairingPayload parse_pairing_payload(std::string_view link, int64_t now_millis) {
  using nlohmann::json;
  if (!link.starts_with(constants::kPairingLinkPrefix)) fail_code();
  std::string_view encoded = link.substr(constants::kPairingLinkPrefix.size());
  while (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
  while (!encoded.empty() && encoded.back() == '/') encoded.remove_suffix(1);
  const auto decoded = base64url::decode(encoded);
  if (!decoded) fail_code();
  const auto doc =
      detail::parse_object(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  if (!doc) fail_code();

  PairingPayload payload;
  const auto version = doc->contains("v") ? detail::as_int64(doc->at("v")) : std::nullopt;
  const auto expires =
      doc->contains("expiresAtMillis") ? detail::as_int64(doc->at("expiresAtMillis")) : std::nullopt;
  if (!version || !expires) fail_code();
  payload.version = *version;
  payload.expires_at_millis = *expires;
  payload.enrollment_id = require(detail::string_member(*doc, "enrollmentID"));
  payload.secret = require(detail::string_member(*doc, "secret"));
  payload.pairing_key = require(detail::string_member(*doc, "pairingKey"));
  payload.pair_id = require(detail::string_member(*doc, "pairID"));
  const auto mac = doc->find("mac");
  if (mac == doc->end() || !mac->is_object()) fail_code();
  payload.mac.device_id = require(detail::string_member(*mac, "deviceID"));
  payload.mac.public_key = require(detail::string_member(*mac, "publicKey"));
  payload.mac.display_name = require(detail::string_member(*mac, "displayName"));

  const auto public_key = base64url::decode(payload.mac.public_key);
  if (!public_key || payload.version != 1 || !is_uuid_text(payload.enrollment_id) ||
      payload.expires_at_millis <= now_millis || public_key->size() != 65 ||
      device_id_for_public_key(*public_key) != payload.mac.device_id) {
    fail_code();
  }
  const auto secret = base64url::decode(payload.secret);
  if (!secret || secret->size() != 32) fail_code();
  const auto key = try_parse_pairing_key(payload.pairing_key);
  if (!key || pair_id_for(*key) != payload.pair_id) fail_code();
  return payload;
}

}  // namespace mivo_crypto
