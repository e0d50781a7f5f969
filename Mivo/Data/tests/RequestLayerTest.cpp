// The request layer against a scripted loopback server: exact client headers, the single
// retry after a 401 or 403, session revocation, requests and credential reads ended by the
// client's end, and the untyped JSON layer.
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "Data/OffMain.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::ClosedPort;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// Answers from a list, the last one repeated.
std::function<ScriptedAnswer(const RecordedRequest&)> script(QList<ScriptedAnswer> answers) {
  auto remaining = std::make_shared<QList<ScriptedAnswer>>(std::move(answers));
  return [remaining](const RecordedRequest&) {
    return remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
  };
}

template <class T>
V2ProductionAPIError expectApiError(QCoro::Task<T>&& task) {
  try {
    mivo::testing::await(std::move(task));
  } catch (const V2ProductionAPIError& error) {
    return error;
  }
  qFatal("the request did not fail");
}

}  // namespace

class RequestLayerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void getCarriesExactlyTheClientHeaders() {
    FakeHttpServer server(script({{200, R"({"data":{"items":[]},"requestId":"r1"})"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token-1"));
    V2DynamicAPI api(*env.client);
    const QVariant answer =
        mivo::testing::await(api.get(QStringLiteral("bookmarks"), {{QStringLiteral("limit"), "5"}}));
    QCOMPARE(answer, QVariant(QVariantMap{{QStringLiteral("items"), QVariantList{}}}));
    QCOMPARE(server.requests.size(), 1);
    const RecordedRequest& request = server.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/v2/bookmarks?limit=5"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(request.header("x-mivo-app-version"), QByteArray("2.4.0"));
    QCOMPARE(request.header("x-mivo-client-platform"), QByteArray("macos"));
    QCOMPARE(request.header("x-mivo-client-surface"), QByteArray("mac_companion"));
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(QString::fromLatin1(request.header("x-correlation-id")))
            .hasMatch());
    for (const char* absent : {"Content-Type", "Idempotency-Key", "x-mivo-auth-retry", "Cookie"}) {
      QVERIFY2(!request.hasHeader(absent), absent);
    }
  }

  // The core's own requests (the list, queued changes) carry the same client headers.
  void coreRequestsCarryTheClientHeaders() {
    FakeHttpServer server(script({{200, R"({"data":[],"paging":{}})"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token-1"));
    (void)mivo::testing::await(offMain(env.pool, [&env] {
      return env.cores->sharedCoreClient()->listBookmarks(std::nullopt, 5, MivoCore::FfiFeedListOptions{});
    }));
    for (const char* method : {"DELETE", "PATCH"}) {
      const std::optional<QVariantMap> body =
          QByteArray(method) == "PATCH" ? std::optional<QVariantMap>(QVariantMap{{QStringLiteral("a"), 1}})
                                        : std::nullopt;
      QCOMPARE(mivo::testing::await(env.client->performCoreMutation(
                   QString::fromLatin1(method),
                   V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), QStringLiteral("b/1")), body)),
               MivoCore::FfiMutationOutcome::applied);
    }
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(server.requests[0].target, QByteArray("/v2/bookmarks?limit=5"));
    QCOMPARE(server.requests[1].target, QByteArray("/v2/bookmarks/b%2F1"));
    QCOMPARE(server.requests[2].method, QByteArray("PATCH"));
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const RecordedRequest& request : server.requests) {
      QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
      QCOMPARE(request.header("x-mivo-app-version"), QByteArray("2.4.0"));
      QCOMPARE(request.header("x-mivo-client-platform"), QByteArray("macos"));
      QCOMPARE(request.header("x-mivo-client-surface"), QByteArray("mac_companion"));
      QVERIFY(uuid.match(QString::fromLatin1(request.header("x-correlation-id"))).hasMatch());
    }
  }

  void postCarriesBodyTypeAndKeyOnlyWhenGiven() {
    FakeHttpServer server(script({{201, R"({"ok":true})"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    V2DynamicAPI api(*env.client);
    const QVariantMap body{{QStringLiteral("title"), QStringLiteral("Soup")}, {QStringLiteral("n"), 2}};
    QCOMPARE(mivo::testing::await(api.post(QStringLiteral("notes"), body, QStringLiteral("key-1"))),
             QVariant(QVariantMap{{QStringLiteral("ok"), true}}));
    mivo::testing::await(api.patch(QStringLiteral("notes/n1"), body, QString()));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests[0].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(server.requests[0].header("Idempotency-Key"), QByteArray("key-1"));
    QVERIFY(nlohmann::json::parse(server.requests[0].body.toStdString()) ==
            nlohmann::json::parse(R"({"title":"Soup","n":2})"));
    QCOMPARE(server.requests[1].method, QByteArray("PATCH"));
    QVERIFY(!server.requests[1].hasHeader("Idempotency-Key"));
  }

  void unsupportedBodyValueSendsNothing() {
    FakeHttpServer server(script({{200, "{}"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    V2DynamicAPI api(*env.client);
    QVERIFY_THROWS_EXCEPTION(
        V2DynamicAPIError,
        mivo::testing::await(api.post(QStringLiteral("notes"), {{QStringLiteral("when"), QDateTime()}})));
    QVERIFY_THROWS_EXCEPTION(
        V2EncodingError,
        mivo::testing::await(api.post(QStringLiteral("notes"), {{QStringLiteral("n"), qQNaN()}})));
    QVERIFY(server.requests.isEmpty());
  }

  void idempotentRequestIsRetriedOnceAfter401Or403_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("401") << 401 << QByteArray(R"({"code":"unauthorized"})");
    QTest::newRow("403 undecodable body") << 403 << QByteArray("nope");
  }
  void idempotentRequestIsRetriedOnceAfter401Or403() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer server(script({{status, body}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    const auto error = expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("bookmarks")));
    QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::http);
    QCOMPARE(error.statusCode(), status);
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(!server.requests[0].hasHeader("x-mivo-auth-retry"));
    QCOMPARE(server.requests[1].header("x-mivo-auth-retry"), QByteArray("1"));
    QCOMPARE(server.requests[1].header("x-correlation-id"), server.requests[0].header("x-correlation-id"));
  }

  void retryAnswerIsTheResult() {
    FakeHttpServer server(script({{401, "{}"}, {200, R"({"data":[1]})"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    V2DynamicAPI api(*env.client);
    QCOMPARE(mivo::testing::await(api.get(QStringLiteral("x"))), QVariant(QVariantList{1.0}));
  }

  void postIsRetriedOnlyWithAKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("requests");
    QTest::newRow("no key") << QString() << 1;
    QTest::newRow("key") << QStringLiteral("k") << 2;
  }
  void postIsRetriedOnlyWithAKey() {
    QFETCH(QString, key);
    QFETCH(int, requests);
    FakeHttpServer server(script({{401, "{}"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    V2DynamicAPI api(*env.client);
    QVERIFY_THROWS_EXCEPTION(V2ProductionAPIError,
                             mivo::testing::await(api.post(QStringLiteral("notes"), {}, key)));
    QCOMPARE(server.requests.size(), requests);
  }

  // The pairing token changed while the earlier one was still being reused (the device paired
  // again): the request it refused is sent again with the token read anew, and the requests
  // after it carry the new one.
  void aChangedPairingTokenIsReadAnew() {
    auto current = std::make_shared<QByteArray>("Bearer old");
    FakeHttpServer server([current](const RecordedRequest& request) {
      return request.header("Authorization") == *current ? ScriptedAnswer{200, R"({"data":[1]})"}
                                                         : ScriptedAnswer{401, "{}"};
    });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("old"));
    V2DynamicAPI api(*env.client);
    QCOMPARE(mivo::testing::await(api.get(QStringLiteral("x"))), QVariant(QVariantList{1.0}));
    env.secrets->keychainWriteDelete(QStringLiteral("new"), QString::fromLatin1(kPairingTokenAccount));
    *current = "Bearer new";
    for (int i = 0; i < 3; ++i)
      QCOMPARE(mivo::testing::await(api.get(QStringLiteral("x"))), QVariant(QVariantList{1.0}));
    QCOMPARE(server.requests.last().header("Authorization"), QByteArray("Bearer new"));
    QVERIFY(server.requests.size() <= 5);  // at most the one refusal
  }

  void revokedDeviceEndsTheSession_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("401 code") << 401
                              << QByteArray(
                                     R"({"code":"device_session_revoked","message":"Gone","requestId":"q"})");
    QTest::newRow("403 error member") << 403 << QByteArray(R"({"error":"device_session_revoked"})");
    QTest::newRow("self-host server") << 401 << QByteArray(R"({"error":"device_revoked"})");
  }
  void revokedDeviceEndsTheSession() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpServer server(script({{status, body}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("t"));
    QSignalSpy revoked(env.client.get(), &V2ProductionAPIClient::accessRevoked);
    const auto error = expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("bookmarks")));
    QCOMPARE(error.statusCode(), status);
    QVERIFY(body.contains(error.code().value_or(QStringLiteral("none")).toUtf8()));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(revoked.size(), 1);
    QCOMPARE(revoked.first().first().toString(), QStringLiteral("self-hosted"));
  }

  void noPairingTokenOrUnsafeAddressSendsNothing() {
    FakeHttpServer server(script({{200, "{}"}}));
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QString());
    QCOMPARE(expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("x"))).errorCase(),
             V2ProductionAPIError::Case::unauthenticated);
    env.useSelfHost(QStringLiteral("http://192.168.1.5:8675/v2"), std::nullopt, QStringLiteral("t"));
    QCOMPARE(expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("x"))).errorCase(),
             V2ProductionAPIError::Case::invalidURL);
    QVERIFY(server.requests.isEmpty());
  }

  void connectionRefusedIsATransportError() {
    Environment env;
    const ClosedPort closed;
    const quint16 port = closed.port();
    QTcpServer other;  // no other program can listen there while the test runs
    QVERIFY(!other.listen(QHostAddress::LocalHost, port));
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(port), std::nullopt, QStringLiteral("t"));
    const auto error = expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("x")));
    QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::transport);
    QCOMPARE(error.statusCode(), int(QNetworkReply::ConnectionRefusedError));
    QCOMPARE(error.localizedDescription(),
             QStringLiteral("The Mivo server could not be reached: it refused the connection."));
  }

  void frozenLoopbackServerFailsWithinSeconds() {
    // The kernel completes the connections; the frozen process never reads or answers them.
    QTcpServer frozen;
    QVERIFY(frozen.listen(QHostAddress::LocalHost, 0));
    frozen.pauseAccepting();
    Environment env;
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(frozen.serverPort()), std::nullopt,
                    QStringLiteral("t"));
    const auto error = expectApiError(env.client->get<V2AnyResponse>(QStringLiteral("canvases")));
    QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::transport);
    QCOMPARE(error.localizedDescription(),
             QStringLiteral("The Mivo server could not be reached: it did not answer in time."));
  }

  // A client destroyed while its request waits on a server that never answers ends the request
  // before it is gone, as a transport failure: no caller is left waiting on a reply that its
  // manager deletes without a word.
  void destroyedClientEndsItsRequestsAtOnce() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Environment env;
    env.useSelfHost(QStringLiteral("http://127.0.0.1:%1/v2").arg(silent.serverPort()), std::nullopt,
                    QStringLiteral("t"));
    std::optional<V2ProductionAPIError::Case> ended;
    auto caller = [](V2ProductionAPIClient& client,
                     std::optional<V2ProductionAPIError::Case>& end) -> QCoro::Task<void> {
      try {
        (void)co_await client.get<V2AnyResponse>(QStringLiteral("canvases"));
      } catch (const V2ProductionAPIError& error) {
        end = error.errorCase();
      }
    };
    auto waiting = caller(*env.client, ended);
    QTRY_VERIFY(silent.hasPendingConnections());
    QVERIFY(!ended);
    env.client.reset();
    QCOMPARE(ended, std::make_optional(V2ProductionAPIError::Case::transport));
  }

  // A client destroyed while the pool reads its credential (the pairing token, a cloud ID token)
  // ends the wait as closed when the read is done: nothing of the gone client is touched.
  void aClientDestroyedWhileItReadsItsCredentialEndsTheWait_data() {
    QTest::addColumn<bool>("selfHosted");
    QTest::newRow("pairing token") << true;
    QTest::newRow("cloud ID token") << false;
  }
  void aClientDestroyedWhileItReadsItsCredentialEndsTheWait() {
    QFETCH(bool, selfHosted);
    Environment env;
    if (selfHosted) {
      env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, QStringLiteral("t"));
    } else {
      env.identity.uid = QStringLiteral("u1");
      env.identity.tokens = {QStringLiteral("id-token")};
    }
    // Every thread of the pool is held, so the read waits behind them until the client is gone.
    const int threads = env.pool.maxThreadCount();
    QSemaphore holding;
    QSemaphore release;
    for (int i = 0; i < threads; ++i) {
      env.pool.start([&holding, &release] {
        holding.release();
        release.acquire();
      });
    }
    holding.acquire(threads);
    bool closed = false;
    auto caller = [](V2ProductionAPIClient& client, bool& ended) -> QCoro::Task<void> {
      try {
        (void)co_await client.credential(true, std::nullopt);
      } catch (const ServiceClosed&) {
        ended = true;
      }
    };
    auto waiting = caller(*env.client, closed);
    env.client.reset();
    release.release(threads);
    QTRY_VERIFY(closed);
  }

  void cloudCredential() {
    Environment env;
    env.identity.uid = QStringLiteral("u1");
    env.identity.tokens = {QStringLiteral("id-token")};
    const V2Credential credential = mivo::testing::await(env.client->credential(false, std::nullopt));
    QCOMPARE(credential.uid, QStringLiteral("u1"));
    QCOMPARE(credential.token, QStringLiteral("id-token"));
    // Another user than the one the request was made for.
    QCOMPARE(expectApiError(env.client->credential(true, QStringLiteral("u2"))).errorCase(),
             V2ProductionAPIError::Case::unauthenticated);
    // No token.
    QCOMPARE(expectApiError(env.client->credential(true, std::nullopt)).errorCase(),
             V2ProductionAPIError::Case::unauthenticated);
    QSignalSpy expired(env.client.get(), &V2ProductionAPIClient::sessionExpired);
    env.identity.failWith = 17021;
    QVERIFY_THROWS_EXCEPTION(IdentityError, mivo::testing::await(env.client->credential(true, std::nullopt)));
    QCOMPARE(expired.size(), 1);
    env.identity.failWith = 1;
    QVERIFY_THROWS_EXCEPTION(IdentityError, mivo::testing::await(env.client->credential(true, std::nullopt)));
    QCOMPARE(expired.size(), 1);
  }
};

QTEST_GUILESS_MAIN(RequestLayerTest)
#include "RequestLayerTest.moc"
