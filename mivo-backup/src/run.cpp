#include "mivo_backup/run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <set>
#include <unordered_map>

#include "mivo_base/cpu_count.hpp"

#include <nlohmann/json.hpp>

#include "mivo_backup/chunk.hpp"
#include "mivo_backup/chunk_pipeline.hpp"
#include "mivo_backup/file_cache.hpp"
#include "mivo_backup/manifest.hpp"
#include "mivo_backup/restore.hpp"
#include "mivo_backup/retention.hpp"

namespace fs = std::filesystem;

namespace mivo_backup::run {

std::string RunReport::to_json() const {
  nlohmann::ordered_json j;
  j["manifestName"] = manifest_name;
  j["chunksWritten"] = chunks_written;
  j["bytesWritten"] = bytes_written;
  j["chunksReused"] = chunks_reused;
  j["manifestsKept"] = manifests_kept;
  j["manifestsDeleted"] = manifests_deleted;
  j["chunksCollected"] = chunks_collected;
  j["mediaObjects"] = media_objects;
  j["mediaSkipped"] = nlohmann::ordered_json::array();
  for (const SkippedMedia& m : media_skipped)
    j["mediaSkipped"].push_back(nlohmann::ordered_json{{"mediaId", m.media_id}, {"error", m.error}});
  return j.dump();
}

void note_reused(const BackupSet& set, std::string_view id, RunReport& report) {
  ++report.chunks_reused;
  struct stat st{};
  if (::stat(set.chunk_path(id).c_str(), &st) != 0) return;
  const std::int64_t written_at = st.st_mtim.tv_sec;
  if (!report.oldest_reused_written_at || written_at < *report.oldest_reused_written_at)
    report.oldest_reused_written_at = written_at;
}

void write_chunk(const BackupSet& set, const BackupKey& key, std::string_view id,
                 std::span<const std::uint8_t> plaintext, RunReport& report,
                 std::vector<std::string>& written) {
  crypto::Bytes sealed;
  write_chunk(set, key, id, plaintext, report, written, sealed);
}

namespace {

// Whether the set holds `id` whole, read and authenticated now; a damaged chunk is set aside so
// that the caller writes it again.
bool holds_intact(const BackupSet& set, const BackupKey& key, std::string_view id, RunReport& report) {
  ChunkMarks marks;
  const bool whole = marks.intact(set, key, id);
  report.chunks_checked += marks.checked();
  report.chunks_damaged += marks.damaged();
  return whole;
}

}  // namespace

void write_chunk(const BackupSet& set, const BackupKey& key, std::string_view id,
                 std::span<const std::uint8_t> plaintext, RunReport& report,
                 std::vector<std::string>& written, crypto::Bytes& sealed) {
  if (holds_intact(set, key, id, report)) {
    ++report.chunks_reused;  // seen whole just now
    return;
  }
  key.seal_chunk_into(id, plaintext, sealed);
  // Each chunk's bytes are flushed before it gets its name; the names are flushed together before
  // the run writes its manifest.
  set.write_atomic(set.chunk_path(id), sealed, set::DirSync::Deferred);
  written.emplace_back(id);
  ++report.chunks_written;
  report.bytes_written += sealed.size();
}

void Snapshot::remove() noexcept {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    fs::path p = path_;
    p += suffix;
    fs::remove(p, ignored);
  }
}

StoredBlob store_blob(const BackupSet& set, const BackupKey& key, std::string_view media_id,
                      std::string_view recorded_sha256, const fs::path& file, RunReport& report,
                      std::vector<std::string>& written, RunBuffers* buffers) {
  RunBuffers own;
  RunBuffers& buf = buffers ? *buffers : own;
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0)
    throw chunk::SourceUnreadable(BackupError::io(std::error_code(errno, std::system_category()), file));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > CHUNK_SIZE) {
    const chunk::ChunkedFile chunked = chunk::chunk_file(file, {set, key, report, written, &buf});
    if (chunked.sha256 != recorded_sha256) {
      throw BackupError::digest_mismatch(media_id, recorded_sha256, chunked.sha256);
    }
    return {chunked.chunk_ids, chunked.bytes};
  }
  if (holds_intact(set, key, recorded_sha256, report)) {
    ++report.chunks_reused;
    return {{std::string(recorded_sha256)}, size};
  }
  crypto::Bytes& bytes = buf.file;
  try {
    set::read_file_into(file, bytes);
  } catch (const BackupError& e) {
    throw chunk::SourceUnreadable(e);
  }
  const std::string actual = crypto::sha256_hex(bytes);
  if (actual != recorded_sha256) throw BackupError::digest_mismatch(media_id, recorded_sha256, actual);
  write_chunk(set, key, recorded_sha256, bytes, report, written, buf.sealed);
  return {{std::string(recorded_sha256)}, bytes.size()};
}

namespace {

// Why a live blob was left out, in the words of a backup run.
std::string skip_reason(const BackupError& e) {
  if (e.kind() == error::Kind::DigestMismatch) {
    return "its blob file hashes to sha256 " + e.actual() + " but the library recorded " + e.expected() +
           "; it was left out of this backup";
  }
  return std::string("its blob file could not be read (") + e.what() + "); it was left out of this backup";
}

}  // namespace

RunReport run_backup(const fs::path& root, library::LibrarySource& source, std::string_view passphrase,
                     std::uint64_t keep_daily, std::uint64_t keep_weekly) {
  RunOptions options;
  options.keep_daily = keep_daily;
  options.keep_weekly = keep_weekly;
  return run_backup(root, source, passphrase, options);
}

RunReport run_backup(const fs::path& root, library::LibrarySource& source, std::string_view passphrase,
                     const RunOptions& options) {
  const BackupSet set(root);
  set.ensure_layout();
  const BackupKey key = set.open_or_create(passphrase);
  set.clear_scratch();

  const std::int64_t started = options.clock();
  // The newest manifest before this run: kept when this run relies on chunks it has not seen.
  const std::vector<std::string> earlier = set.manifest_names();
  RunReport report;
  std::vector<std::string> written;
  RunBuffers buffers;
  Manifest manifest;
  manifest.created_at = set::iso8601(started);

  // Chunks are hashed, sealed and written on workers while this thread reads on; every outcome is
  // committed here in order.
  file_cache::FileCache cache = file_cache::FileCache::load(set, key);
  // A stored chunk is reused only when this run authenticated it or its file still matches the
  // mark of the run that last did; one share of what is stored is read whatever its mark, for
  // damage a file's stat does not show. A damaged chunk is written again from the live library.
  ChunkMarks marks(cache.chunk_marks());
  ChunkPipeline pipeline(set, key, marks, std::clamp(mivo_base::cpus::usable(), 1u, 8u));
  const unsigned shares = std::max(1u, options.check_shares);
  const unsigned share = cache.next_check_share() % shares;
  pipeline.check_stored(shares, share);
  cache.set_next_check_share((share + 1) % shares);
  {
    Snapshot snapshot(set.scratch_dir() / SNAPSHOT_FILE);
    std::error_code ec;
    if (fs::symlink_status(snapshot.path(), ec).type() != fs::file_type::not_found) {
      fs::remove_all(snapshot.path(), ec);
      if (ec) throw BackupError::io(ec, snapshot.path());
    }
    source.snapshot(snapshot.path());
    const chunk::ChunkedFile db =
        chunk::chunk_file(snapshot.path(), {set, key, report, written, &buffers, &pipeline});
    manifest.db_snapshot_chunk_ids = db.chunk_ids;
    manifest.db_snapshot_sha256 = db.sha256;
    manifest.db_snapshot_bytes = db.bytes;
  }  // the plaintext copy is removed here, as soon as it is sealed

  // One live blob on its way into the manifest, in the source's order.
  struct Item {
    library::MediaBlobRef blob;
    fs::path file;
    file_cache::FileStat before;
    StoredBlob stored;                              // known now: reused, or a large file
    std::optional<ChunkPipeline::Pending> pending;  // a small file being stored
    std::optional<chunk::HandedFile> handed;        // a large file's chunks being stored
    bool after_earlier = false;                     // same digest as a small file stored before it
    std::optional<std::string> skipped;             // why it was left out
  };
  // Every file is handed to the workers before any outcome is awaited, so reading goes on while
  // the files before are sealed and written; the outcomes are committed afterwards, in this order.
  std::vector<Item> items;
  std::unordered_map<std::string, std::size_t> small_in_flight;  // recorded digest -> first item
  for (library::MediaBlobRef& blob : source.live_media_blobs()) {
    Item item{std::move(blob), {}, {}, {}, std::nullopt, std::nullopt, false, std::nullopt};
    item.file = source.blob_path(item.blob.sha256);
    const auto before = file_cache::stat_file(item.file);
    if (!before) continue;  // gone since it was listed: left out
    item.before = *before;
    if (before->size > CHUNK_SIZE) {
      // Large files stored by an earlier run and unchanged since are taken from the cache unread,
      // when every chunk is still marked intact; otherwise the file is read and each chunk checked.
      const auto marked = [&](const std::string& id) { return marks.marked(set, id); };
      if (auto ids = cache.unchanged(item.file, *before, item.blob.sha256, marked)) {
        for (const std::string& id : *ids) pipeline.note_reused(id, report);
        item.stored = {std::move(*ids), before->size};
      } else {
        try {
          item.handed = chunk::hand_file(item.file, pipeline);
        } catch (const chunk::SourceUnreadable& e) {
          item.skipped = skip_reason(e);
        }
      }
    } else if (small_in_flight.contains(item.blob.sha256)) {
      item.after_earlier = true;
    } else if (marks.marked(set, item.blob.sha256)) {
      pipeline.note_reused(item.blob.sha256, report);
      item.stored = {{item.blob.sha256}, before->size};
    } else {
      // Stored before but unmarked, it is authenticated on a worker (and the file read only when
      // the stored chunk is not whole).
      small_in_flight.emplace(item.blob.sha256, items.size());
      item.pending = pipeline.store_file(item.file, item.blob.id, item.blob.sha256);
    }
    items.push_back(std::move(item));
  }

  std::set<std::string> media_chunks;
  for (Item& item : items) {
    try {
      if (item.pending) {
        item.stored = {{pipeline.commit(*item.pending, report, written)}, item.before.size};
      } else if (item.handed) {
        // Its chunks join the run's list even when the file turns out unreadable or changed.
        std::vector<std::string> ids;
        ids.reserve(item.handed->pending.size());
        for (auto& p : item.handed->pending) ids.push_back(pipeline.commit(p, report, written));
        if (item.handed->unreadable) throw *item.handed->unreadable;
        if (item.handed->sha256 != item.blob.sha256)
          throw BackupError::digest_mismatch(item.blob.id, item.blob.sha256, item.handed->sha256);
        item.stored = {std::move(ids), item.handed->bytes};
        cache.stored(item.file, item.before, item.blob.sha256, item.stored.chunk_ids);
      } else if (item.after_earlier) {
        // As when stored one by one: reused unread if the earlier one got its chunk in.
        if (!items[small_in_flight.at(item.blob.sha256)].skipped &&
            pipeline.reuse(item.blob.sha256, report)) {
          item.stored = {{item.blob.sha256}, item.before.size};
        } else {
          item.stored =
              store_blob(set, key, item.blob.id, item.blob.sha256, item.file, report, written, &buffers);
        }
      }
    } catch (const chunk::SourceUnreadable& e) {
      item.skipped = skip_reason(e);
    } catch (const BackupError& e) {
      if (e.kind() != error::Kind::DigestMismatch) throw;
      item.skipped = skip_reason(e);
    }
    if (item.skipped) {
      report.media_skipped.push_back({item.blob.id, *item.skipped});
      continue;
    }
    media_chunks.insert(item.stored.chunk_ids.begin(), item.stored.chunk_ids.end());
    manifest.media_object_index.push_back(
        {item.blob.id, item.blob.sha256, item.stored.size_bytes, std::move(item.stored.chunk_ids)});
  }
  manifest.media_chunk_ids.assign(media_chunks.begin(), media_chunks.end());
  report.media_objects = manifest.media_object_index.size();

  pipeline.flush();
  // Everything this run wrote is read back and opened, in slices on the workers; the first
  // failure in write order is the run's.
  {
    std::vector<std::future<void>> checks;
    const std::size_t slices = std::min<std::size_t>(written.size(), pipeline.threads());
    for (std::size_t s = 0; s < slices; ++s) {
      const std::size_t from = written.size() * s / slices, to = written.size() * (s + 1) / slices;
      checks.push_back(pipeline.run([&set, &key, &written, &marks, from, to] {
        crypto::Bytes sealed, opened;
        for (std::size_t i = from; i < to; ++i) {
          const auto before = file_cache::stat_file(set.chunk_path(written[i]));
          try {
            set::read_file_into(set.chunk_path(written[i]), sealed);
          } catch (const BackupError&) {
            throw BackupError::chunk_missing(written[i]);
          }
          key.open_chunk_into(written[i], sealed, opened);
          if (before) marks.mark(set, written[i], *before);
        }
      }));
    }
    for (auto& c : checks) c.wait();
    for (auto& c : checks) c.get();
  }

  if (!written.empty()) set::sync_dir(set.root() / CHUNKS_DIR);
  const std::string json = manifest.to_json();
  const crypto::Bytes sealed = key.seal_manifest(crypto::as_bytes(json));
  const std::string name = set.free_manifest_name(set::manifest_stamp(started));
  set.write_atomic(set.manifest_path(name), sealed);
  report.bytes_written += sealed.size();
  report.manifest_name = name;
  (void)restore::load_manifest(set, key, name);

  report.chunks_checked += marks.checked();
  report.chunks_damaged += marks.damaged();
  // The cache only spares reading: a run whose cache cannot be written is still a whole backup.
  try {
    cache.set_chunk_marks(marks.marks_of(set.chunk_ids()));
    cache.save(set, key);
  } catch (const BackupError&) {
  }

  std::set<std::string> pinned{name};
  if (options.keep_also) pinned.insert(*options.keep_also);
  if (report.chunks_reused > 0 && !earlier.empty()) pinned.insert(earlier.back());
  const retention::SweepResult swept =
      retention::sweep(set, key, options.keep_daily, options.keep_weekly, pinned);
  report.manifests_kept = swept.kept;
  report.manifests_deleted = swept.deleted;
  report.chunks_collected = swept.collected;
  set.clear_scratch();
  return report;
}

}  // namespace mivo_backup::run
