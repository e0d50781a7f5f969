// SHA-256 of an upload body computed on a thread of its own while the body arrives, so hashing
// overlaps with receiving instead of adding to it. The body travels in blocks that the hashing
// thread gives back once hashed, so a long upload allocates its few blocks once. One owner: spare(),
// add() and finish() are called from one thread at a time (the connection's, then the store call's);
// the hashing thread is internal.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mivo_base/mutex.hpp"
#include "mivo_server_store/media_blobs.hpp"

namespace mivo_server {

class UploadHash {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{512} * 1024;

  UploadHash();
  ~UploadHash();
  UploadHash(const UploadHash&) = delete;
  UploadHash& operator=(const UploadHash&) = delete;

  // A block of kBlockSize bytes to fill: one already hashed, or a new one.
  std::vector<char> spare();
  // Hands the first `used` bytes of `block` over, in order. Waits only while many blocks are still
  // unhashed.
  void add(std::vector<char> block, std::size_t used);
  // Waits for every block handed over; the digest (64 lowercase hex characters) and the bytes
  // hashed. Once.
  std::pair<std::string, std::uint64_t> finish();

 private:
  void run();

  struct Filled {
    std::vector<char> block;
    std::size_t used = 0;
  };

  static constexpr std::size_t kMaxQueued = 8;  // 4 MiB of blocks
  mivo_base::Mutex mutex_;
  mivo_base::CondVar changed_;
  std::deque<Filled> queue_ GUARDED_BY(mutex_);
  std::vector<std::vector<char>> spares_ GUARDED_BY(mutex_);  // hashed, to be filled again
  bool busy_ GUARDED_BY(mutex_) = false;  // the thread is hashing a block taken from the queue
  bool closing_ GUARDED_BY(mutex_) = false;
  // The hashing thread's alone until finish() has joined it.
  mivo_server_store::store::Sha256Stream hash_;
  std::thread thread_;
};

}  // namespace mivo_server
