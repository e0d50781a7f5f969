// BackupSet: the directory of one backup set and its file-system operations; the time stamps
// that name manifests.
//
// A BackupSet holds only its root path and no open files; two values with one path see the same
// set. Operations are synchronous and take no lock: the caller runs one backup operation at a
// time per set. Read-only calls (exists, listings, usage) may run beside an operation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/error.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo_backup::set {

// When an atomic write makes its rename durable: at once, or at the caller's later sync_dir of
// the target's directory (a run syncs "chunks" once before it writes its manifest).
enum class DirSync { Now, Deferred };

struct Usage {
  std::uint64_t chunk_count = 0;
  std::uint64_t bytes = 0;
};

class BackupSet {
 public:
  explicit BackupSet(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path chunk_path(std::string_view id) const;
  std::filesystem::path manifest_path(std::string_view name) const;
  std::filesystem::path scratch_dir() const;
  std::filesystem::path keyinfo_path() const;
  bool has_chunk(std::string_view id) const;
  bool exists() const;
  // Moves a chunk file that failed authentication out of "chunks" into "damaged", so the next run
  // that needs its content writes it again. Failures are ignored: the chunk is lost either way.
  void set_aside_chunk(std::string_view id) const noexcept;

  // Creates "chunks", "manifests" and the owner-only ".tmp".
  void ensure_layout() const;
  // Replaces `target` whole: written under ".tmp", flushed, renamed into place, directory flushed.
  // A reader never sees a torn file under the target's name, even after a crash.
  void write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                    DirSync dir_sync = DirSync::Now) const;
  void clear_scratch() const;
  std::vector<std::string> chunk_ids() const;
  // Manifest file names, oldest first (manifest_before).
  std::vector<std::string> manifest_names() const;
  // A name for a new manifest stamped `stem` that orders after every manifest of that second:
  // the plain stem when none has it yet, else "-N" with N above the highest suffix in use.
  std::string free_manifest_name(std::string_view stem) const;
  Usage usage() const;

  KeyInfo read_keyinfo() const;
  void write_keyinfo(const KeyInfo& info) const;
  BackupKey open_or_create(std::string_view passphrase) const;
  BackupKey unlock(std::string_view passphrase) const;

 private:
  std::filesystem::path root_;
};

// Writes `bytes` to `target` through `temp` (same file system): flush, rename, flush the
// target's directory. Io on failure; the temporary file is removed then.
void write_file_durably(const std::filesystem::path& temp, const std::filesystem::path& target,
                        std::span<const std::uint8_t> bytes, DirSync dir_sync = DirSync::Now);
// Flushes a directory's entries to stable storage. Io on failure.
void sync_dir(const std::filesystem::path& dir);

// A file written to a temporary path whose bytes are not yet flushed nor named: name_all makes it
// durable under its target's name. Dropped unnamed, it closes and removes its temporary file.
class UnnamedFile {
 public:
  UnnamedFile(int fd, std::filesystem::path temp, std::filesystem::path target);
  UnnamedFile(UnnamedFile&& other) noexcept = default;
  UnnamedFile& operator=(UnnamedFile&&) = delete;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile();

 private:
  friend void name_all(std::vector<UnnamedFile>& files, const std::filesystem::path& dir);
  mivo_base::UniqueFd fd_;
  std::filesystem::path temp_;
  std::filesystem::path target_;
};
// Writes `bytes` to `temp` and starts its write-back without waiting for it. Io on failure; the
// temporary file is removed then.
UnnamedFile write_unnamed(const std::filesystem::path& temp, const std::filesystem::path& target,
                          std::span<const std::uint8_t> bytes);
// Flushes every file's bytes, then names each (rename, or a flushed copy where the rename is
// refused), then flushes `dir`, the targets' directory: on return every file is durable under its
// name and `files` is empty. Io on the first failure; `files` is emptied then too, so the files
// not yet named leave no temporary file behind, and none is named before all were flushed.
void name_all(std::vector<UnnamedFile>& files, const std::filesystem::path& dir);
// Reads a whole file. Io on failure.
crypto::Bytes read_file(const std::filesystem::path& path);
// The same into a caller's buffer, whose memory is reused from call to call.
void read_file_into(const std::filesystem::path& path, crypto::Bytes& out);

std::int64_t now_epoch_seconds();
// YYYYMMDDTHHMMSSZ
std::string manifest_stamp(std::int64_t seconds);
// YYYY-MM-DDTHH:MM:SSZ
std::string iso8601(std::int64_t seconds);
// The time a manifest name was stamped with, or none.
std::optional<std::int64_t> stamp_epoch(std::string_view name);
// Order of names that share one stamp, in writing order: the plain name 0, then -1, -2, ...;
// "-x", written by older versions after -999, counts as 1000.
std::uint64_t same_second_sequence(std::string_view name);
// Whether manifest `a` was written before `b`: unstamped names first (by bytes), then by stamp,
// then by same-second sequence, then by bytes.
bool manifest_before(std::string_view a, std::string_view b);

}  // namespace mivo_backup::set

namespace mivo_backup {
using set::BackupSet;
}
