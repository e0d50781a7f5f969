// A coroutine's wait for the outcome of its stream runner, kept in the waiting frame beside the
// runner. The frame resumes from the event loop once the runner reports (never inside the
// runner's emission), or at once when the run's owner ends the wait: at quit or when the owner
// goes, no event loop will resume it, so end() stops the tool and resumes the frame there and
// then, without an outcome, so that its destructors run. Main thread (the runner's).
#pragma once

#include <QObject>
#include <coroutine>
#include <optional>
#include <vector>

#include "LocalAI/LocalCLIStreamRunner.hpp"

namespace mivo {

class StreamRunWait {
 public:
  // Listens from here on: made before the runner starts or before the event loop runs again.
  explicit StreamRunWait(LocalCLIStreamRunner& runner);
  StreamRunWait(const StreamRunWait&) = delete;
  StreamRunWait& operator=(const StreamRunWait&) = delete;

  // co_await outcome(): the runner's outcome; none when the wait was ended first.
  struct Awaiter {
    StreamRunWait* wait;
    bool await_ready() const noexcept { return wait->reported_; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { wait->waiting_ = waiting; }
    std::optional<LocalCLIStreamOutcome> await_resume() { return std::move(wait->outcome_); }
  };
  Awaiter outcome() { return Awaiter{this}; }

  // Stops the tool, waits for its group to be terminated and resumes the waiting frame now. The
  // frame, and this wait with it, may be gone when this returns.
  void end();
  // Ends each of `waits` (the pending runs of one owner), last first, one at a time: an ended run
  // resumes its caller at once, which may end or start others.
  static void endAll(std::vector<StreamRunWait*>& waits);

 private:
  void resume();

  LocalCLIStreamRunner& runner_;
  std::optional<LocalCLIStreamOutcome> outcome_;
  std::coroutine_handle<> waiting_;
  bool reported_ = false;
  QObject context_;  // of the report's connection and the posted resumption: both end with the wait
};

}  // namespace mivo
