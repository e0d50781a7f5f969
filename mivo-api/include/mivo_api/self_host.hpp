// Self-host authentication settings and server certificate pins. Pure functions and a
// plain value type; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo_api::self_host {

struct SelfHostConfig {
  std::optional<std::string> bearer_token;        // trimmed, never empty
  std::optional<std::string> pinned_cert_sha256;  // 64 lower-case hex digits
  std::optional<std::string> pin_error;           // set when a given pin was refused

  // Builds the configuration from what the host passed; never fails (a refused pin
  // lands in `pin_error`).
  static SelfHostConfig create(std::optional<std::string_view> bearer_token,
                               std::optional<std::string_view> pinned_cert_sha256);

  friend bool operator==(const SelfHostConfig&, const SelfHostConfig&) = default;
};

// Exactly 64 ASCII hex digits, lower-cased; anything else gives nothing. Does not trim.
std::optional<std::string> normalize_pin(std::string_view text);

// SHA-256 of the DER bytes as 64 lower-case hex digits.
std::string certificate_sha256_hex(std::string_view der);

// True when the trimmed, normalised pin equals the certificate's fingerprint.
bool certificate_matches_pin(std::string_view pin, std::string_view der);

// Removes Unicode White_Space at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

}  // namespace mivo_api::self_host
