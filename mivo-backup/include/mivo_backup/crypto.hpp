// Key derivation, sealing and hashing of a backup set.
//
// BackupKey is derived from a passphrase with Argon2id and seals chunks and manifests with
// ChaCha20-Poly1305 under deterministic nonces, so equal plaintexts give equal files. A key is
// used by one operation on one thread; the free functions are safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivo_backup/constants.hpp"
#include "mivo_backup/error.hpp"

namespace mivo_backup::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;
using Nonce = std::array<std::uint8_t, NONCE_BYTES>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct KdfParams {
  std::uint32_t memory_kib = KDF_MEMORY_KIB;
  std::uint32_t iterations = KDF_ITERATIONS;
  std::uint32_t parallelism = KDF_PARALLELISM;
  bool operator==(const KdfParams&) const = default;
};

class BackupKey {
 public:
  // Fails with PassphraseRequired or KeyDerivation.
  static BackupKey derive(std::string_view passphrase, ByteView salt, const KdfParams& params);

  BackupKey(BackupKey&& other) noexcept;
  BackupKey& operator=(BackupKey&& other) noexcept;
  BackupKey(const BackupKey&) = delete;
  BackupKey& operator=(const BackupKey&) = delete;
  ~BackupKey();

  const std::array<std::uint8_t, KEY_ID_BYTES>& key_id() const { return key_id_; }
  std::string key_id_hex() const;

  Nonce nonce_for(const Digest& digest) const;

  Bytes seal_chunk(std::string_view id, ByteView plaintext) const;
  // The plaintext, proven to hash to `id`; ChunkCorrupt otherwise.
  Bytes open_chunk(std::string_view id, ByteView sealed) const;
  // The same into a caller's buffer, whose memory is reused from call to call.
  void seal_chunk_into(std::string_view id, ByteView plaintext, Bytes& out) const;
  void open_chunk_into(std::string_view id, ByteView sealed, Bytes& out) const;
  Bytes seal_manifest(ByteView json) const;
  Bytes open_manifest(ByteView sealed) const;

  // The 40-byte key check of this key, and whether `sealed` is this key's check.
  Bytes seal_key_check() const;
  bool opens_key_check(ByteView sealed) const;

 private:
  BackupKey(const std::array<std::uint8_t, KEY_BYTES>& key, const std::array<std::uint8_t, KEY_ID_BYTES>& id);
  void wipe();

  std::array<std::uint8_t, KEY_BYTES> key_{};
  std::array<std::uint8_t, KEY_ID_BYTES> key_id_{};
};

// Contents of "keyinfo.json".
struct KeyInfo {
  std::string kdf = "argon2id";
  std::string salt;  // Base64
  KdfParams params;
  std::string key_check;  // Base64
  std::string key_id;     // lowercase hex
  std::uint32_t version = KEYINFO_VERSION;

  // A new key from fresh random salt. Fails with Randomness, PassphraseRequired or KeyDerivation.
  static std::pair<KeyInfo, BackupKey> create(std::string_view passphrase);
  BackupKey unlock(std::string_view passphrase) const;

  // The indented file form, and its strict reader (Json on any fault).
  std::string to_json() const;
  static KeyInfo from_json(std::string_view text);
};

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void update(ByteView bytes);
  Digest finish();

 private:
  void* ctx_;
};

Digest sha256(ByteView bytes);
std::string sha256_hex(ByteView bytes);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(as_bytes(text)); }
// Streams a file: its SHA-256 in hex and its length. Io on failure.
std::pair<std::string, std::uint64_t> sha256_file(const std::filesystem::path& path);

std::string to_hex(ByteView bytes);
// Exactly 64 characters 0-9a-f into 32 bytes; false otherwise.
bool decode_chunk_id(std::string_view id, Digest& out);

std::string base64_encode(ByteView bytes);
// Standard alphabet with exact padding and zero trailing bits; on failure `error` says why.
bool base64_decode(std::string_view text, Bytes& out, std::string& error);

// Bytes from the operating system's random source. Randomness on failure.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace mivo_backup::crypto

namespace mivo_backup {
using crypto::BackupKey;
using crypto::KdfParams;
using crypto::KeyInfo;
}  // namespace mivo_backup
