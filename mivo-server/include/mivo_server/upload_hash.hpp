// SHA-256 of an upload body computed on a thread of its own while the body arrives, so hashing
// overlaps with receiving instead of adding to it. One owner: add() and finish() are called from
// one thread at a time (the connection's, then the store call's); the hashing thread is internal.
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
  UploadHash();
  ~UploadHash();
  UploadHash(const UploadHash&) = delete;
  UploadHash& operator=(const UploadHash&) = delete;

  // Hands a block of the body over, in order. Waits only while many blocks are still unhashed.
  void add(std::vector<char> block);
  // Waits for every block handed over; the digest (64 lowercase hex characters) and the bytes
  // hashed. Once.
  std::pair<std::string, std::uint64_t> finish();

 private:
  void run();

  static constexpr std::size_t kMaxQueued = 8;  // 4 MiB of 512 KiB blocks
  mivo_base::Mutex mutex_;
  mivo_base::CondVar changed_;
  std::deque<std::vector<char>> queue_ GUARDED_BY(mutex_);
  bool busy_ GUARDED_BY(mutex_) = false;  // the thread is hashing a block taken from the queue
  bool closing_ GUARDED_BY(mutex_) = false;
  // The hashing thread's alone until finish() has joined it.
  mivo_server_store::store::Sha256Stream hash_;
  std::thread thread_;
};

}  // namespace mivo_server
