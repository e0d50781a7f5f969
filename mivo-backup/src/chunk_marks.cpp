/*
 * Remembers which chunk files opened whole, keyed by the stat each file had just before it was
 * read, so that an unchanged file need not be read again. intact accepts a matching mark and
 * otherwise falls to read_and_open; authenticate goes there whatever the marks say; marked and
 * mark only stat the file. Marks and counters are shared between threads under mutex_, while file
 * work runs outside it.
 */
#include "mivo_backup/chunk_marks.hpp"

namespace mivo_backup::run {

namespace {

// Working memory of the chunk reads on one thread, kept for the thread's later reads.
struct ReadBuffers {
  crypto::Bytes sealed, opened;
};
thread_local ReadBuffers read_buffers;

}  // namespace

// The caller takes the stat in before ahead of the read; comparing it with a second stat
// afterwards is what shows a change in between. The mutex is taken once the reading and opening
// are over, so threads can work on chunks side by side.
bool ChunkMarks::read_and_open(const BackupSet& set, const BackupKey& key, const std::string& id,
                               const file_cache::FileStat& before) {
  bool whole = true;
  try {
    set::read_file_into(set.chunk_path(id), read_buffers.sealed);
    key.open_chunk_into(id, read_buffers.sealed, read_buffers.opened);
  } catch (const BackupError&) {
    whole = false;
  }
  if (!whole) set.set_aside_chunk(id);
  const mivo_base::MutexLock lock(mutex_);
  ++checked_;
  if (!whole) {
    ++damaged_;
    marks_.erase(id);
    return false;
  }
  authenticated_.insert(id);
  // A file changed while it was read is marked by nobody: the next run reads it again.
  if (const auto after = file_cache::stat_file(set.chunk_path(id)); after && *after == before)
    marks_[id] = before;
  else
    marks_.erase(id);
  return true;
}

bool ChunkMarks::intact(const BackupSet& set, const BackupKey& key, std::string_view id) {
  const auto now = file_cache::stat_file(set.chunk_path(id));
  if (!now || !now->regular) return false;
  const std::string key_id(id);
  {
    const mivo_base::MutexLock lock(mutex_);
    if (const auto it = marks_.find(key_id); it != marks_.end() && it->second == *now) return true;
  }
  return read_and_open(set, key, key_id, *now);
}

bool ChunkMarks::authenticate(const BackupSet& set, const BackupKey& key, std::string_view id) {
  const auto now = file_cache::stat_file(set.chunk_path(id));
  if (!now || !now->regular) return false;
  return read_and_open(set, key, std::string(id), *now);
}

bool ChunkMarks::marked(const BackupSet& set, std::string_view id) const {
  const auto now = file_cache::stat_file(set.chunk_path(id));
  if (!now || !now->regular) return false;
  const mivo_base::MutexLock lock(mutex_);
  const auto it = marks_.find(std::string(id));
  return it != marks_.end() && it->second == *now;
}

// Takes the content on the caller's word: the mark is set only if the file still has the stat
// passed in, and otherwise an older mark is dropped.
void ChunkMarks::mark(const BackupSet& set, std::string_view id, const file_cache::FileStat& before) {
  const auto after = file_cache::stat_file(set.chunk_path(id));
  const mivo_base::MutexLock lock(mutex_);
  if (before.regular && after && *after == before)
    marks_[std::string(id)] = before;
  else
    marks_.erase(std::string(id));
}

bool ChunkMarks::authenticated(std::string_view id) const {
  const mivo_base::MutexLock lock(mutex_);
  return authenticated_.contains(std::string(id));
}

std::uint64_t ChunkMarks::checked() const {
  const mivo_base::MutexLock lock(mutex_);
  return checked_;
}

std::uint64_t ChunkMarks::damaged() const {
  const mivo_base::MutexLock lock(mutex_);
  return damaged_;
}

// Ids without a mark are left out, so the result can be smaller than present.
ChunkMarks::Marks ChunkMarks::marks_of(const std::vector<std::string>& present) const {
  const mivo_base::MutexLock lock(mutex_);
  Marks out;
  for (const std::string& id : present)
    if (const auto it = marks_.find(id); it != marks_.end()) out.emplace(id, it->second);
  return out;
}

}  // namespace mivo_backup::run
