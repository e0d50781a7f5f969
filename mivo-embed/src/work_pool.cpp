#include "work_pool.hpp"

#include <algorithm>
#include <chrono>

#include "mivo_base/cpu_count.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_embed {
namespace {

// How long a thread polls for the next loop or for the last worker before it blocks. A forward
// pass hands the pool a loop every few milliseconds: a thread that blocked between them would
// give its core to whatever else is runnable there and wait to be scheduled back, on every loop.
constexpr auto kSpin = std::chrono::milliseconds(2);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `done` for up to kSpin; whether it came true.
template <class Done>
bool spin_until(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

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
    running_.store(workers_.size(), std::memory_order_relaxed);
    ++generation_;
    posted_.store(generation_, std::memory_order_release);
  }
  wake_.notify_all();
  take_tasks(0);
  spin_until([this] { return running_.load(std::memory_order_acquire) == 0; });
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
    spin_until([&] { return posted_.load(std::memory_order_acquire) != seen; });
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
      running_.fetch_sub(1, std::memory_order_release);
    }
    if (last) finished_.notify_one();
  }
}

}  // namespace mivo_embed
