// An upload body on its way into its spool file while it still arrives: the blocks handed over are
// written to the file on one thread of their own and hashed (SHA-256) on another, so the
// connection's thread only receives, and writing and hashing overlap the receiving and each other.
// The written bytes are sent on towards the disk as they are written, so that making the file
// durable later waits for the last few only. A block goes back to be filled again once it is
// written and hashed, so a long upload allocates its few blocks once.
// One owner: spare(), add() and finish() are called from one thread at a time (the connection's,
// then the store call's); the writing and hashing threads are internal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_base/unique_fd.hpp"
#include "mivo_server_store/media_blobs.hpp"

namespace mivo_server {

class UploadSpool {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{512} * 1024;

  // What finish() found: the digest (64 lowercase hex characters) and size of the bytes written.
  struct Written {
    std::string sha256;
    std::uint64_t size = 0;
  };

  // Writes to `file`, open for writing at its start.
  explicit UploadSpool(mivo_base::UniqueFd file);
  // An upload given up: what is still queued is neither written nor hashed; the file is closed.
  ~UploadSpool();
  UploadSpool(const UploadSpool&) = delete;
  UploadSpool& operator=(const UploadSpool&) = delete;

  // A block of kBlockSize bytes to fill: one already written and hashed, or a new one.
  std::vector<char> spare();
  // Hands the first `used` bytes of `block` over, in order. Waits only while many blocks are still
  // queued. False once a write has failed: no more bytes are taken.
  bool add(std::vector<char> block, std::size_t used);
  // Waits until every block handed over is written and hashed, and closes the file; what was
  // written, or the text of the failure to write it. Once.
  std::variant<Written, std::string> finish();

 private:
  enum Role : std::size_t { kWriter, kHasher };
  struct Queued {
    std::vector<char> block;
    std::size_t used = 0;
    int unfinished = 2;  // roles still to take it
  };

  void run(Role role);
  // The role's work on one block, outside the lock; the writer's failure text, if any.
  std::optional<std::string> work(Role role, const Queued& queued);
  bool write_fully(const char* data, std::size_t size);
  void start_writeback();

  static constexpr std::size_t kMaxQueued = 8;  // 4 MiB of blocks
  // Writeback is started for every so many bytes written, and for the rest at the end.
  static constexpr std::uint64_t kWritebackEvery = std::uint64_t{4} << 20;

  mivo_base::Mutex mutex_;
  mivo_base::CondVar changed_;
  std::deque<Queued> queue_ GUARDED_BY(mutex_);  // oldest first; kept until both roles took it
  std::uint64_t first_ GUARDED_BY(mutex_) = 0;   // the number of queue_.front() in the body's blocks
  std::array<std::uint64_t, 2> next_ GUARDED_BY(mutex_){};  // the next block each role takes
  std::vector<std::vector<char>> spares_ GUARDED_BY(mutex_);
  std::optional<std::string> failure_ GUARDED_BY(mutex_);
  bool closing_ GUARDED_BY(mutex_) = false;    // nothing more comes: each role ends once it is done
  bool abandoned_ GUARDED_BY(mutex_) = false;  // the roles end at once
  // The writer's alone while it runs.
  mivo_base::UniqueFd file_;
  std::uint64_t written_ = 0, sent_to_disk_ = 0;
  // The hasher's alone until finish() has joined it.
  mivo_server_store::store::Sha256Stream hash_;
  std::array<std::thread, 2> threads_;
};

}  // namespace mivo_server
