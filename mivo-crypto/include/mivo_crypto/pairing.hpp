// Companion pairing material: device ids, the pairing-key text, the pair id, and the reader of
// the pairing link that a Mac shows as a QR code. All functions are pure and may run on any
// thread; failures throw CryptoError (InvalidPairingKey or InvalidPairingCode).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mivo_crypto {

using PairingKeyBytes = std::array<uint8_t, 32>;

// The unpadded URL-safe base64 of the first 16 bytes of SHA-256 of the bytes as given (22
// characters). Callers pass an uncompressed X9.63 P-256 key; any bytes are accepted.
std::string device_id_for_public_key(std::span<const uint8_t> public_key);

struct PairMaterial {
  std::string pairing_key;  // prefix + base64 of the 32 key bytes (49 characters)
  std::string pair_id;      // 22 characters
  bool operator==(const PairMaterial&) const = default;
};

// Throws InvalidPairingKey unless exactly 32 bytes are given.
PairMaterial derive_pair_material(std::span<const uint8_t> key);

// The key bytes of a pairing-key text (white space at both ends ignored); throws InvalidPairingKey.
PairingKeyBytes parse_pairing_key(std::string_view text);

struct PeerIdentity {
  std::string device_id;     // "deviceID"
  std::string public_key;    // "publicKey": base64 of the 65-byte uncompressed key
  std::string display_name;  // "displayName"
  bool operator==(const PeerIdentity&) const = default;
};

// The checked content of a pairing link; texts as the link's JSON held them.
struct PairingPayload {
  int64_t version = 0;            // "v"
  std::string enrollment_id;      // "enrollmentID"
  std::string secret;             // "secret": base64 of 32 bytes
  std::string pairing_key;        // "pairingKey": the pairing-key text, prefix included
  std::string pair_id;            // "pairID"
  int64_t expires_at_millis = 0;  // "expiresAtMillis"
  PeerIdentity mac;               // "mac"
  bool operator==(const PairingPayload&) const = default;
};

// Reads and checks a pairing link at the caller's clock (Unix milliseconds); any fault throws
// InvalidPairingCode.
PairingPayload parse_pairing_payload(std::string_view link, int64_t now_millis);

}  // namespace mivo_crypto
