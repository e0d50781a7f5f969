// The bridge's one-generation-at-a-time gate: jobs run one after another in arrival order, each
// to its end before the next starts. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <deque>
#include <functional>

namespace mivo {

class BridgeGate : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<QCoro::Task<void>()>;
  using QObject::QObject;

  // Queues `job`; it starts once every job queued before it has finished. A job must not throw.
  void enqueue(Job job);
  bool isBusy() const { return busy_; }
  qsizetype waiting() const { return static_cast<qsizetype>(jobs_.size()); }

 private:
  static QCoro::Task<void> drain(QPointer<BridgeGate> self);
  std::deque<Job> jobs_;
  bool busy_ = false;
};

}  // namespace mivo
