#include "mivo_api/self_host.hpp"

#include <openssl/sha.h>

#include <cstdint>

#include "mivo_base/hex.hpp"

namespace mivo_api::self_host {
namespace {

// Decodes one UTF-8 scalar at `i`; returns its length (1 for a stray byte).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) {
    cp = b;
    return 1;
  }
  cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t count_scalars(std::string_view s) {
  std::size_t n = 0;
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size(); i += decode_at(s, i, cp)) ++n;
  return n;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  char32_t cp = 0;
  while (begin < text.size()) {
    std::size_t len = decode_at(text, begin, cp);
    if (!is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    decode_at(text, start, cp);
    if (!is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> normalize_pin(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return out;
}

SelfHostConfig SelfHostConfig::create(std::optional<std::string_view> bearer_token,
                                      std::optional<std::string_view> pinned_cert_sha256) {
  SelfHostConfig config;
  if (bearer_token) {
    std::string_view token = trim_unicode(*bearer_token);
    if (!token.empty()) config.bearer_token = std::string(token);
  }
  if (pinned_cert_sha256) {
    std::string_view pin = trim_unicode(*pinned_cert_sha256);
    if (!pin.empty()) {
      config.pinned_cert_sha256 = normalize_pin(pin);
      if (!config.pinned_cert_sha256) {
        config.pin_error = "pinnedCertSha256 must be 64 hexadecimal characters, got " +
                           std::to_string(count_scalars(pin)) + " character(s)";
      }
    }
  }
  return config;
}

std::string certificate_sha256_hex(std::string_view der) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
  return mivo_base::hex::encode(digest);
}

bool certificate_matches_pin(std::string_view pin, std::string_view der) {
  auto normalized = normalize_pin(trim_unicode(pin));
  return normalized && *normalized == certificate_sha256_hex(der);
}

}  // namespace mivo_api::self_host
