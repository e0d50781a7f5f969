/*
 * Runs backups, verifications and restores of the live library, and keeps a JSON status file of
 * what the latest runs and verifications found. run, verify and restore all pass through guarded,
 * which applies the passphrase throttle, admits one job at a time and hands a BackupError back as
 * a value. StoreSource presents the live store to the backup engine and StoreLayout opens restored
 * copies. verify and restore can also have damaged chunks written again from the live library. run
 * and verify load the status, change their own fields and save it whole; restore leaves it alone.
 */
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "mivo_backup/repair.hpp"
#include "mivo_backup/set.hpp"
#include "mivo_base/civil.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_server/backup.hpp"
#include "mivo_server_store/library.hpp"

namespace mivo_server::backup {
namespace {

namespace fs = std::filesystem;
using Ordered = nlohmann::ordered_json;
using mivo_backup::BackupSet;

// Runs a store call, turning its failures into the engine's store error.
template <class F>
auto store_step(F f) -> decltype(f()) {
  // A BackupError passes through with its kind intact, because guarded and restore decide by kind;
  // other standard exceptions keep only their message.
  try {
    return f();
  } catch (const BackupError&) {
    throw;
  } catch (const std::exception& e) {
    throw BackupError::store(e.what());
  }
}

// The order is part of the file format: both directions address these keys by index, and the array
// form is read purely by position. A new key therefore belongs at the end, with the former count
// added to the older ones below.
const char* const kStatusKeys[] = {"lastRunAt",      "lastManifest",     "lastSuccessAt",     "error",
                                   "lastVerifiedAt", "lastVerifyResult", "lastCleanManifest", "mediaSkipped",
                                   "verifyDue"};
constexpr std::size_t kStatusKeyCount = std::size(kStatusKeys);
// Files written before the later keys existed hold six or eight values in their array form.
constexpr std::size_t kOlderStatusKeyCounts[] = {6, 8};

std::optional<std::string> optional_text(const nlohmann::json& v, const char* key) {
  // A missing key arrives here as null too, so absent and null mean the same.
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    throw BackupError::json(std::string("invalid type for `") + key + "`: expected a string");
  return v.get<std::string>();
}

std::optional<std::vector<mivo_backup::run::SkippedMedia>> optional_skipped(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  // One malformed entry refuses the whole list rather than dropping that entry.
  const auto refuse = [] {
    return BackupError::json("invalid type for `mediaSkipped`: expected a list of {mediaId, error}");
  };
  if (!v.is_array()) throw refuse();
  std::vector<mivo_backup::run::SkippedMedia> out;
  for (const auto& item : v) {
    if (!item.is_object()) throw refuse();
    const auto id = item.find("mediaId");
    const auto error = item.find("error");
    if (id == item.end() || error == item.end() || !id->is_string() || !error->is_string()) throw refuse();
    out.push_back({id->get<std::string>(), error->get<std::string>()});
  }
  return out;
}

// Seconds since 1970 of a "YYYY-MM-DDTHH:MM:SSZ" time as set::iso8601 writes it.
std::optional<std::int64_t> epoch_of(const std::string& text) {
  long long year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  // The seventh conversion succeeds only when a character follows the seconds, so a time without
  // its zone letter is refused like one with another zone.
  if (std::sscanf(text.c_str(), "%lld-%u-%uT%u:%u:%u%c", &year, &month, &day, &hour, &minute, &second,
                  &zone) != 7 ||
      zone != 'Z')
    return std::nullopt;
  // For 1970-01-02T01:01:01Z this is 86400 + 3600 + 60 + 1 = 90061.
  return mivo_base::civil::days_from_civil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60 + second;
}

// Whether `report`'s run reused chunks written before the last clean verification (or none was
// ever clean): chunks nothing has read since.
bool relies_on_unverified(const BackupStatus& status, const RunReport& report) {
  // Without a reused chunk there is nothing old to doubt, even if no verification was ever made.
  if (!report.oldest_reused_written_at) return false;
  if (!status.last_verify_result || !status.last_verify_result->ok || !status.last_verified_at) return true;
  const auto verified = epoch_of(*status.last_verified_at);
  // With a clean verification at second 1000, a chunk written at 900 or at 1000 answers true and
  // one written at 1001 answers false. A verification time that cannot be parsed also answers
  // true.
  return !verified || *report.oldest_reused_written_at <= *verified;
}

// A successful run's record of the media it left out.
std::optional<std::vector<mivo_backup::run::SkippedMedia>> skipped_of(const RunReport& report) {
  if (report.media_skipped.empty()) return std::nullopt;
  return report.media_skipped;
}

}  // namespace

// ---- status file ----

std::string BackupStatus::to_json() const {
  Ordered out = Ordered::object();
  // These must stay in the order of the first five status keys, since the loop pairs them by
  // index. Unset fields are left out of the object instead of being written as null.
  const std::optional<std::string>* texts[] = {&last_run_at, &last_manifest, &last_success_at, &error,
                                               &last_verified_at};
  for (std::size_t i = 0; i < 5; ++i)
    if (const auto& text = *texts[i]) out[kStatusKeys[i]] = *text;
  // Parsed again so that the report nests as JSON instead of becoming a quoted string.
  if (last_verify_result) out[kStatusKeys[5]] = Ordered::parse(last_verify_result->to_json());
  if (last_clean_manifest) out[kStatusKeys[6]] = *last_clean_manifest;
  if (media_skipped) {
    auto& list = out[kStatusKeys[7]] = Ordered::array();
    for (const auto& m : *media_skipped) list.push_back(Ordered{{"mediaId", m.media_id}, {"error", m.error}});
  }
  if (verify_due) out[kStatusKeys[8]] = true;
  return out.dump(2);
}

BackupStatus BackupStatus::from_json(std::string_view text) {
  // Every slot starts as null, so keys the object lacks and the tail of a shorter array read as
  // absent. A file with six values leaves slots 6, 7 and 8 null.
  std::vector<nlohmann::json> values(kStatusKeyCount);
  try {
    std::vector<std::string> seen;
    // The callback refuses repeated keys and deep nesting; nlohmann itself refuses trailing text.
    const auto doc = nlohmann::json::parse(
        text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          if (depth > 128) throw BackupError::json("recursion limit exceeded");
          // Keys of the outermost object are reported at depth 1, so repeats inside nested objects
          // are not looked at here.
          if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto key = parsed.get<std::string>();
            for (const auto& k : seen)
              if (k == key) throw BackupError::json("duplicate field `" + key + "`");
            seen.push_back(key);
          }
          return true;
        });
    if (doc.is_array()) {
      if (doc.size() != kStatusKeyCount && doc.size() != kOlderStatusKeyCounts[0] &&
          doc.size() != kOlderStatusKeyCounts[1])
        throw BackupError::json("invalid length " + std::to_string(doc.size()) + ", expected " +
                                std::to_string(kStatusKeyCount));
      // The length check above keeps the index within the slots, as both older counts are smaller
      // than the present one.
      for (std::size_t i = 0; i < doc.size(); ++i) values[i] = doc[i];
    } else if (doc.is_object()) {
      // Unknown keys in the object are ignored.
      for (std::size_t i = 0; i < kStatusKeyCount; ++i)
        if (auto it = doc.find(kStatusKeys[i]); it != doc.end()) values[i] = *it;
    } else {
      throw BackupError::json("invalid type: expected struct BackupStatus");
    }
  } catch (const nlohmann::json::exception& e) {
    throw BackupError::json(e.what());
  }
  BackupStatus s;
  s.last_run_at = optional_text(values[0], kStatusKeys[0]);
  s.last_manifest = optional_text(values[1], kStatusKeys[1]);
  s.last_success_at = optional_text(values[2], kStatusKeys[2]);
  s.error = optional_text(values[3], kStatusKeys[3]);
  s.last_verified_at = optional_text(values[4], kStatusKeys[4]);
  // The report's reader takes text, so the parsed value is turned back into JSON first.
  if (!values[5].is_null()) s.last_verify_result = VerifyReport::from_json(values[5].dump());
  s.last_clean_manifest = optional_text(values[6], kStatusKeys[6]);
  s.media_skipped = optional_skipped(values[7]);
  if (!values[8].is_null()) {
    if (!values[8].is_boolean()) throw BackupError::json("invalid type for `verifyDue`: expected a boolean");
    s.verify_due = values[8].get<bool>();
  }
  return s;
}

nlohmann::json BackupStatusReport::to_json() const {
  auto out = nlohmann::json::object({{"backupDir", backup_dir},
                                     {"initialized", initialized},
                                     {"chunkCount", chunk_count},
                                     {"sizeBytes", size_bytes},
                                     {"manifestCount", manifest_count}});
  // Status fields are laid flat beside the set's own figures, and those that are unset do not
  // appear in the answer.
  const auto fields = nlohmann::json::parse(status.to_json());
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = *it;
  return out;
}

// ---- passphrase throttle ----

std::optional<PassphraseThrottle::Clock::duration> PassphraseThrottle::blocked_for(Clock::time_point now) {
  mivo_base::MutexLock lock(mutex_);
  if (!blocked_until_) return std::nullopt;
  if (now < *blocked_until_) return *blocked_until_ - now;
  // The count must go with the block. Left at the limit, it would let a single further failure
  // inside the same window block again.
  blocked_until_.reset();
  failures_ = 0;
  return std::nullopt;
}

void PassphraseThrottle::failed(Clock::time_point now) {
  mivo_base::MutexLock lock(mutex_);
  // The window is fixed and starts at its first failure; later failures do not move it. With the
  // service's values, a limit of 5 and 15 minutes for both times, failures at minutes 0, 2, 4, 6
  // and 8 block until minute 23.
  if (failures_ == 0 || now - started_ >= window_) {
    failures_ = 0;
    started_ = now;
  }
  if (++failures_ >= limit_) blocked_until_ = now + block_;
}

void PassphraseThrottle::succeeded() {
  mivo_base::MutexLock lock(mutex_);
  failures_ = 0;
  blocked_until_.reset();
}

// ---- store adapters ----

void StoreSource::snapshot(const fs::path& dest) {
  store_step([&] { store_->write_snapshot(dest); });
}

std::vector<mivo_backup::library::MediaBlobRef> StoreSource::live_media_blobs() {
  return store_step([&] {
    std::vector<mivo_backup::library::MediaBlobRef> out;
    for (auto& row : store_->live_media_blobs()) out.push_back({std::move(row.id), std::move(row.sha256)});
    return out;
  });
}

fs::path StoreSource::blob_path(std::string_view sha256) const {
  return store_step([&] { return store_->blob_path(std::string(sha256)); });
}

void StoreLayout::open_media(const fs::path& library_dir) {
  // Only the opening matters here, so its result is dropped; a failure comes out as a store error.
  store_step([&] { mivo_server_store::store::MediaBlobs::open(library_dir / "media"); });
}

fs::path StoreLayout::blob_path(const fs::path& library_dir, std::string_view sha256) const {
  return store_step(
      [&] { return mivo_server_store::store::MediaBlobs::open(library_dir / "media").blob_path(sha256); });
}

std::shared_ptr<mivo_server_store::store::ServerStore> open_restored_store(const fs::path& dir) {
  return store_step([&] {
    // No database key is given for a restored copy, unlike the live store, which the server opens
    // with its configured key.
    auto store = mivo_server_store::store::ServerStore::open(dir, std::nullopt);
    // The export may renumber the rows the full-text index points at.
    store->verify_index();
    return store;
  });
}

mivo_backup::library::LiveCounts StoreLayout::open_and_count(const fs::path& library_dir) {
  // Opening also checks the index, so a copy whose index cannot be verified fails here before
  // anything is counted.
  const auto store = open_restored_store(library_dir);
  const auto counts = store_step([&] { return store->live_counts(); });
  return {counts.bookmarks, counts.media_objects};
}

RunReport run_backup(const fs::path& backup_dir, std::shared_ptr<mivo_server_store::store::ServerStore> store,
                     std::string_view passphrase, std::uint64_t keep_days, std::uint64_t keep_weeks) {
  mivo_backup::run::RunOptions options;
  options.keep_daily = keep_days;
  options.keep_weekly = keep_weeks;
  return run_backup(backup_dir, std::move(store), passphrase, options);
}

RunReport run_backup(const fs::path& backup_dir, std::shared_ptr<mivo_server_store::store::ServerStore> store,
                     std::string_view passphrase, const mivo_backup::run::RunOptions& options) {
  StoreSource source(std::move(store));
  return mivo_backup::run::run_backup(backup_dir, source, passphrase, options);
}

RestoreReport restore_into(const fs::path& set_dir, const fs::path& target, std::string_view passphrase,
                           const std::optional<std::string>& manifest_name) {
  StoreLayout layout;
  return mivo_backup::restore::restore_into(set_dir, target, passphrase, manifest_name, layout);
}

// ---- service ----

BackupService::BackupService(fs::path backup_dir, const fs::path& data_dir,
                             std::shared_ptr<mivo_server_store::store::ServerStore> store,
                             std::function<std::int64_t()> clock)
    : backup_dir_(std::move(backup_dir)),
      status_path_(data_dir / "backup-status.json"),
      restore_staging_path_(data_dir / "restore-staging"),
      store_(std::move(store)),
      clock_(std::move(clock)),
      throttle_(5, std::chrono::minutes(15), std::chrono::minutes(15)) {}

// The throttle is asked first, so a blocked caller learns its wait even while a job is running. A
// second job gets Busy at once and does not queue. A BackupError becomes the returned value,
// whereas any other exception leaves through this function.
template <class Report, class Body>
Outcome<Report> BackupService::guarded(Body body) {
  // Rounded up, so 0.2 seconds left is reported as 1 and not as 0.
  if (const auto left = throttle_.blocked_for())
    return Throttled{std::chrono::ceil<std::chrono::seconds>(*left)};
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return Busy{};
  // The destructor clears the flag on every way out, exceptions included; otherwise one failed job
  // would leave the service busy until restart. It is set up only after the flag was won, so a
  // refused caller cannot clear the running job's flag.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{busy_};
  try {
    Report report = body();
    // Any job that completes wipes the earlier failures, including a verification whose report is
    // not ok.
    throttle_.succeeded();
    return report;
  } catch (const BackupError& e) {
    // Only a wrong passphrase counts towards the block; other backup errors leave the count as it
    // is.
    if (e.kind() == mivo_backup::error::Kind::WrongPassphrase) throttle_.failed();
    return e;
  }
}

Outcome<RunReport> BackupService::run(std::string_view passphrase) {
  return guarded<RunReport>([&] {
    // The failure is held back until the status file has been written, so a failed run is recorded
    // before its error reaches guarded.
    std::optional<BackupError> failure;
    std::optional<RunReport> report;
    mivo_backup::run::RunOptions options;
    options.keep_daily = kKeepDays;
    options.keep_weekly = kKeepWeeks;
    options.clock = clock_;
    // The manifest last verified clean is named to the run besides the daily and weekly counts.
    options.keep_also = load_status().last_clean_manifest;
    try {
      report = run_backup(backup_dir_, store_, passphrase, options);
    } catch (const BackupError& e) {
      failure = e;
    }
    const auto finished = mivo_backup::set::iso8601(clock_());
    // Only what this run decides is changed. After a failure the last manifest, the last success
    // time and the skipped media still describe the last good run, and the verification fields
    // stay in either case.
    auto status = load_status();
    status.last_run_at = finished;
    if (report) {
      status.last_manifest = report->manifest_name;
      status.last_success_at = finished;
      status.error.reset();
      status.media_skipped = skipped_of(*report);
      // A run only ever raises this mark. Lowering it is left to verify, when its report is ok.
      if (relies_on_unverified(status, *report)) status.verify_due = true;
    } else {
      status.error = failure->what();
    }
    // This has to come before the throw below, or the error text would be lost from the status.
    save_status(status);
    if (failure) throw *failure;
    // The run's answer has no place for these: the server's log tells them.
    std::fputs(("mivo-server: backup " + report->manifest_name + ": " +
                std::to_string(report->chunks_checked) + " stored chunks authenticated, " +
                std::to_string(report->chunks_damaged) + " damaged and written again\n")
                   .c_str(),
               stderr);
    return *report;
  });
}

// Goes through neither the throttle nor the busy flag, so it can answer while a job runs.
BackupStatusReport BackupService::status() const {
  BackupStatusReport r;
  r.status = load_status();
  const BackupSet set(backup_dir_);
  r.backup_dir = mivo_backup::error::display_path(backup_dir_);
  // The two readings fail separately: if the size cannot be read, the manifest count is still
  // given, and the other way round. A failed reading leaves its fields as the report was created.
  try {
    const auto usage = set.usage();
    r.chunk_count = usage.chunk_count;
    r.size_bytes = usage.bytes;
  } catch (const std::exception&) {
  }
  try {
    r.manifest_count = set.manifest_names().size();
  } catch (const std::exception&) {
  }
  r.initialized = set.exists();
  return r;
}

VerifyReport BackupService::verify_restored(const fs::path& scratch_root, std::string_view passphrase,
                                            const std::optional<std::string>& manifest_name) {
  StoreLayout layout;
  return mivo_backup::verify::verify_restored(backup_dir_, scratch_root, passphrase, manifest_name, layout);
}

Outcome<VerifyReport> BackupService::verify(std::string_view passphrase,
                                            const std::optional<std::string>& manifest_name) {
  return guarded<VerifyReport>([&] {
    const auto parent = restore_staging_path_.parent_path();
    // The parent is empty when the data directory was given as an empty path; the staging path
    // itself then serves as the scratch root.
    auto report = verify_restored(parent.empty() ? restore_staging_path_ : parent, passphrase, manifest_name);
    // What this verify set aside is written again at once wherever the live library still has it,
    // so every manifest that names it restores whole before the next run.
    if (!report.ok) {
      // The repairs are added to the report as errors and do not make it ok, so the verification
      // stays due until a later one comes back clean.
      for (const std::string& id : rewrite_damaged_chunks(passphrase))
        report.errors.push_back("chunk `" + id + "` was damaged; it was written again from the live library");
    }
    auto status = load_status();
    status.last_verified_at = report.verified_at;
    // Stored after the repair notes were added, so the status file shows the same errors as the
    // returned report.
    status.last_verify_result = report;
    status.verify_due = !report.ok;
    note_clean_manifest(status, report);
    save_status(status);
    return report;
  });
}

Outcome<RestoreReport> BackupService::restore(const std::optional<fs::path>& set_dir,
                                              std::string_view passphrase,
                                              const std::optional<std::string>& manifest_name) {
  return guarded<RestoreReport>([&] {
    // From the local set, chunks set aside as damaged come back from the live library first, and a
    // restore that finds another damaged chunk is tried once more after it was written again.
    const bool local = !set_dir || *set_dir == backup_dir_;
    // The list of rewritten chunks is not needed here; the restore below goes ahead whether or not
    // any were repaired.
    if (local) (void)rewrite_damaged_chunks(passphrase);
    auto report =
        restore_into(set_dir ? *set_dir : backup_dir_, restore_staging_path_, passphrase, manifest_name);
    const bool corrupt = std::any_of(report.lost.begin(), report.lost.end(), [](const auto& loss) {
      return loss.error.kind() == mivo_backup::error::Kind::ChunkCorrupt;
    });
    // The repair runs only for the local set and only when a corrupt chunk was met. If it rewrote
    // nothing, a second attempt would meet the same chunks, so the first report stands.
    if (local && corrupt && !rewrite_damaged_chunks(passphrase).empty()) {
      std::error_code ec;
      // The retry restores into the same directory, so what the first attempt staged is cleared
      // beforehand.
      fs::remove_all(restore_staging_path_, ec);
      report = restore_into(backup_dir_, restore_staging_path_, passphrase, manifest_name);
    }
    // The host swaps the staged copy in as its library: bring its schema and index up to date now,
    // and leave nothing half-done behind when that fails. A copy without its database is no
    // library; lost media only are listed in the report.
    try {
      // A lost database turns the report into an error: the first loss is thrown, the staged copy
      // is removed below, and guarded returns the error to the caller.
      if (report.database_lost()) throw report.lost.front().error;
      // The returned store is released at once, as only the work done while opening it is wanted.
      open_restored_store(restore_staging_path_);
    } catch (...) {
      // The error-code form keeps a failed removal from replacing the exception that is thrown on
      // below.
      std::error_code ec;
      fs::remove_all(restore_staging_path_, ec);
      throw;
    }
    return report;
  });
}

// Returns the ids of the chunks written again. An empty list means either that there was nothing
// to repair or that the repair failed, so callers can carry on without handling an error. A wrong
// passphrase is swallowed here as well and is not counted from this place.
std::vector<std::string> BackupService::rewrite_damaged_chunks(std::string_view passphrase) {
  StoreSource source(store_);
  try {
    return mivo_backup::repair::rewrite_set_aside(backup_dir_, source, passphrase).rewritten;
  } catch (const BackupError&) {
    // Left for the next run, which writes every chunk it needs that the set lacks.
    return {};
  }
}

void BackupService::note_clean_manifest(BackupStatus& status, const VerifyReport& report) const {
  const auto& current = status.last_clean_manifest;
  if (!report.ok) {
    // A failed verification withdraws the mark only from the manifest it checked; a different
    // manifest marked clean keeps it.
    if (current == report.manifest_id) status.last_clean_manifest.reset();
    return;
  }
  std::error_code ec;
  const bool current_present =
      current && fs::is_regular_file(BackupSet(backup_dir_).manifest_path(*current), ec);
  // The mark moves forward, not back: if Tuesday's manifest is marked and still on disk, a clean
  // check of Monday's changes nothing. If Tuesday's file is gone, Monday's takes the mark. The
  // first test also keeps an empty mark from being dereferenced.
  if (!current_present || !mivo_backup::set::manifest_before(report.manifest_id, *current))
    status.last_clean_manifest = report.manifest_id;
}

// A missing, unreadable or malformed file yields an empty status, so a damaged status file cannot
// stop a backup; the next save replaces it.
BackupStatus BackupService::load_status() const {
  try {
    const auto bytes = mivo_backup::set::read_file(status_path_);
    return BackupStatus::from_json(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception&) {
    return {};
  }
}

void BackupService::save_status(const BackupStatus& status) const {
  std::error_code ec;
  // A failure here is ignored, since the write below then fails too and is handled there.
  fs::create_directories(status_path_.parent_path(), ec);
  const auto text = status.to_json();
  try {
    // A crash mid-write leaves the old file or the new one, never a torn one.
    auto temp = status_path_;
    temp += ".partial";
    mivo_backup::set::write_file_durably(
        temp, status_path_,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } catch (const std::exception&) {
    // A status file that cannot be written changes no outcome.
  }
}

// Both paths are made absolute and resolved before they are compared, so dot-dot parts and
// existing symbolic links cannot hide where the request leads. The resolved path is returned, and
// callers should use it instead of the requested one.
std::optional<fs::path> BackupService::set_dir_inside(const fs::path& requested) const {
  std::error_code ec;
  const auto root = fs::weakly_canonical(fs::absolute(backup_dir_, ec), ec);
  if (ec) return std::nullopt;
  auto dir = fs::weakly_canonical(fs::absolute(requested, ec), ec);
  if (ec) return std::nullopt;
  const auto rel = dir.lexically_relative(root);
  // The comparison goes by path component. For the root /b, a request for /b/old gives "old" and
  // passes, /b itself gives "." and passes, and /b2 gives "../b2" and is refused.
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return dir;
}

}  // namespace mivo_server::backup
