#include "mivo_server/upload_spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace mivo_server {

UploadSpool::UploadSpool(mivo_base::UniqueFd file)
    : file_(std::move(file)),
      threads_{std::thread([this] { run(kWriter); }), std::thread([this] { run(kHasher); })} {}

UploadSpool::~UploadSpool() {
  {
    mivo_base::MutexLock lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

std::vector<char> UploadSpool::spare() {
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

bool UploadSpool::add(std::vector<char> block, std::size_t used) {
  mivo_base::MutexLock lock(mutex_);
  changed_.wait(mutex_, [&]() REQUIRES(mutex_) { return queue_.size() < kMaxQueued || failure_; });
  if (failure_) return false;
  if (used == 0) return true;
  queue_.push_back({std::move(block), used});
  lock.unlock();
  changed_.notify_all();
  return true;
}

std::variant<UploadSpool::Written, std::string> UploadSpool::finish() {
  {
    mivo_base::MutexLock lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
  // The roles are done: what they kept is this thread's now.
  mivo_base::MutexLock lock(mutex_);
  if (!failure_) start_writeback();
  if (!failure_ && ::close(file_.release()) != 0) failure_ = std::generic_category().message(errno);
  if (failure_) return *failure_;
  auto [sha256, size] = hash_.finish();
  return Written{std::move(sha256), size};
}

void UploadSpool::run(Role role) {
  mivo_base::MutexLock lock(mutex_);
  for (;;) {
    changed_.wait(mutex_, [&]() REQUIRES(mutex_) {
      return abandoned_ || closing_ || next_[role] < first_ + queue_.size();
    });
    if (abandoned_ || next_[role] == first_ + queue_.size()) return;  // given up, or closing and done
    // Blocks leave the queue only once both roles took them, and a deque keeps its elements in
    // place while it grows at its back: this one stays put while it is worked on unlocked.
    const Queued& queued = queue_[next_[role] - first_];
    const bool skip = failure_.has_value();  // nothing is stored after a failed write
    lock.unlock();
    auto failed = skip ? std::nullopt : work(role, queued);
    lock.lock();
    if (failed && !failure_) failure_ = std::move(failed);
    ++next_[role];
    queue_[next_[role] - 1 - first_].unfinished--;
    while (!queue_.empty() && queue_.front().unfinished == 0) {
      if (queue_.front().block.size() == kBlockSize) spares_.push_back(std::move(queue_.front().block));
      queue_.pop_front();
      ++first_;
    }
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

std::optional<std::string> UploadSpool::work(Role role, const Queued& queued) {
  if (role == kHasher) {
    hash_.update(queued.block.data(), queued.used);
    return std::nullopt;
  }
  if (!write_fully(queued.block.data(), queued.used)) return std::generic_category().message(errno);
  written_ += queued.used;
  if (written_ - sent_to_disk_ >= kWritebackEvery) start_writeback();
  return std::nullopt;
}

// The disk is given what was written since the last call now, while the body still arrives, not
// at the sync that makes the file durable; a hint, so its failure changes nothing.
void UploadSpool::start_writeback() {
  if (written_ == sent_to_disk_) return;
  (void)::sync_file_range(file_.get(), static_cast<off_t>(sent_to_disk_),
                          static_cast<off_t>(written_ - sent_to_disk_), SYNC_FILE_RANGE_WRITE);
  sent_to_disk_ = written_;
}

bool UploadSpool::write_fully(const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::write(file_.get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mivo_server
