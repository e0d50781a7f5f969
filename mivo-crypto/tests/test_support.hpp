// Helpers shared by the crypto tests.
#pragma once

#include "mivo_crypto/error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_crypto::testing {

// The error `fn` throws; a test failure when it throws none.
inline CompanionCryptoError ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CryptoError& e) {
    return e.error();
  }
  ADD_FAILURE() << "no error";
  return CompanionCryptoError::EncryptionFailed;
}

inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The pairing key bytes 0, 1, ..., 31 used by the fixed vectors.
inline std::vector<uint8_t> KeyBytes() {
  std::vector<uint8_t> key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  return key;
}

}  // namespace mivo_crypto::testing
