#include "work_pool.hpp"

#include <algorithm>

#include "mivo_base/cpu_count.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_embed {

std::size_t usable_cores() { return mivo_base::cpus::usable(); }

WorkPool::WorkPool(std::size_t threads) {
  if (threads == 0) threads = usable_cores();
  workers_.reserve(threads - 1);
  for (std::size_t slot = 1; slot < threads; ++slot) workers_.emplace_back([this, slot] { work(slot); });
}

WorkPool::~WorkPool() {
  {
    mivo_base::MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkPool::run(std::size_t tasks, const Task& fn) {
  if (tasks == 0) return;
  if (workers_.empty() || tasks == 1 || !run_mutex_.try_lock()) {
    for (std::size_t t = 0; t < tasks; ++t) fn(t, 0);
    return;
  }
  const mivo_base::MutexLock pool(run_mutex_, std::adopt_lock);
  {
    mivo_base::MutexLock lock(mutex_);
    fn_ = &fn;
    tasks_ = tasks;
    next_ = 0;
    busy_ = workers_.size();
    ++generation_;
  }
  wake_.notify_all();
  take_tasks(0);
  mivo_base::MutexLock lock(mutex_);
  finished_.wait(mutex_, [this]() REQUIRES(mutex_) { return busy_ == 0; });
  fn_ = nullptr;
}

// Takes the next task until none is left.
void WorkPool::take_tasks(std::size_t slot) {
  for (;;) {
    std::size_t task = 0;
    {
      mivo_base::MutexLock lock(mutex_);
      if (next_ >= tasks_) return;
      task = next_++;
    }
    (*fn_)(task, slot);
  }
}

void WorkPool::work(std::size_t slot) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      mivo_base::MutexLock lock(mutex_);
      wake_.wait(mutex_, [&]() REQUIRES(mutex_) { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_tasks(slot);
    bool last = false;
    {
      mivo_base::MutexLock lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) finished_.notify_one();
  }
}

}  // namespace mivo_embed
