#include "Ingest/SelfHostIngestQueue.hpp"

#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>

#include "Data/NextSignal.hpp"

namespace mivo::ingest {

IngestClock IngestClock::system() {
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  return IngestClock{[started] { return static_cast<double>(started->nsecsElapsed()) / 1e9; },
                     [](double seconds) -> QCoro::Task<void> {
                       QTimer timer;
                       timer.setSingleShot(true);
                       timer.start(std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)));
                       co_await qCoro(timer).waitForTimeout();
                     }};
}

SelfHostIngestQueue::SelfHostIngestQueue(IngestClock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

double SelfHostIngestQueue::hostPacingDelay(const QString& hostKey) const {
  const auto it = lastFinished_.constFind(hostKey);
  if (it == lastFinished_.cend()) return 0;
  return std::max(0.0, kHostSpacingSeconds - (clock_.now() - *it));
}

void SelfHostIngestQueue::markHostFinished(const QString& hostKey) {
  const double now = clock_.now();
  lastFinished_.insert(hostKey, now);
  if (lastFinished_.size() <= 64) return;
  for (auto it = lastFinished_.begin(); it != lastFinished_.end();) {
    it = *it > now - 20 ? std::next(it) : lastFinished_.erase(it);
  }
}

QCoro::Task<void> SelfHostIngestQueue::enqueueIngest(QString hostKey,
                                                     std::function<QCoro::Task<void>()> operation) {
  const quint64 ticket = nextTicket_++;
  QPointer<SelfHostIngestQueue> self(this);
  while (self && self->serving_ != ticket) co_await nextSignal(self.data(), &SelfHostIngestQueue::advanced);
  if (!self) co_return;
  if (const double delay = hostPacingDelay(hostKey); delay > 0) co_await clock_.sleep(delay);
  std::exception_ptr failure;
  try {
    co_await operation();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    self->markHostFinished(hostKey);
    ++self->serving_;
    Q_EMIT self->advanced();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace mivo::ingest
