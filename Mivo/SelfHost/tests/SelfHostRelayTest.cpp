// The relay client against a local web-socket relay stub: the control protocol, the allow list,
// reconnection, the TLS rule, and the stream bridge with its caps (open streams, opens per
// minute, bytes waiting for the server).
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Kind = SelfHostRelayClient::State::Kind;

namespace {

// The local server's stand-in: echoes what it gets; "bye" makes it answer "bye" and close.
class EchoServer : public QTcpServer {
 public:
  EchoServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          const QByteArray bytes = socket->readAll();
          socket->write(bytes);
          if (bytes.contains("bye")) socket->disconnectFromHost();
        });
      }
    });
  }
  int connections = 0;
};

// A server that accepts and then takes in next to nothing: what it is sent piles up.
class StalledServer : public QTcpServer {
 public:
  StalledServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        socket->setReadBufferSize(1);
        ++connections;
      }
    });
  }
  int connections = 0;
};

struct RelayFixture {
  explicit RelayFixture(SelfHostRelayLimits limits = {})
      : fixture({}, SelfHostSecretStore::systemRandom(), limits) {
    auto& defaults = *fixture.env.defaults;
    selfhost::writeBool(defaults, QString::fromLatin1(kRelayEnabledKey), true);
    defaults.setString(QString::fromLatin1(kRelayURLKey), stub.baseURL() + QStringLiteral("/base/path?q=1"));
    relay().setAllowListSource(
        []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("h1")}; });
  }
  SelfHostRelayClient& relay() { return fixture.services->relay(); }
  SelfHostRelayIdentity identity() {
    return *mintRelayIdentity(*fixture.env.secrets, SelfHostSecretStore::systemRandom()).identity;
  }
  RelayStub stub;
  SelfHostFixture fixture;
};

}  // namespace

class SelfHostRelayTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void controlProtocol() {
    RelayFixture f;
    f.relay().start(8675);
    // The relay identity is read off the main thread first.
    QTRY_COMPARE(f.relay().state().kind, Kind::connected);
    QVERIFY(f.stub.waitForControl());
    const auto id = f.identity();
    QCOMPARE(f.stub.controlRequests.first().url().path(), QStringLiteral("/v1/mac/") + id.relayID);
    QCOMPARE(f.stub.controlRequests.first().rawHeader("Authorization"), "Bearer " + id.macToken.toUtf8());
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"allow\",\"hash\":\"h1\"}")));
    QCOMPARE(f.stub.controlMessages.first(), QStringLiteral("{\"t\":\"hello\",\"v\":1}"));

    f.relay().announce({QStringLiteral("a"), QStringLiteral("a"), QString(), QStringLiteral("b\"")});
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"allow\",\"hash\":\"b\\\"\"}")));
    QCOMPARE(f.stub.controlMessages.count(QStringLiteral("{\"t\":\"allow\",\"hash\":\"a\"}")), 1);
    f.stub.sendToControl(QStringLiteral("{\"t\":\"ping\"}"));
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"pong\"}")));
    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\"}"));
    f.stub.sendToControl(QStringLiteral("not json"));
    f.relay().revoke(QStringLiteral("a"));
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"revoke\",\"hash\":\"a\"}")));
    f.relay().announce({QStringLiteral("a")});
    QVERIFY(waitUntil([&] {
      return f.stub.controlMessages.count(QStringLiteral("{\"t\":\"allow\",\"hash\":\"a\"}")) == 2;
    }));

    // The same port again keeps the socket; stop ends everything.
    f.relay().start(8675);
    QTest::qWait(200);  // a span in which a second connection would have come
    QCOMPARE(f.stub.controlRequests.size(), 1);
    f.relay().stop();
    QCOMPARE(f.relay().state().kind, Kind::off);
    QVERIFY(!f.relay().hasControl());
  }

  void reconnectsAndAnnouncesAgain() {
    RelayFixture f;
    f.relay().start(8675);
    QVERIFY(f.stub.waitForControl());
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"allow\",\"hash\":\"h1\"}")));
    f.stub.controlMessages.clear();
    f.stub.dropControl();
    QVERIFY(waitUntil([&] { return f.relay().state().kind == Kind::reconnecting; }));
    QCOMPARE(f.relay().statusText(), QStringLiteral("Reconnecting in 1s…"));
    QVERIFY(f.stub.waitForControl(2));
    QVERIFY(f.stub.waitForMessage(QStringLiteral("{\"t\":\"allow\",\"hash\":\"h1\"}")));
    QCOMPARE(f.relay().state().kind, Kind::connected);
    QCOMPARE(f.relay().statusText(),
             QStringLiteral("Connected to relay — a paired iPhone can reach this computer from anywhere."));
  }

  void relayAddressesMustUseTLS_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("control");
    QTest::newRow("https") << "https://relay.example.org:444/x?y#z"
                           << "wss://relay.example.org:444/v1/mac/ID";
    QTest::newRow("wss") << "wss://relay.example.org"
                         << "wss://relay.example.org/v1/mac/ID";
    QTest::newRow("plain http elsewhere") << "http://relay.example.org"
                                          << "";
    QTest::newRow("plain ws elsewhere") << "ws://192.168.1.9:80"
                                        << "";
    QTest::newRow("plain on loopback") << "http://127.0.0.1:9000/p"
                                       << "ws://127.0.0.1:9000/v1/mac/ID";
    QTest::newRow("plain on localhost") << "ws://localhost:9000"
                                        << "ws://localhost:9000/v1/mac/ID";
    QTest::newRow("not a URL") << "::::"
                               << "";
  }

  void relayAddressesMustUseTLS() {
    QFETCH(QString, base);
    QFETCH(QString, control);
    RelayFixture f;
    f.fixture.env.defaults->setString(QString::fromLatin1(kRelayURLKey), base);
    const auto url = f.relay().relayWebSocketURL(QStringLiteral("/v1/mac/ID"));
    QCOMPARE(url ? url->toString() : QString(), control);
    if (control.isEmpty()) {
      f.relay().start(8675);
      QTRY_COMPARE(f.relay().state().kind, Kind::failed);
      QCOMPARE(f.relay().statusText(), QStringLiteral("The relay address is not a usable URL."));
    }
  }

  void startWithRemoteAccessOffStaysOff() {
    RelayFixture f;
    selfhost::writeBool(*f.fixture.env.defaults, QString::fromLatin1(kRelayEnabledKey), false);
    f.relay().start(8675);
    QCOMPARE(f.relay().state().kind, Kind::off);
    QCOMPARE(f.relay().statusText(),
             QStringLiteral("Off — a paired iPhone reaches this computer on your Wi-Fi only."));
    QTest::qWait(200);  // a span in which a connection would have come
    QVERIFY(f.stub.controlRequests.isEmpty());
  }

  void streamsArePipedAndCapped() {
    SelfHostRelayLimits limits;
    limits.maxStreams = 1;
    RelayFixture f(limits);
    EchoServer daemon;
    f.relay().start(daemon.serverPort());
    QVERIFY(f.stub.waitForControl());
    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"s1\"}"));
    QVERIFY(waitUntil([&] {
      return f.stub.streams.count(QStringLiteral("s1")) && f.stub.streams[QStringLiteral("s1")]->isValid();
    }));
    QCOMPARE(f.stub.streamRequests.first().url().path(),
             QStringLiteral("/v1/mac/") + f.identity().relayID + QStringLiteral("/stream/s1"));
    QWebSocket* s1 = f.stub.streams[QStringLiteral("s1")];
    QByteArray received;
    connect(s1, &QWebSocket::binaryMessageReceived, s1, [&](const QByteArray& bytes) { received += bytes; });
    s1->sendTextMessage(QStringLiteral("ignored"));
    s1->sendBinaryMessage("hello");
    QVERIFY(waitUntil([&] { return received == "hello"; }));

    // A second stream is over the cap.
    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"s2\"}"));
    QTest::qWait(400);  // a span in which the stream would have opened
    QVERIFY(!f.stub.streams.count(QStringLiteral("s2")));
    QCOMPARE(f.relay().openStreamCount(), 1);

    // The server's last bytes reach the relay before the stream closes with "going away".
    QSignalSpy closed(s1, &QWebSocket::disconnected);
    s1->sendBinaryMessage("bye");
    QVERIFY(waitUntil([&] { return received == "hellobye" && closed.count() > 0; }));
    QCOMPARE(s1->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(waitUntil([&] { return f.relay().openStreamCount() == 0; }));
    QVERIFY(f.relay().hasControl());  // a stream's end leaves the control socket alone

    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"s3\"}"));
    QVERIFY(waitUntil([&] { return f.stub.streams.count(QStringLiteral("s3")) > 0; }));
  }

  // The open rate counts opens, not open streams: closing streams frees no new opens.
  void streamOpensAreRateLimited() {
    SelfHostRelayLimits limits;
    limits.streamOpensPerMinute = 2;
    RelayFixture f(limits);
    EchoServer daemon;
    f.relay().start(daemon.serverPort());
    QVERIFY(f.stub.waitForControl());
    auto open = [&](const QString& id) {
      f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"%1\"}").arg(id));
    };
    open(QStringLiteral("s1"));
    open(QStringLiteral("s2"));
    QVERIFY(waitUntil([&] { return f.stub.streams.count(QStringLiteral("s2")) > 0; }));
    open(QStringLiteral("s3"));
    f.stub.streams[QStringLiteral("s1")]->close();
    QVERIFY(waitUntil([&] { return f.relay().openStreamCount() == 1; }));
    open(QStringLiteral("s4"));
    QTest::qWait(400);  // a span in which the streams would have opened
    QVERIFY(!f.stub.streams.count(QStringLiteral("s3")) && !f.stub.streams.count(QStringLiteral("s4")));
    QCOMPARE(daemon.connections, 2);
  }

  // A relay that sends faster than the server reads is cut off once the bytes waiting for the
  // server pass the cap.
  void aRelayOutrunningTheServerIsCutOff() {
    SelfHostRelayLimits limits;
    limits.maxBufferedBytes = qint64{64} * 1024;
    RelayFixture f(limits);
    StalledServer stalled;
    f.relay().start(stalled.serverPort());
    QVERIFY(f.stub.waitForControl());
    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"s1\"}"));
    QVERIFY(waitUntil([&] {
      return f.stub.streams.count(QStringLiteral("s1")) && f.stub.streams[QStringLiteral("s1")]->isValid();
    }));
    QVERIFY(waitUntil([&] { return stalled.connections == 1; }));
    QWebSocket* s1 = f.stub.streams[QStringLiteral("s1")];
    QSignalSpy closed(s1, &QWebSocket::disconnected);
    const QByteArray chunk(qsizetype{32} * 1024, 'x');
    // However large the kernel's buffers, the sending stops being absorbed well before this.
    for (int sent = 0; sent < 2048 && closed.isEmpty(); ++sent) {
      s1->sendBinaryMessage(chunk);
      if (sent % 16 == 15) QCoreApplication::processEvents();  // the socket writes what it can
    }
    QVERIFY(waitUntil([&] { return !closed.isEmpty(); }));
    QCOMPARE(s1->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    QVERIFY(waitUntil([&] { return f.relay().openStreamCount() == 0; }));
    QVERIFY(f.relay().hasControl());
  }

  void aStreamToAnUnreachableServerCloses() {
    RelayFixture f;
    const ClosedPort closed;
    f.relay().start(closed.port());
    QVERIFY(f.stub.waitForControl());
    f.stub.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"s1\"}"));
    QVERIFY(waitUntil([&] { return f.stub.streams.count(QStringLiteral("s1")) > 0; }));
    QVERIFY(waitUntil([&] { return f.relay().openStreamCount() == 0; }));
    QVERIFY(f.relay().hasControl());
  }
};

QTEST_MAIN(SelfHostRelayTest)
#include "SelfHostRelayTest.moc"
