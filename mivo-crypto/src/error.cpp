#include "mivo_crypto/error.hpp"

namespace mivo_crypto {

std::string_view describe(CompanionCryptoError error) noexcept {
  switch (error) {
    case CompanionCryptoError::InvalidPairingKey:
      return "the pairing key is not valid";
    case CompanionCryptoError::InvalidPairingCode:
      return "the pairing code is not valid";
    case CompanionCryptoError::PayloadTooLarge:
      return "the payload is too large to seal";
    case CompanionCryptoError::InvalidEnvelope:
      return "the envelope is not valid";
    case CompanionCryptoError::ExpiredEnvelope:
      return "the envelope has expired";
    case CompanionCryptoError::ReplayedEnvelope:
      return "the envelope was seen before";
    case CompanionCryptoError::EncryptionFailed:
      return "encryption failed";
    case CompanionCryptoError::InvalidDeviceProof:
      return "the device proof is not valid";
  }
  return "unknown companion crypto error";
}

const char* CryptoError::what() const noexcept { return describe(error_).data(); }

}  // namespace mivo_crypto
