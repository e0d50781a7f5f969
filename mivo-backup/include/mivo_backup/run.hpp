// A backup run: the chunk writer, the snapshot guard, blob storage and the run itself.
//
// Everything here is synchronous and runs on the caller's thread; the caller allows one backup
// operation per set at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mivo_backup/constants.hpp"
#include "mivo_backup/crypto.hpp"
#include "mivo_backup/library.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::run {

// A live media object whose blob the run could not back up, and why; the run backs up the rest.
struct SkippedMedia {
  std::string media_id;
  std::string error;
  bool operator==(const SkippedMedia&) const = default;
};

struct RunReport {
  std::string manifest_name;
  std::uint64_t chunks_written = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t chunks_reused = 0;
  std::uint64_t manifests_kept = 0;
  std::uint64_t manifests_deleted = 0;
  std::uint64_t chunks_collected = 0;
  std::uint64_t media_objects = 0;
  std::vector<SkippedMedia> media_skipped;
  // When the oldest chunk this run reused without reading it was written (whole seconds since
  // 1970, from its file); unset when it reused none. Not part of to_json.
  std::optional<std::int64_t> oldest_reused_written_at;
  // Stored chunks this run read and authenticated before reusing any (its share of the set), and
  // those of them that failed and were set aside to be written again. Not part of to_json.
  std::uint64_t chunks_checked = 0;
  std::uint64_t chunks_damaged = 0;

  // Compact JSON with the keys in field order ("mediaSkipped" a list of {"mediaId", "error"}).
  std::string to_json() const;
};

// Counts a chunk the run reuses as it is on disk, unread, and notes when it was written.
void note_reused(const BackupSet& set, std::string_view id, RunReport& report);

// Stores one chunk unless its file exists; keeps the report's counters and the written list.
void write_chunk(const BackupSet& set, const BackupKey& key, std::string_view id,
                 std::span<const std::uint8_t> plaintext, RunReport& report,
                 std::vector<std::string>& written);
// The same, sealing into `sealed`, a buffer reused across the chunks of a run.
void write_chunk(const BackupSet& set, const BackupKey& key, std::string_view id,
                 std::span<const std::uint8_t> plaintext, RunReport& report,
                 std::vector<std::string>& written, crypto::Bytes& sealed);

// Working memory of one run, allocated once and reused for every chunk.
struct RunBuffers {
  crypto::Bytes file;    // a chunk-sized piece of the file being read
  crypto::Bytes sealed;  // a sealed chunk
  crypto::Bytes opened;  // a chunk opened again
};

// Owns the run's database snapshot: removes it and its -wal, -shm and -journal companions when
// dropped or when remove() is called, ignoring failures.
class Snapshot {
 public:
  explicit Snapshot(std::filesystem::path path) : path_(std::move(path)) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { remove(); }
  const std::filesystem::path& path() const { return path_; }
  void remove() noexcept;

 private:
  std::filesystem::path path_;
};

// Stores one media blob and returns its chunk ids and the length that was stored. A blob of at
// most CHUNK_SIZE bytes is one chunk named by `recorded_sha256`; when that chunk is new its bytes
// are hashed and a mismatch is DigestMismatch named by `media_id`. A larger blob is chunked and
// its whole-file digest checked the same way. A blob file that cannot be read is
// chunk::SourceUnreadable.
struct StoredBlob {
  std::vector<std::string> chunk_ids;
  std::uint64_t size_bytes = 0;
};
StoredBlob store_blob(const BackupSet& set, const BackupKey& key, std::string_view media_id,
                      std::string_view recorded_sha256, const std::filesystem::path& file, RunReport& report,
                      std::vector<std::string>& written, RunBuffers* buffers = nullptr);

struct RunOptions {
  std::uint64_t keep_daily = KEEP_DAILY;
  std::uint64_t keep_weekly = KEEP_WEEKLY;
  // Whole seconds since 1970; stamps the manifest.
  std::function<std::int64_t()> clock = set::now_epoch_seconds;
  // A manifest retention keeps whatever its age: the newest one that last verified clean.
  std::optional<std::string> keep_also;
  // Each run checks one share in this many of the stored chunks, the next share each run
  // (1: every run checks every chunk).
  unsigned check_shares = CHECK_SHARES;
};

// One whole backup run of `source` into the set at `root`: layout, key, a check of one share of
// the stored chunks (damaged ones are set aside and written again from the live library where the
// run meets their content), database snapshot, media, read-back, sealed manifest, retention. A blob that
// cannot be read or no longer matches its recorded digest is left out and listed in media_skipped. Retention
// never removes the manifest this run wrote, nor, when the run reused chunks it did not read (and so has not
// seen intact), the newest manifest written before it. The plaintext snapshot is gone when it returns.
RunReport run_backup(const std::filesystem::path& root, library::LibrarySource& source,
                     std::string_view passphrase, const RunOptions& options);
RunReport run_backup(const std::filesystem::path& root, library::LibrarySource& source,
                     std::string_view passphrase, std::uint64_t keep_daily, std::uint64_t keep_weekly);

}  // namespace mivo_backup::run

namespace mivo_backup {
using run::RunReport;
}
