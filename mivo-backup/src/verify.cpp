/*
 * Proves a backup by restoring it into a private scratch directory and comparing the result with
 * the manifest. Losses reported by the restore and differences found afterwards are gathered as
 * error texts, and the report is ok only when there are none. Failures of the check itself, such
 * as a missing set or an unreadable blob, are thrown instead. The scratch directory is removed on
 * each way out, and the report can be turned into JSON and read back.
 */
#include "mivo_backup/verify.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <set>

#include <nlohmann/json.hpp>

#include "json_record.hpp"
#include "mivo_backup/crypto.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_backup/set.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::verify {

namespace {

// Returns 16 hex digits. Without random bytes it falls back to the clock's nanoseconds within the
// second, lowest byte first: 258 gives the bytes 2, 1 and six zeros.
std::string scratch_suffix() {
  std::array<std::uint8_t, 8> bytes{};
  try {
    crypto::random_bytes(bytes);
  } catch (const BackupError&) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos =
        since.count() < 0
            ? 0
            : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    auto v = static_cast<std::uint64_t>(nanos);
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(v & 0xFF);
      v >>= 8;
    }
  }
  return crypto::to_hex(bytes);
}

}  // namespace

std::string VerifyReport::to_json(int indent) const {
  nlohmann::ordered_json j;
  j["ok"] = ok;
  j["manifestId"] = manifest_id;
  j["bookmarks"] = bookmarks;
  j["mediaObjects"] = media_objects;
  j["mediaBytes"] = media_bytes;
  j["verifiedAt"] = verified_at;
  j["errors"] = errors;
  // A negative indent puts the JSON on one line; zero or more breaks it into lines.
  return j.dump(indent);
}

VerifyReport VerifyReport::from_json(std::string_view text) {
  using namespace detail;
  const nlohmann::json value = parse_strict(text);
  const Record rec(value,
                   {"ok", "manifestId", "bookmarks", "mediaObjects", "mediaBytes", "verifiedAt", "errors"},
                   "struct VerifyReport");
  VerifyReport r;
  r.ok = read_bool(rec.required("ok"), "ok");
  r.manifest_id = read_string(rec.required("manifestId"), "manifestId");
  r.bookmarks = read_u64(rec.required("bookmarks"), "bookmarks");
  r.media_objects = read_u64(rec.required("mediaObjects"), "mediaObjects");
  r.media_bytes = read_u64(rec.required("mediaBytes"), "mediaBytes");
  r.verified_at = read_string(rec.required("verifiedAt"), "verifiedAt");
  // The one field that may be absent, in which case the error list stays empty.
  if (const nlohmann::json* errors = rec.optional("errors")) r.errors = read_strings(*errors, "errors");
  return r;
}

ScratchDir::~ScratchDir() {
  // Errors are dropped, because a destructor that runs while another exception is on its way must
  // not throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

VerifyReport verify_restored(const fs::path& root, const fs::path& scratch_root, std::string_view passphrase,
                             const std::optional<std::string>& manifest_name,
                             library::LibraryLayout& layout) {
  const BackupSet set(root);
  if (!set.exists()) throw BackupError::no_backup_set(root);
  const BackupKey key = set.unlock(passphrase);

  std::error_code ec;
  fs::create_directories(scratch_root, ec);
  if (ec) throw BackupError::io(ec, scratch_root);
  // Declared before the restore, so the plaintext copy goes away on return as well as on a throw.
  // The directory is made with its final mode in one step, leaving no moment when others could
  // enter it.
  const ScratchDir scratch(scratch_root / (std::string(VERIFY_DIR_PREFIX) + scratch_suffix()));
  // The restored copy is plaintext: only the owner may look into it.
  if (::mkdir(scratch.path().c_str(), 0700) != 0) {
    throw BackupError::io(std::error_code(errno, std::system_category()), scratch.path());
  }

  const restore::RestoreReport restored =
      restore::restore_into(root, scratch.path(), passphrase, manifest_name, layout);
  // Loads the manifest by the name the restore reports, so both use the same one even when the
  // caller named none.
  const Manifest manifest = restore::load_manifest(set, key, restored.manifest_name);

  VerifyReport report;
  report.manifest_id = restored.manifest_name;
  // What the restore lost is reported as found; the blobs it lost are not checked again.
  std::set<std::string> lost_items;
  for (const restore::Loss& loss : restored.lost) {
    report.errors.push_back(loss.text());
    lost_items.insert(loss.item);
  }
  // Without a database there is nothing to count, but the media files are still checked below.
  if (!restored.database_lost()) {
    const library::LiveCounts counts = layout.open_and_count(scratch.path());
    report.bookmarks = counts.bookmarks;
    report.media_objects = counts.media_objects;
  }
  layout.open_media(scratch.path());

  std::set<std::string> seen;
  for (const MediaObjectEntry& entry : manifest.media_object_index) {
    // Has to come before the digest is noted as seen: otherwise a lost item would also hide
    // another item with the same digest from the check.
    if (lost_items.count(entry.media_id) != 0) continue;
    // Items with equal contents share one blob, which is hashed and counted once: two entries for
    // the same 500 bytes add 500 to the total, not 1000.
    if (!seen.insert(entry.sha256).second) continue;
    const fs::path blob = layout.blob_path(scratch.path(), entry.sha256);
    // An error while looking also gives false, so a blob that cannot be examined is reported as
    // missing.
    if (!fs::is_regular_file(blob, ec)) {
      report.errors.push_back(entry.media_id + ": blob " + entry.sha256 +
                              " is missing from the restored library");
      continue;
    }
    std::pair<std::string, std::uint64_t> hashed;
    try {
      hashed = crypto::sha256_file(blob);
    } catch (const BackupError& e) {
      // A blob that is there but cannot be read ends the verification with a store error instead
      // of adding a line to the report.
      throw BackupError::store(e.payload());
    }
    if (hashed.first != entry.sha256) {
      report.errors.push_back(entry.media_id + ": blob restored to sha256 " + hashed.first + ", expected " +
                              entry.sha256);
    } else if (hashed.second != entry.size_bytes) {
      report.errors.push_back(entry.media_id + ": blob is " + std::to_string(hashed.second) +
                              " bytes, the manifest recorded " + std::to_string(entry.size_bytes));
    } else {
      report.media_bytes += hashed.second;
    }
  }
  report.ok = report.errors.empty();
  report.verified_at = set::iso8601(set::now_epoch_seconds());
  return report;
}

}  // namespace mivo_backup::verify
