#include "mivo_backup/repair.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "mivo_backup/constants.hpp"
#include "mivo_backup/manifest.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_backup/run.hpp"
#include "mivo_base/unique_fd.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::repair {

namespace {

// Reads `file` in chunk-sized pieces and writes back each piece whose id is still wanted;
// ids written are moved from `wanted` to `written`. A file that cannot be read adds nothing.
void reproduce_from(const fs::path& file, const BackupSet& set, const BackupKey& key,
                    std::set<std::string>& wanted, std::vector<std::string>& written,
                    run::RunBuffers& buffers) {
  const mivo_base::UniqueFd owned(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!owned) return;
  const int fd = owned.get();
  buffers.file.resize(CHUNK_SIZE);
  bool any = false;
  for (;;) {
    std::size_t filled = 0;
    while (filled < buffers.file.size()) {
      const ssize_t n = ::read(fd, buffers.file.data() + filled, buffers.file.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled == 0 && any) return;
    any = true;
    const std::span<const std::uint8_t> piece(buffers.file.data(), filled);
    const std::string id = crypto::sha256_hex(piece);
    if (wanted.erase(id) != 0 && !set.has_chunk(id)) {
      key.seal_chunk_into(id, piece, buffers.sealed);
      set.write_atomic(set.chunk_path(id), buffers.sealed);
      set::read_file_into(set.chunk_path(id), buffers.sealed);
      key.open_chunk_into(id, buffers.sealed, buffers.opened);
      written.push_back(id);
    }
    if (filled < buffers.file.size() || wanted.empty()) return;
  }
}

}  // namespace

std::vector<std::string> set_aside_chunks(const BackupSet& set) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(set.root() / DAMAGED_DIR, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.ends_with(CHUNK_SUFFIX)) continue;
    name.resize(name.size() - CHUNK_SUFFIX.size());
    crypto::Digest ignored{};
    if (crypto::decode_chunk_id(name, ignored) && !set.has_chunk(name)) ids.push_back(std::move(name));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

RepairReport rewrite_set_aside(const fs::path& root, library::LibrarySource& source,
                               std::string_view passphrase) {
  const BackupSet set(root);
  RepairReport report;
  std::set<std::string> wanted;
  for (std::string& id : set_aside_chunks(set)) wanted.insert(std::move(id));
  if (wanted.empty()) return report;
  const BackupKey key = set.unlock(passphrase);

  // Where each wanted chunk lives in the library, by the manifests that name it.
  std::set<std::string> blobs;  // sha256 of the live blobs to read
  bool database = false;
  for (const std::string& name : set.manifest_names()) {
    Manifest manifest;
    try {
      manifest = restore::load_manifest(set, key, name);
    } catch (const BackupError&) {
      continue;  // a damaged manifest names nothing we could trust
    }
    for (const std::string& id : manifest.db_snapshot_chunk_ids) database = database || wanted.contains(id);
    for (const MediaObjectEntry& entry : manifest.media_object_index)
      for (const std::string& id : entry.chunk_ids)
        if (wanted.contains(id)) blobs.insert(entry.sha256);
  }

  run::RunBuffers buffers;
  for (const library::MediaBlobRef& blob : source.live_media_blobs()) {
    if (wanted.empty()) break;
    if (blobs.contains(blob.sha256))
      reproduce_from(source.blob_path(blob.sha256), set, key, wanted, report.rewritten, buffers);
  }
  if (database && !wanted.empty()) {
    set.ensure_layout();
    run::Snapshot snapshot(set.scratch_dir() / SNAPSHOT_FILE);
    std::error_code ec;
    fs::remove_all(snapshot.path(), ec);
    source.snapshot(snapshot.path());
    reproduce_from(snapshot.path(), set, key, wanted, report.rewritten, buffers);
  }
  report.unmatched.assign(wanted.begin(), wanted.end());
  std::sort(report.rewritten.begin(), report.rewritten.end());
  return report;
}

}  // namespace mivo_backup::repair
