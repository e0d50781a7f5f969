// The loopback AI bridge over real sockets: framing across receives, the size cap, the bearer
// secret, one generation at a time in arrival order, the idle timeout, the connection cap and
// the candidate ports; then the real mivo-zuvaduv, launched by the self-host supervisor, asking
// through the bridge with the secret it was handed and failing without it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Ask/LocalEngines.hpp"
#include "Ask/tests/LocalEngineStandIns.hpp"
#include "Data/NextSignal.hpp"
#include "External/ExternalHosts.hpp"
#include "External/ExternalMetadataService.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAIBridge.hpp"
#include "LocalAI/LocalAIBridgeServer.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The wrong secrets used below have 64 characters as well, so a refusal cannot be put down to a
// difference in length.
const QByteArray kSecret = QByteArray(64, 'c');

// A companion whose generations finish when the test says so.
class FakeCompanion : public QObject, public BridgeCompanion {
  Q_OBJECT
 public:
  QString modelLabel() const override { return QStringLiteral("Fake"); }
  // Records the prompt and then waits until as many generations have been released as came up to
  // and including this one. The first has index 0 and goes on once finished is 1, the third once
  // it is 3.
  QCoro::Task<QString> generate(QString, QString prompt, double) override {
    started << prompt;
    // Taken before the first suspension, so a generation that starts later cannot change it.
    const int index = static_cast<int>(started.size()) - 1;
    while (finished <= index) co_await nextSignal(this, &FakeCompanion::released);
    // Checked after the wait, so a failing generation holds its place in the queue just like one
    // that succeeds.
    if (prompt.contains(QLatin1String("fail"))) throw std::runtime_error("model failed");
    co_return QStringLiteral("answer ") + QString::number(index);
  }
  QCoro::Task<QJsonValue> lookupExternal(QString subPath, QMap<QString, QString> query,
                                         std::optional<QJsonObject>) override {
    // Echoes what it was given, so a test can read from the answer how the server split and
    // decoded the address.
    co_return QJsonObject{{QStringLiteral("path"), subPath}, {QStringLiteral("query"), query.value("q")}};
  }
  // May be called before the generation has started: the count stays, and that generation then
  // passes without waiting.
  void releaseOne() {
    // Raised before the signal, because the woken coroutines look at the count again and would go
    // back to sleep on the old one.
    ++finished;
    Q_EMIT released();
  }
  // The prompts in the order the generations began; its size also tells how many have been
  // started.
  QStringList started;
  int finished = 0;
 Q_SIGNALS:
  void released();
};

// One raw connection that collects what comes back.
struct Client {
  // The handlers are connected before the connection is opened, so no early bytes or close are
  // missed. They capture this, so a Client has to stay at its address; tests that keep several
  // hold them by pointer.
  explicit Client(quint16 port) {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
  }
  bool waitConnected() {
    return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
  }
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    // Pushes the bytes out at once, so that parts sent in separate calls really leave separately.
    socket.flush();
  }
  // In "HTTP/1.1 200 OK" the status begins at offset 9. With nothing received the result is 0,
  // which matches no expected status.
  int status() const { return received.mid(9, 3).toInt(); }
  // Takes what follows the blank line, which is complete only once the server has closed; the
  // tests therefore wait for closed before they read it. Text that is not JSON gives an empty
  // object.
  QJsonObject body() const {
    return QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
  }
  QTcpSocket socket;
  QByteArray received;
  bool closed = false;
};

// A complete chat request with the right secret and one user message. Content-Length counts the
// encoded bytes of the body, not the characters of the text.
QByteArray chat(const QString& text) {
  const QByteArray body =
      QJsonDocument(QJsonObject{{QStringLiteral("messages"),
                                 QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                        {QStringLiteral("content"), text}}}}})
          .toJson(QJsonDocument::Compact);
  return "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Authorization: Bearer " +
         kSecret + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The secret can be replaced to test a refusal; the other callers get the right one.
QByteArray get(const QByteArray& target, const QByteArray& secret = kSecret) {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + secret + "\r\n\r\n";
}

LocalAIBridgeServer::Limits anyPort() {
  LocalAIBridgeServer::Limits limits;
  // Port 0 lets the system pick a free port, so tests do not collide with each other or with a
  // running program. The real port has to be read from boundPort() after the start.
  limits.ports = {0};
  return limits;
}

// The agent service of a machine with one agent installed, whose every run answers `answer`.
class InstalledCLI final : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  // Reports whatever agent it is asked about as installed, so the result does not depend on the
  // machine the tests run on.
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    return LocalCLIStatus{id, true, QStringLiteral("/usr/bin/true")};
  }
  // Does nothing, so a refresh cannot replace the fixed status above.
  void refresh() override {}
  // Starts no process: it notes the run and hands over the whole answer as one piece. A test can
  // thus check what the agent would have been asked.
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override {
    runs << run;
    piece(answer);
    co_return;
  }
  // Has to be set before the server asks, since it is read when a run starts.
  QString answer;
  QList<LocalCLIRun> runs;
};

// The bridge with the real secret check, telling the server a different secret.
class WrongSecretBridge final : public SelfHostLocalAIBridge {
 public:
  // Keeps only a reference, so the wrapped bridge has to live longer than this object.
  explicit WrongSecretBridge(LocalAIBridge& bridge) : bridge_(bridge) {}
  bool hasListener() const override { return bridge_.hasListener(); }
  void start() override { bridge_.start(); }
  void stop() override { bridge_.stop(); }
  std::optional<int> boundPort() const override { return bridge_.boundPort(); }
  bool isCompanionProviderAvailable() const override { return bridge_.isCompanionProviderAvailable(); }
  // The one answer that is not forwarded. The server is launched with this value while the wrapped
  // bridge goes on comparing against its own secret.
  std::optional<QByteArray> bearerToken() const override { return QByteArray(64, '0'); }

 private:
  LocalAIBridge& bridge_;
};

// The self-host services over the test environment, with `bridge` as their local AI bridge.
struct BridgedServer {
  // The settings are written first and the services built last, with each part made after the ones
  // it refers to.
  explicit BridgedServer(
      const std::function<std::unique_ptr<SelfHostLocalAIBridge>(LocalAICompanion&)>& makeBridge) {
    qputenv("MIVO_PORT", "0");
    UserDefaults& defaults = *env.defaults;
    defaults.setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), false);
    selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("selectedCLI"));
    defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
    cli = std::make_unique<InstalledCLI>(defaults);
    lmStudio = std::make_unique<LMStudioService>(defaults);
    companion = std::make_unique<LocalAICompanion>(
        LocalAICompanion::Dependencies{defaults, *lmStudio, *cli, onDevice, {}});
    SelfHostServices::Options options;
    options.hostInfo = std::make_unique<FakeHostInfo>();
    options.wifi = std::make_unique<FakeWiFi>();
    options.publisher = std::make_unique<RecordingPublisher>();
    options.applicationDirectory = appDir.path();
    options.dataDirectory = data.filePath(QStringLiteral("SelfHost"));
    // The bridge is made from the companion and so has to follow it. Ownership passes to the
    // services; a test that wants to look at the bridge keeps its own pointer.
    options.localAI = makeBridge(*companion);
    services = std::make_unique<SelfHostServices>(
        SelfHostServices::Context{defaults, *env.secrets, *env.client, env.cores.get()}, std::move(options));
  }
  // The server is ended while the services are still whole, and they are destroyed before the
  // companion and the bridge's other partners go.
  ~BridgedServer() {
    services->controller().terminateForQuit();
    services.reset();
  }

  // POST /v2/chat/ask on the running server with the computer's own token; (status, body).
  std::pair<int, QByteArray> ask(const QString& question) {
    return call(
        "POST", QStringLiteral("/chat/ask"),
        QJsonDocument(QJsonObject{{QStringLiteral("message"), question}}).toJson(QJsonDocument::Compact));
  }
  // One request to the running server under /v2 with the computer's own token; (status, body).
  std::pair<int, QByteArray> call(const QByteArray& method, const QString& path,
                                  const QByteArray& body = {}) {
    // Read at each call, because the port is known only once the server runs; the address already
    // ends in /v2.
    const QUrl base(env.defaults->string(QString::fromLatin1(kSelfHostedBaseURLKey)).value_or(QString()));
    // Strict parsing keeps Qt from repairing a malformed address, so the test sends what it wrote.
    QNetworkRequest request(QUrl(base.toString() + path, QUrl::StrictMode));
    request.setRawHeader("Authorization",
                         "Bearer " + env.secrets->pairingToken().value_or(QString()).toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkAccessManager network;
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    // If there is no answer within 60 seconds, the status below is 0 and the caller's comparison
    // fails.
    waitUntil([&] { return reply->isFinished(); }, 60000);
    // Only schedules the deletion for the next turn of the event loop, so the reply can still be
    // read in the line below.
    reply->deleteLater();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  }

  // Members are destroyed from the last to the first. The environment stands at the top because
  // the others use its settings, and the services stand at the bottom because they use everything
  // else.
  Environment env;
  QTemporaryDir data;
  QTemporaryDir appDir;
  std::unique_ptr<InstalledCLI> cli;
  std::unique_ptr<LMStudioService> lmStudio;
  AbsentOnDeviceModel onDevice;
  std::unique_ptr<LocalAICompanion> companion;
  std::unique_ptr<SelfHostServices> services;
};

}  // namespace

// The first tests drive the bridge's server with hand-written bytes and a companion under their
// control. Those built on BridgedServer go through the self-host services, and most of them launch
// the real server program.
class LocalAIBridgeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void servesRequestsSplitAcrossReceives() {
    FakeCompanion companion;
    LocalAIBridgeServer server(companion, kSecret, anyPort());
    server.start();
    QVERIFY(server.boundPort());
    // Released ahead of time, so generation 0 does not wait and the test is about the framing
    // alone.
    companion.releaseOne();

    Client client(*server.boundPort());
    QVERIFY(client.waitConnected());
    const QByteArray request = chat(QStringLiteral("hello"));
    // The cut falls inside the path, after "POST /v1/chat/comple", so not even the request line is
    // complete.
    client.send(request.left(20));
    QTest::qWait(50);  // the request arrives in pieces a moment apart
    // Sends the rest of the head with its blank line: from byte 20 up to four bytes past the
    // position where \r\n\r\n starts.
    client.send(request.mid(20, request.indexOf("\r\n\r\n") - 20 + 4));
    QTest::qWait(50);  // a span in which an answer to a part would have come
    // A finished head is not enough; the server has to wait for the body that Content-Length
    // announced.
    QVERIFY(client.received.isEmpty());
    client.send(request.mid(request.indexOf("\r\n\r\n") + 4));
    // The server closes the connection after its answer, which is how the client knows that the
    // answer is complete.
    QVERIFY(waitUntil([&] { return client.closed; }));
    QCOMPARE(client.status(), 200);
    const QJsonObject answer = client.body();
    QCOMPARE(answer.value("object").toString(), QStringLiteral("chat.completion"));
    QVERIFY(answer.value("id").toString().startsWith(QLatin1String("chatcmpl-")));
    // The prefix "chatcmpl-" has 9 characters and 12 more follow.
    QCOMPARE(answer.value("id").toString().size(), 9 + 12);
    // The answer names a fixed model, while the model list gives the companion's own label.
    QCOMPARE(answer.value("model").toString(), QStringLiteral("local"));
    QCOMPARE(answer.value("choices")
                 .toArray()
                 .first()
                 .toObject()
                 .value("message")
                 .toObject()
                 .value("content")
                 .toString(),
             QStringLiteral("answer 0"));
    // The messages are flattened into one prompt that ends with the cue for the assistant's turn.
    QCOMPARE(companion.started, QStringList{QStringLiteral("User: hello\n\nAssistant:")});
  }

  void refusalsAndSimpleRoutes() {
    FakeCompanion companion;
    LocalAIBridgeServer server(companion, kSecret, anyPort());
    server.start();
    const quint16 port = *server.boundPort();
    struct Case {
      QByteArray request;
      int status;
      QString message;
    };
    // The right secret does not help a request with a foreign Host or with an Origin from the web:
    // both get 403. This keeps a page in a browser from using the bridge. The last three cases
    // pass those checks and fail on the route, the path or the body.
    const QList<Case> cases = {
        {get("/v1/models", QByteArray(64, 'd')), 401, "unauthorized"},
        {"GET /v1/models HTTP/1.1\r\nHost: localhost\r\n\r\n", 401, "unauthorized"},
        {"GET /v1/models HTTP/1.1\r\nHost: evil.example\r\nAuthorization: Bearer " + kSecret + "\r\n\r\n",
         403, "forbidden"},
        {"GET /v1/models HTTP/1.1\r\nOrigin: https://evil.example\r\nAuthorization: Bearer " + kSecret +
             "\r\n\r\n",
         403, "forbidden"},
        {get("/v1/chat/completions"), 404, "not found"},
        {get("/external/a/../b"), 400, "bad path"},
        {"POST /v1/chat/completions HTTP/1.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
             kSecret + "\r\nContent-Length: 2\r\n\r\n[]",
         400, "messages required"},
    };
    for (const Case& c : cases) {
      // Each case needs a new connection, since the server closes it after one answer.
      Client client(port);
      QVERIFY(client.waitConnected());
      client.send(c.request);
      QVERIFY(waitUntil([&] { return client.closed; }));
      QCOMPARE(client.status(), c.status);
      QCOMPARE(client.body().value("error").toObject().value("message").toString(), c.message);
    }
    Client models(port);
    QVERIFY(models.waitConnected());
    // The query is cut off before the route is matched, so it does not turn the request into a
    // 404.
    models.send(get("/v1/models?x=1"));
    QVERIFY(waitUntil([&] { return models.closed; }));
    QCOMPARE(models.status(), 200);
    QCOMPARE(models.body().value("data").toArray().first().toObject().value("id").toString(),
             QStringLiteral("Fake"));

    Client lookup(port);
    QVERIFY(lookup.waitConnected());
    // The path arrives decoded, with %2F as a slash. Of the two values for q the later one wins,
    // so "a b" gives way to "c".
    lookup.send(get("/external/tmdb/search%2Fmovie?q=a%20b&q=c"));
    QVERIFY(waitUntil([&] { return lookup.closed; }));
    QCOMPARE(lookup.status(), 200);
    QCOMPARE(lookup.body().value("data").toObject().value("path").toString(),
             QStringLiteral("tmdb/search/movie"));
    QCOMPARE(lookup.body().value("data").toObject().value("query").toString(), QStringLiteral("c"));
    // Neither the refusals nor the simple routes may cost a generation.
    QVERIFY(companion.started.isEmpty());
  }

  void oversizeRequestIsAnswered413OnlyPastTheBufferCap() {
    FakeCompanion companion;
    LocalAIBridgeServer server(companion, kSecret, anyPort());
    server.start();
    Client client(*server.boundPort());
    QVERIFY(client.waitConnected());
    // Announces 2 MiB plus one byte, since 2 x 1024 x 1024 is 2097152. It carries no secret
    // either, yet the answer below is 413 and not 401, so the size is judged first.
    const QByteArray head =
        "POST /v1/chat/completions HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 2097153\r\n\r\n";
    client.send(head + QByteArray(2097153, 'x'));
    QTest::qWait(300);  // a span in which an early refusal would have come
    QVERIFY(client.received.isEmpty());
    // Brings the total to exactly one byte past the cap: head and body are already sent, and the
    // rest up to the cap plus 1 follows. The cap has to be larger than head and body together, or
    // this count would be negative.
    client.send(QByteArray(bridge::kMaxBufferedBytes - head.size() - 2097153 + 1, 'x'));
    QVERIFY(waitUntil([&] { return client.closed; }));
    QCOMPARE(client.status(), 413);
    QCOMPARE(client.body().value("error").toObject().value("message").toString(),
             QStringLiteral("request too large"));
  }

  void generationsRunOneAtATimeInArrivalOrder() {
    FakeCompanion companion;
    LocalAIBridgeServer server(companion, kSecret, anyPort());
    server.start();
    const quint16 port = *server.boundPort();
    // Held by pointer because the handlers inside a Client refer to its address, which a growing
    // vector of plain objects would change.
    std::vector<std::unique_ptr<Client>> clients;
    for (const QString& text :
         {QStringLiteral("first"), QStringLiteral("fail second"), QStringLiteral("third")}) {
      clients.push_back(std::make_unique<Client>(port));
      QVERIFY(clients.back()->waitConnected());
      clients.back()->send(chat(text));
      // Waiting for each connection before opening the next fixes the order of arrival that the
      // test relies on.
      QVERIFY(waitUntil([&] { return server.openConnections() == int(clients.size()); }));
      QTest::qWait(50);  // nothing tells that the request was read: it is, before the next comes
    }
    // Three requests are in, but the other two wait until the first is finished.
    QCOMPARE(companion.started.size(), 1);
    // A model list is answered while a generation runs.
    Client models(port);
    QVERIFY(models.waitConnected());
    models.send(get("/v1/models"));
    QVERIFY(waitUntil([&] { return models.closed; }));
    QCOMPARE(models.status(), 200);

    companion.releaseOne();
    QVERIFY(waitUntil([&] { return clients[0]->closed; }));
    // The second starts only after the first has ended, and by itself, without a new request.
    QVERIFY(waitUntil([&] { return companion.started.size() == 2; }));
    QVERIFY(companion.started[1].contains(QLatin1String("fail second")));
    companion.releaseOne();
    QVERIFY(waitUntil([&] { return clients[1]->closed; }));
    // The model's failure becomes a 502 with its message for this client alone; the third request
    // still gets its turn.
    QCOMPARE(clients[1]->status(), 502);
    QCOMPARE(clients[1]->body().value("error").toObject().value("message").toString(),
             QStringLiteral("model failed"));
    QCOMPARE(clients[1]->body().value("error").toObject().value("type").toString(),
             QStringLiteral("server_error"));
    // This may come before the third generation has begun. The count keeps the release, so it is
    // not lost.
    companion.releaseOne();
    QVERIFY(waitUntil([&] { return clients[2]->closed; }));
    QCOMPARE(clients[2]->status(), 200);
    QVERIFY(companion.started[2].contains(QLatin1String("third")));
  }

  void idleAndSurplusConnectionsAreClosed() {
    FakeCompanion companion;
    LocalAIBridgeServer::Limits limits = anyPort();
    limits.idleTimeoutMs = 300;
    limits.maxConnections = 2;
    LocalAIBridgeServer server(companion, kSecret, limits);
    server.start();
    const quint16 port = *server.boundPort();
    Client slow(port), other(port);
    QVERIFY(slow.waitConnected() && other.waitConnected());
    // Being connected on the client's side does not mean that the server has counted the
    // connection. Without this wait the surplus client could still find room.
    QVERIFY(waitUntil([&] { return server.openConnections() == 2; }));
    // The head is left unfinished, so this connection has sent something but has not made a
    // request.
    slow.send("GET /v1/models HTTP/1.1\r\n");
    Client surplus(port);
    // The closed flag is set only by the disconnected signal; looking at the state as well covers
    // a connection that failed before it was established.
    QVERIFY(waitUntil(
        [&] { return surplus.closed || surplus.socket.state() == QAbstractSocket::UnconnectedState; }));
    // A connection over the limit is dropped without an HTTP answer.
    QVERIFY(surplus.received.isEmpty());
    // The limit is 300 ms; the long wait only allows for a slow machine and is no part of the
    // rule.
    QVERIFY(waitUntil([&] { return slow.closed && other.closed; }, 20000));
    QVERIFY(slow.received.isEmpty());
    // The places have to be given back as well, or the client below would be turned away.
    QVERIFY(waitUntil([&] { return server.openConnections() == 0; }));
    // Room again once they are gone.
    Client next(port);
    QVERIFY(next.waitConnected());
    next.send(get("/v1/models"));
    QVERIFY(waitUntil([&] { return next.closed; }));
    QCOMPARE(next.status(), 200);
  }

  void candidatePortsAndTheLastPortKept() {
    // Listens for the whole test, so that its port is really occupied when the bridge tries it.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QTcpServer alsoTaken;
    QVERIFY(alsoTaken.listen(QHostAddress::LocalHost, 0));
    FakeCompanion companion;
    LocalAIBridgeServer::Limits both;
    both.ports = {taken.serverPort(), alsoTaken.serverPort()};
    // Both taken: a port of the system's choosing, never one that another process holds.
    LocalAIBridgeServer elsewhere(companion, kSecret, both);
    elsewhere.start();
    QVERIFY(elsewhere.isListening() && elsewhere.boundPort());
    QVERIFY(*elsewhere.boundPort() != taken.serverPort() && *elsewhere.boundPort() != alsoTaken.serverPort());

    LocalAIBridgeServer::Limits fallback;
    // The first candidate is occupied, and 0 as the second lets the system choose.
    fallback.ports = {taken.serverPort(), 0};
    LocalAIBridgeServer server(companion, kSecret, fallback);
    server.start();
    QVERIFY(server.boundPort());
    // Copied now, because boundPort() is empty after the stop.
    const quint16 port = *server.boundPort();
    QVERIFY(port != taken.serverPort());
    // A stop and start (a server relaunch) listens on the same port again.
    server.stop();
    QVERIFY(!server.boundPort());
    server.start();
    // The candidates alone would allow any free port here, so getting the same number shows that
    // the last port is remembered. A server launched earlier thus keeps a valid address.
    QCOMPARE(server.boundPort(), std::optional<quint16>(port));
  }

  // The server is handed the bridge's address only on the port the bridge holds.
  void theServerIsPointedAtTheBridgesOwnPort() {
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QTcpServer alsoTaken;
    QVERIFY(alsoTaken.listen(QHostAddress::LocalHost, 0));
    // The services own the bridge; this pointer only lets the test read the port and is valid as
    // long as the fixture lives.
    LocalAIBridge* bridge = nullptr;
    BridgedServer fixture([&](LocalAICompanion& companion) {
      LocalAIBridgeServer::Limits limits;
      // With both candidates occupied the bridge ends up on a port that no list names, so an
      // address built from the candidates would be wrong.
      limits.ports = {taken.serverPort(), alsoTaken.serverPort()};
      auto made = std::make_unique<LocalAIBridge>(companion, limits);
      bridge = made.get();
      return made;
    });
    // Started by hand, because this test only makes a launch plan and does not run the server.
    bridge->start();
    QVERIFY(bridge->boundPort());
    SelfHostLaunchRefusal refusal;
    const auto plan =
        fixture.services->launchSettings().makePlan({QStringLiteral(MIVO_ZUVADUV_PATH), false}, 1, &refusal);
    QVERIFY(plan);
    const QString own = QStringLiteral("http://127.0.0.1:%1").arg(*bridge->boundPort());
    // External lookups get the bare origin, while the AI endpoint also carries the /v1 of the chat
    // routes.
    QCOMPARE(plan->environment.value(QStringLiteral("MIVO_EXTERNAL_ENDPOINT")), own);
    QCOMPARE(plan->values.aiEndpoint, own + QStringLiteral("/v1"));
  }

  void theServerAsksThroughTheBridgeWithItsSecret() {
    BridgedServer fixture(
        [](LocalAICompanion& companion) { return std::make_unique<LocalAIBridge>(companion, anyPort()); });
    // The agent has to answer with JSON, from which the server takes the text for its own reply.
    fixture.cli->answer = QStringLiteral("{\"answer\":\"Tomato soup, from the bridge.\"}");
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    // The server is a real process, so its start gets up to a minute.
    QVERIFY(waitUntil([&] { return controller.isRunning(); }, 60000));
    const auto [status, body] = fixture.ask(QStringLiteral("Which soup?"));
    QCOMPARE(status, 200);
    QVERIFY2(body.contains("Tomato soup, from the bridge."), body.constData());
    QCOMPARE(fixture.cli->runs.size(), 1);
    // A question from the server may only read, so the agent must be run without the right to
    // change anything.
    QVERIFY(fixture.cli->runs.front().readOnly);
    QCOMPARE(fixture.cli->runs.front().timeoutSeconds, 180);
    QVERIFY(fixture.cli->runs.front().prompt.contains(QLatin1String("Which soup?")));
  }

  void theServerIsRefusedWithoutTheSecret() {
    // Declared before the fixture and so destroyed after it, because the wrapper owned by the
    // fixture's services refers to this bridge.
    std::unique_ptr<LocalAIBridge> real;
    BridgedServer fixture([&real](LocalAICompanion& companion) {
      real = std::make_unique<LocalAIBridge>(companion, anyPort());
      return std::make_unique<WrongSecretBridge>(*real);
    });
    fixture.cli->answer = QStringLiteral("{\"answer\":\"never\"}");
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitUntil([&] { return controller.isRunning(); }, 60000));
    const auto [status, body] = fixture.ask(QStringLiteral("Which soup?"));
    QCOMPARE(status, 502);
    // The 401 comes from the bridge. The server reports it inside its own 502, which shows that
    // the request did reach the bridge and was refused there.
    QVERIFY2(body.contains("HTTP 401"), body.constData());
    // The refusal comes before any work: no agent run was started.
    QVERIFY(fixture.cli->runs.isEmpty());
  }

  void theServersExternalLookupsReachTheMetadataLookup() {
    // The outside services' stand-in: the cloud's lookup routes.
    FakeHttpServer upstream([](const RecordedRequest& request) {
      // Only the film search succeeds; every other route gets a 500, which the failing lookup
      // below relies on.
      if (request.target.startsWith("/v2/external/tmdb/search"))
        return ScriptedAnswer(200, R"({"data":{"results":[{"id":7,"title":"Heat"}]}})");
      return ScriptedAnswer(500, R"({"error":"down"})");
    });
    QString upstreamHost = upstream.baseURL();
    // The lookup adds /v2 itself, as the recorded target below shows, so the setting must hold the
    // bare origin.
    upstreamHost.chop(3);  // "/v2"
    BridgedServer fixture(
        [](LocalAICompanion& companion) { return std::make_unique<LocalAIBridge>(companion, anyPort()); });
    Environment& env = fixture.env;
    for (const char* key :
         {ExternalHosts::kCloudKey, ExternalHosts::kTMDBAPIKey, ExternalHosts::kGoogleBooksKey})
      env.defaults->setString(QString::fromLatin1(key), upstreamHost);
    env.identity.uid = QStringLiteral("cloud-user");
    for (int i = 0; i < 10; ++i) env.identity.tokens.append(QStringLiteral("cloud-token"));
    ExternalMetadataService lookups({*env.defaults, *env.secrets, env.identity, env.pool});
    // Has to be set before the server asks. The adapter joins the bridge's Qt values to the
    // lookup's own types for path, query and body.
    fixture.companion->setExternalLookup(bridgeExternalLookup(
        [&lookups](QString path, ExternalQuery query, std::optional<nlohmann::json> body) {
          return lookups.lookup(std::move(path), std::move(query), std::move(body));
        }));
    auto& controller = fixture.services->controller();
    controller.applyBackendMode();
    QVERIFY(waitUntil([&] { return controller.isRunning(); }, 60000));

    const auto [status, body] = fixture.call("GET", QStringLiteral("/external/tmdb/search?query=a%20b%26c"));
    QVERIFY2(status == 200, body.constData());
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    QCOMPARE(
        answer.value("data").toObject().value("results").toArray().at(0).toObject().value("title").toString(),
        QStringLiteral("Heat"));
    QCOMPARE(upstream.requests.size(), 1);
    const RecordedRequest& asked = upstream.requests.front();
    // The query keeps its escapes on the way through server, bridge and lookup. A decoded %26
    // would become a separator and split "a b&c" into two parameters.
    QCOMPARE(asked.target, QByteArray("/v2/external/tmdb/search?query=a%20b%26c"));
    // Outside services see the cloud token, not the pairing token or the bridge's secret that were
    // used on the way here.
    QCOMPARE(asked.header("Authorization"), QByteArray("Bearer cloud-token"));

    // A failed lookup reaches the server as the lookup's failure.
    const auto [failed, failure] = fixture.call("GET", QStringLiteral("/external/books/search?q=x"));
    QCOMPARE(failed, 502);
    QVERIFY2(failure.contains("The lookup could not be completed"), failure.constData());
    // Dot segments, also encoded, never reach the lookup.
    const qsizetype before = upstream.requests.size();
    // Covers small and capital letters in the escape, and a segment that is only half encoded.
    for (const QString& path :
         {QStringLiteral("/external/tmdb/%2e%2e/secret"), QStringLiteral("/external/tmdb/%2E./x")}) {
      const auto [refused, refusal] = fixture.call("GET", path);
      // Accepts any error status, since the rule is that the path is refused, not with which
      // number.
      QVERIFY2(refused >= 400, refusal.constData());
    }
    // The count is the real proof: an unchanged number of requests means that nothing was passed
    // on to the outside.
    QCOMPARE(upstream.requests.size(), before);
  }
};

// The bridge needs an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(LocalAIBridgeTest)
#include "LocalAIBridgeTest.moc"
