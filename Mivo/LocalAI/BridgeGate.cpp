/*
 * Runs queued coroutine jobs one at a time: an enqueue on an idle gate starts the drain loop,
 * later ones only append.
 */
#include "LocalAI/BridgeGate.hpp"

#include <QPointer>

namespace mivo {

void BridgeGate::enqueue(Job job) {
  jobs_.push_back(std::move(job));
  if (busy_) return;
  busy_ = true;
  auto running = drain(this);
}

QCoro::Task<void> BridgeGate::drain(QPointer<BridgeGate> self) {
  while (self && !self->jobs_.empty()) {
    Job job = std::move(self->jobs_.front());
    self->jobs_.pop_front();
    co_await job();
  }
  if (self) self->busy_ = false;
}

}  // namespace mivo
