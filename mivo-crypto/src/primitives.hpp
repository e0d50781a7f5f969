// Thin wrappers over OpenSSL and libgcrypt for the constructions of this library: digests,
// secure random bytes, and P-256 keys, signatures and verification. Stateless; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mivo_crypto/random.hpp"

namespace mivo_crypto::detail {

using Digest = std::array<uint8_t, 32>;
using Scalar = std::array<uint8_t, 32>;
using PublicPoint = std::array<uint8_t, 65>;   // uncompressed SEC1: 0x04, X, Y
using RawSignature = std::array<uint8_t, 64>;  // r then s, each 32 bytes big-endian

inline std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Digest sha256(std::span<const uint8_t> data);
Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// A random version-4 UUID in lower-case hyphenated form, or nothing when randomness fails.
std::optional<std::string> random_uuid_v4(RandomSource& random);

// True when the 32 big-endian bytes lie between 1 and the P-256 group order minus 1.
bool scalar_in_range(std::span<const uint8_t, 32> value);

// The public point of a private scalar (already checked to be in range).
std::optional<PublicPoint> public_point(const Scalar& scalar);

// Decodes a SEC1 point (65 bytes uncompressed or 33 bytes compressed) and checks it lies on
// P-256; returns its uncompressed form.
std::optional<PublicPoint> decode_point(std::span<const uint8_t> encoded);

// ECDSA P-256 over a SHA-256 digest with the RFC 6979 deterministic nonce.
std::optional<RawSignature> sign_digest(const Scalar& scalar, const Digest& digest);

// Verifies an r||s signature over a SHA-256 digest; r and s must both be in range.
bool verify_digest(const PublicPoint& point, const RawSignature& signature, const Digest& digest);

// Overwrites secret bytes in a way the compiler does not remove.
void cleanse(std::span<uint8_t> secret);

}  // namespace mivo_crypto::detail
