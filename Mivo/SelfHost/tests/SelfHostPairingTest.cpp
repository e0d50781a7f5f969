// Pairing from end to end against the real mivo-zuvaduv started by the supervisor: the device
// directory asks for a code, a test phone redeems it, the list shows the device with its relay
// token hash (announced to the relay stub), requests through the relay still need a bearer
// token, and a revocation is seen by the server and the relay. Also the pure rules of the QR
// payload and the host lists, and the directory's reading of answers and errors.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Data/V2Errors.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostQRCode.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The status stays 0 when no HTTP answer came, since a missing attribute converts to 0. The body
// is empty when the answer is not a JSON object.
struct Reply {
  int status = 0;
  QJsonObject body;
};

// Starts the request and waits in place until it finishes, so the tests can read as plain steps.
// With the default arguments it sends neither a credential nor a body.
Reply send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
           const QByteArray& token = {}, const QByteArray& body = {}) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // Without a token the header is left out altogether, which is how the 401 cases below are made.
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
  QNetworkReply* reply = network.sendCustomRequest(request, method, body);
  // Has to run while the handshake is pending: a certificate that fails the usual checks would
  // otherwise end the request before there is an HTTP status to compare.
  QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
  waitUntil([&] { return reply->isFinished(); });
  Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object()};
  reply->deleteLater();
  return out;
}

// A phone's view of the relay: each TCP connection to this proxy becomes one relayed stream.
class RelayedPhoneProxy : public QTcpServer {
 public:
  // Asks the relay client for a stream through the control socket, waits until that stream's web
  // socket reaches the stub, then copies bytes both ways. The bytes are not interpreted, so TLS
  // runs from the phone to the server behind the stream. The stub is held by reference and must
  // outlive the proxy.
  explicit RelayedPhoneProxy(RelayStub& stub) : stub_(stub) {
    // Port 0 lets the system pick a free one; the test reads it back with serverPort().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied.
      while (QTcpSocket* phone = nextPendingConnection()) {
        const QString id = QStringLiteral("p%1").arg(++streams_);
        stub_.sendToControl(QStringLiteral("{\"t\":\"open\",\"stream\":\"%1\"}").arg(id));
        // The relay client opens the stream in its own time. The entry is looked up before the
        // socket is touched, because it appears only once the client has dialled in.
        waitUntil([&] { return stub_.streams.count(id) && stub_.streams[id]->isValid(); }, 5000);
        QWebSocket* relayed = stub_.streams[id];
        // With the relayed socket as context, this connection ends with either socket, so the
        // lambda does not run on a deleted one.
        connect(phone, &QTcpSocket::readyRead, relayed,
                [phone, relayed] { relayed->sendBinaryMessage(phone->readAll()); });
        connect(relayed, &QWebSocket::binaryMessageReceived, phone,
                [phone](const QByteArray& bytes) { phone->write(bytes); });
        // disconnectFromHost still writes out what is queued, so the server's last bytes reach the
        // phone before the close.
        connect(relayed, &QWebSocket::disconnected, phone, &QTcpSocket::disconnectFromHost);
        // Bytes that came in during the wait above raised readyRead before anything listened.
        // Without this line a TLS client's first message could stay here, with both ends waiting
        // for each other.
        if (phone->bytesAvailable()) relayed->sendBinaryMessage(phone->readAll());
      }
    });
  }

 private:
  RelayStub& stub_;
  int streams_ = 0;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The first two tests start the real server; the others call functions on fixed input.
class SelfHostPairingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One long chain, in which each stage uses the result of the one before: code, redemption,
  // device list, relayed requests, revocation. A failed check leaves the function, so later stages
  // never run on missing values.
  void pairRelayAndRevokeAgainstTheRealServer() {
    RelayStub stub;
    SelfHostFixture fixture;
    fixture.hostInfo->lan = QStringLiteral("192.168.1.20");
    auto& defaults = *fixture.env.defaults;
    // The settings are written before launch(), because the server's exposure and the relay's
    // start depend on them.
    defaults.setString(QString::fromLatin1(kLANExposureKey),
                       SelfHostLANExposure::rawValue(SelfHostLANExposure::Mode::always));
    selfhost::writeBool(defaults, QString::fromLatin1(kRelayEnabledKey), true);
    defaults.setString(QString::fromLatin1(kRelayURLKey), stub.baseURL());
    auto& controller = fixture.services->controller();
    auto& directory = fixture.services->directory();
    controller.launch();
    // A real process has to start, hence the long limit; the wait ends as soon as it runs.
    QVERIFY(waitUntil([&] { return controller.isRunning(); }, 60000));
    QVERIFY(stub.waitForControl());  // the ready line started the relay client
    // Must give back the identity the relay client already uses: the relay id in the pairing code
    // is compared with it below.
    const auto identity =
        *mintRelayIdentity(*fixture.env.secrets, SelfHostSecretStore::systemRandom()).identity;

    // The outcome is kept in the directory and not returned: either pairingCode() is set or
    // codeError() says why not.
    await(directory.requestPairingCode());
    QVERIFY2(directory.pairingCode(), qPrintable(directory.codeError().value_or(QString())));
    const SelfHostPairingCode code = *directory.pairingCode();
    QCOMPARE(code.fingerprint, defaults.string(QString::fromLatin1(kSelfHostedFingerprintKey)));
    QVERIFY(code.relay);
    QCOMPARE(code.relay->relayId, identity.relayID);
    // A lower bound and not an exact time, since some of the code's life has passed by now.
    QVERIFY(code.expiresAt > QDateTime::currentDateTimeUtc().addSecs(100));

    // The QR text carries the LAN address first and the relay last.
    auto& sheet = fixture.services->pairingSheet();
    const QJsonObject qr = QJsonDocument::fromJson(sheet.qrText()->toUtf8()).object();
    // The six are v, name, code, hosts, fp and relay. The last two are left out when empty, as
    // qrPayload() shows, so the count also proves both are there.
    QCOMPARE(qr.keys().size(), 6);
    QCOMPARE(qr.value(QStringLiteral("v")).toInt(), 2);
    QCOMPARE(qr.value(QStringLiteral("code")).toString(), code.code);
    QCOMPARE(qr.value(QStringLiteral("hosts"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("host"))
                 .toString(),
             QStringLiteral("192.168.1.20:%1").arg(*controller.runningPort()));
    QCOMPARE(qr.value(QStringLiteral("relay")).toObject().value(QStringLiteral("relayId")).toString(),
             identity.relayID);

    // A phone redeems the code.
    QNetworkAccessManager phone;
    const QString base = defaults.string(QString::fromLatin1(kSelfHostedBaseURLKey)).value_or(QString());
    const QByteArray redeem =
        QJsonDocument(QJsonObject{{QStringLiteral("code"), code.code},
                                  {QStringLiteral("name"), QStringLiteral("Ada's iPhone")},
                                  {QStringLiteral("platform"), QStringLiteral("ios")}})
            .toJson(QJsonDocument::Compact);
    // Sent without a bearer token: a new phone has none yet, and the code takes its place.
    const Reply redeemed = send(phone, "POST", QUrl(base + QStringLiteral("/pairing/redeem")), {}, redeem);
    QCOMPARE(redeemed.status, 200);
    const QJsonObject device = redeemed.body.value(QStringLiteral("data")).toObject();
    const QByteArray deviceToken = device.value(QStringLiteral("token")).toString().toUtf8();
    QVERIFY(!deviceToken.isEmpty());

    // The phone redeemed the code directly with the server, so the directory has to ask for the
    // list again.
    await(directory.loadDevices());
    QCOMPARE(directory.devices().size(), 1);
    const SelfHostDevice paired = directory.devices().first();
    QCOMPARE(paired.displayName(), QStringLiteral("Ada's iPhone"));
    QCOMPARE(paired.platformLabel(), QStringLiteral("iPhone"));
    // Checked before the hash is dereferenced for the expected messages below.
    QVERIFY(paired.relayTokenHash && paired.relayTokenHash->size() == 64);
    const QString allow = QStringLiteral("{\"t\":\"allow\",\"hash\":\"%1\"}").arg(*paired.relayTokenHash);
    QVERIFY(stub.waitForMessage(allow));
    // The allow list holds the hashes of devices that may connect; after the revocation below it
    // must be empty.
    QCOMPARE(await(directory.relayAllowList()), QStringList{*paired.relayTokenHash});

    // Relayed peers arrive on loopback: they still need a bearer token.
    RelayedPhoneProxy proxy(stub);
    // Same host as the server but the proxy's port, so the request goes through the stub and the
    // relay client.
    const QUrl relayed(QStringLiteral("https://127.0.0.1:%1/v2/pairing/hosts").arg(proxy.serverPort()));
    QCOMPARE(send(phone, "GET", relayed).status, 401);
    QCOMPARE(send(phone, "GET", relayed, deviceToken).status, 200);
    // The direct way over loopback is no exception: it is refused without a token too.
    QCOMPARE(send(phone, "GET", QUrl(base + QStringLiteral("/pairing/hosts"))).status, 401);

    // Revocation reaches the server and the relay.
    await(directory.revoke(paired));
    QVERIFY(!directory.devicesError());
    QVERIFY(!directory.revokingDeviceID());
    QVERIFY(stub.waitForMessage(
        QStringLiteral("{\"t\":\"revoke\",\"hash\":\"%1\"}").arg(*paired.relayTokenHash)));
    // A revoked device stays in the list and is marked, so first() still finds it.
    QVERIFY(directory.devices().first().isRevoked());
    QCOMPARE(directory.devices().first().statusText(), QStringLiteral("Revoked"));
    // The token that got 200 through the relay now gets 401, and the error code tells a revoked
    // device from a missing credential.
    const Reply refused = send(phone, "GET", QUrl(base + QStringLiteral("/pairing/hosts")), deviceToken);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.body.value(QStringLiteral("error")).toString(), QStringLiteral("device_revoked"));
    QVERIFY(await(directory.relayAllowList()).isEmpty());

    // Revoking a device the server does not know: the old-server text, after the reload.
    SelfHostDevice unknown = paired;
    // Only the id differs from the paired device. The expected text is the one errorTexts() lists
    // for a 404.
    unknown.id = QStringLiteral("nope");
    await(directory.revoke(unknown));
    QCOMPARE(
        directory.devicesError(),
        QStringLiteral(
            "This computer's server is too old for device pairing — update Mivo (or rebuild mivo-zuvaduv if "
            "you set a development path)."));
  }

  // With direct connections off the server listens on loopback only: the sheet offers no
  // address a phone could not reach and says how to allow them.
  void loopbackServerOffersNoNetworkAddress() {
    SelfHostFixture fixture;
    // The computer does have a network address here, so an empty host list proves it was held back
    // and not merely unknown.
    fixture.hostInfo->lan = QStringLiteral("192.168.1.20");
    fixture.env.defaults->setString(QString::fromLatin1(kLANExposureKey),
                                    SelfHostLANExposure::rawValue(SelfHostLANExposure::Mode::never));
    auto& controller = fixture.services->controller();
    controller.launch();
    QVERIFY(waitUntil([&] { return controller.isRunning(); }, 60000));
    QVERIFY(!controller.listensOnNetwork());
    // The payload itself exists, as the server is running; only its addresses are missing.
    QVERIFY(controller.pairingPayload());
    QVERIFY(controller.pairingPayload()->hosts.isEmpty());
    QVERIFY(!controller.pairingPayload()->lanHost);
    auto& sheet = fixture.services->pairingSheet();
    QCOMPARE(sheet.panel(), QStringLiteral("message"));
    QCOMPARE(sheet.message(), QString::fromUtf8(kPairingNeedsExposure));
    controller.terminateForQuit();
  }

  void qrPayload() {
    SelfHostPairingCode code{QStringLiteral("123456-ABCD"),
                             QDateTime::currentDateTimeUtc(),
                             {},
                             QStringLiteral("ff00"),
                             std::nullopt};
    const QList<SelfHostRemoteHost> hosts{{QStringLiteral("192.168.1.20:8675"), QStringLiteral("pinned")}};
    // Compared as text, which fixes the key order and the escaping: each quote and the backslash
    // in the name gain a backslash.
    QCOMPARE(*code.pairingQRPayload(QStringLiteral("Ada \"Mac\" \\"), hosts),
             QStringLiteral("{\"v\":2,\"name\":\"Ada \\\"Mac\\\" "
                            "\\\\\",\"code\":\"123456-ABCD\",\"hosts\":[{\"host\":\"192.168.1.20:8675\","
                            "\"tls\":\"pinned\"}],\"fp\":\"ff00\"}"));
    // An empty fingerprint drops "fp" from the text, and a relay adds its object after the hosts.
    code.fingerprint = QString();
    code.relay = SelfHostRelayDescriptor{QStringLiteral("https://relay.example"), QStringLiteral("abc")};
    QCOMPARE(
        *code.pairingQRPayload(QStringLiteral("Mac"), hosts),
        QStringLiteral(
            "{\"v\":2,\"name\":\"Mac\",\"code\":\"123456-ABCD\",\"hosts\":[{\"host\":\"192.168.1.20:8675\","
            "\"tls\":\"pinned\"}],\"relay\":{\"url\":\"https://relay.example\",\"relayId\":\"abc\"}}"));
    // No hosts means no QR text, even though a relay is set at this point. An empty code has the
    // same effect.
    QCOMPARE(code.pairingQRPayload(QStringLiteral("Mac"), {}), std::nullopt);
    code.code.clear();
    QCOMPARE(code.pairingQRPayload(QStringLiteral("Mac"), hosts), std::nullopt);
    // Whole pixels per module: 260 / 33 gives 7, with 29 pixels over. 300 modules do not fit into
    // 260, and the 0 from the division is raised to 1.
    QCOMPARE(pairingQRScale(33, 260), 7);
    QCOMPARE(pairingQRScale(300, 260), 1);
    const auto image = pairingQRImage(QStringLiteral("hello"), 260);
    // The image keeps the requested width even when modules of whole pixels do not add up to it.
    QVERIFY(image && image->width() == 260);
  }

  // Loopback and kind are judged separately: "LOCALHOST:8675" is loopback, yet its label is "Other
  // address". Values must follow the column order.
  void hostRules_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QString>("kind");
    QTest::newRow("ipv4 with port") << "192.168.1.20:8675" << false << "Local network";
    QTest::newRow("loopback with port") << "127.0.0.1:8675" << true << "Local network";
    QTest::newRow("localhost capitals") << "LOCALHOST:8675" << true << "Other address";
    // Without brackets the colons belong to the address, so cutting off a port at a colon would
    // spoil it.
    QTest::newRow("ipv6 loopback") << "::1" << true << "Other address";
    QTest::newRow("bracketed ipv6 loopback") << "[::1]" << true << "Other address";
    // Names no machine a phone could dial, so it is grouped with loopback.
    QTest::newRow("any") << "0.0.0.0" << true << "Local network";
    QTest::newRow("bonjour name") << "studio.local:8675" << false << "Local network";
    QTest::newRow("public name") << "mac.example.org" << false << "Other address";
    QTest::newRow("ipv6") << "[fe80::1]:8675" << false << "Other address";
  }

  void hostRules() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QFETCH(QString, kind);
    QCOMPARE(isLoopbackHost(host), loopback);
    QCOMPARE(hostKindLabel(host), kind);
  }

  void hostLists() {
    // Four entries give two. The first is loopback despite its spaces and the second is empty, so
    // both go. The third names no "tls" and gets "pinned"; its capitals are kept.
    const QJsonArray ready{QJsonObject{{QStringLiteral("host"), QStringLiteral(" 127.0.0.1:1 ")}},
                           QJsonObject{{QStringLiteral("host"), QStringLiteral("")}},
                           QJsonObject{{QStringLiteral("host"), QStringLiteral("Studio.LOCAL:8675")}},
                           QJsonObject{{QStringLiteral("host"), QStringLiteral("mac.ts.net")},
                                       {QStringLiteral("tls"), QStringLiteral("provider")}}};
    const auto parsed = parseReadyHosts(ready);
    QCOMPARE(parsed,
             (QList<SelfHostRemoteHost>{{QStringLiteral("Studio.LOCAL:8675"), QStringLiteral("pinned")},
                                        {QStringLiteral("mac.ts.net"), QStringLiteral("provider")}}));
    // Entries that are not objects are skipped without an error.
    QVERIFY(parseReadyHosts(QJsonArray{1, 2}).isEmpty());
    const auto payload =
        makePairingPayload(8675, QStringLiteral("fp"), parsed,
                           {QStringLiteral("10.0.0.5"), QStringLiteral("studio.local"), std::nullopt});
    QCOMPARE(payload.hosts.size(), 2);  // the local name is there already, in other letters
    // The missing computer name falls back to this word.
    QCOMPARE(payload.name, QStringLiteral("Computer"));

    SelfHostPairingCode code;
    code.code = QStringLiteral("c");
    code.hosts = {{QStringLiteral("10.0.0.5:8675"), QStringLiteral("PINNED")},
                  {QStringLiteral("localhost:8675"), QStringLiteral("pinned")},
                  {QStringLiteral("mac.ts.net"), QStringLiteral("provider")},
                  {QStringLiteral("studio.local:8675"), QStringLiteral("pinned")}};
    QCOMPARE(pairingQRHosts(payload, code),
             (QList<SelfHostRemoteHost>{{QStringLiteral("10.0.0.5:8675"), QStringLiteral("pinned")},
                                        {QStringLiteral("studio.local:8675"), QStringLiteral("pinned")}}));
    // Without a payload the code's own hosts are used, and the first keeps its spelling; the
    // lower-case form above comes with the payload.
    QCOMPARE(pairingQRHosts(std::nullopt, code).first().tls, QStringLiteral("PINNED"));
  }

  void answersAndDates() {
    // The same fields are accepted with or without the "data" envelope, and an empty fingerprint
    // is no error.
    const auto bare = SelfHostPairingCodeResponse::decodeV2(
        "{\"code\":\"X\",\"fingerprint\":\"\",\"expiresInSeconds\":30}");
    const auto enveloped = SelfHostPairingCodeResponse::decodeV2(
        "{\"data\":{\"code\":\"X\",\"fingerprint\":\"\",\"expiresInSeconds\":30}}");
    QCOMPARE(bare.code, enveloped.code);
    QCOMPARE(bare.expiresInSeconds, enveloped.expiresInSeconds);
    QVERIFY_THROWS_EXCEPTION(std::exception, SelfHostPairingCodeResponse::decodeV2("{\"data\":{}}"));
    // A field of the wrong type throws and is not read as an empty list.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             SelfHostPairingCodeResponse::decodeV2("{\"code\":\"X\",\"hosts\":{}}"));

    // A number counts as milliseconds, so 1700000000000 gives 1700000000 seconds. The same digits
    // as a string count as seconds.
    QCOMPARE(readSelfHostWireDate(QJsonValue(1700000000000.0))->toSecsSinceEpoch(), 1700000000);
    QCOMPARE(readSelfHostWireDate(QJsonValue(QStringLiteral("1700000000000")))->toSecsSinceEpoch(),
             1700000000000LL);
    // The remainder by 1000 leaves just the fraction, .250, which must survive; the next check
    // covers a date without one.
    QCOMPARE(
        readSelfHostWireDate(QJsonValue(QStringLiteral("2026-01-02T03:04:05.250Z")))->toMSecsSinceEpoch() %
            1000,
        250);
    QCOMPARE(
        readSelfHostWireDate(QJsonValue(QStringLiteral("2026-01-02T03:04:05Z")))->toSecsSinceEpoch() % 60, 5);
    // Unreadable dates give no value and do not throw.
    QCOMPARE(readSelfHostWireDate(QJsonValue(QStringLiteral("soon"))), std::nullopt);
    QCOMPARE(readSelfHostWireDate(QJsonValue(true)), std::nullopt);

    // With both keys present "data" wins: one device, not the two under "devices".
    const auto both = SelfHostDeviceListResponse::decodeV2(
        "{\"data\":[{\"id\":\"a\"}],\"devices\":[{\"id\":\"b\"},{\"id\":\"c\"}]}");
    QCOMPARE(both.devices.size(), 1);
    QVERIFY(SelfHostDeviceListResponse::decodeV2("{}").devices.isEmpty());
    // A device without an id fails the whole answer, whereas an answer with neither key is an
    // empty list.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             SelfHostDeviceListResponse::decodeV2("{\"data\":[{\"name\":\"x\"}]}"));
    const auto device =
        SelfHostDeviceListResponse::decodeV2(
            "{\"data\":[{\"id\":\"a\",\"name\":\"  \",\"platform\":\"IPHONE\",\"relayTokenHash\":\"\"}]}")
            .devices.first();
    // A name of spaces counts as none, the platform is matched in any case, and an empty hash is
    // read as no hash.
    QCOMPARE(device.displayName(), QStringLiteral("Unnamed device"));
    QCOMPARE(device.platformLabel(), QStringLiteral("iPhone"));
    QCOMPARE(device.relayTokenHash, std::nullopt);
    QCOMPARE(device.statusText(), QStringLiteral("Paired, not used yet"));
    SelfHostDevice seen = device;
    seen.platform = QStringLiteral("Pixel");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    seen.lastSeenAt = now.addSecs(-180);
    QCOMPARE(seen.platformLabel(), QStringLiteral("Pixel"));
    // 180 seconds make 3 minutes. Passing the same now keeps the text independent of how long the
    // test takes.
    QCOMPARE(seen.statusText(now), QStringLiteral("Last seen 3 minutes ago"));
  }

  void errorTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    // For 403 the text is fixed and the server's "mac only" is not shown.
    QTest::newRow("refused credential")
        << 403 << "mac only"
        << "The local server refused this computer's own credential. Quit and reopen Mivo.";
    QTest::newRow("no route")
        << 404 << ""
        << "This computer's server is too old for device pairing — update Mivo (or rebuild mivo-zuvaduv "
           "if you set a development path).";
    QTest::newRow("server message") << 500 << "disk full"
                                    << "Couldn't list paired devices: disk full.";
    // Without a message from the server, the status number fills its place in the sentence.
    QTest::newRow("no message") << 500 << ""
                                << "Couldn't list paired devices: the server returned 500.";
  }

  void errorTexts() {
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, text);
    // An empty column stands for a missing message, so it is turned into nullopt.
    const auto error = V2ProductionAPIError::http(
        status, std::nullopt, message.isEmpty() ? std::nullopt : std::optional<QString>(message),
        std::nullopt);
    // The phrase completes "Couldn't …", so it has to begin with a verb.
    QCOMPARE(SelfHostDeviceDirectory::errorMessage(error, QStringLiteral("list paired devices")), text);
  }
};

// Supplies main() and the application object whose event loop the sockets need. The moc include
// has to follow because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(SelfHostPairingTest)
#include "SelfHostPairingTest.moc"
