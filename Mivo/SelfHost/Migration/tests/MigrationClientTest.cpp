// The migration's HTTP client on the wire: exactly its headers, one retry after a 429 and none
// after a 401, a cancel that ends the waits under way, reply decoding, media streamed to a capped
// temporary file, the pinned self-host endpoint, and the endpoint and preflight rules.
#include <QCoreApplication>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "Data/BackendMode.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// A bearer endpoint with the pinned session on but no fingerprint, which works here because the
// fake server speaks plain HTTP on loopback.
MigrationEndpoint plainEndpoint(const QString& base, QString token = QStringLiteral("tok")) {
  return MigrationEndpoint{QUrl(base), MigrationEndpoint::Credential::bearer, std::move(token), true,
                           std::nullopt};
}

// Gives the error's description, or a marker text when nothing was thrown, so a call that wrongly
// succeeds shows up as a plain string mismatch. Exceptions not derived from std::exception pass
// through and fail the test.
template <class F>
QString failure(F run) {
  try {
    run();
  } catch (const std::exception& e) {
    return migrationErrorDescription(e);
  }
  return QStringLiteral("(no failure)");
}

}  // namespace

// The clients in these tests share one network manager, while the tests start servers of their
// own. The shared manager also lets the cancel test inspect replies the client has under way.
class MigrationClientTest : public QObject {
  Q_OBJECT

  QNetworkAccessManager network_;

  // The default pause after a 429 is cut to 30 ms so that retries do not slow the tests; a case
  // that measures or holds the pause passes its own value.
  MigrationHTTPClient::Options options(int retryMs = 30) {
    MigrationHTTPClient::Options o;
    o.network = &network_;
    o.retryAfter429Ms = retryMs;
    return o;
  }

 private Q_SLOTS:
  void requestsCarryExactlyTheirHeaders() {
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer(200, R"({"data":[]})"); });
    MigrationHTTPClient client(plainEndpoint(server.baseURL()), options());
    await(client.get("bookmarks", {{"limit", "100"}}));
    // The leading slash is deliberate: "/bookmarks" and "bookmarks" must reach the same target,
    // checked below as /v2/bookmarks.
    await(client.post("/bookmarks", QJsonObject{{"id", "b1"}}, QStringLiteral("migrate-bookmark-b1")));
    await(client.post("day-dumps/2026-01-02/ensure", QJsonObject{}, std::nullopt));
    QCOMPARE(server.requests.size(), 3);
    const RecordedRequest& get = server.requests[0];
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(get.target, QByteArray("/v2/bookmarks?limit=100"));
    QCOMPARE(get.header("accept"), QByteArray("application/json"));
    QCOMPARE(get.header("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(get.header("x-mivo-client-platform"), QByteArray("macos"));
    const QByteArray correlation = get.header("x-correlation-id");
    // 36 characters are a UUID without braces: 32 hex digits and 4 hyphens. Comparing the value
    // with its own upper-case form then rules out lower-case digits.
    QCOMPARE(correlation.size(), 36);
    QCOMPARE(correlation, correlation.toUpper());
    // The id belongs to one request, so a second request must not repeat it.
    QVERIFY(server.requests[1].header("x-correlation-id") != correlation);
    // A plain GET must not carry these, the idempotency key included, since that one was passed
    // only to a post.
    for (const auto& header :
         {"idempotency-key", "x-mivo-app-version", "x-mivo-client-surface", "x-mivo-auth-retry"})
      QVERIFY2(!get.hasHeader(header), header);
    const RecordedRequest& post = server.requests[1];
    QCOMPARE(post.target, QByteArray("/v2/bookmarks"));
    QCOMPARE(post.header("idempotency-key"), QByteArray("migrate-bookmark-b1"));
    QCOMPARE(post.header("content-type"), QByteArray("application/json"));
    // The body is compact JSON, compared byte for byte, so added spaces or indentation would fail
    // here.
    QCOMPARE(post.body, QByteArray(R"({"id":"b1"})"));
    // A post given nullopt leaves the header out altogether instead of sending it empty.
    QVERIFY(!server.requests[2].hasHeader("idempotency-key"));
  }

  void oneRetryAfter429Only() {
    int calls = 0;
    FakeHttpServer server([&calls](const RecordedRequest&) {
      // The count is raised before the comparison, so the first request gets the 429 and the later
      // ones succeed.
      return ++calls == 1 ? ScriptedAnswer(429, "slow down") : ScriptedAnswer(200, R"({"ok":true})");
    });
    MigrationHTTPClient client(plainEndpoint(server.baseURL()), options(300));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(await(client.get("bookmarks")).value("ok").toBool(), true);
    // The pause is 300 ms; the 10 ms of slack allow for a timer that fires slightly early. A
    // client that retried at once would finish far below this.
    QVERIFY(clock.elapsed() >= 290);
    QCOMPARE(calls, 2);

    // A second 429 ends the call; a 401 and a 500 are never retried.
    for (int status : {429, 401, 500}) {
      // The counter is shared with the server's handler by reference and must start from 0 for
      // each status, or the counts would add up across the loop.
      calls = 0;
      FakeHttpServer always([status, &calls](const RecordedRequest&) {
        ++calls;
        return ScriptedAnswer(status, "no");
      });
      MigrationHTTPClient c(plainEndpoint(always.baseURL()), options());
      QCOMPARE(failure([&] { await(c.get("bookmarks")); }), QStringLiteral("HTTP %1: no").arg(status));
      // For 429 the two calls are the first try and its single retry; for 401 and 500 the first
      // answer is final. The error text checked above comes from the last reply.
      QCOMPARE(calls, status == 429 ? 2 : 1);
    }
  }

  // The run's cancel (the migrator's end at the quit included) ends the client's waits inside its
  // call: the pause before the retry after a 429, and a reply the server never sends.
  void cancelEndsTheWaitsUnderWay_data() {
    // The two rows choose which wait the cancel has to end; the test picks its server by this
    // flag.
    QTest::addColumn<bool>("silent");
    QTest::newRow("pause after a 429") << false;
    QTest::newRow("unanswered request") << true;
  }

  void cancelEndsTheWaitsUnderWay() {
    QFETCH(bool, silent);
    // Answers 429 whenever it is asked, but only the pause row talks to it. In the silent row it
    // must end with no requests at all.
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer(429, ""); });
    QTcpServer unanswering;
    QVERIFY(unanswering.listen(QHostAddress::LocalHost));
    // Holding the sockets keeps the connections open, so the request stays pending instead of
    // failing. The vector is declared after the server and therefore destroyed first: the sockets
    // are the server's children, and the other order would delete them twice.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&unanswering, &QTcpServer::newConnection, &unanswering, [&] {
      while (QTcpSocket* socket = unanswering.nextPendingConnection()) held.emplace_back(socket);
    });
    // Ten minutes, far beyond the test's own waits, so only the cancel can end the pause.
    auto o = options(600000);
    o.cancel = std::make_shared<MigrationCancelToken>();
    const QString base =
        silent ? QStringLiteral("http://127.0.0.1:%1/v2").arg(unanswering.serverPort()) : server.baseURL();
    MigrationHTTPClient client(plainEndpoint(base), o);
    int framesEnded = 0;
    QString outcome;
    // The coroutine takes what it needs as parameters, not captures. The lambda object is a
    // temporary that dies at the end of this statement, while parameters live in the coroutine's
    // frame. The task starts running at once and returns here at its first real wait.
    QCoro::Task<void> waiting = [](MigrationHTTPClient& client, int& ended,
                                   QString& outcome) -> QCoro::Task<void> {
      // Counts when the coroutine's body is left, by return or by exception, so the test can tell
      // that the frame was unwound and not merely that the outcome was set.
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{ended};
      try {
        co_await client.get(QStringLiteral("bookmarks"));
        outcome = QStringLiteral("answered");
      } catch (const MigrationCancelled&) {
        outcome = QStringLiteral("cancelled");
      }
    }(client, framesEnded, outcome);
    // Replies are children of their network manager by default, so searching network_ finds the
    // client's replies without access to its internals.
    const auto running = [this] {
      const QList<QNetworkReply*> replies = network_.findChildren<QNetworkReply*>();
      return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    // The cancel must hit the intended wait. In the silent row a held connection shows that the
    // client has reached the server; in the other, one recorded request and no running reply show
    // that the 429 has arrived.
    if (silent)
      QTRY_COMPARE(held.size(), std::size_t(1));
    else
      QTRY_VERIFY(server.requests.size() == 1 && !running());  // answered: the pause runs
    QCOMPARE(framesEnded, 0);
    o.cancel->cancel();
    // No event loop runs between the cancel and this check, so cancel() itself must resume the
    // waiting coroutine and let it finish before returning.
    QCOMPARE(framesEnded, 1);
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome, QStringLiteral("cancelled"));
    // Delivers whatever was still queued, so a retry left behind by the cancelled call would have
    // its chance to start before the requests are counted.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(server.requests.size(), silent ? 0 : 1);
  }

  void repliesAreDecoded() {
    // The handler holds this by reference, so assigning it between calls changes the next reply.
    QByteArray body;
    FakeHttpServer server([&body](const RecordedRequest&) { return ScriptedAnswer(200, body); });
    MigrationHTTPClient client(plainEndpoint(server.baseURL()), options());
    body = "";
    // An empty body with status 200 counts as an empty object, not as a decoding failure.
    QCOMPARE(await(client.get("x")), QJsonObject{});
    body = "[1,2]";
    QCOMPARE(failure([&] { await(client.get("x")); }),
             QStringLiteral("Unreadable reply: top level is not an object"));
    body = "not json";
    // Only the prefix is compared, because the rest depends on why the text could not be parsed.
    QVERIFY(failure([&] { await(client.get("x")); }).startsWith(QStringLiteral("Unreadable reply: ")));
  }

  void mediaStreamsThroughACappedFile() {
    const QByteArray bytes(200000, 'z');
    FakeHttpServer server([&bytes](const RecordedRequest& r) {
      // The server does the comparison for the upload: 200 needs the exact bytes that were
      // downloaded and no authorization header, and anything else gets a 400.
      if (r.method == "PUT")
        return ScriptedAnswer(r.body == bytes && !r.hasHeader("authorization") ? 200 : 400, "");
      return ScriptedAnswer(200, bytes, "image/png");
    });
    auto o = options();
    MigrationHTTPClient client(plainEndpoint(server.baseURL()), o);
    // Drops the three characters of "/v2" from the base, as the media URLs below spell out their
    // whole path.
    const QString origin = server.baseURL().chopped(3);
    auto file = await(client.download(QUrl(origin + "/v2/media/a/content?t=1")));
    QCOMPARE(file->size(), bytes.size());
    // A transfer URL is used as given; the library's bearer token must not travel with it.
    QVERIFY(!server.requests.last().hasHeader("authorization"));
    await(client.upload(*file, QUrl(origin + "/v2/media/tok/upload"), "image/png"));
    QCOMPARE(server.requests.last().header("content-type"), QByteArray("image/png"));
    // The length is announced up front from the file's size, here 200000.
    QCOMPARE(server.requests.last().header("content-length"), QByteArray::number(bytes.size()));

    // The same 200000-byte reply now meets a limit of 1000, so the download has to fail with a
    // message about the size.
    o.maxMediaBytes = 1000;
    MigrationHTTPClient capped(plainEndpoint(server.baseURL()), o);
    QVERIFY(failure([&] {
              await(capped.download(QUrl(origin + "/v2/media/a/content")));
            }).contains("larger than"));
    // A self-host read URL on another origin is refused before any request.
    const auto before = server.requests.size();
    QVERIFY(failure([&] {
              await(client.download(QUrl("http://127.0.0.2:1/v2/media/a/content")));
            }).contains("origin"));
    QCOMPARE(server.requests.size(), before);
  }

  void pinnedEndpointAdmitsOnlyItsFingerprint() {
    FakeTlsServer tls;
    MigrationEndpoint endpoint{QUrl(tls.baseURL()), MigrationEndpoint::Credential::bearer, "tok", true,
                               tls.fingerprint()};
    MigrationHTTPClient good(endpoint, options());
    QCOMPARE(await(good.get("bookmarks")), QJsonObject{});
    QVERIFY(tls.bytesReceived > 0);
    // Remembered so that the refused connection can be shown to add nothing to it.
    const qint64 received = tls.bytesReceived;
    // A fingerprint of 64 characters that is not this server's. The endpoint is copied into a new
    // client, and the earlier one is left as it was.
    endpoint.pinnedFingerprint = QString(64, QLatin1Char('0'));
    MigrationHTTPClient wrong(endpoint, options());
    QVERIFY(failure([&] { await(wrong.get("bookmarks")); }) != QStringLiteral("(no failure)"));
    QCOMPARE(tls.bytesReceived, received);  // not a byte of the request went out
    // With the pinned session on but no fingerprint, a TLS server must still be refused; a missing
    // pin is not permission to accept any certificate.
    endpoint.pinnedFingerprint.reset();
    MigrationHTTPClient none(endpoint, options());
    QVERIFY(failure([&] { await(none.get("bookmarks")); }) != QStringLiteral("(no failure)"));
  }

  void selfHostEndpointAndPreflight() {
    Environment env;
    QVERIFY(!selfHostedMigrationEndpoint(*env.defaults, *env.secrets));  // nothing stored
    env.useSelfHost("https://127.0.0.1:7443/v2", QStringLiteral("ABCD"), kServerToken);
    // Pinned whatever the backend mode.
    env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("cloud"));
    // Read while the backend mode says cloud: a migration needs both libraries at once, so the
    // self-host endpoint may not depend on the mode in use.
    auto endpoint = selfHostedMigrationEndpoint(*env.defaults, *env.secrets);
    QVERIFY(endpoint);
    QCOMPARE(endpoint->baseURL, QUrl("https://127.0.0.1:7443/v2"));
    QCOMPARE(endpoint->bearerToken, kServerToken);
    QVERIFY(endpoint->usesPinnedSession);
    // Stored as "ABCD" and returned as "abcd", so the case in which a fingerprint was entered
    // makes no difference.
    QCOMPARE(endpoint->pinnedFingerprint, std::optional<QString>("abcd"));
    // Plain HTTP without a fingerprint is accepted on loopback, while the same URL form on a LAN
    // address just below yields no endpoint.
    env.useSelfHost("http://127.0.0.1:7443/v2", std::nullopt, kServerToken);
    QVERIFY(selfHostedMigrationEndpoint(*env.defaults, *env.secrets));
    env.useSelfHost("http://192.168.1.9:7443/v2", std::nullopt, kServerToken);
    QVERIFY(!selfHostedMigrationEndpoint(*env.defaults, *env.secrets));
    env.useSelfHost("not a url", std::nullopt, kServerToken);
    QVERIFY(!selfHostedMigrationEndpoint(*env.defaults, *env.secrets));

    QCOMPARE(cloudMigrationEndpoint(*env.defaults).credential, MigrationEndpoint::Credential::cloud);
    QVERIFY(!cloudMigrationEndpoint(*env.defaults).usesPinnedSession);
    // The cloud the request layer uses in cloud mode.
    QCOMPARE(cloudMigrationEndpoint(*env.defaults).baseURL, defaultCloudBaseURL());
    // A stored base URL takes the place of the default.
    env.defaults->setString(QString::fromLatin1(kCloudBaseURLKey), "https://cloud.example/v2");
    QCOMPARE(cloudMigrationEndpoint(*env.defaults).baseURL, QUrl("https://cloud.example/v2"));

    const QString notRunning = QString::fromUtf8(kLocalServerNotRunningText);
    // The first flag false gives the not-running text in either direction and whatever the second
    // flag says. With it true, the second flag matters only when copying to the cloud, where false
    // means there is nowhere to copy to; nullopt means the run may start.
    QCOMPARE(migrationPreflightMessage(MigrationDirection::cloudToSelfHosted, false, true), notRunning);
    QCOMPARE(migrationPreflightMessage(MigrationDirection::selfHostedToCloud, false, false), notRunning);
    QCOMPARE(migrationPreflightMessage(MigrationDirection::cloudToSelfHosted, true, false), std::nullopt);
    QCOMPARE(migrationPreflightMessage(MigrationDirection::selfHostedToCloud, true, false),
             QString::fromUtf8(kNowhereToCopyToText));
    QCOMPARE(migrationPreflightMessage(MigrationDirection::selfHostedToCloud, true, true), std::nullopt);
  }

  void cloudTokenIsAskedForEveryRequest() {
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer(200, "{}"); });
    auto o = options();
    int asked = 0;
    o.cloudToken = [&asked]() -> QCoro::Task<QString> {
      ++asked;
      co_return QStringLiteral("id-token");
    };
    MigrationEndpoint cloud{
        QUrl(server.baseURL()), MigrationEndpoint::Credential::cloud, {}, false, std::nullopt};
    MigrationHTTPClient client(cloud, o);
    await(client.get("a"));
    await(client.get("b"));
    // One call per request, so a token renewed during a long run is picked up by the next request
    // instead of an old one being reused.
    QCOMPARE(asked, 2);
    QCOMPARE(server.requests[0].header("authorization"), QByteArray("Bearer id-token"));
    // These options have no token source, so a cloud request ends as unauthenticated.
    MigrationHTTPClient signedOut(cloud, options());
    QCOMPARE(failure([&] { await(signedOut.get("a")); }),
             MigrationHTTPError::unauthenticated().description());
  }
};

QTEST_MAIN(MigrationClientTest)
#include "MigrationClientTest.moc"
