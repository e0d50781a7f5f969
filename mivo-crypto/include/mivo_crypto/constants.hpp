// Fixed protocol constants of companion pairing and the companion envelope cipher.
//
// Every device that pairs with this one, or exchanges envelopes with it, must use exactly these
// values: changing any of them breaks pairing and makes every existing envelope unreadable.
// Plain compile-time data; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mivo_crypto::constants {

// Prefix of a pairing key text (version 1 of the format): the product word in lower case, the
// format version and an underscore, followed by the unpadded URL-safe base64 of the 32 key bytes.
inline constexpr std::string_view kPairingKeyPrefix = "mivo1_";

// HMAC-SHA256 message, keyed with the 32 pairing-key bytes, whose first 16 bytes name the pair.
inline constexpr std::string_view kPairIdLabel = "mivo-companion-pair-id-v1";

// Domain label of an envelope's AES-GCM associated data; the envelope version follows it directly.
inline constexpr std::string_view kEnvelopeAadLabel = "mivo-e2ee-v";

// Domain label of an envelope's signing message; the envelope version follows it directly.
inline constexpr std::string_view kEnvelopeSignLabel = "mivo-e2ee-sign-v";

// Scheme and path that start every pairing link.
inline constexpr std::string_view kPairingLinkPrefix = "mivo://companion-pair/";

// Envelope kind and versions.
inline constexpr std::string_view kEnvelopeKind = "ciphertext";
inline constexpr int64_t kEnvelopeVersionPlain = 1;   // AEAD only
inline constexpr int64_t kEnvelopeVersionSigned = 2;  // AEAD plus the sender's P-256 signature

// Largest payload one envelope carries, and the padded plaintext sizes (payload plus 4-byte prefix).
inline constexpr size_t kMaxPayloadBytes = 120000;
inline constexpr size_t kPaddingBuckets[] = {512, 2048, 8192, 32768, 131072};

// Accepted clock window of an envelope's send time, relative to the receiver's clock.
inline constexpr int64_t kMaxAgeMillis = 600000;   // at most 10 minutes old
inline constexpr int64_t kMaxSkewMillis = 120000;  // at most 2 minutes ahead

inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kDigestIdBytes = 16;  // device ids and pair ids: first 16 digest bytes

static_assert(kPairingKeyPrefix.size() == 6);
static_assert(kPairIdLabel.size() == 25);
static_assert(kEnvelopeAadLabel.size() == 11);
static_assert(kEnvelopeSignLabel.size() == 16);

}  // namespace mivo_crypto::constants
