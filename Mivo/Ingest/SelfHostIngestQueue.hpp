// The ingest queue: every job runs strictly after the one queued before it, whatever its host,
// and at least 5 s after the end of the last job for the same host (failed jobs count too). The
// pacing delay is worked out only once the previous job has finished. The clock is injectable
// (tests advance a fake one). The queue's end ends every wait in it at once (no event loop may
// follow it): a job waiting its turn or its pacing delay then returns without running. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "Data/EndableWait.hpp"

namespace mivo::ingest {

struct IngestClock {
  std::function<double()> now;  // seconds, monotonic
  // Calls `passed` once, `seconds` from now, unless the handle it gives is dropped first.
  std::function<std::unique_ptr<QObject>(double seconds, std::function<void()> passed)> timer;
  static IngestClock system();
};

class SelfHostIngestQueue : public QObject {
  Q_OBJECT

 public:
  static constexpr double kHostSpacingSeconds = 5.0;

  explicit SelfHostIngestQueue(IngestClock clock = IngestClock::system(), QObject* parent = nullptr);
  ~SelfHostIngestQueue() override;

  // Runs `operation` in its turn; whatever it throws reaches the caller after the finish mark.
  QCoro::Task<void> enqueueIngest(QString hostKey, std::function<QCoro::Task<void>()> operation);
  double hostPacingDelay(const QString& hostKey) const;
  void markHostFinished(const QString& hostKey);
  int recordedHosts() const { return static_cast<int>(lastFinished_.size()); }

 Q_SIGNALS:
  void advanced();

 private:
  // Waits `seconds` on the clock; the queue's end finishes the wait at once.
  QCoro::Task<void> pace(double seconds);

  IngestClock clock_;
  QSet<EndableWait*> pauses_;  // the pacing waits under way
  bool ended_ = false;         // the destructor runs
  QMap<QString, double> lastFinished_;
  quint64 nextTicket_ = 0;
  quint64 serving_ = 0;
};

}  // namespace mivo::ingest
