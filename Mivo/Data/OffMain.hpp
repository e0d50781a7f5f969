// offMain: runs one blocking call on a thread pool and resumes the awaiting coroutine on the
// thread that awaited (the main thread for the application's services), with the call's
// result or its exception. The pool thread's OpenSSL state is freed as that thread ends. The wait
// is kept with the pool (waitsOf): whoever owns the pool ends it, once the pool is done, without
// a turn of the event loop (the quit), and the coroutine resumes with the call's outcome at once;
// ended while the call still runs, it throws ServiceClosed. A pool destroyed without ending them
// leaves its waiting coroutines suspended for good.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "Data/EndableWait.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/ThreadCryptoState.hpp"

namespace mivo {

namespace detail {
template <class R>
struct OffMainOutcome {
  std::optional<R> value;
  std::exception_ptr error;
};
template <>
struct OffMainOutcome<void> {
  std::exception_ptr error;
};
}  // namespace detail

template <class F, class R = std::invoke_result_t<F>>
QCoro::Task<R> offMain(QThreadPool& pool, F work) {
  // The outcome is handed over in place: an awaited future's result is a copy of the one it
  // stores, and a large result (a whole library's list) would be held twice until it goes.
  auto outcome = std::make_shared<detail::OffMainOutcome<R>>();
  QFuture<void> future = QtConcurrent::run(&pool, [outcome, work = std::move(work)]() mutable {
    releaseCryptoStateWhenThreadEnds();
    try {
      if constexpr (std::is_void_v<R>) {
        work();
      } else {
        outcome->value.emplace(work());
      }
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  if (!future.isFinished()) {
    EndableWait done;
    const OutsideWaits::Held held = waitsOf(pool).hold(done);
    QFutureWatcher<void> watcher;  // a finish still on its way is dropped with it
    // A pool whose owner went first leaves this frame suspended for good: resumed by the finish
    // (posted to this thread, delivered by whatever event loop runs next), it would go on in
    // services already gone.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &watcher, [&done, &held] {
      if (!held.abandoned()) done.end();
    });
    watcher.setFuture(future);
    if (!future.isFinished()) co_await done;
    if (!future.isFinished()) throw ServiceClosed();
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the work set it when it returned
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace mivo
