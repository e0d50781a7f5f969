#include "mivo_server/blocking_pool.hpp"

#include "mivo_base/debug_text.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_server {

BlockingPool::BlockingPool(std::size_t threads) {
  if (threads == 0) threads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

BlockingPool::~BlockingPool() {
  std::deque<std::pair<std::uint64_t, Job>> dropped;
  {
    mivo_base::MutexLock guard(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  for (auto& [id, job] : dropped) {
    try {
      job(id, true);
    } catch (...) {
    }
  }
}

void BlockingPool::submit(Job job) {
  std::uint64_t id = 0;
  {
    mivo_base::MutexLock guard(mutex_);
    id = next_id_++;
    if (!stopping_) {
      queue_.emplace_back(id, std::move(job));
      ++in_flight_;
      job = nullptr;
    }
  }
  if (job) {
    job(id, true);
    return;
  }
  wake_.notify_one();
}

bool BlockingPool::submit_bounded(Job job) {
  {
    mivo_base::MutexLock guard(mutex_);
    if (stopping_ || in_flight_ >= threads_.size()) return false;
    queue_.emplace_back(next_id_++, std::move(job));
    ++in_flight_;
  }
  wake_.notify_one();
  return true;
}

void BlockingPool::worker() {
  for (;;) {
    std::pair<std::uint64_t, Job> next;
    {
      mivo_base::MutexLock guard(mutex_);
      wake_.wait(mutex_, [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      next.second(next.first, false);
    } catch (...) {
      // A completion callback that throws must not take the pool down.
    }
    mivo_base::MutexLock guard(mutex_);
    --in_flight_;
  }
}

std::string BlockingPool::describe_cancelled(std::uint64_t id) {
  return "task " + std::to_string(id) + " was cancelled";
}

std::string BlockingPool::describe_panic(std::uint64_t id, const std::string* message) {
  std::string out = "task " + std::to_string(id) + " panicked";
  if (message == nullptr) return out;
  out += " with message " + mivo_base::text::debug_quoted(*message);
  return out;
}

}  // namespace mivo_server
