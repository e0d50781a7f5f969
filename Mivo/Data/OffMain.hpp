// offMain: runs one blocking call on a thread pool and resumes the awaiting coroutine on the
// thread that awaited (the main thread for the application's services), with the call's
// result or its exception.
#pragma once

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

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
  QFuture<detail::OffMainOutcome<R>> future = QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
    detail::OffMainOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
      } else {
        outcome.value.emplace(work());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  detail::OffMainOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace mivo
