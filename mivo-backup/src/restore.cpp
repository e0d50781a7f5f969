#include "mivo_backup/restore.hpp"

#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace mivo_backup::restore {

namespace {

// Removes what a restore wrote into its target unless the restore completed.
class TargetCleanup {
 public:
  TargetCleanup(fs::path target, bool existed) : target_(std::move(target)), existed_(existed) {}
  TargetCleanup(const TargetCleanup&) = delete;
  TargetCleanup& operator=(const TargetCleanup&) = delete;
  ~TargetCleanup() {
    if (done_) return;
    std::error_code ec;
    if (!existed_) {
      fs::remove_all(target_, ec);
      return;
    }
    for (fs::directory_iterator it(target_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
  void done() { done_ = true; }

 private:
  fs::path target_;
  bool existed_;
  bool done_ = false;
};

// Replaced whole, so a reader sees every loss or no file.
void write_losses(const fs::path& target, const std::vector<Loss>& lost) {
  std::string text;
  for (const Loss& loss : lost) text += loss.text() + '\n';
  const std::string name(RESTORE_LOSSES_FILE);
  set::write_file_durably(target / (name + std::string(PARTIAL_SUFFIX)), target / name,
                          crypto::as_bytes(text));
}

}  // namespace

std::string Loss::text() const {
  // Ids and errors come from the backup's own files: a line break there would split one loss in two.
  std::string line = item + ": " + error.what();
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  return line;
}

std::string RestoreReport::to_json() const {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["manifestName"] = manifest_name;
  j["createdAt"] = created_at;
  j["databaseBytes"] = database_bytes;
  j["mediaObjects"] = media_objects;
  j["mediaBlobs"] = media_blobs;
  j["bytesWritten"] = bytes_written;
  return j.dump();
}

void guard_target(const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::status(target, ec);
  if (ec || st.type() == fs::file_type::not_found) return;
  if (fs::is_directory(st)) {
    fs::directory_iterator it(target, ec);
    if (ec) throw BackupError::io(ec, target);
    if (it == fs::directory_iterator()) return;
  }
  throw BackupError::restore_target_not_empty(target);
}

std::pair<std::uint64_t, std::string> reassemble(const BackupSet& set, const BackupKey& key,
                                                 const std::vector<std::string>& chunk_ids,
                                                 const fs::path& target) {
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw BackupError::io(ec, target.parent_path());
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw BackupError::io(std::error_code(errno, std::system_category()), target);
  std::vector<char> buffer(REASSEMBLE_BUFFER_BYTES);
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  crypto::Sha256 hasher;
  std::uint64_t total = 0;
  crypto::Bytes sealed, plain;  // reused for every chunk
  for (const std::string& id : chunk_ids) {
    const fs::path file = set.chunk_path(id);
    if (!fs::is_regular_file(file, ec)) throw BackupError::chunk_missing(id);
    set::read_file_into(file, sealed);
    key.open_chunk_into(id, sealed, plain);
    hasher.update(plain);
    out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    if (!out) throw BackupError::io("could not write " + error::display_path(target));
    total += plain.size();
  }
  out.flush();
  if (!out) throw BackupError::io("could not write " + error::display_path(target));
  out.close();
  if (!out) throw BackupError::io("could not close " + error::display_path(target));
  return {total, crypto::to_hex(hasher.finish())};
}

std::string choose_manifest(const BackupSet& set, const std::optional<std::string>& name) {
  if (name) {
    std::error_code ec;
    if (name->find_first_of("/\\") != std::string::npos || name->find("..") != std::string::npos ||
        !fs::is_regular_file(set.manifest_path(*name), ec)) {
      throw BackupError::no_manifest(*name);
    }
    return *name;
  }
  const std::vector<std::string> names = set.manifest_names();
  if (names.empty()) throw BackupError::no_manifest("the set has no manifests");
  return names.back();  // listed in writing order
}

Manifest load_manifest(const BackupSet& set, const BackupKey& key, std::string_view name) {
  const crypto::Bytes sealed = set::read_file(set.manifest_path(name));
  return Manifest::from_json(key.open_manifest(sealed));
}

RestoreReport restore_into(const fs::path& root, const fs::path& target, std::string_view passphrase,
                           const std::optional<std::string>& manifest_name, library::LibraryLayout& layout) {
  const BackupSet set(root);
  if (!set.exists()) throw BackupError::no_backup_set(root);
  const BackupKey key = set.unlock(passphrase);
  guard_target(target);
  const std::string name = choose_manifest(set, manifest_name);
  const Manifest manifest = load_manifest(set, key, name);

  std::error_code ec;
  const bool existed = fs::exists(target, ec);
  fs::create_directories(target, ec);
  if (ec) throw BackupError::io(ec, target);
  TargetCleanup cleanup(target, existed);

  RestoreReport report;
  report.path = error::display_path(target);
  report.manifest_name = name;
  report.created_at = manifest.created_at;
  report.database_bytes = manifest.db_snapshot_bytes;
  report.media_objects = manifest.media_object_index.size();

  // Damage to the set loses what needs the damaged part; anything else ends the restore.
  const auto lose = [&](std::string item, const BackupError& e) {
    if (e.kind() != error::Kind::ChunkCorrupt && e.kind() != error::Kind::ChunkMissing &&
        e.kind() != error::Kind::DigestMismatch) {
      throw e;
    }
    if (e.kind() == error::Kind::ChunkCorrupt) set.set_aside_chunk(e.payload());
    report.lost.push_back({std::move(item), e});
  };

  const fs::path database = target / RESTORED_DATABASE_FILE;
  try {
    const auto [db_bytes, db_sha] = reassemble(set, key, manifest.db_snapshot_chunk_ids, database);
    if (db_sha != manifest.db_snapshot_sha256) {
      throw BackupError::digest_mismatch(DATABASE_ITEM, manifest.db_snapshot_sha256, db_sha);
    }
    if (db_bytes != manifest.db_snapshot_bytes) {
      throw BackupError::digest_mismatch(DATABASE_ITEM, std::to_string(manifest.db_snapshot_bytes),
                                         std::to_string(db_bytes));
    }
    report.bytes_written = db_bytes;
  } catch (const BackupError& e) {
    fs::remove(database, ec);
    lose(std::string(DATABASE_ITEM), e);
  }

  layout.open_media(target);
  std::set<std::string> seen;
  std::map<std::string, std::size_t> lost_blobs;  // sha256 -> its loss
  for (const MediaObjectEntry& entry : manifest.media_object_index) {
    if (const auto it = lost_blobs.find(entry.sha256); it != lost_blobs.end()) {
      const BackupError why = report.lost[it->second].error;
      report.lost.push_back({entry.media_id, why});
      continue;
    }
    if (!seen.insert(entry.sha256).second) continue;
    const fs::path blob = layout.blob_path(target, entry.sha256);
    try {
      const auto [bytes, sha] = reassemble(set, key, entry.chunk_ids, blob);
      if (sha != entry.sha256) throw BackupError::digest_mismatch(entry.media_id, entry.sha256, sha);
      ++report.media_blobs;
      report.bytes_written += bytes;
    } catch (const BackupError& e) {
      fs::remove(blob, ec);
      lost_blobs.emplace(entry.sha256, report.lost.size());
      lose(entry.media_id, e);
    }
  }
  if (!report.lost.empty()) write_losses(target, report.lost);
  cleanup.done();
  return report;
}

}  // namespace mivo_backup::restore
