// signalOrEnd: waits for the next emission of one signal, for a time limit, or for the end of an
// owner's waits (OutsideWaits), whichever comes first. The owner's end resumes the waiting coroutine
// inside the call, so an owner that stops at the quit leaves no frame suspended.
//
//   if (co_await signalOrEnd(process, &QProcess::finished, waits_.ref(), 30s) == SignalWait::ended) ...
//
// The wait listens from the call on; whatever the signal announces may already have happened, which
// the caller checks first. The sender outlives the wait.
//
// Threads: the sender's thread, the one that awaits and ends.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "Data/EndableWait.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

enum class SignalWait { came, timedOut, ended };

// No time limit when `limit` is negative.
template <typename Sender, typename Signal>
QCoro::Task<SignalWait> signalOrEnd(Sender& sender, Signal signal, OutsideWaits::Ref waits,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  EndableWait wait;
  const OutsideWaits::Held held = waits.hold(wait);
  bool came = false;
  QObject delivery;
  QObject::connect(&sender, signal, &delivery, [&came, &wait] {
    came = true;
    wait.end();
  });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &delivery, [&wait] { wait.end(); });
  if (limit.count() >= 0) timer.start(limit);
  co_await wait;
  co_return came ? SignalWait::came : held.stopped() ? SignalWait::ended : SignalWait::timedOut;
}

}  // namespace mivo
