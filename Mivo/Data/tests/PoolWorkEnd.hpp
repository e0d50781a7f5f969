// PoolWorkEnd: the last member of a test fixture whose services run work on `pool`. As the fixture
// goes it lets the pool's work finish and resumes every frame waiting on it, while the services
// declared before it still exist, as the application's own end does; a frame left waiting would
// hold its coroutine's state for good. The pool's waits end for good with it: a pool that serves
// later services outlives this. Test main thread only.
#pragma once

#include <QThreadPool>

#include "Data/OutsideWaits.hpp"

namespace mivo::testing {

class PoolWorkEnd {
 public:
  explicit PoolWorkEnd(QThreadPool& pool) : pool_(pool) {}
  PoolWorkEnd(const PoolWorkEnd&) = delete;
  PoolWorkEnd& operator=(const PoolWorkEnd&) = delete;
  ~PoolWorkEnd() {
    pool_.waitForDone();
    endWaitsOf(pool_);
  }

 private:
  QThreadPool& pool_;
};

}  // namespace mivo::testing
