// Requests one after another to the user's own server share a TLS connection: through the request
// layer and through the core's feed pages, against a real mivo-zuvaduv behind a relay that
// counts the connections (each a TLS handshake) made to it.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Data/V2BookmarkAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::kServerToken;
using mivo::testing::ServerProcess;

namespace {

// Forwards every connection on a free loopback port to `target`, byte for byte, and counts them.
class CountingRelay : public QObject {
 public:
  explicit CountingRelay(quint16 target) : target_(target) {
    QObject::connect(&listener_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = listener_.nextPendingConnection()) relay(client);
    });
    listener_.listen(QHostAddress::LocalHost, 0);
  }
  quint16 port() const { return listener_.serverPort(); }
  int connections = 0;

 private:
  void relay(QTcpSocket* client) {
    ++connections;
    auto* server = new QTcpSocket(client);  // owned by the client socket
    const auto pipe = [](QTcpSocket* from, QTcpSocket* to) {
      QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
      QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    pipe(client, server);
    pipe(server, client);
    QObject::connect(server, &QTcpSocket::connected, client,
                     [client, server] { server->write(client->readAll()); });
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    server->connectToHost(QHostAddress::LocalHost, target_);
  }

  QTcpServer listener_;
  quint16 target_;
};

}  // namespace

class ConnectionReuseTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void requestsShareOneHandshake() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    CountingRelay relay(static_cast<quint16>(QUrl(server.baseURL()).port()));
    QUrl relayed(server.baseURL());
    relayed.setPort(relay.port());
    Environment env;
    env.useSelfHost(relayed.toString(), server.fingerprint(), kServerToken);
    V2BookmarkAPI api(*env.client);

    // The request layer: a save, then its detail read again and again.
    const auto created =
        await(api.createBookmark(QStringLiteral("https://example.org/reused"), std::nullopt));
    for (int i = 0; i < 5; ++i) QCOMPARE(await(api.bookmarkDetail(created.id)).preview.id, created.id);
    QCOMPARE(relay.connections, 1);

    // The core's feed: one save per page, each page its own request.
    for (int i = 0; i < 4; ++i)
      await(api.createBookmark(QStringLiteral("https://example.org/page-%1").arg(i), std::nullopt));
    const int before = relay.connections;
    int pages = 0;
    const auto all = await(api.loadBookmarks(10, 1, 1, [&](const auto&) -> QCoro::Task<void> {
      ++pages;
      co_return;
    }));
    // Five saves at one a page are five answers (a larger page is refused), however many
    // hand-overs the pages that came meanwhile were batched into.
    QCOMPARE(all.size(), std::size_t(5));
    QVERIFY(pages >= 1);
    QCOMPARE(relay.connections - before, 1);
  }
};

QTEST_GUILESS_MAIN(ConnectionReuseTest)
#include "ConnectionReuseTest.moc"
