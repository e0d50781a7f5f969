// FfiCompanionCipher: the exported end-to-end cipher for one paired peer. Thread-safe
// like the cipher it wraps (its replay memory has its own lock).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "generated/types.hpp"
#include "mivo_crypto/cipher.hpp"
#include "mivo_crypto/error.hpp"

namespace mivo_ffi {

// The boundary form of a companion failure.
CompanionCryptoError to_ffi_error(mivo_crypto::CompanionCryptoError error);

class FfiCompanionCipher {
 public:
  // Throws CompanionCryptoError.
  static std::shared_ptr<FfiCompanionCipher> create(Bytes key_data, std::string pair_id,
                                                    std::optional<std::string> identity_device_id,
                                                    std::optional<Bytes> identity_private_key,
                                                    std::optional<std::string> peer_device_id,
                                                    std::optional<Bytes> peer_public_key);

  Bytes open(Bytes envelope, std::string expected_sender);
  Bytes seal(Bytes payload, std::string sender);

  explicit FfiCompanionCipher(std::unique_ptr<mivo_crypto::CompanionCipher> cipher)
      : cipher_(std::move(cipher)) {}

 private:
  std::unique_ptr<mivo_crypto::CompanionCipher> cipher_;
};

}  // namespace mivo_ffi
