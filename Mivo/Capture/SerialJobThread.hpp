// SerialJobThread: one thread of its own that runs the jobs posted to it one at a time, in the
// order they were posted. Pending jobs can be dropped and the caller can wait until none runs or
// waits. The destructor drops what waits, lets the running job end and joins the thread. A job
// must not post to, wait on or destroy its own thread. Any thread may call every member.
#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "mivo_base/mutex.hpp"

namespace mivo {

class SerialJobThread {
 public:
  SerialJobThread();
  ~SerialJobThread();
  SerialJobThread(const SerialJobThread&) = delete;
  SerialJobThread& operator=(const SerialJobThread&) = delete;

  void post(std::function<void()> job);
  // Forgets the jobs that have not started.
  void dropPending();
  // Returns once every job posted before the call has ended (or been dropped).
  void waitUntilIdle();

 private:
  void run();

  mivo_base::Mutex lock_;
  mivo_base::CondVar changed_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(lock_);
  bool running_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  std::thread thread_;
};

}  // namespace mivo
