// BackupError: the one error type of every backup-engine operation.
//
// A value type thrown as an exception; what() gives the displayed text. Immutable once made,
// so any thread may read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace mivo_backup::error {

enum class Kind {
  Io,
  Store,
  Json,
  WrongPassphrase,
  ChunkCorrupt,
  ChunkMissing,
  DigestMismatch,
  NoBackupSet,
  UnsupportedKeyMaterial,
  UnsupportedManifestVersion,
  NoManifest,
  RestoreTargetNotEmpty,
  PassphraseRequired,
  KeyDerivation,
  Randomness,
};

class BackupError : public std::runtime_error {
 public:
  static BackupError io(std::string_view message);
  static BackupError io(const std::error_code& ec, const std::filesystem::path& path);
  static BackupError store(std::string_view message);
  static BackupError json(std::string_view message);
  static BackupError wrong_passphrase();
  // `id` is a chunk id, or "manifest" for a manifest file; `note` says why, for logs only.
  static BackupError chunk_corrupt(std::string_view id, std::string_view note = {});
  static BackupError chunk_missing(std::string_view id);
  static BackupError digest_mismatch(std::string_view name, std::string_view expected,
                                     std::string_view actual);
  static BackupError no_backup_set(const std::filesystem::path& root);
  static BackupError unsupported_key_material(std::string_view text);
  static BackupError unsupported_manifest_version(std::uint32_t version);
  static BackupError no_manifest(std::string_view text);
  static BackupError restore_target_not_empty(const std::filesystem::path& target);
  static BackupError passphrase_required();
  static BackupError key_derivation(std::string_view text);
  static BackupError randomness(std::string_view text);

  Kind kind() const { return kind_; }
  // The case's main payload: the message, id, name, path or text it carries (empty for none).
  const std::string& payload() const { return payload_; }
  // DigestMismatch only: the expected and actual values.
  const std::string& expected() const { return expected_; }
  const std::string& actual() const { return actual_; }
  std::uint32_t version() const { return version_; }
  const std::string& note() const { return note_; }

 private:
  BackupError(Kind kind, const std::string& text, std::string payload);

  Kind kind_;
  std::string payload_;
  std::string expected_;
  std::string actual_;
  std::string note_;
  std::uint32_t version_ = 0;
};

// A path as display text: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);
// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view text);

}  // namespace mivo_backup::error

namespace mivo_backup {
using error::BackupError;
}
