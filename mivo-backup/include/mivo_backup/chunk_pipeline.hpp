// Seals and stores a run's chunks on worker threads while the run goes on reading. Each chunk is
// handed over as a job and its outcome taken back with commit(), in the order the chunks were
// handed over, so the report's counters and the written list come out as if the chunks had been
// written one by one: of two equal chunks the first is written, the second reused.
//
// A chunk the set already holds is reused only when it is intact by the run's ChunkMarks (marked,
// or read and authenticated now); a damaged one is set aside and written again from the bytes at
// hand.
//
// One thread (the run's) submits and commits; the workers only hash, seal and write. A chunk's id
// is claimed only by a job holding bytes that hash to it, so a claimed chunk is always written
// (or the run fails with the write's error). The destructor waits for the jobs in flight.
//
// New chunk files are written under ".tmp" and named in batches of at most BATCH_FILES: the
// batch's files are flushed together, then named, then "chunks" is flushed, so a chunk visible
// under its name is always whole and durable while the syncs are shared. A job's outcome may come
// back before its chunk is named; flush() names the rest and must return before anything reads
// the run's chunks or a manifest names them. Once a batch failed, every later flush() fails.
// Temporary files never named are removed with the pipeline (or, after a crash, by the next
// run's clear_scratch).
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mivo_backup/chunk_marks.hpp"
#include "mivo_backup/crypto.hpp"
#include "mivo_backup/run.hpp"
#include "mivo_backup/set.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_base/thread_annotations.hpp"

namespace mivo_backup::run {

class ChunkPipeline {
 public:
  struct Stored {
    std::string id;
    std::uint64_t sealed_bytes = 0;
    bool existed = false;  // the set held the chunk before this run
  };
  using Pending = std::future<Stored>;

  // Without `marks`, every stored chunk is read and authenticated before it is reused.
  ChunkPipeline(const BackupSet& set, const BackupKey& key, unsigned threads);
  ChunkPipeline(const BackupSet& set, const BackupKey& key, ChunkMarks& marks, unsigned threads);
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // A chunk-sized buffer to fill and hand back through store().
  crypto::Bytes take_buffer() EXCLUDES(mutex_);
  // Stores `plaintext` under the SHA-256 of its bytes.
  Pending store(crypto::Bytes plaintext);
  // Reads a file of at most one chunk, checks that it hashes to `recorded_sha256` (else
  // BackupError::digest_mismatch naming `media_id`; a read failure is chunk::SourceUnreadable)
  // and stores it under that id.
  Pending store_file(std::filesystem::path file, std::string media_id, std::string recorded_sha256);
  // Runs `work` on a worker; at most as many at once as for chunks.
  std::future<void> run(std::function<void()> work);

  // Takes a job's outcome (rethrowing its error) into the report and the written list.
  std::string commit(Pending& pending, RunReport& report, std::vector<std::string>& written);
  // Counts `id` as reused when this run committed it or the set holds it intact; false otherwise.
  bool reuse(std::string_view id, RunReport& report);
  // Counts a chunk the set holds intact as reused: seen intact now when this run authenticated it,
  // else (reused by its mark) as it is on disk, unread (note_reused).
  void note_reused(std::string_view id, RunReport& report) const;

  // Reads and authenticates, on the workers, every stored chunk in share `share` of `shares` (by
  // the first byte of its id), whatever its mark, and sets the damaged ones aside, so that the run
  // writes each again where it meets its content: this finds damage a chunk file's stat does not
  // show. Call before storing anything. Counted by the marks.
  void check_stored(unsigned shares, unsigned share);
  // Whether the set held `id` intact before this run wrote anything under it.
  bool held_before(const std::string& id) EXCLUDES(mutex_);
  ChunkMarks& marks() { return marks_; }
  // The share of `shares` a chunk id belongs to.
  static unsigned share_of(std::string_view id, unsigned shares);
  // Names every chunk written so far. Io on failure, or when an earlier batch failed.
  void flush() EXCLUDES(mutex_);

  static constexpr std::size_t BATCH_FILES = 16;

  unsigned threads() const noexcept { return static_cast<unsigned>(workers_.size()); }

 private:
  Stored seal_and_write(crypto::Bytes& plaintext, std::string id) EXCLUDES(mutex_);
  void give_back(crypto::Bytes buffer) EXCLUDES(mutex_);
  void enqueue(std::function<void()> job) EXCLUDES(mutex_);
  void work() EXCLUDES(mutex_);
  void name_batch(std::vector<set::UnnamedFile>& batch) EXCLUDES(mutex_);

  const BackupSet& set_;
  const BackupKey& key_;
  ChunkMarks own_marks_;
  ChunkMarks& marks_;
  const std::size_t limit_;  // jobs queued or running at once
  mivo_base::Mutex mutex_;
  mivo_base::CondVar ready_;  // a job queued, or stopping
  mivo_base::CondVar room_;   // a job finished
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  std::size_t in_flight_ GUARDED_BY(mutex_) = 0;  // queued or running
  bool stopping_ GUARDED_BY(mutex_) = false;
  // id -> whether the set held it before the run
  std::unordered_map<std::string, bool> claimed_ GUARDED_BY(mutex_);
  std::vector<crypto::Bytes> spare_ GUARDED_BY(mutex_);
  std::vector<set::UnnamedFile> unnamed_ GUARDED_BY(mutex_);  // written, not yet named
  std::exception_ptr batch_failure_ GUARDED_BY(mutex_);       // the first batch that could not be named
  // The run's thread only.
  std::unordered_set<std::string> committed_;  // ids written by this run, as committed
  std::vector<std::thread> workers_;
};

}  // namespace mivo_backup::run
