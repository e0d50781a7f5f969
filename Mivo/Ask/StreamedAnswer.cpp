#include "Ask/StreamedAnswer.hpp"

namespace mivo {

StreamedAnswer::StreamedAnswer(std::function<void(const QString&)> show, int intervalMs)
    : publish_(std::move(show)), intervalMs_(intervalMs) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { publish(); });
}

void StreamedAnswer::append(const QString& piece) {
  if (finished_) return;
  text_ += piece;
  pending_ = true;
  if (timer_.isActive()) return;
  const qint64 waited = sincePublished_.isValid() ? sincePublished_.elapsed() : intervalMs_;
  if (waited >= intervalMs_) return publish();
  timer_.start(static_cast<int>(intervalMs_ - waited));
}

void StreamedAnswer::finish() {
  timer_.stop();
  if (!finished_ && pending_) publish();
  finished_ = true;
}

void StreamedAnswer::publish() {
  pending_ = false;
  sincePublished_.start();
  publish_(text_);
}

}  // namespace mivo
