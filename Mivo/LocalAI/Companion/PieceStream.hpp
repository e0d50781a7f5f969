// PieceStream: hands the pieces a provider produces through a callback to a coroutine that
// reads them one at a time, in order, with no bound on what waits (the reader forwards each
// piece as it comes). The producer finishes it once, with or without an error. A waiting reader
// is resumed from the event loop, never inside the producer's callback. Shared by the producer
// and the reader; main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <coroutine>
#include <deque>
#include <exception>
#include <utility>

namespace mivo {

class PieceStream : public QObject {
  Q_OBJECT
 public:
  void push(QString piece) {
    if (finished_) return;
    pieces_.push_back(std::move(piece));
    wakeReader();
  }
  void finish(std::exception_ptr error = nullptr) {
    if (finished_) return;
    finished_ = true;
    error_ = std::move(error);
    wakeReader();
  }
  // Waits for the next piece and moves it into `piece`; false once the stream finished
  // normally; throws its error once it failed. One reader at a time.
  QCoro::Task<bool> next(QString& piece) {
    while (!ready()) co_await Wait{this};
    if (!pieces_.empty()) {
      piece = std::move(pieces_.front());
      pieces_.pop_front();
      co_return true;
    }
    if (error_) std::rethrow_exception(error_);
    co_return false;
  }

 private:
  struct Wait {
    PieceStream* stream;
    bool await_ready() const noexcept { return stream->ready(); }
    void await_suspend(std::coroutine_handle<> reader) noexcept { stream->reader_ = reader; }
    void await_resume() const noexcept {}
  };
  bool ready() const { return !pieces_.empty() || finished_; }
  void wakeReader() {
    if (!reader_ || wakeScheduled_) return;
    wakeScheduled_ = true;
    // Delivered only while this stream exists.
    QMetaObject::invokeMethod(
        this,
        [this] {
          wakeScheduled_ = false;
          if (auto reader = std::exchange(reader_, {})) reader.resume();
        },
        Qt::QueuedConnection);
  }

  std::deque<QString> pieces_;
  bool finished_ = false;
  std::exception_ptr error_;
  std::coroutine_handle<> reader_;
  bool wakeScheduled_ = false;
};

}  // namespace mivo
