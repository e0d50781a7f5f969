// signalOrEnd: waits for the next emission of one signal, for a time limit, or for the end of an
// owner's waits (OutsideWaits), whichever comes first. The owner's end resumes the waiting coroutine
// inside the call, so an owner that stops at the quit leaves no frame suspended.
//
//   if (co_await signalOrEnd(process, &QProcess::finished, waits_.ref(), 30s) == SignalWait::ended) ...
//   if (co_await limitOrEnd(waits_.ref(), 2s) == SignalWait::ended) ...   // a pause, no signal
//   co_await limitOrEnd({callerWaits, waits_.ref()}, 50ms);                // a pause of two owners
//   co_await untilOrEnd(notes, &NoteService::notesChanged, [&] { return notes.note(id); }, waits, 1s);
//   co_await signalOrEnd(api, &Api::answered, {callerWaits, waits_.ref()});  // the first owner's end
//
// The wait listens from the call on; whatever the signal announces may already have happened, which
// the caller checks first. The sender outlives the wait.
//
// Threads: the sender's thread, the one that awaits and ends.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Data/EndableWait.hpp"
#include "Data/OutsideWaits.hpp"

namespace mivo {

enum class SignalWait { came, timedOut, ended };

namespace detail {

// `listen(context, arrived)` connects what counts as the signal to `arrived`, within `context`.
// The wait is held with every owner in `waits`; the first of them to end ends it.
template <typename Listen>
QCoro::Task<SignalWait> arrivalOrEnd(Listen listen, std::vector<OutsideWaits::Ref> waits,
                                     std::chrono::milliseconds limit) {
  EndableWait wait;
  std::vector<OutsideWaits::Held> held;
  held.reserve(waits.size());
  for (const OutsideWaits::Ref& owner : waits) held.push_back(owner.hold(wait));
  const auto stopped = [&held] {
    return std::any_of(held.begin(), held.end(), [](const OutsideWaits::Held& one) { return one.stopped(); });
  };
  // An owner that went without ending the wait leaves the frame suspended for good.
  const auto abandoned = [&held] {
    return std::any_of(held.begin(), held.end(),
                       [](const OutsideWaits::Held& one) { return one.abandoned(); });
  };
  bool came = false;
  QObject delivery;
  listen(delivery, [&came, &wait, &abandoned] {
    if (abandoned()) return;
    came = true;
    wait.end();
  });
  QTimer timer;
  timer.setSingleShot(true);
  // A limit is a least wait (a server's Retry-After, a back-off); a coarse timer may end it early.
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &delivery, [&wait, &abandoned] {
    if (!abandoned()) wait.end();
  });
  if (limit.count() >= 0) timer.start(limit);
  co_await wait;
  co_return came ? SignalWait::came : stopped() ? SignalWait::ended : SignalWait::timedOut;
}

}  // namespace detail

// No time limit when `limit` is negative.
template <typename Sender, typename Signal>
QCoro::Task<SignalWait> signalOrEnd(Sender& sender, Signal signal, OutsideWaits::Ref waits,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  return detail::arrivalOrEnd(
      [&sender, signal](QObject& context, auto arrived) {
        QObject::connect(&sender, signal, &context, arrived);
      },
      std::vector<OutsideWaits::Ref>{std::move(waits)}, limit);
}

// The same, ended by whichever of several owners ends first.
template <typename Sender, typename Signal>
QCoro::Task<SignalWait> signalOrEnd(Sender& sender, Signal signal,
                                    std::initializer_list<OutsideWaits::Ref> waits,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  return detail::arrivalOrEnd(
      [&sender, signal](QObject& context, auto arrived) {
        QObject::connect(&sender, signal, &context, arrived);
      },
      std::vector<OutsideWaits::Ref>(waits), limit);
}

// The time limit (none when negative) or the owner's end: timedOut or ended, never came.
inline QCoro::Task<SignalWait> limitOrEnd(OutsideWaits::Ref waits, std::chrono::milliseconds limit) {
  return detail::arrivalOrEnd([](QObject&, auto) {}, std::vector<OutsideWaits::Ref>{std::move(waits)}, limit);
}

// The same, ended by whichever of several owners ends first.
inline QCoro::Task<SignalWait> limitOrEnd(std::initializer_list<OutsideWaits::Ref> waits,
                                          std::chrono::milliseconds limit) {
  return detail::arrivalOrEnd([](QObject&, auto) {}, std::vector<OutsideWaits::Ref>(waits), limit);
}

// Until `holds()` is true, asked now and after each emission of the signal (came), for at most
// `limit` in all (timedOut; no limit when negative), or the owner's end (ended). `holds` is asked
// only while the sender is there: at the call and inside its emissions.
template <typename Sender, typename Signal, typename Holds>
QCoro::Task<SignalWait> untilOrEnd(Sender& sender, Signal signal, Holds holds, OutsideWaits::Ref waits,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(-1)) {
  const QDeadlineTimer deadline(limit.count() < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(limit));
  while (!holds()) {
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    const SignalWait wait = co_await signalOrEnd(sender, signal, waits, left);
    if (wait != SignalWait::came) co_return wait;
  }
  co_return SignalWait::came;
}

}  // namespace mivo
