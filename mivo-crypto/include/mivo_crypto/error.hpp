// Failures of the companion crypto library. Values carry no text on purpose: a peer learns
// nothing beyond the failure's kind. Plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace mivo_crypto {

// The numbering is the boundary encoding (1-based tag) and must not change.
enum class CompanionCryptoError : int32_t {
  InvalidPairingKey = 1,
  InvalidPairingCode = 2,
  PayloadTooLarge = 3,
  InvalidEnvelope = 4,
  ExpiredEnvelope = 5,
  ReplayedEnvelope = 6,
  EncryptionFailed = 7,
  InvalidDeviceProof = 8,
};

// A short English description of the failure.
std::string_view describe(CompanionCryptoError error) noexcept;

// Thrown by every fallible operation of this library.
class CryptoError : public std::exception {
 public:
  explicit CryptoError(CompanionCryptoError error) noexcept : error_(error) {}
  CompanionCryptoError error() const noexcept { return error_; }
  const char* what() const noexcept override;

 private:
  CompanionCryptoError error_;
};

}  // namespace mivo_crypto
