// A fixed set of threads that run parallel loops for the encoder.
//
// `run(tasks, fn)` calls fn(task, slot) once for every task in [0, tasks), spread over the pool's
// threads and the calling thread, and returns when all have run. `slot` (below `size()`) names the
// thread running the task, so callers can give each thread its own scratch space. fn must not
// throw.
//
// Between loops the threads poll for a couple of milliseconds before they block, so that the loops
// of one forward pass find them still on their cores.
//
// Threads: `run` may be called from any thread. One loop runs on the pool at a time; a caller that
// finds the pool busy runs its loop alone on its own thread (as slot 0) rather than wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mivo_base/mutex.hpp"

namespace mivo_embed {

// The cores the calling thread may run on (its affinity mask; a process pinned to two cores gets
// two, whatever the machine has).
std::size_t usable_cores();

class WorkPool {
 public:
  using Task = std::function<void(std::size_t task, std::size_t slot)>;

  // `threads` counts the caller too: a pool of 1 starts no thread; 0 means usable_cores().
  explicit WorkPool(std::size_t threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  ~WorkPool();

  std::size_t size() const { return workers_.size() + 1; }

  void run(std::size_t tasks, const Task& fn);

 private:
  void work(std::size_t slot);
  void take_tasks(std::size_t slot);

  mivo_base::Mutex run_mutex_;  // held by the caller whose loop is on the pool

  mivo_base::Mutex mutex_;
  mivo_base::CondVar wake_, finished_;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts loops handed to the workers
  const Task* fn_ = nullptr;
  std::size_t tasks_ GUARDED_BY(mutex_) = 0;
  std::size_t next_ GUARDED_BY(mutex_) = 0;
  std::size_t busy_ GUARDED_BY(mutex_) = 0;  // workers still inside the current loop
  bool stopping_ GUARDED_BY(mutex_) = false;
  // generation_ and busy_ as last stored under mutex_, for the threads polling without it.
  std::atomic<std::uint64_t> posted_{0};
  std::atomic<std::size_t> running_{0};

  std::vector<std::jthread> workers_;
};

}  // namespace mivo_embed
