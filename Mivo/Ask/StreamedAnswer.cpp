/*
 * Joins streamed pieces in pending_ and hands them on either directly from append or later from a
 * single-shot timer.
 */
#include "Ask/StreamedAnswer.hpp"

#include <utility>

namespace mivo {

StreamedAnswer::StreamedAnswer(std::function<void(const QString&)> publish, int intervalMs)
    : publish_(std::move(publish)), intervalMs_(intervalMs) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { this->publish(); });
}

void StreamedAnswer::append(const QString& piece) {
  if (finished_ || piece.isEmpty()) return;
  pending_ += piece;
  hasText_ = hasText_ || !piece.trimmed().isEmpty();
  if (timer_.isActive()) return;
  // Before the first hand-over the wait counts as complete. Later, a piece 100 ms after one starts
  // a 150 ms timer at the default interval.
  const qint64 waited = sincePublished_.isValid() ? sincePublished_.elapsed() : intervalMs_;
  if (waited >= intervalMs_) return publish();
  timer_.start(static_cast<int>(intervalMs_ - waited));
}

void StreamedAnswer::finish() {
  timer_.stop();
  if (!finished_ && !pending_.isEmpty()) publish();
  finished_ = true;
}

void StreamedAnswer::publish() {
  sincePublished_.start();
  // pending_ is emptied before the callback runs.
  publish_(std::exchange(pending_, QString()));
}

}  // namespace mivo
