// The browser bridge with real WebSocket clients on the loopback: the port ladder, which origins
// and tokens get in (web pages and the account-derived token do not), the authorized extension
// kept until a newcomer proves itself, the cap on sockets waiting for their hello, and the
// messages of the protocol (tab, save, ping, collection requests and their acks).
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <memory>

#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/BrowserBridgeToken.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using namespace std::chrono_literals;

namespace {

// The shared secret of both sides: the bridge gets it through storedKey, and a client derives its
// hello token from it with keyToken.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Finishes without waiting for anything, so the stored key is no source of delay in these tests.
QCoro::Task<std::optional<QString>> storedKey() { co_return kKey; }

// The server comes last among the members: its save callback writes to the lists through `this`,
// so they have to be built before it and outlive it. For the same reason a Bridge must stay where
// it was built.
struct Bridge {
  QStringList saved;
  QStringList notes;
  QString refusing;
  BrowserBridgeServer server;

  // Starts the server at once, so a test can read the port on the next line.
  explicit Bridge(BrowserBridgeServer::Options options = quick())
      : server([this](QString url,
                      std::optional<QString> note) { return save(std::move(url), std::move(note)); },
               [] { return storedKey(); }, std::move(options)) {
    server.start();
  }

  // Port 0 lets the system pick a free port, so runs do not collide. Then come the time a socket
  // has for its hello, the time a collection request waits for its ack, and the number of sockets
  // that may wait for their hello.
  static BrowserBridgeServer::Options quick() { return {{0}, 300ms, 300ms, 4}; }

  // The arguments are taken by value so that they live as long as the coroutine. The throw is kept
  // in the task and comes out where the server awaits it, which is how its text gets into the
  // answer.
  QCoro::Task<QString> save(QString url, std::optional<QString> note) {
    if (url == refusing) throw std::runtime_error("The server refused the save.");
    // A refused save has left by now, so ids count only the stored ones: "bm-1", then "bm-2". A
    // missing note is kept as "-", so both lists stay equally long.
    saved << url;
    notes << note.value_or(QStringLiteral("-"));
    co_return QStringLiteral("bm-%1").arg(saved.size());
  }
};

// One browser side: a socket with its origin and every object it received.
struct Client {
  QWebSocket socket;
  QList<QJsonObject> received;
  bool closed = false;

  Client() {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString& text) {
      // Text that is no JSON object is still counted, as an empty object, so an unexpected message
      // shifts the places that next() reads.
      received << QJsonDocument::fromJson(text.toUtf8()).object();
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
  }

  // True when the upgrade was accepted.
  bool open(quint16 port, const QString& origin) {
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    // A null string sends no Origin header at all, like a program that is no browser. The text
    // "null" is a different case: that is what browsers send for an opaque origin.
    if (!origin.isNull()) request.setRawHeader("Origin", origin.toUtf8());
    socket.open(request);
    // A refusal ends the wait too, through `closed`, so it costs no ten seconds; the state is then
    // looked at again to tell the two apart.
    if (!QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; },
                         10000))
      return false;
    return socket.state() == QAbstractSocket::ConnectedState;
  }
  void send(const QJsonObject& message) {
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  void sendRaw(const QString& text) { socket.sendTextMessage(text); }
  bool hello(const QString& token = bridgetoken::keyToken(kKey)) {
    send({{"type", "hello"}, {"token", token}});
    // Expects the acknowledgement to be the first thing the socket receives, since the wait ends
    // at any first object. A socket closed instead counts as not admitted.
    return QTest::qWaitFor([this] { return !received.isEmpty() || closed; }, 10000) && !closed &&
           received.back().value("type") == QLatin1String("helloAck");
  }
  // The next object received after `seen` of them, or an empty one when none came.
  QJsonObject next(qsizetype seen, std::chrono::milliseconds wait = 10s) {
    (void)QTest::qWaitFor([&] { return received.size() > seen || closed; }, int(wait.count()));
    // Reads by place, not the newest, so an object that came in the same wait does not hide the
    // one asked for. Callers take `seen` before the answer can arrive.
    return received.size() > seen ? received[seen] : QJsonObject();
  }
  bool waitClosed() {
    return QTest::qWaitFor([this] { return closed; }, 10000);
  }
};

// The port stays taken for as long as the holder listens; closing the holder makes it free for the
// bridge.
quint16 freePort(QTcpServer& holder) {
  holder.listen(QHostAddress::LocalHost, 0);
  return holder.serverPort();
}

}  // namespace

// The clients live on the test's thread, so their messages arrive only while a wait turns the
// event loop. Between two waits `received` cannot grow.
class BrowserBridgeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listensOnTheFirstFreePortOfTheLadder() {
    QTcpServer taken1, taken2, free;
    // The three are held at the same time so that the system gives three different ports; only
    // then is the last one let go.
    const quint16 a = freePort(taken1), b = freePort(taken2), c = freePort(free);
    free.close();
    Bridge bridge({{a, b, c}, 300ms, 300ms, 4});
    QCOMPARE(bridge.server.port(), c);
    QVERIFY(bridge.server.statusLine().contains(QString::number(c)));

    QTcpServer taken3;
    taken3.listen(QHostAddress::LocalHost, c);
    QSignalSpy state(&bridge.server, &BrowserBridgeServer::stateChanged);
    // Both rungs are taken, so the ladder runs out: the server reports failure and port 0.
    Bridge none({{a, b}, 300ms, 300ms, 4});
    QVERIFY(none.server.failed());
    QCOMPARE(none.server.port(), quint16(0));
  }

  void admitsOnlyExtensionOriginsAndTheKeyToken() {
    // Made from the account's id alone, without the stored key, and therefore not enough to get
    // in.
    const QString accountToken = bridgetoken::sha256Hex(QStringLiteral("mivo-bridge:") + "user-1");
    // There are two gates: the origin decides on the upgrade, the token on the hello. A row with
    // no upgrade does not get as far as its token.
    struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding): a test table, in reading order
      const char* name;
      QString origin;
      bool upgraded;
      QString token;
      bool admitted;
    };
    // The scheme is compared without regard to case. The last row swaps the key's first two
    // digits, "00", for "ff", so a token from a nearly equal key is refused too.
    const Case cases[] = {
        {"no origin, key token", QString(), true, bridgetoken::keyToken(kKey), true},
        {"chrome scheme in capitals", QStringLiteral("CHROME-EXTENSION://abc"), true,
         bridgetoken::keyToken(kKey), true},
        {"firefox", QStringLiteral("moz-extension://abc"), true, bridgetoken::keyToken(kKey), true},
        {"safari", QStringLiteral("safari-web-extension://abc"), true, bridgetoken::keyToken(kKey), true},
        {"web page", QStringLiteral("https://evil.example"), false, {}, false},
        {"opaque origin", QStringLiteral("null"), false, {}, false},
        {"account token", QString(), true, accountToken, false},
        {"key itself", QString(), true, kKey, false},
        {"empty token", QString(), true, QString(), false},
        {"token of another key", QString(), true, bridgetoken::keyToken(QStringLiteral("ff") + kKey.mid(2)),
         false},
    };
    Bridge bridge;
    for (const Case& c : cases) {
      Client client;
      QVERIFY2(client.open(bridge.server.port(), c.origin) == c.upgraded, c.name);
      if (!c.upgraded) continue;
      QVERIFY2(client.hello(c.token) == c.admitted, c.name);
      // Polled because the bridge learns later that the admitted client of an earlier row has
      // gone; until then it would still count as authorized.
      QTRY_VERIFY2_WITH_TIMEOUT(bridge.server.isAuthorized() == c.admitted, c.name, 10000);
      if (!c.admitted) QVERIFY2(client.waitClosed(), c.name);
    }
  }

  void speaksTheProtocolOnlyAfterHello() {
    Bridge bridge;
    Client client;
    QVERIFY(client.open(bridge.server.port(), QStringLiteral("chrome-extension://abc")));
    // Both go out ahead of the hello on the same socket, so the bridge has met them by the time it
    // acknowledges. A single received object then shows that the ping went unanswered.
    client.send({{"type", "ping"}});
    client.send({{"type", "tab"}, {"url", "https://early.example/"}});
    QVERIFY(client.hello());
    QCOMPARE(client.received.size(), 1);  // no pong for the ping before hello
    QVERIFY(!bridge.server.currentTab());

    struct Tab {
      QJsonObject message;
      std::optional<BrowserBridgeServer::Tab> expected;
    };
    // A refused address clears the tab instead of leaving the last one: after "A" is stored, the
    // ftp row expects none. A title that is no text is dropped but its tab is kept, and a scheme
    // in capitals is refused.
    const Tab tabs[] = {
        {{{"type", "tab"}, {"url", "https://a.example/"}, {"title", "A"}},
         BrowserBridgeServer::Tab{"https://a.example/", QStringLiteral("A")}},
        {{{"type", "tab"}, {"url", "ftp://a.example/"}}, std::nullopt},
        {{{"type", "tab"}, {"url", "http://b.example/"}, {"title", 5}},
         BrowserBridgeServer::Tab{"http://b.example/", std::nullopt}},
        {{{"type", "tab"}, {"url", "HTTPS://c.example/"}}, std::nullopt},
    };
    for (const Tab& tab : tabs) {
      client.send(tab.message);
      // A tab message has no answer of its own. Messages on one socket are handled in order, so
      // the pong proves that the tab before it has been dealt with.
      client.send({{"type", "ping"}});
      const qsizetype seen = client.received.size();
      QCOMPARE(client.next(seen).value("type").toString(), QStringLiteral("pong"));
      QCOMPARE(bridge.server.currentTab(), tab.expected);
    }

    // Garbage is ignored; saves are answered one by one.
    client.sendRaw(QStringLiteral("not json"));
    client.sendRaw(QStringLiteral("[1,2]"));
    // An answer to any of these three would take the place where the first save looks for its own,
    // and fail that row.
    client.send({{"type", 5}});
    bridge.refusing = QStringLiteral("https://refused.example/");
    struct Save {
      QJsonObject message;
      QJsonObject answer;
    };
    // An id that is no text comes back as null, and the save still goes through. Without a URL the
    // answer carries none and nothing is saved. A failed save passes on the exception's text.
    const Save saves[] = {
        {{{"type", "save"}, {"id", "s1"}, {"url", "https://a.example/"}, {"note", "read later"}},
         {{"type", "saved"},
          {"id", "s1"},
          {"ok", true},
          {"bookmarkId", "bm-1"},
          {"url", "https://a.example/"}}},
        {{{"type", "save"}, {"id", 7}, {"url", "https://b.example/"}},
         {{"type", "saved"},
          {"id", QJsonValue::Null},
          {"ok", true},
          {"bookmarkId", "bm-2"},
          {"url", "https://b.example/"}}},
        {{{"type", "save"}, {"id", "s3"}},
         {{"type", "saved"},
          {"id", "s3"},
          {"ok", false},
          {"error", "That page has no address Mivo can save."}}},
        {{{"type", "save"}, {"id", "s4"}, {"url", "https://refused.example/"}},
         {{"type", "saved"},
          {"id", "s4"},
          {"ok", false},
          {"url", "https://refused.example/"},
          {"error", "The server refused the save."}}},
    };
    for (const Save& save : saves) {
      const qsizetype seen = client.received.size();
      client.send(save.message);
      QCOMPARE(client.next(seen), save.answer);
    }
    // Two of the four saves were stored; the one without a URL and the refused one left no trace
    // in either list.
    QCOMPARE(bridge.saved, (QStringList{"https://a.example/", "https://b.example/"}));
    QCOMPARE(bridge.notes, (QStringList{"read later", "-"}));
  }

  void collectionRequestsAreAnsweredByAcksOrTheDeadline() {
    Bridge bridge;
    QVERIFY(!await(bridge.server.requestCollection(std::nullopt)));  // nobody connected: nothing sent
    Client client;
    QVERIFY(client.open(bridge.server.port(), QString()));
    QVERIFY(client.hello());
    struct Case {
      std::optional<QString> platform;
      QJsonObject request;
      QJsonValue ackID;  // undefined: no ack
      QJsonValue ok;
      bool result;
    };
    // Ids count up from "1", so the request made with nobody connected used none. An ack has to
    // carry the id as text: the number 4 does not answer request "4", which then ends at its
    // deadline like the unacknowledged "5". An ack without "ok" counts as a no.
    const Case cases[] = {
        {QStringLiteral("youtube"),
         {{"id", "1"}, {"type", "sync"}, {"provider", "youtube"}},
         "1",
         true,
         true},
        {std::nullopt, {{"id", "2"}, {"type", "sync"}}, "2", false, false},
        {std::nullopt, {{"id", "3"}, {"type", "sync"}}, "3", QJsonValue::Undefined, false},
        {std::nullopt, {{"id", "4"}, {"type", "sync"}}, 4, true, false},
        {std::nullopt, {{"id", "5"}, {"type", "sync"}}, QJsonValue::Undefined, true, false},
    };
    for (const Case& c : cases) {
      const qsizetype seen = client.received.size();
      // The request goes out when it is called, not when it is awaited, so the client can see it
      // and answer before the result is collected.
      auto answer = bridge.server.requestCollection(c.platform);
      QCOMPARE(client.next(seen), c.request);
      if (!c.ackID.isUndefined()) {
        QJsonObject ack{{"type", "ack"}, {"id", c.ackID}};
        if (!c.ok.isUndefined()) ack.insert("ok", c.ok);
        client.send(ack);
      }
      QCOMPARE(await(std::move(answer)), c.result);
    }
  }

  // A request waiting for its ack ends with the first of its owners to go, the caller's or the
  // bridge: inside that end, as a stop rather than an unanswered request.
  void aCollectionRequestEndsWithTheFirstOwnerToGo_data() {
    QTest::addColumn<bool>("bridgeGoes");
    QTest::newRow("the caller's owner goes") << false;
    QTest::newRow("the bridge goes") << true;
  }

  void aCollectionRequestEndsWithTheFirstOwnerToGo() {
    QFETCH(bool, bridgeGoes);
    // The 60 seconds for the ack keep the deadline from ending the request before an owner goes.
    // The bridge is on the heap so that it can be destroyed in the middle of the wait.
    auto bridge = std::make_unique<Bridge>(BrowserBridgeServer::Options{{0}, 300ms, 60s, 4});
    Client client;
    QVERIFY(client.open(bridge->server.port(), QString()));
    QVERIFY(client.hello());
    auto caller = std::make_unique<OutsideWaits>();
    const qsizetype seen = client.received.size();
    auto answer = bridge->server.requestCollection(std::nullopt, caller->ref());
    QCOMPARE(client.next(seen).value("type").toString(), QStringLiteral("sync"));
    QVERIFY(!answer.isReady());
    if (bridgeGoes)
      bridge.reset();
    else
      caller.reset();
    QVERIFY(answer.isReady());  // no turn of the event loop came between
    // A stop is thrown, so a caller can tell it from the plain false of a request that nobody
    // answered.
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(answer)));
    if (bridgeGoes) return;
    // The bridge goes on: a late ack of the stopped request reaches nothing, the next one is answered.
    client.send({{"type", "ack"}, {"id", "1"}, {"ok", true}});
    // The late ack gets no reply, so the next object at this place is the new request. Its id is
    // "2", and the ack for "1" must not settle it.
    const qsizetype before = client.received.size();
    auto next = bridge->server.requestCollection(std::nullopt);
    QCOMPARE(client.next(before).value("id").toString(), QStringLiteral("2"));
    client.send({{"type", "ack"}, {"id", "2"}, {"ok", true}});
    QVERIFY(await(std::move(next)));
  }

  void theExtensionStaysUntilANewcomerProvesItself() {
    Bridge bridge;
    Client extension;
    QVERIFY(extension.open(bridge.server.port(), QStringLiteral("chrome-extension://abc")));
    QVERIFY(extension.hello());
    extension.send({{"type", "tab"}, {"url", "https://a.example/"}});
    QTRY_VERIFY_WITH_TIMEOUT(bridge.server.currentTab().has_value(), 10000);

    // A web page and a program without the key come and go; the extension keeps its place.
    Client page;
    QVERIFY(!page.open(bridge.server.port(), QStringLiteral("https://evil.example")));
    Client silent;
    QVERIFY(silent.open(bridge.server.port(), QString()));
    Client impostor;
    QVERIFY(impostor.open(bridge.server.port(), QString()));
    QVERIFY(!impostor.hello(QStringLiteral("guess")));
    // This socket was upgraded but says no hello, so the bridge closes it after 300 ms.
    QVERIFY(silent.waitClosed());  // the hello deadline
    QVERIFY(bridge.server.isAuthorized());
    QVERIFY(bridge.server.currentTab().has_value());
    const qsizetype seen = extension.received.size();
    extension.send({{"type", "ping"}});
    QCOMPARE(extension.next(seen).value("type").toString(), QStringLiteral("pong"));

    // A newcomer with the key replaces it: its waiting request answers false, its tab is gone.
    auto waiting = bridge.server.requestCollection(std::nullopt);
    // The pong took place `seen`, so the request is at `seen` + 1 and the count has to pass that.
    // Waiting for it makes sure the request is under way before the newcomer arrives.
    QTRY_VERIFY_WITH_TIMEOUT(extension.received.size() > seen + 1, 10000);
    Client reconnected;
    QVERIFY(reconnected.open(bridge.server.port(), QStringLiteral("chrome-extension://abc")));
    QVERIFY(reconnected.hello());
    QVERIFY(extension.waitClosed());
    QVERIFY(!await(std::move(waiting)));
    // The newcomer has sent no tab yet, and the one of the replaced extension must not be shown as
    // its own.
    QVERIFY(!bridge.server.currentTab());
    QVERIFY(bridge.server.isAuthorized());
  }

  void socketsWaitingForTheirHelloAreCapped() {
    // Ten seconds for the hello keep the two silent sockets in their places while the third tries;
    // with the usual 300 ms they could be gone by then.
    Bridge bridge({{0}, 10s, 300ms, 2});
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 2; ++i) {
      waiting.push_back(std::make_unique<Client>());
      QVERIFY(waiting.back()->open(bridge.server.port(), QString()));
    }
    Client third;
    // Being turned away may show in two ways, as a refused upgrade or as a socket closed soon
    // after it; both count.
    QVERIFY(third.open(bridge.server.port(), QString()) ? third.waitClosed() : true);
    // A waiting one that proves itself frees its place.
    QVERIFY(waiting[0]->hello());
    Client fourth;
    // The other silent socket still holds one of the two places, so this one takes the place freed
    // by the hello above.
    QVERIFY(fourth.open(bridge.server.port(), QString()));
    QVERIFY(fourth.hello());
    // The first one leaves because the fourth has replaced it as the authorized extension, not
    // because of the cap.
    QVERIFY(waiting[0]->waitClosed());
  }
};

QTEST_GUILESS_MAIN(BrowserBridgeTest)
#include "BrowserBridgeTest.moc"
