/*
 * Builds the errors of the backup code: one factory per kind of failure puts together the sentence
 * for what() and keeps the bare detail, such as an id, path or message, as the payload. Callers
 * can thus act on the kind and payload without parsing text. Paths go through display_path first,
 * which shares its UTF-8 check with is_utf8.
 */
#include "mivo_backup/error.hpp"

#include <initializer_list>
#include <utility>

namespace mivo_backup::error {

namespace {

// Adds up the sizes first, so the string is allocated at most once.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace

BackupError::BackupError(Kind kind, const std::string& text, std::string payload)
    : std::runtime_error(text), kind_(kind), payload_(std::move(payload)) {}

BackupError BackupError::io(std::string_view message) {
  return {Kind::Io, concat({"backup io: ", message}), std::string(message)};
}

// Puts the path in front unless it is empty. For a missing file /a/b on Linux the payload is
// "/a/b: No such file or directory (os error 2)", and what() has "backup io: " before it.
BackupError BackupError::io(const std::error_code& ec, const std::filesystem::path& path) {
  std::string message = ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  if (!path.empty()) message = display_path(path) + ": " + message;
  return io(message);
}

BackupError BackupError::store(std::string_view message) {
  return {Kind::Store, concat({"backup store: ", message}), std::string(message)};
}

BackupError BackupError::json(std::string_view message) {
  return {Kind::Json, concat({"backup json: ", message}), std::string(message)};
}

BackupError BackupError::wrong_passphrase() {
  return {Kind::WrongPassphrase, "that passphrase does not open this backup set", {}};
}

// The note does not appear in what(), which reads the same with or without it; it is kept apart in
// note_. id need not be a chunk id: the manifest code passes "manifest".
BackupError BackupError::chunk_corrupt(std::string_view id, std::string_view note) {
  BackupError e{Kind::ChunkCorrupt,
                concat({"chunk `", id,
                        "` failed authentication \u2014 the backup set is damaged or was tampered with"}),
                std::string(id)};
  e.note_ = note;
  return e;
}

BackupError BackupError::chunk_missing(std::string_view id) {
  return {Kind::ChunkMissing, concat({"chunk `", id, "` is missing from the backup set"}), std::string(id)};
}

// The payload is the name alone; both digests are also kept as fields, so a caller need not cut
// them out of the message.
BackupError BackupError::digest_mismatch(std::string_view name, std::string_view expected,
                                         std::string_view actual) {
  BackupError e{Kind::DigestMismatch,
                concat({"`", name, "` restored to sha256 ", actual, ", expected ", expected}),
                std::string(name)};
  e.expected_ = expected;
  e.actual_ = actual;
  return e;
}

BackupError BackupError::no_backup_set(const std::filesystem::path& root) {
  std::string shown = display_path(root);
  return {Kind::NoBackupSet, concat({"no backup set at ", shown, " (no keyinfo.json)"}), shown};
}

BackupError BackupError::unsupported_key_material(std::string_view text) {
  return {Kind::UnsupportedKeyMaterial, concat({"unsupported backup key material: ", text}),
          std::string(text)};
}

BackupError BackupError::unsupported_manifest_version(std::uint32_t version) {
  // The version is kept as text in the payload and as a number in version_.
  BackupError e{Kind::UnsupportedManifestVersion, "unsupported manifest version " + std::to_string(version),
                std::to_string(version)};
  e.version_ = version;
  return e;
}

BackupError BackupError::no_manifest(std::string_view text) {
  return {Kind::NoManifest, concat({"no manifest to restore: ", text}), std::string(text)};
}

BackupError BackupError::restore_target_not_empty(const std::filesystem::path& target) {
  std::string shown = display_path(target);
  return {Kind::RestoreTargetNotEmpty, concat({"restore target ", shown, " already exists and is not empty"}),
          shown};
}

BackupError BackupError::passphrase_required() {
  return {Kind::PassphraseRequired, "a passphrase is required", {}};
}

BackupError BackupError::key_derivation(std::string_view text) {
  return {Kind::KeyDerivation, concat({"key derivation failed: ", text}), std::string(text)};
}

BackupError BackupError::randomness(std::string_view text) {
  return {Kind::Randomness, concat({"could not gather randomness: ", text}), std::string(text)};
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // lo and hi narrow the second byte where the lead byte alone is not enough. E0 and F0 raise lo
  // to shut out overlong forms, ED lowers hi to shut out surrogates, and F4 lowers it to stop at
  // U+10FFFF. So E0 80 80 fails because 80 is below A0. Leads C0 and C1 could only be overlong and
  // get no length at all.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the next reads, which would otherwise run past the end of a cut-off sequence.
  if (i + len > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

// Empty text counts as valid.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and decoding resumes at the next
// byte: 61 FF 62 turns into "a", U+FFFD, "b", growing from 3 bytes to 5. Different paths can end
// up looking the same, so the result is for messages and not for opening files.
std::string display_path(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t len = utf8_sequence(raw, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace mivo_backup::error
