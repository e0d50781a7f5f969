/*
 * Filters the application's quit event and holds it while saves are in flight, driven by two
 * single-shot timers and the drained signal. A held quit ends in release(), reached from
 * checkDrained() once nothing is pending or from the limit timer; the grace timer only cuts
 * requests off and goes on waiting. release() then quits again with releasing_ set, which makes
 * the filter let that event through.
 */
#include "Shell/QuitGate.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "Data/AppLog.hpp"
#include "Data/PendingSaves.hpp"

namespace mivo {

QuitGate::QuitGate(PendingSaves& saves, Timing timing, std::function<void()> cutOff, QObject* parent)
    : QObject(parent), saves_(saves), cutOff_(std::move(cutOff)) {
  grace_.setSingleShot(true);
  grace_.setInterval(timing.graceMs);
  connect(&grace_, &QTimer::timeout, this, [this] {
    qCInfo(AppLog::shell, "The server has not taken %d saves yet: they go to the offline queue",
           saves_.inFlight());
    cut();
  });
  limit_.setSingleShot(true);
  limit_.setInterval(timing.limitMs);
  connect(&limit_, &QTimer::timeout, this, [this] {
    qCWarning(AppLog::shell, "Quitting with %d saves still on their way", saves_.inFlight());
    release();
  });
  // Checked on the next turn: a write that ends may start the next one of its queue.
  connect(&saves_, &PendingSaves::drained, this, [this] {
    if (holding_) QTimer::singleShot(0, this, &QuitGate::checkDrained);
  });
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitGate::~QuitGate() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QuitGate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || releasing_) return false;
  if (holding_) {
    event->ignore();
    return true;  // a second quit while the first waits changes nothing
  }
  // Flushed before idle() is tested, so that saves started by the flush hold the quit too; with
  // nothing in flight the event passes untouched.
  saves_.flushForQuit();
  if (saves_.idle()) return false;
  holding_ = true;
  grace_.start();
  limit_.start();
  Q_EMIT holdingChanged();
  event->ignore();
  return true;
}

void QuitGate::checkDrained() {
  // holding_ is tested again because the limit may have released the quit between the signal and
  // this turn.
  if (holding_ && saves_.idle()) release();
}

void QuitGate::cut() {
  if (std::exchange(cut_, true)) return;
  if (cutOff_) cutOff_();
}

void QuitGate::release() {
  if (!holding_) return;
  grace_.stop();
  limit_.stop();
  holding_ = false;
  // After the limit some saves may still be in flight, and without this flag the filter would hold
  // the new quit as well.
  releasing_ = true;
  Q_EMIT holdingChanged();
  QCoreApplication::quit();
  releasing_ = false;
}

}  // namespace mivo
