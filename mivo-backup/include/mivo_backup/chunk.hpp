// The chunker: cuts a file into CHUNK_SIZE pieces named by their SHA-256 and stores each with
// the chunk writer, hashing the whole file in the same pass. Runs on the caller's thread (with a
// pipeline, the chunks' hashing, sealing and writing on its workers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mivo_backup/chunk_pipeline.hpp"
#include "mivo_backup/run.hpp"

namespace mivo_backup::chunk {

using mivo_backup::CHUNK_SIZE;

struct ChunkTarget {
  const BackupSet& set;
  const BackupKey& key;
  RunReport& report;
  std::vector<std::string>& written;
  run::RunBuffers* buffers = nullptr;  // reused working memory, when the caller has it
  // Seals and writes the chunks on its workers while the file is read on; chunks handed to it
  // are committed before chunk_file returns or throws.
  run::ChunkPipeline* pipeline = nullptr;
};

struct ChunkedFile {
  std::vector<std::string> chunk_ids;  // never empty: an empty file is one empty chunk
  std::uint64_t bytes = 0;
  std::string sha256;
};

// A failure to open or read the file being chunked, as opposed to one of writing into the set.
class SourceUnreadable : public BackupError {
 public:
  explicit SourceUnreadable(BackupError error) : BackupError(std::move(error)) {}
};

// Failures to read `path` are SourceUnreadable; failures to store a chunk pass through.
ChunkedFile chunk_file(const std::filesystem::path& path, const ChunkTarget& target);

// A file read and hashed here and handed to the pipeline chunk by chunk, its chunks not yet
// committed: the caller commits `pending` in order (also when `unreadable` is set), so that the
// next file is read while this one's chunks are sealed and written.
struct HandedFile {
  std::vector<run::ChunkPipeline::Pending> pending;  // never empty unless `unreadable` is set
  std::uint64_t bytes = 0;
  std::string sha256;                          // of the bytes read; empty when `unreadable` is set
  std::optional<SourceUnreadable> unreadable;  // the read failure that ended the file early
};

// Throws SourceUnreadable when `path` cannot be opened (nothing handed over then).
HandedFile hand_file(const std::filesystem::path& path, run::ChunkPipeline& pipeline);

}  // namespace mivo_backup::chunk
