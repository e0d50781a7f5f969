// pauseFor: waits `duration` (none when negative), kept with `owner`'s waits (waitsOf). The owner
// ends it as it goes (endWaitsOf in its destructor), resuming the waiting coroutine at once with
// ServiceClosed: no turn of the event loop may follow (the quit), and a pause left waiting would
// never end. Main thread (the owner's).
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <algorithm>
#include <chrono>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"

namespace mivo {

inline QCoro::Task<void> pauseFor(QObject& owner, std::chrono::milliseconds duration) {
  const std::chrono::milliseconds limit = std::max(duration, std::chrono::milliseconds(0));
  if (co_await limitOrEnd(waitsOf(owner), limit) == SignalWait::ended) throw ServiceClosed();
}

}  // namespace mivo
