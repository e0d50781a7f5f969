// A streamed answer's text, gathered piece by piece and handed to the view at most once per
// interval: the first piece at once, later ones together when the interval has passed, and
// whatever is still pending when the stream ends (`finish`). A flood of pieces thus costs the
// view a few updates a second rather than one per piece. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

namespace mivo {

class StreamedAnswer {
 public:
  static constexpr int kPublishIntervalMs = 250;

  explicit StreamedAnswer(std::function<void(const QString&)> show, int intervalMs = kPublishIntervalMs);
  StreamedAnswer(const StreamedAnswer&) = delete;
  StreamedAnswer& operator=(const StreamedAnswer&) = delete;

  void append(const QString& piece);
  // Publishes what has not been shown yet; nothing more is published after it.
  void finish();
  const QString& text() const { return text_; }

 private:
  void publish();

  std::function<void(const QString&)> publish_;
  int intervalMs_;
  QString text_;
  bool pending_ = false;
  bool finished_ = false;
  QElapsedTimer sincePublished_;
  QTimer timer_;
};

}  // namespace mivo
