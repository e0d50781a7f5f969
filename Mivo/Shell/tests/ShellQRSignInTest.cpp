// QR sign-in against a local fake of the cloud's sign-in session endpoints.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "Shell/VornitQRSignInService.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport.hpp"

using mivo::VornitQRSignInService;
using mivo::testing::FakeHttpServer;
using mivo::testing::FakeIdentityService;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using State = VornitQRSignInService::State;

namespace {

// The default expiry lies far ahead, so an attempt cannot run out of time on its own; a test that
// wants an expired code passes a past time. The id s-1 and code c-1 return in the targets and
// bodies the tests check.
QByteArray created(const QString& expiresAt = QStringLiteral("2999-01-01T00:00:00Z")) {
  return QJsonDocument(
             QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("s-1")},
                         {QStringLiteral("code"), QStringLiteral("c-1")},
                         {QStringLiteral("verificationUriComplete"), QStringLiteral("https://x/qr?c=1")},
                         {QStringLiteral("expiresAt"), expiresAt}})
      .toJson();
}

// The raw string ends inside the opened JSON text, so status("pending") gives
// {"status":"pending"}. The text goes in unescaped and must hold no quote or backslash.
QByteArray status(const char* text) { return QByteArray(R"({"status":")") + text + "\"}"; }

// Answers the create request with `create`, then each poll with the next of `polls` (the last repeats).
std::function<ScriptedAnswer(const RecordedRequest&)> cloud(ScriptedAnswer create,
                                                            QList<ScriptedAnswer> polls) {
  // The call operator of the returned lambda is const and std::function may be copied, so the
  // answers live behind a shared pointer: a poll can take one off the list, and copies go on with
  // the same list. At least one poll answer is required, since the last one is read with first().
  auto remaining = std::make_shared<QList<ScriptedAnswer>>(std::move(polls));
  return [create = std::move(create), remaining](const RecordedRequest& request) {
    // Matching on the end of the target tells the requests apart: a poll ends with the session id,
    // as in /v2/auth/qr/sessions/s-1, and so falls through to the last line.
    if (request.target.endsWith("/auth/qr/sessions")) return create;
    if (request.target.endsWith("/cancel")) return ScriptedAnswer{200, "{}"};
    // With the answers pending and authorized, the first poll takes pending off the list; one
    // entry is then left, and later polls get authorized each time.
    return remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
  };
}

VornitQRSignInService::Options options(const FakeHttpServer& server) {
  return {QUrl(server.baseURL()), QStringLiteral("2.3.4"), 20, 5000};
}

}  // namespace

// Each test declares the server and the identity service before the sign-in service, so the
// service goes first at the end of the test, while what it refers to still exists.
class ShellQRSignInTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void approvedOnThePhoneSignsIn() {
    FakeHttpServer server(
        cloud({200, created()},
              {{200, status("pending")}, {200, R"({"status":"authorized","token":{"customToken":"ct"}})"}}));
    FakeIdentityService identity;
    VornitQRSignInService service(identity, options(server));
    QList<State> states;
    QObject watch;  // the watch ends before the locals it writes
    connect(&service, &VornitQRSignInService::stateChanged, &watch, [&] { states.append(service.state()); });
    service.start();
    // The QTRY macros run the event loop until the comparison holds or their time is up; a plain
    // QCOMPARE here would be reached before the create answer had arrived.
    QTRY_COMPARE(service.state(), State::waiting);
    QCOMPARE(service.qrPayload(), QStringLiteral("https://x/qr?c=1"));
    QTRY_COMPARE(identity.customTokens, QStringList{QStringLiteral("ct")});
    QTRY_COMPARE(service.state(), State::idle);
    // The recorded list proves the order and that no state is told twice. Looking at the current
    // state alone could miss authorizing, which may be over between two looks.
    QCOMPARE(states, (QList<State>{State::preparing, State::waiting, State::authorizing, State::idle}));
    QCOMPARE(identity.user->uid, QStringLiteral("qr-ct"));

    // Requests are kept in order of arrival, so index 0 is the create request and index 1 the
    // first poll.
    const RecordedRequest& create = server.requests.at(0);
    QCOMPARE(create.target, QByteArray("/v2/auth/qr/sessions"));
    QVERIFY(!create.hasHeader("Authorization"));
    // The platform values are fixed texts on the wire: the test expects macos and macos_app on
    // whichever system it runs.
    QCOMPARE(create.header("x-mivo-client-platform"), QByteArray("macos"));
    QCOMPARE(create.header("x-mivo-app-version"), QByteArray("2.3.4"));
    const QJsonObject body = QJsonDocument::fromJson(create.body).object();
    QCOMPARE(body.value("client").toObject().value("type").toString(), QStringLiteral("macos_app"));
    QCOMPARE(body.value("scopes").toArray().first().toString(), QStringLiteral("session:full"));
    const RecordedRequest& poll = server.requests.at(1);
    QCOMPARE(poll.target, QByteArray("/v2/auth/qr/sessions/s-1"));
    // The session id travels in the path and the code in the body, so a poll needs both values of
    // the create answer.
    QCOMPARE(QJsonDocument::fromJson(poll.body).object().value("code").toString(), QStringLiteral("c-1"));
  }

  void attemptsEndInFailure_data() {
    QTest::addColumn<ScriptedAnswer>("create");
    QTest::addColumn<ScriptedAnswer>("poll");
    QTest::addColumn<QString>("message");
    const ScriptedAnswer ok{200, created()};
    const QString unexpected = QStringLiteral("Mivo returned an unexpected response. Try again.");
    // Status 200 is not enough: this body lacks the link and the expiry, so the attempt must end
    // before a code is shown. The empty poll answer fills the column in rows where the create
    // request already ends the attempt.
    QTest::newRow("no verification link")
        << ScriptedAnswer{200, R"({"sessionId":"s","code":"c"})"} << ScriptedAnswer{} << unexpected;
    QTest::newRow("create refused with message") << ScriptedAnswer{503, R"({"message":"Down for now"})"}
                                                 << ScriptedAnswer{} << QStringLiteral("Down for now");
    // The message sits under "error" here and at the top level in the row above; both shapes have
    // to be understood.
    QTest::newRow("poll 429") << ok << ScriptedAnswer{429, R"({"error":{"message":"Slow down"}})"}
                              << QStringLiteral("Slow down");
    // With no message to read, a general text is shown with the HTTP status appended, here (500).
    QTest::newRow("poll 500 empty") << ok << ScriptedAnswer{500, ""}
                                    << QStringLiteral("Mivo could not set up QR sign-in. Try again. (500)");
    QTest::newRow("expired") << ok << ScriptedAnswer{200, status("expired")}
                             << QStringLiteral("This code expired. Generate a new one and scan again.");
    QTest::newRow("cancelled on phone") << ok << ScriptedAnswer{200, status("cancelled")}
                                        << QStringLiteral("That sign-in was cancelled on your iPhone.");
    QTest::newRow("consumed") << ok << ScriptedAnswer{200, status("consumed")}
                              << QStringLiteral("This code was already used. Generate a new one.");
    // A status the service does not know ends the attempt; treating it like pending would poll on
    // until the expiry.
    QTest::newRow("unknown status") << ok << ScriptedAnswer{200, status("later")} << unexpected;
    QTest::newRow("authorized without token")
        << ok << ScriptedAnswer{200, status("authorized")} << unexpected;
    QTest::newRow("empty custom token")
        << ok << ScriptedAnswer{200, R"({"status":"authorized","token":{"customToken":""}})"} << unexpected;
  }
  void attemptsEndInFailure() {
    QFETCH(ScriptedAnswer, create);
    QFETCH(ScriptedAnswer, poll);
    QFETCH(QString, message);
    FakeHttpServer server(cloud(create, {poll}));
    FakeIdentityService identity;
    VornitQRSignInService service(identity, options(server));
    service.start();
    QTRY_COMPARE(service.state(), State::failed);
    QCOMPARE(service.failureMessage(), message);
    // This matters most for the two authorized rows: a missing or empty token must be stopped
    // before it reaches the identity service.
    QVERIFY(identity.customTokens.isEmpty());
  }

  void codeExpiredLocallySendsNoPoll() {
    // The cloud would answer pending for as long as it is asked, so the expiry message can only
    // come from the service comparing expiresAt with its own clock. The single request counted
    // below is the create request.
    FakeHttpServer server(
        cloud({200, created(QStringLiteral("2001-01-01T00:00:00Z"))}, {{200, status("pending")}}));
    FakeIdentityService identity;
    VornitQRSignInService service(identity, options(server));
    service.start();
    QTRY_COMPARE(service.state(), State::failed);
    QCOMPARE(service.failureMessage(),
             QStringLiteral("This code expired. Generate a new one and scan again."));
    QCOMPARE(server.requests.size(), 1);
  }

  void startWhileWaitingSendsNothingAndCancelTellsTheCloud() {
    FakeHttpServer server(cloud({200, created()}, {{200, status("pending")}}));
    FakeIdentityService identity;
    VornitQRSignInService::Options slow = options(server);
    // A minute between polls keeps them out of this test, so the requests counted are the create
    // request and the cancel alone.
    slow.pollIntervalMs = 60000;
    VornitQRSignInService service(identity, slow);
    service.start();
    QTRY_COMPARE(service.state(), State::waiting);
    service.start();
    QCOMPARE(service.state(), State::waiting);
    QCOMPARE(server.requests.size(), 1);
    service.cancel();
    // The state is idle as soon as cancel returns, while the request to the cloud arrives later;
    // that is why only the count below is waited for.
    QCOMPARE(service.state(), State::idle);
    QTRY_COMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests.at(1).target, QByteArray("/v2/auth/qr/sessions/s-1/cancel"));
    QCOMPARE(QJsonDocument::fromJson(server.requests.at(1).body).object().value("code").toString(),
             QStringLiteral("c-1"));
    QTest::qWait(100);  // a span in which a poll would have gone
    QCOMPARE(service.state(), State::idle);
    QCOMPARE(server.requests.size(), 2);
  }

  void cancelWhilePreparingSendsNoCancelAndNeverFails() {
    QTcpServer silent;  // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    FakeIdentityService identity;
    // Listening without a port lets the system pick a free one, so the address can only be built
    // after listen has succeeded.
    VornitQRSignInService service(
        identity, {QUrl(QStringLiteral("http://127.0.0.1:%1/v2").arg(silent.serverPort())), {}, 20, 5000});
    service.start();
    QCOMPARE(service.state(), State::preparing);
    QTRY_VERIFY(silent.hasPendingConnections());  // the first request is on its way
    // No session id has come back yet, so there is nothing to cancel at the cloud. The aborted
    // request must not turn the idle state into failed when its end is reported.
    service.cancel();
    QCOMPARE(service.state(), State::idle);
    QTest::qWait(100);  // a span in which the request's end would have been told
    QCOMPARE(service.state(), State::idle);
    // A new attempt may start after a failed one.
    service.start();
    QCOMPARE(service.state(), State::preparing);
    service.cancel();
  }

  void expiryParsing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("zulu") << QStringLiteral("2030-05-01T10:00:00Z") << true;
    QTest::newRow("offset") << QStringLiteral("2030-05-01T10:00:00+02:00") << true;
    // Whole seconds with a zone are required: a fraction of a second is refused although ISO 8601
    // allows it.
    QTest::newRow("fractional seconds") << QStringLiteral("2030-05-01T10:00:00.5Z") << false;
    QTest::newRow("date only") << QStringLiteral("2030-05-01") << false;
  }
  void expiryParsing() {
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QCOMPARE(VornitQRSignInService::parseExpiry(text).has_value(), parsed);
  }

  void qrImageHasTwoPixelsPerPoint() {
    const QImage modules = VornitQRSignInService::qrModules(QStringLiteral("https://x/qr?c=1"));
    QVERIFY(!modules.isNull());
    const QImage image = VornitQRSignInService::qrImage(QStringLiteral("https://x/qr?c=1"), 152);
    // Two pixels for each of 152 points make 304, the least width allowed. A wider image passes
    // too, as long as its device pixel ratio grows with it and the size in points stays 152.
    QVERIFY(image.width() >= 304);
    QCOMPARE(image.width(), image.height());
    QCOMPARE(image.deviceIndependentSize().width(), 152.0);
  }
};

// The guiless main creates only a QCoreApplication, so the test needs no display; QImage works
// without one.
QTEST_GUILESS_MAIN(ShellQRSignInTest)
#include "ShellQRSignInTest.moc"
