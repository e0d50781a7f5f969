// A backup set for the server's tests of what runs and restores do: its key information asks for
// the smallest Argon2 cost, and the server honours a set's stored parameters, so each call over it
// derives its key in a moment. A new set's own cost is left to the tests that make one. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_server_testing {

inline void make_fast_set(const std::filesystem::path& root, std::string_view passphrase) {
  const std::string salt = "fast-set-salt-16";
  const std::vector<std::uint8_t> salt_bytes(salt.begin(), salt.end());
  const mivo_backup::KdfParams params{8, 1, 1};
  const mivo_backup::BackupKey key = mivo_backup::BackupKey::derive(passphrase, salt_bytes, params);
  mivo_backup::KeyInfo info;
  info.salt = mivo_backup::crypto::base64_encode(salt_bytes);
  info.params = params;
  info.key_check = mivo_backup::crypto::base64_encode(key.seal_key_check());
  info.key_id = key.key_id_hex();
  mivo_backup::BackupSet(root).write_keyinfo(info);
}

}  // namespace mivo_server_testing
