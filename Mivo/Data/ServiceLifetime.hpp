// Binds a service's suspended operations to the service's life. A service coroutine awaits
// everything outside itself (requests, cache calls, pool work, shared runs) through
// `whileAlive`: when the service was destroyed while the coroutine was suspended, the await ends
// with ServiceClosed instead of handing back the result, so nothing after it touches the freed
// service. The exception then unwinds every service frame up to the caller; a catch-all handler
// in a service coroutine lets ServiceClosed pass (`catch (const ServiceClosed&) { throw; }`).
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Data/ServiceError.hpp"

namespace mivo {

class ServiceClosed : public Cancelled {
 public:
  const char* what() const noexcept override { return "The service closed before the operation finished."; }
};

// Awaits `task`; throws ServiceClosed when `owner` is gone by the time it finishes, whatever
// its outcome. The frame holds only a guarded pointer, never the owner itself.
template <class T>
QCoro::Task<T> whileAlive(QPointer<const QObject> owner, QCoro::Task<T> task) {
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      value.emplace(co_await std::move(task));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!owner) throw ServiceClosed();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace mivo
