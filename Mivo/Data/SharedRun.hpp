// SharedRun: one piece of asynchronous work that several callers await together. It starts at
// once and runs to its end whether or not anyone waits; every waiter gets its value or its
// failure, resumed inside the run's end. A waiter's own owner may end its wait first (its
// OutsideWaits): that waiter is resumed inside the owner's end with ServiceClosed, and the run
// goes on for the others. `cancel()` only marks it: the work checks `isCancelled()` where it
// publishes. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

class SharedRunSignal : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void finished();
};

template <class T>
class SharedRun : public std::enable_shared_from_this<SharedRun<T>> {
 public:
  using Work = std::function<QCoro::Task<T>(std::shared_ptr<SharedRun>)>;

  static std::shared_ptr<SharedRun> start(Work work) {
    auto run = std::make_shared<SharedRun>();
    drive(run, std::move(work));
    return run;
  }

  // `waits` are the waiter's owner's; an empty Ref for a waiter that only the run ends. A waiter
  // with two owners (a caller and the service it calls) hands in both: the first to end ends it.
  QCoro::Task<T> wait(OutsideWaits::Ref waits, OutsideWaits::Ref alsoWaits = {}) {
    auto self = this->shared_from_this();
    if (!done_ && co_await signalOrEnd(signal_, &SharedRunSignal::finished,
                                       {std::move(waits), std::move(alsoWaits)}) == SignalWait::ended)
      throw ServiceClosed();
    if (error_) std::rethrow_exception(error_);
    // A copy for each waiter: handed back as an lvalue, the task's promise would move the value
    // out, and every later waiter would get what is left of it.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): drive() set it when it finished without an error
    co_return T(*value_);
  }

  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isDone() const { return done_; }

 private:
  static QCoro::Task<void> drive(std::shared_ptr<SharedRun> run, Work work) {
    try {
      run->value_.emplace(co_await work(run));
    } catch (...) {
      run->error_ = std::current_exception();
    }
    run->done_ = true;
    Q_EMIT run->signal_.finished();
  }

  SharedRunSignal signal_;
  bool done_ = false;
  bool cancelled_ = false;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace mivo
