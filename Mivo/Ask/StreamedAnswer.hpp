// A streamed answer's pieces, gathered and handed on at most once per interval: the first piece
// at once, later ones joined when the interval has passed, and whatever is still pending when
// the stream ends (`finish`). Each hand-over is the text since the last one, never the answer
// so far, so a flood of pieces costs its consumer a few small updates a second. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>

namespace mivo {

class StreamedAnswer {
 public:
  static constexpr int kPublishIntervalMs = 250;

  explicit StreamedAnswer(std::function<void(const QString& piece)> publish,
                          int intervalMs = kPublishIntervalMs);
  StreamedAnswer(const StreamedAnswer&) = delete;
  StreamedAnswer& operator=(const StreamedAnswer&) = delete;

  void append(const QString& piece);
  // Publishes what has not been handed on yet; nothing more is published after it.
  void finish();
  // Whether any piece so far held more than white space.
  bool hasText() const { return hasText_; }

 private:
  void publish();

  std::function<void(const QString&)> publish_;
  int intervalMs_;
  QString pending_;
  bool hasText_ = false;
  bool finished_ = false;
  QElapsedTimer sincePublished_;
  QTimer timer_;
};

}  // namespace mivo
