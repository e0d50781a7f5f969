#include "mivo_server/blocking_pool.hpp"

#include "mivo_base/debug_text.hpp"

namespace mivo_server {

BlockingPool::BlockingPool(std::size_t threads, std::chrono::milliseconds keep_alive)
    : max_threads_(std::max<std::size_t>(1, threads)), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::deque<std::pair<std::uint64_t, Job>> dropped;
  Threads running, ended;
  {
    mivo_base::MutexLock guard(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    // Once stopping, no thread moves itself between the lists.
    running.swap(threads_);
    ended.swap(finished_);
    for (Waiter* w : waiters_) w->wake.notify_one();
  }
  for (auto& t : running) t.join();
  for (auto& t : ended) t.join();
  for (auto& [id, job] : dropped) {
    try {
      job(id, true);
    } catch (...) {
    }
  }
}

bool BlockingPool::start_thread_if_needed() {
  if (idle_ >= queue_.size() || threads_.size() >= max_threads_) return true;
  threads_.emplace_back();
  const auto self = std::prev(threads_.end());
  try {
    *self = std::thread([this, self] { worker(self); });
  } catch (const std::system_error&) {
    threads_.erase(self);  // the work waits for a running thread, when there is one
  }
  return !threads_.empty();
}

void BlockingPool::join_finished() {
  Threads ended;
  {
    mivo_base::MutexLock guard(mutex_);
    ended.swap(finished_);
  }
  for (auto& t : ended) t.join();
}

void BlockingPool::submit(Job job) {
  join_finished();
  std::uint64_t id = 0;
  {
    mivo_base::MutexLock guard(mutex_);
    id = next_id_++;
    if (!stopping_) {
      queue_.emplace_back(id, std::move(job));
      ++in_flight_;
      if (start_thread_if_needed()) {
        job = nullptr;
        call_waiter();
      } else {
        job = std::move(queue_.back().second);  // no thread can run it
        queue_.pop_back();
        --in_flight_;
      }
    }
  }
  if (job) job(id, true);
}

void BlockingPool::call_waiter() {
  if (waiters_.empty()) return;
  Waiter* w = waiters_.back();
  waiters_.pop_back();
  w->called = true;
  // Under the mutex: once it is given back, the waiter may run the work and end.
  w->wake.notify_one();
}

bool BlockingPool::submit_bounded(Job job) {
  join_finished();
  {
    mivo_base::MutexLock guard(mutex_);
    if (stopping_ || in_flight_ >= max_threads_) return false;
    queue_.emplace_back(next_id_++, std::move(job));
    ++in_flight_;
    if (!start_thread_if_needed()) {
      queue_.pop_back();
      --in_flight_;
      return false;
    }
    call_waiter();
  }
  return true;
}

std::size_t BlockingPool::thread_count() {
  join_finished();
  mivo_base::MutexLock guard(mutex_);
  return threads_.size();
}

std::size_t BlockingPool::idle_count() {
  mivo_base::MutexLock guard(mutex_);
  return idle_;
}

void BlockingPool::worker(Threads::iterator self) {
  Waiter me;
  for (;;) {
    std::pair<std::uint64_t, Job> next;
    {
      mivo_base::MutexLock guard(mutex_);
      // A thread that finds work queued takes it; a called one that finds none (a thread coming back
      // from its work took it) waits again, as the last to go idle.
      while (!stopping_ && queue_.empty()) {
        me.called = false;
        waiters_.push_back(&me);
        ++idle_;
        const bool called =
            me.wake.wait_for(mutex_, keep_alive_, [&]() REQUIRES(mutex_) { return stopping_ || me.called; });
        --idle_;
        if (!me.called) std::erase(waiters_, &me);
        if (!called) {
          // Idle for the keep-alive time: the next call joins this thread.
          finished_.splice(finished_.end(), threads_, self);
          return;
        }
      }
      if (queue_.empty()) return;  // stopping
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
