// PoolGate: holds a thread pool's work for a test. While the gate is shut every thread of the
// pool waits on it, so work started after the gate queues behind it and cannot finish before the
// test opens the gate (open(), or the gate's end). Made, opened and ended on the main thread.
#pragma once

#include <QThreadPool>
#include <future>

namespace mivo::testing {

class PoolGate {
 public:
  explicit PoolGate(QThreadPool& pool = *QThreadPool::globalInstance())
      : shut_(opened_.get_future().share()) {
    // The pool takes its queue in order: these holders come before any work started later.
    for (int i = 0; i < pool.maxThreadCount(); ++i) pool.start([shut = shut_] { shut.wait(); });
  }
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;
  ~PoolGate() { open(); }

  void open() {
    if (isOpen_) return;
    isOpen_ = true;
    opened_.set_value();
  }

 private:
  std::promise<void> opened_;
  std::shared_future<void> shut_;
  bool isOpen_ = false;
};

}  // namespace mivo::testing
