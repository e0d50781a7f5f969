// The run's cache of files already stored: for each large media file a run read, its path, device,
// inode, size and modification time as they were before the read, its SHA-256 and its chunk ids.
// A later run that finds the file unchanged (same identity and times, same recorded digest, every
// chunk still in the set and intact) takes the chunk list without reading the file. It also keeps
// which share of the stored chunks the next run checks, and the verified marks of the stored
// chunks (the stat of each chunk file when a run last authenticated it).
//
// Kept in the set as one sealed file (cache/files), written whole after each run; a missing or
// unreadable cache is an empty one. Not part of the set format: readers of the set never need it.
// Single-threaded: one run uses one cache.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivo_backup/crypto.hpp"
#include "mivo_backup/set.hpp"

namespace mivo_backup::file_cache {

// What a file was when it was read: any change of these means it is read again.
struct FileStat {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool regular = false;  // only regular files are cached
  bool operator==(const FileStat&) const = default;
};
// The stat of `path` (whatever its type); none when there is nothing to stat.
std::optional<FileStat> stat_file(const std::filesystem::path& path);

struct Entry {
  FileStat stat;
  std::string sha256;
  std::vector<std::string> chunk_ids;
};

class FileCache {
 public:
  // The cache of the set, read and opened with the set's key.
  static FileCache load(const BackupSet& set, const BackupKey& key);

  // The chunk ids of `path` when it is unchanged since a run stored it with digest `sha256` and
  // `intact` holds for every chunk; remembers the entry for the next save.
  std::optional<std::vector<std::string>> unchanged(const std::filesystem::path& path, const FileStat& now,
                                                    const std::string& sha256,
                                                    const std::function<bool(const std::string&)>& intact);
  // Remembers a file this run stored (`before`: its stat taken before it was read).
  void stored(const std::filesystem::path& path, const FileStat& before, const std::string& sha256,
              std::vector<std::string> chunk_ids);
  // Writes the entries this run looked up or stored (and no others) into the set.
  void save(const BackupSet& set, const BackupKey& key) const;

  std::size_t size() const { return known_.size(); }

  // Chunk id -> the stat of its file when a run last authenticated it.
  using ChunkMarks = std::unordered_map<std::string, FileStat>;
  const ChunkMarks& chunk_marks() const { return chunk_marks_; }
  void set_chunk_marks(ChunkMarks marks) { chunk_marks_ = std::move(marks); }

  // Which share of the stored chunks the next run checks (0 in a new or lost cache).
  std::uint32_t next_check_share() const { return next_check_share_; }
  void set_next_check_share(std::uint32_t share) { next_check_share_ = share; }

 private:
  std::map<std::string, Entry> known_;  // from the last run, by path
  std::map<std::string, Entry> seen_;   // this run's, by path
  std::uint32_t next_check_share_ = 0;
  ChunkMarks chunk_marks_;
};

}  // namespace mivo_backup::file_cache
