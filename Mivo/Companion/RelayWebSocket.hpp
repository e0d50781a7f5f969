// RelayWebSocket: one client web socket (TLS through OpenSSL for "wss", plain "ws" only to a
// loopback address) run by Boost.Beast on a thread of its own. Opening sends the given headers
// with the upgrade and tells a refused upgrade's HTTP status; frames are read one at a time on
// request; text frames are sent in order. Every result is queued on the owner's thread and
// announced by `eventReady`. Destroying the object closes the socket and joins its thread.
// Owner's thread only (the one that created it; it must run an event loop).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace mivo {

class RelayWebSocket : public QObject {
  Q_OBJECT
 public:
  struct Event {
    enum class Kind { opened, frame, failed, sent, closed };
    Kind kind = Kind::failed;
    QByteArray data;     // frame: its bytes
    bool text = true;    // frame: a text frame
    int httpStatus = 0;  // failed: the status of a refused upgrade, else 0
    QString message;     // failed: what went wrong; sent: empty on success
  };
  using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

  RelayWebSocket(QUrl url, Headers headers, int timeoutSeconds = 30, QObject* parent = nullptr);
  ~RelayWebSocket() override;

  // Connects and upgrades; ends with `opened` or `failed`.
  void open();
  // Reads one frame; ends with `frame` or `failed`.
  void readNext();
  // Queues one text frame; ends with `sent` (an error in its message).
  void sendText(QByteArray text);
  // Closes with code 1001 (going away); ends with `closed`; pending reads fail.
  void close();

  bool hasEvent() const { return !events_.empty(); }
  Event takeEvent();

 Q_SIGNALS:
  void eventReady();

 private:
  class Worker;
  void post(Event event);
  std::deque<Event> events_;
  std::shared_ptr<Worker> worker_;
};

}  // namespace mivo
