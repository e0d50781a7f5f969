// The results of a page's media transfers as they end, handed one at a time to the page that
// started them. The waiting page is resumed on a fresh turn of the event loop, never inside the
// transfer that just ended. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

namespace mivo {

struct MediaTransferResult {
  QString sourceID;
  std::optional<QString> destinationID;
  QString failure;
  bool cancelled = false;
};

class MigrationTransferQueue : public QObject {
  Q_OBJECT
 public:
  struct Arrival {
    MigrationTransferQueue* queue;
    bool await_ready() const noexcept { return !queue->results_.empty(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { queue->waiting_ = waiting; }
    void await_resume() const noexcept {}
  };

  void push(MediaTransferResult result) {
    results_.push_back(std::move(result));
    if (!waiting_ || scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      scheduled_ = false;
      if (auto waiting = std::exchange(waiting_, {})) waiting.resume();
    });
  }
  // co_await: until a result is there.
  Arrival arrival() { return Arrival{this}; }
  bool empty() const { return results_.empty(); }
  MediaTransferResult take() {
    MediaTransferResult front = std::move(results_.front());
    results_.pop_front();
    return front;
  }

 private:
  std::deque<MediaTransferResult> results_;
  std::coroutine_handle<> waiting_;
  bool scheduled_ = false;
};

}  // namespace mivo
