// pauseFor: waits `duration` on the event loop's timer, kept with `owner`'s waits (waitsOf). The
// owner ends it as it goes (endWaitsOf in its destructor), resuming the waiting coroutine at once
// with ServiceClosed: no turn of the event loop may follow (the quit), and a pause left waiting
// would never end. Main thread (the owner's).
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "Data/EndableWait.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

inline QCoro::Task<void> pauseFor(QObject& owner, std::chrono::milliseconds duration) {
  EndableWait passed;
  const OutsideWaits::Held held = waitsOf(owner).hold(passed);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&passed] { passed.end(); });
  timer.start(duration);
  co_await passed;
  if (held.stopped()) throw ServiceClosed();
}

}  // namespace mivo
