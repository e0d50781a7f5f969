// Fixtures of the ingestion tests: a local HTTPS server on a free loopback port with a fresh
// certificate that this process trusts, answering from a handler. GUI thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

namespace mivo::testing {

struct StubRequest {
  QByteArray method;
  QByteArray path;                       // with the query
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
};

struct StubAnswer {
  int status = 200;
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool withoutLength = false;  // no Content-Length: the body ends when the connection closes
};

class HttpsStub : public QObject {
 public:
  // `names`: the certificate's subject names beside 127.0.0.1 ("DNS:www.example.com").
  // `port` 0: a free one.
  explicit HttpsStub(std::function<StubAnswer(const StubRequest&)> handler, const QString& names = {},
                     quint16 port = 0);
  QUrl origin() const;  // https://127.0.0.1:<port>
  quint16 port() const { return server_.serverPort(); }
  QList<StubRequest> requests;

 private:
  void serve(QSslSocket* socket);
  QTemporaryDir dir_;
  QSslServer server_;
  std::function<StubAnswer(const StubRequest&)> handler_;
};

}  // namespace mivo::testing
