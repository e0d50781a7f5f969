// The backup service: runs, verifies and restores encrypted backups of the live library one at a
// time, remembers results in "backup-status.json", and throttles wrong passphrases. Also the
// store adapters the backup engine reads and restores through, and the backup route handlers.
//
// BackupService may be called from any thread. run, verify and restore block (key derivation,
// file I/O) and belong on the blocking pool; at most one of them proceeds at a time, a second
// one returns Busy at once. status never blocks on another operation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_backup/error.hpp"
#include "mivo_backup/library.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_backup/run.hpp"
#include "mivo_backup/set.hpp"
#include "mivo_backup/verify.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_server_store::store {
class ServerStore;
}

namespace mivo_server::backup {

using mivo_backup::BackupError;
using mivo_backup::RunReport;
using mivo_backup::restore::RestoreReport;
using mivo_backup::verify::VerifyReport;

// The content of "backup-status.json"; every field optional.
struct BackupStatus {
  std::optional<std::string> last_run_at;
  std::optional<std::string> last_manifest;
  std::optional<std::string> last_success_at;
  std::optional<std::string> error;
  std::optional<std::string> last_verified_at;
  std::optional<VerifyReport> last_verify_result;
  // The newest manifest whose last verification was clean; retention keeps it.
  std::optional<std::string> last_clean_manifest;
  // Media the last successful run had to leave out; unset when it left out none.
  std::optional<std::vector<mivo_backup::run::SkippedMedia>> media_skipped;
  // A run since the last clean verification reused chunks written before it (or none was ever
  // clean): those have not been seen intact since, so a verification is due. Cleared by a clean one.
  bool verify_due = false;
  bool operator==(const BackupStatus&) const = default;

  // Pretty form (two-space indent), keys in field order, unset keys left out.
  std::string to_json() const;
  // Refuses anything but one BackupStatus value; Json on any fault.
  static BackupStatus from_json(std::string_view text);
};

// The status answer.
struct BackupStatusReport {
  std::string backup_dir;
  bool initialized = false;
  std::uint64_t chunk_count = 0;
  std::uint64_t size_bytes = 0;
  std::uint64_t manifest_count = 0;
  BackupStatus status;

  nlohmann::json to_json() const;
};

// Another operation holds the one-operation guard.
struct Busy {};
// Too many wrong passphrases lately; retry after this long.
struct Throttled {
  std::chrono::seconds retry_after;
};

template <class Report>
using Outcome = std::variant<Report, BackupError, Busy, Throttled>;

// Counts wrong passphrases: after `limit` within `window`, every passphrase is refused for
// `block`. A right passphrase clears the count. Thread-safe.
class PassphraseThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  PassphraseThrottle(std::uint32_t limit, Clock::duration window, Clock::duration block)
      : limit_(limit), window_(window), block_(block) {}
  std::optional<Clock::duration> blocked_for(Clock::time_point now = Clock::now());
  void failed(Clock::time_point now = Clock::now());
  void succeeded();

 private:
  mivo_base::Mutex mutex_;
  const std::uint32_t limit_;
  const Clock::duration window_, block_;
  std::uint32_t failures_ GUARDED_BY(mutex_) = 0;
  Clock::time_point started_ GUARDED_BY(mutex_){};
  std::optional<Clock::time_point> blocked_until_ GUARDED_BY(mutex_);
};

// The live store as the engine's backup source.
class StoreSource final : public mivo_backup::library::LibrarySource {
 public:
  explicit StoreSource(std::shared_ptr<mivo_server_store::store::ServerStore> store)
      : store_(std::move(store)) {}
  void snapshot(const std::filesystem::path& dest) override;
  std::vector<mivo_backup::library::MediaBlobRef> live_media_blobs() override;
  std::filesystem::path blob_path(std::string_view sha256) const override;

 private:
  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
};

// The store's on-disk library form ("store.sqlite" and "media") for restored copies.
class StoreLayout final : public mivo_backup::library::LibraryLayout {
 public:
  void open_media(const std::filesystem::path& library_dir) override;
  std::filesystem::path blob_path(const std::filesystem::path& library_dir,
                                  std::string_view sha256) const override;
  // Opens the copy without a key (migrating it), rebuilds its full-text rows when they disagree
  // with its bookmarks, and counts it.
  mivo_backup::library::LiveCounts open_and_count(const std::filesystem::path& library_dir) override;
};

// Opens a restored library directory as a store (no key), with its index checked.
std::shared_ptr<mivo_server_store::store::ServerStore> open_restored_store(const std::filesystem::path& dir);

RunReport run_backup(const std::filesystem::path& backup_dir,
                     std::shared_ptr<mivo_server_store::store::ServerStore> store,
                     std::string_view passphrase, std::uint64_t keep_days, std::uint64_t keep_weeks);
RunReport run_backup(const std::filesystem::path& backup_dir,
                     std::shared_ptr<mivo_server_store::store::ServerStore> store,
                     std::string_view passphrase, const mivo_backup::run::RunOptions& options);
RestoreReport restore_into(const std::filesystem::path& set_dir, const std::filesystem::path& target,
                           std::string_view passphrase, const std::optional<std::string>& manifest_name);

class BackupService {
 public:
  // `clock` gives whole seconds since 1970 for manifest names and the status file.
  BackupService(std::filesystem::path backup_dir, const std::filesystem::path& data_dir,
                std::shared_ptr<mivo_server_store::store::ServerStore> store,
                std::function<std::int64_t()> clock = mivo_backup::set::now_epoch_seconds);

  Outcome<RunReport> run(std::string_view passphrase);
  BackupStatusReport status() const;
  Outcome<VerifyReport> verify(std::string_view passphrase, const std::optional<std::string>& manifest_name);
  Outcome<RestoreReport> restore(const std::optional<std::filesystem::path>& set_dir,
                                 std::string_view passphrase,
                                 const std::optional<std::string>& manifest_name);
  VerifyReport verify_restored(const std::filesystem::path& scratch_root, std::string_view passphrase,
                               const std::optional<std::string>& manifest_name);

  BackupStatus load_status() const;
  void save_status(const BackupStatus& status) const;

  // A set directory named by a client, canonicalised; nothing when it lies outside the backup dir.
  std::optional<std::filesystem::path> set_dir_inside(const std::filesystem::path& requested) const;

  const std::filesystem::path& backup_dir() const { return backup_dir_; }
  const std::filesystem::path& status_path() const { return status_path_; }
  const std::filesystem::path& restore_staging_path() const { return restore_staging_path_; }

  static constexpr std::uint64_t kKeepDays = 7;
  static constexpr std::uint64_t kKeepWeeks = 4;

 private:
  template <class Report, class Body>
  Outcome<Report> guarded(Body body);
  // Writes the local set's chunks that were set aside as damaged again from the live library;
  // the ids written (none when that fails: the next run writes them).
  std::vector<std::string> rewrite_damaged_chunks(std::string_view passphrase);
  // Records a verified manifest as the newest clean one, or forgets it when it verified unclean.
  void note_clean_manifest(BackupStatus& status, const VerifyReport& report) const;

  std::filesystem::path backup_dir_;
  std::filesystem::path status_path_;
  std::filesystem::path restore_staging_path_;
  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
  std::function<std::int64_t()> clock_;
  std::atomic<bool> busy_{false};
  PassphraseThrottle throttle_;
};

}  // namespace mivo_server::backup
