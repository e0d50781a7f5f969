// EndableWait: a wait that whoever holds it ends, at once.
//
//   EndableWait wait;
//   waits.insert(&wait);     // the owner keeps it, to end it from a timer, a signal or its end
//   co_await wait;           // resumes inside end(), or goes on at once if it was ended before
//
// end() resumes the waiting coroutine inside the call, so an owner that is being destroyed can end
// its waits while no turn of the event loop may follow; a coroutine left waiting would never end.
//
// Threads: one thread, the one that awaits and ends it.
#pragma once

#include <coroutine>
#include <utility>

namespace mivo {

class EndableWait {
 public:
  bool await_ready() const noexcept { return ended_; }
  void await_suspend(std::coroutine_handle<> waiting) noexcept { waiting_ = waiting; }
  void await_resume() const noexcept {}
  void end() {
    ended_ = true;
    if (const std::coroutine_handle<> waiting = std::exchange(waiting_, nullptr)) waiting.resume();
  }

 private:
  bool ended_ = false;
  std::coroutine_handle<> waiting_;
};

}  // namespace mivo
