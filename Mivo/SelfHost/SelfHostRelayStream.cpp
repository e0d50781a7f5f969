/*
 * `start` dials the relay and the local server at the same time, and nothing is read from the
 * server until both have answered. From then on `readFromServer` runs again on each event that can
 * unblock it: new bytes, or the relay socket having written out the last chunk. The `closed_` flag
 * makes the first close final, whichever side caused it.
 */
#include "SelfHost/SelfHostRelayStream.hpp"
#include "Data/AppLog.hpp"

#include <QLoggingCategory>
#include <QTimer>

namespace mivo {

SelfHostRelayStream::SelfHostRelayStream(Options options, std::function<void(const QString&)> onClose,
                                         QObject* parent)
    : QObject(parent), options_(std::move(options)), onClose_(std::move(onClose)) {
  // Giving the member sockets a parent does not delete them twice: they are destroyed before the
  // QObject base and have left its child list by then.
  socket_.setParent(this);
  connection_.setParent(this);
  socket_.setMaxAllowedIncomingMessageSize(static_cast<quint64>(options_.maxMessageBytes));
  connection_.setReadBufferSize(kReadChunkBytes);

  connect(&socket_, &QWebSocket::connected, this, [this] {
    relayOpen_ = true;
    readFromServer();
  });
  connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& chunk) {
    if (closed_) return;
    connection_.write(chunk);
    if (connection_.bytesToWrite() > options_.maxBufferedBytes) close();
  });
  // Text messages carry nothing for the server.
  connect(&socket_, &QWebSocket::disconnected, this, &SelfHostRelayStream::close);
  connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          &SelfHostRelayStream::close);
  connect(&socket_, &QWebSocket::bytesWritten, this, [this](qint64 written) {
    unsentToRelay_ -= written;
    // The socket may report more bytes than the payload counted here, as frames add headers, so
    // the count is held at zero.
    if (unsentToRelay_ <= 0) {
      unsentToRelay_ = 0;
      readFromServer();
    }
  });

  connect(&connection_, &QTcpSocket::connected, this, [this] {
    serverOpen_ = true;
    readFromServer();
  });
  connect(&connection_, &QTcpSocket::readyRead, this, &SelfHostRelayStream::readFromServer);
  connect(&connection_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    if (closed_) return;
    if (!serverOpen_) {
      qCCritical(AppLog::selfHost, "relay stream could not reach the daemon: %s",
                 qUtf8Printable(connection_.errorString()));
      close();
    } else if (error == QAbstractSocket::RemoteHostClosedError) {
      serverEnded();
    } else {
      close();
    }
  });
  connect(&connection_, &QTcpSocket::disconnected, this, &SelfHostRelayStream::serverEnded);
}

void SelfHostRelayStream::start() {
  connection_.connectToHost(QStringLiteral("127.0.0.1"), options_.serverPort);
  socket_.open(options_.request);
}

void SelfHostRelayStream::readFromServer() {
  if (closed_ || !relayOpen_ || !serverOpen_ || unsentToRelay_ > 0) return;
  const QByteArray chunk = connection_.read(kReadChunkBytes);
  if (chunk.isEmpty()) {
    // Reaching this with the server gone means its last bytes have left for the relay.
    if (serverEnded_) close();
    return;
  }
  unsentToRelay_ += socket_.sendBinaryMessage(chunk);
}

void SelfHostRelayStream::serverEnded() {
  if (closed_ || serverEnded_) return;
  serverEnded_ = true;
  // What the server sent last still goes to the relay before the stream closes.
  if (unsentToRelay_ <= 0 && connection_.bytesAvailable() == 0) {
    close();
  } else {
    readFromServer();
  }
}

void SelfHostRelayStream::close() {
  if (closed_) return;
  closed_ = true;
  // The signals are cut before the sockets go down, so taking them down causes no callbacks into a
  // stream that has ended.
  connection_.disconnect(this);
  socket_.disconnect(this);
  connection_.abort();
  socket_.close(QWebSocketProtocol::CloseCodeGoingAway);
  // The callback may delete this stream, so it waits until the caller has returned; a stream
  // deleted before that gets no call.
  QTimer::singleShot(0, this, [this] {
    if (onClose_) onClose_(options_.id);
  });
}

}  // namespace mivo
