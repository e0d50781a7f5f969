// Which stored chunks a run may reuse unread: a chunk file is reused only when it was read and
// authenticated in this run, or carries a verified mark (its file's device, inode, size and
// modification and change times when a run last authenticated it) that the file still matches.
// Any write, replacement or copy of the file changes those, so the mark is lost and the next run
// that needs the chunk reads it again. A chunk that fails is set aside (BackupSet::set_aside_chunk):
// the set then lacks it, and the run writes it again from the live library.
//
// Thread-safe: the run's workers check chunks at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/file_cache.hpp"
#include "mivo_backup/set.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_base/thread_annotations.hpp"

namespace mivo_backup::run {

class ChunkMarks {
 public:
  using Marks = std::unordered_map<std::string, file_cache::FileStat>;

  ChunkMarks() = default;
  explicit ChunkMarks(Marks marks) : marks_(std::move(marks)) {}

  // Whether the set holds `id` whole: its file still matches its mark, or it is read and
  // authenticated now (and marked). False when there is no such file, or it failed and was set aside.
  bool intact(const BackupSet& set, const BackupKey& key, std::string_view id) EXCLUDES(mutex_);
  // Reads and authenticates `id` whatever its mark; as intact() otherwise.
  bool authenticate(const BackupSet& set, const BackupKey& key, std::string_view id) EXCLUDES(mutex_);
  // Whether the file of `id` still matches its mark; reads nothing.
  bool marked(const BackupSet& set, std::string_view id) const EXCLUDES(mutex_);
  // Marks `id` as authenticated by the caller while its file had `before`, when it still has.
  void mark(const BackupSet& set, std::string_view id, const file_cache::FileStat& before) EXCLUDES(mutex_);

  // Whether this run read and authenticated `id`.
  bool authenticated(std::string_view id) const EXCLUDES(mutex_);
  // Stored chunks read and authenticated before reuse, and those of them that failed.
  std::uint64_t checked() const EXCLUDES(mutex_);
  std::uint64_t damaged() const EXCLUDES(mutex_);

  // The marks of the chunks in `present`, for the next run.
  Marks marks_of(const std::vector<std::string>& present) const EXCLUDES(mutex_);

 private:
  bool read_and_open(const BackupSet& set, const BackupKey& key, const std::string& id,
                     const file_cache::FileStat& before) EXCLUDES(mutex_);

  mutable mivo_base::Mutex mutex_;
  Marks marks_ GUARDED_BY(mutex_);
  std::unordered_set<std::string> authenticated_ GUARDED_BY(mutex_);
  std::uint64_t checked_ GUARDED_BY(mutex_) = 0;
  std::uint64_t damaged_ GUARDED_BY(mutex_) = 0;
};

}  // namespace mivo_backup::run
