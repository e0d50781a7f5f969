// The relay client against a local WebSocket relay stub: the signed headers (checked with
// OpenSSL), the control frames and their states, envelopes both ways with a test phone on the
// core cipher, refusals told apart by HTTP status, an untrusted TLS relay, reconnecting, stopping
// and restarting.
#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "Companion/CompanionCipher.hpp"
#include "Companion/CompanionKeys.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/MivoCompanionRelayConnection.hpp"
#include "Companion/RelayWebSocket.hpp"
#include "Data/NextSignal.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "RelayStub.hpp"
#include "TestSupport.hpp"
#include "mivo_crypto/cipher.hpp"

using namespace mivo;
using namespace mivo::testing;
using State = MivoCompanionRelayConnection::State;
using Remote = MivoCompanionRelayConnection::RemoteState;

namespace {

// Milliseconds, and only a ceiling: the waits return as soon as their condition holds, so a
// passing run does not use it up. It also has to exceed the first reconnect delay, which one test
// waits out.
constexpr int kBound = 10'000;

// This computer and a phone paired with it, on keys of their own.
struct Pairing {
  // The order of these members matters, since they are initialised as declared: the store works on
  // the keychain, both identities come from the store, the material names the phone, and the
  // phone's cipher reads the material and this computer's identity. Moving one up would read a
  // member that does not exist yet.
  InMemoryKeychain keychain;
  MivoCompanionKeyStore store{keychain};
  MivoCompanionDeviceIdentity mac = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
  MivoCompanionDeviceIdentity phone = store.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::iphone);
  // Seen from this computer: the pinned peer is the phone. The connection under test gets this
  // copy.
  MivoCompanionKeyMaterial material = [this] {
    MivoCompanionKeyMaterial m = store.createKeyMaterial("u1");
    m.peerIdentity = MivoCompanionPeerIdentity{phone.deviceID, phone.publicKey, "Phone"};
    return m;
  }();
  // The same key material with the peer turned round, so that the phone pins this computer's key
  // and uses its own identity. It changes a copy, because `material` has to keep naming the phone.
  std::unique_ptr<MivoCompanionCipher> phoneCipher = [this] {
    MivoCompanionKeyMaterial m = material;
    m.peerIdentity = MivoCompanionPeerIdentity{mac.deviceID, mac.publicKey, "Desk"};
    return std::make_unique<MivoCompanionCipher>(m, phone);
  }();
};

// The relay is declared before the connection because the connection's initialiser reads its URL.
// On the way out the connection goes first, while the lists and the token function that its
// callbacks reach through `this` still exist.
struct Fixture {
  Pairing pairing;
  RelayStub relay;
  QList<State> states;
  QList<QByteArray> payloads;
  // A test may replace this before it calls start(): the connection holds a lambda that looks the
  // member up at each call, not a copy of this function.
  std::function<QCoro::Task<QString>(bool, QString)> token = [](bool, QString) -> QCoro::Task<QString> {
    co_return QStringLiteral("token-1");
  };
  MivoCompanionRelayConnection connection{
      MivoCompanionRole::mac,
      [this](bool force, QString account) { return token(force, std::move(account)); },
      QStringLiteral("2.3.0"), QUrl(relay.url())};

  // The stub can check the signature header only with this computer's public key, so it gets the
  // key before any upgrade arrives.
  Fixture() { relay.setDevicePublicKey(*fromBase64URLUnpadded(pairing.mac.publicKey)); }
  // May be called again on the same fixture. Neither list is cleared, so counts of states and
  // payloads run on across a restart.
  void start() {
    connection.start(
        pairing.material, pairing.mac, "u1",
        [this](QByteArray payload) -> QCoro::Task<void> {
          payloads.append(payload);
          co_return;
        },
        [this](const State& state) { states.append(state); });
  }
  // Tells what the relay sees, not what the connection reports; tests wait for the connection's
  // own state separately.
  bool waitConnected() {
    return QTest::qWaitFor([this] { return relay.clientConnected(); }, kBound);
  }
};

// Gives the literal the type of the "frame" column. A bare literal would enter a test table as a
// QString and not match it.
QByteArray control(const char* json) { return QByteArray(json); }

// A relay that accepts the upgrade and then reads nothing more, so that a long message written to
// it stays under way.
class StalledRelay {
 public:
  // Listening without a port number lets the system pick a free one, which url() then reads back.
  // One peer is held at a time; another connection would replace it.
  StalledRelay() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      peer_.reset(server_.nextPendingConnection());
      QObject::connect(peer_.get(), &QTcpSocket::readyRead, peer_.get(), [this] { answerUpgrade(); });
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/v2/companion/relay").arg(server_.serverPort()));
  }

 private:
  // Runs at each arrival of data, as the request may come in pieces: they are gathered until the
  // blank line that ends the headers. Once answered it returns without reading, and that is what
  // leaves later bytes lying in the buffers.
  void answerUpgrade() {
    if (answered_) return;
    request_ += peer_->readAll();
    if (!request_.contains("\r\n\r\n")) return;
    answered_ = true;
    QByteArray key;
    // The header name is compared in lower case because HTTP names ignore case; trimming takes off
    // the space after the colon and the carriage return left by the split.
    for (const QByteArray& line : request_.split('\n')) {
      if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(line.indexOf(':') + 1).trimmed();
    }
    // The WebSocket handshake asks for this digest of the client's key. With a wrong value the
    // client would refuse the upgrade and never reach the stalled write.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    peer_->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n");
    // Takes in no more than a few bytes from now on: the kernel's buffers fill and the writer waits.
    peer_->setReadBufferSize(16);
  }

  QTcpServer server_;
  // Declared after the server, so it is destroyed first and takes itself off the server's list of
  // children; the server then does not delete it a second time.
  std::unique_ptr<QTcpSocket> peer_;
  QByteArray request_;
  bool answered_ = false;
};

}  // namespace

// Tests of the connection build a Fixture of their own, once per row where there is a table, so
// keys, relay and recorded states start afresh. Two tests drive RelayWebSocket directly and take
// its events one by one.
class CompanionRelayTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void signedHeadersAndEnvelopesBothWays() {
    Fixture f;
    f.start();
    QVERIFY(f.waitConnected());
    const auto headers = f.relay.lastHeaders();
    QCOMPARE(headers.at("Authorization"), std::string("Bearer token-1"));
    QCOMPARE(headers.at("x-mivo-app-version"), std::string("2.3.0"));
    QCOMPARE(headers.at("x-mivo-companion-role"), std::string("mac"));
    QCOMPARE(QString::fromStdString(headers.at("x-mivo-companion-pair-id")), f.pairing.material.pairID);
    QCOMPARE(QString::fromStdString(headers.at("x-mivo-companion-device-id")), f.pairing.mac.deviceID);
    QCOMPARE(headers.at("x-mivo-companion-device-nonce").size(), std::size_t(32));
    // 86 characters are what 64 bytes take in unpadded base64: 512 bits at 6 per character make
    // 85.3, rounded up.
    QCOMPARE(headers.at("x-mivo-companion-device-signature").size(), std::size_t(86));
    QVERIFY2(f.relay.lastSignatureValid(), "the signature verifies with the device key");

    // Without "peerOnline" the relay being ready is not enough to be connected; the state waits
    // for a peer_status frame about the phone.
    f.relay.sendFrame(control(R"({"v":1,"kind":"relay_ready"})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::waitingForPeer, kBound);
    // Sending before the phone is there.
    try {
      // Sending now throws and queues nothing: further down the relay has received exactly one
      // message, the later "answer".
      await(f.connection.send("early"));
      QFAIL("sent while the phone is away");
    } catch (const MivoCompanionRelayError& error) {
      QCOMPARE(error.userMessage(),
               QStringLiteral("The paired device is not connected to the private relay."));
    }
    f.relay.sendFrame(control(R"({"v":1,"kind":"peer_status","role":"iphone","online":true})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::connected, kBound);
    // The handler has to be told as well, not only the state that can be asked for.
    QCOMPARE(f.states.last().kind, Remote::connected);

    // The phone's envelopes, as a text and as a binary frame; one that does not open is dropped.
    f.relay.sendFrame(f.pairing.phoneCipher->seal("first", MivoCompanionRole::iphone));
    // This frame costs nothing but itself, and the state is still connected below. A frame with
    // "v":1 and an unknown "kind", by contrast, fails the whole attempt in
    // controlFramesThatFailTheAttempt.
    f.relay.sendFrame("{\"not\":\"an envelope\"}");
    f.relay.sendFrame(f.pairing.phoneCipher->seal("second", MivoCompanionRole::iphone), true);
    QTRY_COMPARE_WITH_TIMEOUT(f.payloads.size(), 2, kBound);
    QCOMPARE(f.payloads, (QList<QByteArray>{"first", "second"}));
    QCOMPARE(f.connection.state().kind, Remote::connected);

    await(f.connection.send("answer"));
    QTRY_COMPARE_WITH_TIMEOUT(f.relay.received().size(), std::size_t(1), kBound);
    // The role names the sender, so the phone opens this computer's envelope with `mac`, just as
    // its own were sealed with `iphone`.
    QCOMPARE(f.pairing.phoneCipher->open(f.relay.received().front(), MivoCompanionRole::mac),
             QByteArray("answer"));

    // Stop: one "stopped", a close with "going away".
    const qsizetype before = f.states.size();
    f.connection.stop();
    QCOMPARE(f.states.size(), before + 1);
    QCOMPARE(f.states.last().kind, Remote::stopped);
    QTRY_COMPARE_WITH_TIMEOUT(f.relay.closeCode(), 1001, kBound);
    f.connection.stop();  // already stopped: no handler call
    QCOMPARE(f.states.size(), before + 1);
  }

  // A relay that recorded the phone's envelopes plays them back: inside the envelope's lifetime
  // each opens once, whatever cipher the connection has by then; past it, none opens.
  void recordedEnvelopesPlayedBackAreRefused() {
    Fixture f;
    const Pairing& p = f.pairing;
    // The core cipher is used directly because seal_at takes the time of sealing and the message
    // id, which this test has to choose.
    mivo_crypto::CompanionCipher phone(
        std::span(reinterpret_cast<const std::uint8_t*>(p.material.keyData.constData()),
                  std::size_t(p.material.keyData.size())),
        p.material.pairID.toStdString(),
        mivo_crypto::DeviceIdentity(
            p.phone.deviceID.toStdString(),
            std::span(reinterpret_cast<const std::uint8_t*>(p.phone.privateKeyData.constData()),
                      std::size_t(p.phone.privateKeyData.size()))),
        mivo_crypto::PinnedPeer(p.mac.deviceID.toStdString(),
                                std::span(reinterpret_cast<const std::uint8_t*>(
                                              fromBase64URLUnpadded(p.mac.publicKey)->constData()),
                                          65)),
        nullptr);
    // Gives each sealed envelope an id of its own, the first ending in 000000000001. Only a frame
    // sent again byte for byte therefore repeats an id.
    int next = 0;
    const auto seal = [&](const char* payload, qint64 ageMillis) {
      const std::string text(payload);
      const mivo_crypto::Bytes sealed = phone.seal_at(
          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), "iphone",
          QDateTime::currentMSecsSinceEpoch() - ageMillis,
          "00000000-0000-4000-8000-" + QString::number(++next).rightJustified(12, '0').toStdString());
      return QByteArray(reinterpret_cast<const char*>(sealed.data()), qsizetype(sealed.size()));
    };
    const auto connect = [&f] {
      // Taken before the start: after a stop, clientConnected() alone could still speak of the old
      // socket, so the wait also asks for one more upgrade.
      const int upgrades = f.relay.upgradeCount();
      f.start();
      QTRY_VERIFY_WITH_TIMEOUT(f.relay.upgradeCount() > upgrades && f.relay.clientConnected(), kBound);
      f.relay.sendFrame(control(R"({"v":1,"kind":"relay_ready"})"));
      f.relay.sendFrame(control(R"({"v":1,"kind":"peer_status","role":"iphone","online":true})"));
      QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::connected, kBound);
    };
    connect();
    const QByteArray generate = seal("generate", 0);
    const QByteArray attachment = seal("attachment chunk", qint64{9} * 60'000);  // still inside the lifetime
    const QByteArray cancel = seal("cancel", 60'000);
    // Eight frames go out and four payloads come in. Those aged eleven minutes and a day are too
    // old, while nine minutes still passes; the second `generate` and `attachment` are repeats.
    // The marker goes last, so its arrival shows that the frames before it have been dealt with.
    for (const QByteArray& envelope :
         {generate, attachment, cancel, seal("eleven minutes old", qint64{11} * 60'000),
          seal("a day old", 86'400'000), generate, attachment, seal("first marker", 0)})
      f.relay.sendFrame(envelope);
    QTRY_COMPARE_WITH_TIMEOUT(f.payloads.size(), 4, kBound);
    QCOMPARE(f.payloads, (QList<QByteArray>{"generate", "attachment chunk", "cancel", "first marker"}));

    // Started again (a new cipher, its own replay memory empty), the connection still knows them.
    f.connection.stop();
    QTRY_COMPARE_WITH_TIMEOUT(f.relay.closeCode(), 1001, kBound);
    connect();
    // The four payloads of the first round are still in the list, so only the marker may make it
    // five. Had a replay been accepted, it would be the fifth and the check on the last payload
    // would fail.
    for (const QByteArray& envelope : {cancel, attachment, generate, seal("second marker", 0)})
      f.relay.sendFrame(envelope);
    QTRY_COMPARE_WITH_TIMEOUT(f.payloads.size(), 5, kBound);
    QCOMPARE(f.payloads.last(), QByteArray("second marker"));
  }

  // A relay over TLS whose certificate this machine does not trust: no upgrade is sent.
  void anUntrustedRelayCertificateIsRefused() {
    FakeTlsServer server;
    QUrl url(server.baseURL());
    // Only the scheme and the path change; host and port stay those of the local TLS server.
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/v2/companion/relay"));
    RelayWebSocket socket(url, {}, 10);
    socket.open();
    QVERIFY(QTest::qWaitFor([&] { return socket.hasEvent(); }, kBound));
    const RelayWebSocket::Event event = socket.takeEvent();
    QCOMPARE(event.kind, RelayWebSocket::Event::Kind::failed);
    // Zero because the TLS handshake ended before any HTTP answer, which sets this failure apart
    // from a refusal with a status. The server's byte count below confirms that no request
    // followed.
    QCOMPARE(event.httpStatus, 0);
    QVERIFY2(event.message.contains(QLatin1String("certificate")), qPrintable(event.message));
    QCOMPARE(server.bytesReceived, 0);
  }

  // A close while a read waits and a long message is still being written to a relay that reads
  // nothing: the socket goes down all the same, the message is told as not sent, and the close ends.
  void aCloseUnderAHeldWriteEnds() {
    StalledRelay relay;
    RelayWebSocket socket(relay.url(), {}, 10);
    socket.open();
    QVERIFY(QTest::qWaitFor([&] { return socket.hasEvent(); }, kBound));
    QCOMPARE(socket.takeEvent().kind, RelayWebSocket::Event::Kind::opened);
    // Leaves a read outstanding, so that the close has both a read and a write to bring to an end.
    socket.readNext();
    // 64 MiB is far more than the socket buffers take in, so the write cannot finish. The returned
    // number is what sendResult() is asked with later.
    const quint64 sent = socket.sendText(QByteArray(64 << 20, 'x'));
    socket.close();
    QList<RelayWebSocket::Event::Kind> kinds;
    // Other events may come before `closed`, and several may be ready at once, so each pass
    // empties the queue and keeps the kinds.
    QVERIFY(QTest::qWaitFor(
        [&] {
          while (socket.hasEvent()) kinds.append(socket.takeEvent().kind);
          return kinds.contains(RelayWebSocket::Event::Kind::closed);
        },
        kBound));
    QTRY_VERIFY_WITH_TIMEOUT(socket.sendResult(sent).has_value(), kBound);
    // There is no value while the write is under way; a text that is not empty tells that it was
    // given up.
    QVERIFY(!socket.sendResult(sent)->isEmpty());
  }

  void refusalsByStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");
    QTest::newRow("401") << 401 << int(Remote::needsPairing);
    QTest::newRow("403") << 403 << int(Remote::needsPairing);
    QTest::newRow("500") << 500 << int(Remote::failed);
  }
  void refusalsByStatus() {
    QFETCH(int, status);
    QFETCH(int, state);
    Fixture f;
    // Set before the start, so that the very first upgrade is refused.
    f.relay.setRefusalStatus(status);
    f.start();
    QTRY_COMPARE_WITH_TIMEOUT(int(f.connection.state().kind), state, kBound);
    // The refused attempt counts as an upgrade. The check comes straight after the state changes,
    // so it says nothing about later retries.
    QCOMPARE(f.relay.upgradeCount(), 1);
  }

  void controlFramesThatFailTheAttempt_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("message");
    // The relay reports on the peer, so a status about this computer's own role is invalid, not
    // ignored.
    QTest::newRow("own role") << control(R"({"v":1,"kind":"peer_status","role":"mac","online":true})")
                              << QStringLiteral("The private relay returned an invalid message.");
    QTest::newRow("version 2") << control(R"({"v":2,"kind":"relay_ready"})")
                               << QStringLiteral("The private relay returned an invalid message.");
    QTest::newRow("relay error") << control(R"({"v":1,"kind":"relay_error","code":"quota"})")
                                 << QStringLiteral("The private relay rejected the connection (quota).");
    QTest::newRow("unknown kind") << control(R"({"v":1,"kind":"hello"})")
                                  << QStringLiteral("The private relay returned an invalid message.");
    // Only a top-level "kind" makes a frame an envelope.
    QTest::newRow("nested envelope kind")
        << control(R"({"v":1,"detail":{"kind":"ciphertext"},"kind":"relay_error","code":"quota"})")
        << QStringLiteral("The private relay rejected the connection (quota).");
    QTest::newRow("envelope kind in a list")
        << control(R"({"v":1,"seen":[{"kind":"ciphertext"}],"kind":"hello"})")
        << QStringLiteral("The private relay returned an invalid message.");
  }
  void controlFramesThatFailTheAttempt() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, message);
    Fixture f;
    f.start();
    QVERIFY(f.waitConnected());
    f.relay.sendFrame(frame);
    // Kind and message are compared together, as several rows share the kind and differ only in
    // the text.
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state(), (State{Remote::failed, message}), kBound);
    // The reconnect follows after the first delay.
    QTRY_COMPARE_WITH_TIMEOUT(f.relay.upgradeCount(), 2, kBound);
  }

  void peerOfflineKeepsTheSocket() {
    Fixture f;
    f.start();
    QVERIFY(f.waitConnected());
    f.relay.sendFrame(control(R"({"v":1,"kind":"relay_ready","peerOnline":true})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::connected, kBound);
    // This one error code does not fail the attempt, unlike "quota" in the table above: the state
    // steps back to waiting, and the upgrade count at the end shows that the same socket served
    // throughout.
    f.relay.sendFrame(control(R"({"v":1,"kind":"relay_error","code":"peer_offline"})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::waitingForPeer, kBound);
    f.relay.sendFrame(control(R"({"v":1,"kind":"peer_status","role":"iphone","online":true})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::connected, kBound);
    QCOMPARE(f.relay.upgradeCount(), 1);
  }

  void aRestartWhileTheTokenIsAwaitedLeavesOnlyTheNewLoop() {
    Fixture f;
    // Serves only as a signal source: giving it a name emits objectNameChanged, which resumes the
    // waiting token. Its name starts out empty, so "go" is a real change.
    QObject gate;
    int asked = 0;
    f.token = [&](bool, QString) -> QCoro::Task<QString> {
      if (++asked == 1) {
        // The first attempt's token arrives only after the restart.
        auto opened = co_await nextSignal(&gate, &QObject::objectNameChanged);
        Q_UNUSED(opened);
        co_return QStringLiteral("stale");
      }
      co_return QStringLiteral("fresh");
    };
    f.start();
    // The second start must not come before the first attempt is waiting for its token, or there
    // would be no old loop to leave behind.
    QTRY_COMPARE_WITH_TIMEOUT(asked, 1, kBound);
    f.start();
    QVERIFY(f.waitConnected());
    // Opened only when the new loop's socket is up. An old loop still alive would now go on with
    // "stale" and upgrade a second time.
    gate.setObjectName("go");
    QTRY_COMPARE_WITH_TIMEOUT(f.relay.upgradeCount(), 1, kBound);
    QCOMPARE(f.relay.lastHeaders().at("Authorization"), std::string("Bearer fresh"));
    f.relay.sendFrame(control(R"({"v":1,"kind":"relay_ready","peerOnline":true})"));
    QTRY_COMPARE_WITH_TIMEOUT(f.connection.state().kind, Remote::connected, kBound);
    // Asked again after a round trip with the relay, since the earlier wait could pass before a
    // late second upgrade arrived.
    QCOMPARE(f.relay.upgradeCount(), 1);
  }
};

// The guiless main sets up a QCoreApplication, which gives the sockets and timers an event loop
// without needing a display.
QTEST_GUILESS_MAIN(CompanionRelayTest)
#include "CompanionRelayTest.moc"
