#include "Ingest/SelfHostIngestQueue.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>

#include "Data/NextSignal.hpp"

namespace mivo::ingest {

IngestClock IngestClock::system() {
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  return IngestClock{[started] { return static_cast<double>(started->nsecsElapsed()) / 1e9; },
                     [](double seconds, std::function<void()> passed) -> std::unique_ptr<QObject> {
                       auto timer = std::make_unique<QTimer>();
                       timer->setSingleShot(true);
                       QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(passed));
                       timer->start(std::chrono::milliseconds(static_cast<qint64>(seconds * 1000)));
                       return timer;
                     }};
}

SelfHostIngestQueue::SelfHostIngestQueue(IngestClock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {}

SelfHostIngestQueue::~SelfHostIngestQueue() {
  ended_ = true;
  for (EndableWait* pause : std::exchange(pauses_, {})) pause->end();
}

QCoro::Task<void> SelfHostIngestQueue::pace(double seconds) {
  EndableWait wait;
  QObject timerEnd;  // a timer end still on its way here is dropped with the frame
  pauses_.insert(&wait);
  const std::unique_ptr<QObject> timer = clock_.timer(seconds, [&wait, &timerEnd] {
    QMetaObject::invokeMethod(&timerEnd, [&wait] { wait.end(); }, Qt::QueuedConnection);
  });
  co_await wait;
  pauses_.remove(&wait);
}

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
  if (const double delay = hostPacingDelay(hostKey); delay > 0) {
    co_await pace(delay);
    if (ended_) co_return;
  }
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
