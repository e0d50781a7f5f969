// Restore: the target guard, file reassembly, manifest choice and the whole restore of one
// manifest into a library directory. Synchronous, on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/library.hpp"
#include "mivo_backup/manifest.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::restore {

// A part of a snapshot a restore could not bring back: the database ("db-snapshot") or one media
// object, with the error that lost it.
struct Loss {
  std::string item;
  BackupError error;
  // "{item}: {error}" on one line: control characters read as spaces.
  std::string text() const;
};

inline constexpr std::string_view DATABASE_ITEM = "db-snapshot";

struct RestoreReport {
  std::string path;
  std::string manifest_name;
  std::string created_at;
  std::uint64_t database_bytes = 0;
  std::uint64_t media_objects = 0;
  std::uint64_t media_blobs = 0;
  std::uint64_t bytes_written = 0;
  // In manifest order: the database first when it was lost, then one per lost media object.
  std::vector<Loss> lost;

  bool database_lost() const { return !lost.empty() && lost.front().item == DATABASE_ITEM; }
  // Compact JSON of the route's record; the losses are not part of it (see RESTORE_LOSSES_FILE).
  std::string to_json() const;
};

// Accepts a target that does not exist or is an empty directory; RestoreTargetNotEmpty or Io.
void guard_target(const std::filesystem::path& target);

// Writes the opened chunks into `target` in order; returns (bytes, SHA-256 hex).
std::pair<std::uint64_t, std::string> reassemble(const BackupSet& set, const BackupKey& key,
                                                 const std::vector<std::string>& chunk_ids,
                                                 const std::filesystem::path& target);

// The named manifest when it is a plain name with a file, else the newest by the time stamp in
// its name (names without a readable stamp only when no name has one). NoManifest otherwise.
std::string choose_manifest(const BackupSet& set, const std::optional<std::string>& name);

// Reads, opens and parses one manifest of the set.
Manifest load_manifest(const BackupSet& set, const BackupKey& key, std::string_view name);

// Restores one manifest of the set at `root` into `target`. A chunk that is missing or fails
// authentication, or a file that does not rebuild to its recorded digest, loses only the
// database or the media objects that need it: the restore goes on with the rest and lists each
// loss, one line each, in RESTORE_LOSSES_FILE inside `target`. A chunk that failed authentication is set
// aside (BackupSet::set_aside_chunk) so that the next run writes it again. On an error everything this
// restore wrote is removed again, so the target is as it was and a retry can run.
RestoreReport restore_into(const std::filesystem::path& root, const std::filesystem::path& target,
                           std::string_view passphrase, const std::optional<std::string>& manifest_name,
                           library::LibraryLayout& layout);

}  // namespace mivo_backup::restore
