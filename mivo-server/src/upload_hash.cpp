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

void UploadHash::add(std::vector<char> block) {
  if (block.empty()) return;
  mivo_base::MutexLock lock(mutex_);
  changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return queue_.size() < kMaxQueued; });
  queue_.push_back(std::move(block));
  lock.unlock();
  changed_.notify_all();
}

std::pair<std::string, std::uint64_t> UploadHash::finish() {
  {
    mivo_base::MutexLock lock(mutex_);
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
    std::vector<char> block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    hash_.update(block.data(), block.size());
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace mivo_server
