// The results of a page's media transfers as they end, handed one at a time to the page that
// started them. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <optional>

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
  void push(MediaTransferResult result) {
    results_.push_back(std::move(result));
    Q_EMIT pushed();
  }
  bool empty() const { return results_.empty(); }
  MediaTransferResult take() {
    MediaTransferResult front = std::move(results_.front());
    results_.pop_front();
    return front;
  }

 Q_SIGNALS:
  void pushed();

 private:
  std::deque<MediaTransferResult> results_;
};

}  // namespace mivo
