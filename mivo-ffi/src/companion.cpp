#include "companion.hpp"

namespace mivo_ffi {

CompanionCryptoError to_ffi_error(mivo_crypto::CompanionCryptoError error) {
  CompanionCryptoError out;
  out.variant = static_cast<CompanionCryptoError::Variant>(static_cast<std::int32_t>(error));
  return out;
}

std::shared_ptr<FfiCompanionCipher> FfiCompanionCipher::create(Bytes key_data, std::string pair_id,
                                                               std::optional<std::string> identity_device_id,
                                                               std::optional<Bytes> identity_private_key,
                                                               std::optional<std::string> peer_device_id,
                                                               std::optional<Bytes> peer_public_key) {
  try {
    return std::make_shared<FfiCompanionCipher>(mivo_crypto::CompanionCipher::from_parts(
        key_data, std::move(pair_id), std::move(identity_device_id), std::move(identity_private_key),
        std::move(peer_device_id), std::move(peer_public_key)));
  } catch (const mivo_crypto::CryptoError& e) {
    throw to_ffi_error(e.error());
  }
}

Bytes FfiCompanionCipher::open(Bytes envelope, std::string expected_sender) {
  try {
    return cipher_->open(envelope, expected_sender);
  } catch (const mivo_crypto::CryptoError& e) {
    throw to_ffi_error(e.error());
  }
}

Bytes FfiCompanionCipher::seal(Bytes payload, std::string sender) {
  try {
    return cipher_->seal(payload, sender);
  } catch (const mivo_crypto::CryptoError& e) {
    throw to_ffi_error(e.error());
  }
}

}  // namespace mivo_ffi
