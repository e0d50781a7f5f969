// The device session watch against a local web-socket server: revocation, stop-watching,
// reconnects with back-off, one socket per uid.
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include "Shell/DeviceSessionWatcher.hpp"
#include "ShellTestSupport.hpp"

using mivo::DeviceSessionWatcher;
using mivo::testing::FakeIdentityService;

namespace {

// Accepts sockets and, when `closeWith` is set, closes each at once with that code.
class FakeWatchServer : public QObject {
 public:
  FakeWatchServer() : server_(QStringLiteral("watch"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        requests.append(socket->request());
        open.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { messages.append(text); });
        if (closeWith) socket->close(static_cast<QWebSocketProtocol::CloseCode>(*closeWith));
      }
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v2/auth/session/watch").arg(server_.serverPort()));
  }
  void closeAll(quint16 code) {
    for (QWebSocket* socket : open)
      if (socket) socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
  }
  std::optional<quint16> closeWith;
  QList<QNetworkRequest> requests;
  QList<QPointer<QWebSocket>> open;
  QStringList messages;

 private:
  QWebSocketServer server_;
};

DeviceSessionWatcher::Options fast(const FakeWatchServer& server) {
  return {server.url(), QStringLiteral("2.3.4"), 40, 160, 60000, 5000};
}

// A watch server, an identity service with "u1" signed in, and a watcher with short delays.
struct Watch {
  FakeWatchServer server;
  FakeIdentityService identity;
  std::unique_ptr<DeviceSessionWatcher> watcher;
  Watch() {
    identity.setUser(QStringLiteral("u1"));
    watcher = std::make_unique<DeviceSessionWatcher>(identity, fast(server));
  }
};

}  // namespace

class ShellSessionWatchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void revocationEndsTheWatchOnce() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    QSignalSpy revoked(&watcher, &DeviceSessionWatcher::accessRevoked);
    watcher.start(QStringLiteral("u1"));
    QTRY_COMPARE(server.requests.size(), 1);
    const QNetworkRequest& request = server.requests.first();
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer id-token"));
    QCOMPARE(request.rawHeader("x-mivo-client-platform"), QByteArray("macos"));
    QCOMPARE(request.rawHeader("x-mivo-app-version"), QByteArray("2.3.4"));
    server.closeAll(4001);
    QTRY_COMPARE(revoked.size(), 1);
    QCOMPARE(revoked.first().first().toString(), QStringLiteral("u1"));
    QTest::qWait(300);  // past the reconnect delay: none comes
    QCOMPARE(revoked.size(), 1);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!watcher.watchedUID());
  }

  void stopWatchingParksUntilTheNextStart() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    watcher.start(QStringLiteral("u1"));
    QTRY_COMPARE(server.requests.size(), 1);
    server.closeAll(4002);
    QTRY_VERIFY(!watcher.hasSocket());
    QTest::qWait(300);  // past the reconnect delay: none comes
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(watcher.watchedUID(), std::optional<QString>(QStringLiteral("u1")));
    watcher.start(QStringLiteral("u1"));
    QTRY_COMPARE(server.requests.size(), 2);
  }

  void ordinaryClosesReconnectWithBackOff() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    server.closeWith = 1000;
    watcher.start(QStringLiteral("u1"));
    // Each socket opens before it is closed, so the delay starts over every time.
    QTRY_VERIFY_WITH_TIMEOUT(server.requests.size() >= 4, 5000);
    watcher.stop();
    const qsizetype count = server.requests.size();
    QTest::qWait(300);  // past the reconnect delay: none comes
    QCOMPARE(server.requests.size(), count);
  }

  void refusedTokensBackOffToTheCeiling() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    identity.failToken = true;
    watcher.start(QStringLiteral("u1"));
    QTRY_VERIFY_WITH_TIMEOUT(identity.tokenRequests >= 4, 5000);
    QCOMPARE(watcher.retryDelayMs(), 160);
    QCOMPARE(server.requests.size(), 0);
    watcher.stop();
  }

  // A token the identity service stopped (its end at the quit) is no refusal: nothing is retried.
  void aStoppedTokenRetriesNothing() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    identity.stopToken = true;
    watcher.start(QStringLiteral("u1"));
    QTRY_COMPARE(identity.tokenRequests, 1);
    QCOMPARE(watcher.retryDelayMs(), 40);  // no reconnect scheduled, so the delay never grew
    QCOMPARE(server.requests.size(), 0);
    watcher.stop();
  }

  void sameUIDKeepsOneSocketAndAnotherUIDReplacesIt() {
    Watch w;
    auto& [server, identity, watcherPtr] = w;
    DeviceSessionWatcher& watcher = *watcherPtr;
    watcher.start(QStringLiteral("u1"));
    QTRY_COMPARE(server.requests.size(), 1);
    watcher.start(QStringLiteral("u1"));
    QTest::qWait(150);  // a span in which a second socket would have opened
    QCOMPARE(server.requests.size(), 1);
    identity.setUser(QStringLiteral("u2"));
    watcher.start(QStringLiteral("u2"));
    QTRY_COMPARE(server.requests.size(), 2);
    QTRY_VERIFY(!server.open.first() || server.open.first()->state() != QAbstractSocket::ConnectedState);
  }

  void anotherCurrentUserOpensNothing() {
    FakeWatchServer server;
    FakeIdentityService identity;
    identity.setUser(QStringLiteral("someone-else"));
    DeviceSessionWatcher watcher(identity, fast(server));
    watcher.start(QStringLiteral("u1"));
    QTest::qWait(200);  // a span in which a socket would have opened
    QCOMPARE(server.requests.size(), 0);
    QCOMPARE(identity.tokenRequests, 0);
  }
};

QTEST_GUILESS_MAIN(ShellSessionWatchTest)
#include "ShellSessionWatchTest.moc"
