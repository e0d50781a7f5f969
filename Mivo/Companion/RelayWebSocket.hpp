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
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mivo {

class RelayWebSocket : public QObject {
  Q_OBJECT
 public:
  struct Event {
    enum class Kind { opened, frame, failed, closed };
    Kind kind = Kind::failed;
    QByteArray data;     // frame: its bytes
    bool text = true;    // frame: a text frame
    int httpStatus = 0;  // failed: the status of a refused upgrade, else 0
    QString message;     // failed: what went wrong
  };
  using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

  RelayWebSocket(QUrl url, Headers headers, int timeoutSeconds = 30, QObject* parent = nullptr);
  ~RelayWebSocket() override;

  // Connects and upgrades; ends with `opened` or `failed`.
  void open();
  // Reads one frame; ends with `frame` or `failed`.
  void readNext();
  // Queues one text frame; `sent` tells its end (an empty error on success). Returns its number.
  quint64 sendText(QByteArray text);
  // Closes with code 1001 (going away); ends with `closed`; pending reads fail.
  void close();

  bool hasEvent() const { return !events_.empty(); }
  // The end of a send, once `sent` announced it: empty on success, else the error.
  std::optional<QString> sendResult(quint64 number) const;
  std::optional<QString> takeSendResult(quint64 number);
  Event takeEvent();

 Q_SIGNALS:
  void eventReady();
  void sent(quint64 number, QString error);

 private:
  class Worker;
  void post(Event event);
  std::deque<Event> events_;
  std::map<quint64, QString> sendResults_;
  quint64 lastSend_ = 0;
  std::shared_ptr<Worker> worker_;
};

}  // namespace mivo
