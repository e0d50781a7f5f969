// SelfHostRelayStream: one relayed stream, piped byte for byte between its web socket to the
// relay and a TCP connection to the local server on 127.0.0.1. One chunk in flight per
// direction: the server is read (at most 57,344 bytes at a time) only after the previous chunk
// left for the relay, and a relay that sends faster than the server takes it is cut off once
// the bytes waiting for the server pass the buffer cap. Closes once, from any side; `onClose`
// then runs from the event loop. Main thread only.
#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <functional>

namespace mivo {

class SelfHostRelayStream : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kReadChunkBytes = 57344;

  struct Options {
    QString id;
    QNetworkRequest request;  // the stream's web-socket request (URL and Authorization)
    quint16 serverPort = 0;
    qint64 maxMessageBytes = 262144;
    qint64 maxBufferedBytes = 1 << 20;  // relay bytes waiting for the server
  };

  SelfHostRelayStream(Options options, std::function<void(const QString&)> onClose,
                      QObject* parent = nullptr);

  const QString& id() const { return options_.id; }
  bool isClosed() const { return closed_; }
  void start();
  void close();

 private:
  void readFromServer();
  void serverEnded();

  Options options_;
  std::function<void(const QString&)> onClose_;
  QWebSocket socket_;
  QTcpSocket connection_;
  qint64 unsentToRelay_ = 0;
  bool relayOpen_ = false;
  bool serverOpen_ = false;
  bool serverEnded_ = false;
  bool closed_ = false;
};

}  // namespace mivo
