// runDetached: lets a started task run on by itself; a failure the task does not handle is
// dropped. Main thread (the task resumes where it was started).
#pragma once

#include <qcoro/qcorotask.h>
#include <exception>
#include <utility>

namespace mivo {

inline void runDetached(QCoro::Task<void>&& task) {
  auto detached = [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (const std::exception&) {
    }
  }(std::move(task));
}

}  // namespace mivo
