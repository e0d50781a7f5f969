#include "work_pool.hpp"

#include <algorithm>

#include "mivo_base/cpu_count.hpp"

namespace mivo_embed {

std::size_t usable_cores() { return mivo_base::cpus::usable(); }

WorkPool::WorkPool(std::size_t threads) {
  if (threads == 0) threads = usable_cores();
  workers_.reserve(threads - 1);
  for (std::size_t slot = 1; slot < threads; ++slot) workers_.emplace_back([this, slot] { work(slot); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void WorkPool::run(std::size_t tasks, const Task& fn) {
  if (tasks == 0) return;
  std::unique_lock pool(run_mutex_, std::try_to_lock);
  if (!pool.owns_lock() || workers_.empty() || tasks == 1) {
    for (std::size_t t = 0; t < tasks; ++t) fn(t, 0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    fn_ = &fn;
    tasks_ = tasks;
    next_ = 0;
    busy_ = workers_.size();
    ++generation_;
  }
  wake_.notify_all();
  take_tasks(0);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return busy_ == 0; });
  fn_ = nullptr;
}

// Takes the next task until none is left.
void WorkPool::take_tasks(std::size_t slot) {
  for (;;) {
    std::size_t task = 0;
    {
      std::lock_guard lock(mutex_);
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
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_tasks(slot);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) finished_.notify_one();
  }
}

}  // namespace mivo_embed
