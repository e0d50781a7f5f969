/*
 * Runs posted jobs one at a time, in order, on its own thread. `lock_` guards the queue and both
 * flags, and `changed_` wakes the worker as well as those waiting for idleness. Jobs run and are
 * destroyed outside the lock, so they may post.
 */
#include "Capture/SerialJobThread.hpp"

#include <utility>

namespace mivo {

SerialJobThread::SerialJobThread() : thread_([this] { run(); }) {}

SerialJobThread::~SerialJobThread() {
  std::deque<std::function<void()>> dropped;
  {
    const mivo_base::MutexLock hold(lock_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  changed_.notify_all();
  // What the dropped jobs hold is let go outside the lock: it may post.
  dropped.clear();
  // A job already running is finished first, so a job must not destroy this object.
  thread_.join();
}

void SerialJobThread::post(std::function<void()> job) {
  {
    const mivo_base::MutexLock hold(lock_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void SerialJobThread::dropPending() {
  std::deque<std::function<void()>> dropped;
  {
    const mivo_base::MutexLock hold(lock_);
    dropped.swap(jobs_);
  }
  // An emptied queue may be what `waitUntilIdle` is waiting for.
  changed_.notify_all();
  dropped.clear();
}

// Must not be called from a job, whose own `running_` would keep it waiting forever.
void SerialJobThread::waitUntilIdle() {
  mivo_base::MutexLock hold(lock_);
  changed_.wait(lock_, [this]() REQUIRES(lock_) { return jobs_.empty() && !running_; });
}

void SerialJobThread::run() {
  mivo_base::MutexLock hold(lock_);
  for (;;) {
    changed_.wait(lock_, [this]() REQUIRES(lock_) { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the removal, so no waiter sees an empty queue while a job is
    // about to run.
    running_ = true;
    hold.unlock();
    job();
    job = nullptr;  // what the job holds goes with it, outside the lock
    hold.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace mivo
