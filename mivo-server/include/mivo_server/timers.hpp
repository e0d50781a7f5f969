// Timers: one timer thread for every delayed callback of the routes (the sync
// watch time-outs), so a waiting request holds a timer, never a thread.
// Any thread may schedule or cancel; callbacks run on the timer thread and
// must not block. Destruction cancels what has not fired and joins the thread (a callback
// that drops the last owner lets the thread end on its own).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace mivo_server::timers {

class Timers {
 public:
  class Handle {
   public:
    virtual ~Handle() = default;
    // Stops a callback that has not run yet; harmless afterwards.
    virtual void cancel() = 0;
  };

  Timers();
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Calls `fn` once after `delay` unless the handle cancels it first.
  std::shared_ptr<Handle> after(std::chrono::milliseconds delay, std::function<void()> fn);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace mivo_server::timers
