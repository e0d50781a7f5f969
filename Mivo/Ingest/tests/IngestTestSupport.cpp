/*
 * Runs a small HTTPS server on loopback that answers requests through a handler supplied by the
 * test. The constructor makes a certificate, adds it to the process's default trust and listens;
 * serve then parses each connection's bytes, records the request and writes the answer. It works
 * from socket signals, so the thread needs a running event loop.
 */
#include "IngestTestSupport.hpp"

#include <QSslConfiguration>
#include <QSslSocket>
#include <memory>

#include "TestSupport.hpp"

namespace mivo::testing {

HttpsStub::HttpsStub(std::function<StubAnswer(const StubRequest&)> handler, const QString& names,
                     quint16 port)
    : handler_(std::move(handler)) {
  const auto identity =
      makeTestTlsIdentity(dir_, QStringLiteral("127.0.0.1"),
                          QStringLiteral("IP:127.0.0.1") + (names.isEmpty() ? QString() : u',' + names));
  QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
  serverConfig.setLocalCertificate(identity.certificate);
  serverConfig.setPrivateKey(identity.key);
  serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(serverConfig);
  // Clients of this process trust the stub's certificate.
  QSslConfiguration client = QSslConfiguration::defaultConfiguration();
  // This changes the default of the whole process and is not undone here. Configurations copied
  // earlier do not have the certificate.
  auto cas = client.caCertificates();
  cas.append(identity.certificate);
  client.setCaCertificates(cas);
  QSslConfiguration::setDefaultConfiguration(client);
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (server_.hasPendingConnections()) {
      auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
      if (socket) serve(socket);
    }
  });
  server_.listen(QHostAddress::LocalHost, port);
}

// Reads the port from the listening server, so it is also right when port 0 let the system choose.
QUrl HttpsStub::origin() const {
  return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()));
}

void HttpsStub::serve(QSslSocket* socket) {
  // The readyRead handler owns the buffer, so unfinished bytes survive between signals and go away
  // with the socket.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    while (true) {
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      StubRequest request;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
          request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
      const qsizetype length = request.headers.value("content-length", "0").toLongLong();
      // A 50-byte head with Content-Length 3 needs 57 bytes; until then everything stays buffered
      // for the next readyRead.
      if (buffer->size() < end + 4 + length) return;
      request.body = buffer->mid(end + 4, length);
      buffer->remove(0, end + 4 + length);
      // Recorded before the handler runs, so the handler already finds this request in the list.
      requests.append(request);
      const StubAnswer answer = handler_(request);
      QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Stub\r\n";
      if (!answer.withoutLength) head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
      for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
      head += answer.withoutLength ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
      socket->write(head + answer.body);
      // Without a length only the close marks the end of the body. Pending bytes are still sent
      // first, and later requests on this connection get no answer.
      if (answer.withoutLength) {
        socket->disconnectFromHost();
        return;
      }
    }
  });
}

}  // namespace mivo::testing
