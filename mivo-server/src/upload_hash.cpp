/*
 * Hashes a stream of blocks on a thread of its own, so the caller can fetch the next block while
 * earlier ones are digested. The caller takes a block from spare, fills it, passes it to add, and
 * ends with a single call to finish, which drains the queue, joins the thread and returns the
 * result. mutex_ guards the queue, the spares and the flags; hash_ is used without it, by the
 * worker until the join and by finish afterwards.
 */
#include "mivo_server/upload_hash.hpp"

#include "mivo_base/mutex.hpp"

namespace mivo_server {

UploadHash::UploadHash() : thread_([this] { run(); }) {}

UploadHash::~UploadHash() {
  {
    mivo_base::MutexLock lock(mutex_);
    closing_ = true;
    queue_.clear();  // an abandoned upload: what is left needs no hashing
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::vector<char> UploadHash::spare() {
  {
    mivo_base::MutexLock lock(mutex_);
    if (!spares_.empty()) {
      std::vector<char> block = std::move(spares_.back());
      spares_.pop_back();
      return block;
    }
  }
  return std::vector<char>(kBlockSize);
}

void UploadHash::add(std::vector<char> block, std::size_t used) {
  if (used == 0) return;
  mivo_base::MutexLock lock(mutex_);
  // A full queue makes the caller wait, which bounds the memory held when hashing is slower than
  // the input.
  changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return queue_.size() < kMaxQueued; });
  queue_.push_back({std::move(block), used});
  lock.unlock();
  changed_.notify_all();
}

std::pair<std::string, std::uint64_t> UploadHash::finish() {
  {
    mivo_base::MutexLock lock(mutex_);
    // An empty queue is not enough: busy_ stands for the block already taken off it and still
    // being hashed.
    changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return queue_.empty() && !busy_; });
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  return hash_.finish();
}

void UploadHash::run() {
  mivo_base::MutexLock lock(mutex_);
  for (;;) {
    changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing with nothing left
    Filled filled = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    hash_.update(filled.block.data(), filled.used);
    lock.lock();
    busy_ = false;
    // Only blocks of full size are reused, since spare hands them out as kBlockSize long.
    if (filled.block.size() == kBlockSize) spares_.push_back(std::move(filled.block));
    changed_.notify_all();
  }
}

}  // namespace mivo_server
