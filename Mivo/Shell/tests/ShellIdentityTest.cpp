// The identity service over its REST calls against a local fake: sign-in with a custom token,
// ID tokens renewed from the refresh token kept in the keychain, a session restored at the
// next start, session-ending refusals, sign-out, and the requests under way ending with the service.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <vector>

#include "Data/ServiceLifetime.hpp"

#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "PoolWorkEnd.hpp"
#include "Shell/RestIdentityService.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

const QByteArray kSignedIn =
    "{\"localId\":\"u1\",\"email\":\"person@example.com\",\"idToken\":\"id-1\",\"refreshToken\":\"refresh-"
    "1\","
    "\"expiresIn\":\"3600\"}";
const QByteArray kRefreshed =
    "{\"user_id\":\"u1\",\"id_token\":\"id-2\",\"refresh_token\":\"refresh-2\",\"expires_in\":\"3600\"}";
const QByteArray kExpired = "{\"error\":{\"message\":\"TOKEN_EXPIRED\"}}";

struct Identity {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  InMemoryKeychain keychain;
  void configureFor(const FakeHttpServer& server) {
    defaults.setString(QStringLiteral("identity.apiKey"), QStringLiteral("k"));
    defaults.setString(QStringLiteral("identity.baseURL"), server.baseURL());
    defaults.setString(QStringLiteral("identity.tokenURL"), server.baseURL() + QStringLiteral("/token"));
  }
};

// The pool of one service's keychain calls, made before the service and gone after it.
struct OwnPool {
  QThreadPool pool;
};

// The service over a pool of its own: as it goes, the pool's work finishes and every frame waiting
// on it resumes while the service is still there, as at the application's end, and the next
// service of a test reads what this one wrote. Declared after the fixture, it goes before the
// keychain its calls use.
class PooledIdentity : private OwnPool, public RestIdentityService {
 public:
  explicit PooledIdentity(Identity& f) : RestIdentityService(f.defaults, f.keychain, pool) {}

 private:
  mivo::testing::PoolWorkEnd poolEnd_{pool};  // goes before the service it serves
};

}  // namespace

enum class Call { renewal, signIn };

class ShellIdentityTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A request under way ends with the service, as at the quit: the waiting coroutine is resumed
  // inside the destruction, stopped (ServiceClosed) rather than failed, which its callers tell
  // apart from a refused renewal (the sign-in opened again).
  void aRequestUnderWayEndsWithTheService_data() {
    QTest::addColumn<Call>("call");
    QTest::newRow("token renewal") << Call::renewal;
    QTest::newRow("sign-in") << Call::signIn;
  }

  void aRequestUnderWayEndsWithTheService() {
    QFETCH(Call, call);
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{200, kSignedIn}; });
    QTcpServer silent;  // accepts and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
      while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
    });
    const QString unanswered = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    Identity f;
    f.configureFor(server);
    if (call == Call::signIn) f.defaults.setString(QStringLiteral("identity.baseURL"), unanswered);
    f.defaults.setString(QStringLiteral("identity.tokenURL"), unanswered + QStringLiteral("/token"));
    std::optional<PooledIdentity> service(std::in_place, f);
    QVERIFY(service->configure());
    if (call == Call::renewal) mivo::testing::await(service->signInWithCustomToken(QStringLiteral("ct")));
    int framesEnded = 0;
    QString outcome;
    QCoro::Task<void> waiting = [](RestIdentityService& identity, Call call, int& ended,
                                   QString& outcome) -> QCoro::Task<void> {
      const struct Guard {
        int& ended;
        ~Guard() { ++ended; }
      } guard{ended};
      try {
        if (call == Call::renewal)
          (void)co_await identity.idToken(true);
        else
          (void)co_await identity.signInWithCustomToken(QStringLiteral("ct"));
        outcome = QStringLiteral("answered");
      } catch (const ServiceClosed&) {
        outcome = QStringLiteral("stopped");
      } catch (const IdentityError&) {
        outcome = QStringLiteral("failed");
      }
    }(*service, call, framesEnded, outcome);
    QTRY_COMPARE(held.size(), std::size_t(1));
    QCOMPARE(framesEnded, 0);
    service.reset();
    QCOMPARE(framesEnded, 1);
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome, QStringLiteral("stopped"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(framesEnded, 1);
  }

  void aRenewalThatEndsAfterSignOutIsDropped() {
    FakeHttpServer server([](const RecordedRequest& request) {
      return request.target.contains("/token?") ? ScriptedAnswer{200, kRefreshed}
                                                : ScriptedAnswer{200, kSignedIn};
    });
    Identity f;
    f.configureFor(server);
    PooledIdentity service(f);
    QVERIFY(service.configure());
    mivo::testing::await(service.signInWithCustomToken(QStringLiteral("ct")));
    auto renewal = service.idToken(true);  // waits for the token endpoint
    service.signOut();
    QVERIFY_THROWS_EXCEPTION(IdentityError, mivo::testing::await(std::move(renewal)));
    QVERIFY(!service.currentUser());
    QTRY_COMPARE(f.keychain.peek(QStringLiteral("com.ondrel.MivoMac.identity"),
                                 QStringLiteral("refresh-token"), KeychainKind::dataProtection),
                 std::nullopt);
  }

  // A sign-out ends the session even when the keychain keeps the token: without the user id the
  // next start restores nothing and removes the token left behind.
  void aSignOutTheKeychainRefusedIsNotRestored() {
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{200, kSignedIn}; });
    Identity f;
    f.configureFor(server);
    const QString service = QStringLiteral("com.ondrel.MivoMac.identity");
    const QString account = QStringLiteral("refresh-token");
    {
      PooledIdentity identity(f);
      QVERIFY(identity.configure());
      mivo::testing::await(identity.signInWithCustomToken(QStringLiteral("ct")));
      QTRY_VERIFY(f.keychain.peek(service, account, KeychainKind::dataProtection));
      f.keychain.failRemoves(account, true);
      identity.signOut();
      QVERIFY(!identity.currentUser());
    }
    QVERIFY(f.keychain.peek(service, account, KeychainKind::dataProtection));
    f.keychain.failRemoves(account, false);
    PooledIdentity next(f);
    QSignalSpy decided(&next, &IdentityService::currentUserChanged);
    QVERIFY(next.configure());
    QVERIFY(decided.wait());
    QVERIFY(!next.currentUser());
    QTRY_COMPARE(f.keychain.peek(service, account, KeychainKind::dataProtection), std::nullopt);
  }

  // A refusal without the service's own message is told by Qt's text, which names the address
  // called: never with the key its query carries.
  void aRefusalNamesTheAddressWithoutTheKey() {
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer{400, "not json"}; });
    Identity f;
    f.configureFor(server);
    f.defaults.setString(QStringLiteral("identity.apiKey"), QStringLiteral("AIzaSecretKey123"));
    PooledIdentity service(f);
    QVERIFY(service.configure());
    QString failure;
    try {
      mivo::testing::await(service.signInWithCustomToken(QStringLiteral("ct")));
    } catch (const IdentityError& error) {
      failure = QString::fromUtf8(error.what());
    }
    QVERIFY2(server.requests.first().target.contains("key=AIzaSecretKey123"), server.requests.first().target);
    QVERIFY2(failure.contains(QStringLiteral("/v2/accounts:signInWithCustomToken - server replied")),
             qPrintable(failure));
    QVERIFY2(!failure.contains(QStringLiteral("AIzaSecretKey123")), qPrintable(failure));
  }

  void unconfiguredWithoutAnAPIKey() {
    Identity f;
    PooledIdentity service(f);
    QVERIFY(!service.configure());
    QVERIFY(!service.isConfigured());
  }

  void customTokenSessionLifecycle() {
    bool expire = false;
    FakeHttpServer server([&](const RecordedRequest& request) {
      if (request.target.contains("/token?"))
        return expire ? ScriptedAnswer{400, kExpired} : ScriptedAnswer{200, kRefreshed};
      return ScriptedAnswer{200, kSignedIn};
    });
    Identity f;
    f.configureFor(server);
    {
      PooledIdentity service(f);
      QVERIFY(service.configure());
      QTRY_VERIFY(!service.isRestoring());  // nothing kept yet
      QVERIFY(!service.currentUser());
      QSignalSpy changed(&service, &IdentityService::currentUserChanged);
      const IdentityUser user = mivo::testing::await(service.signInWithCustomToken(QStringLiteral("ct")));
      QCOMPARE(user.uid, QStringLiteral("u1"));
      QCOMPARE(changed.size(), 1);
      QCOMPARE(server.requests.first().target, QByteArray("/v2/accounts:signInWithCustomToken?key=k"));
      QVERIFY(server.requests.first().body.contains("\"token\":\"ct\""));
      // The refresh token is kept in the keychain, never in the settings.
      QTRY_COMPARE(f.keychain
                       .read(QStringLiteral("com.ondrel.MivoMac.identity"), QStringLiteral("refresh-token"),
                             KeychainKind::dataProtection)
                       .data,
                   QByteArray("refresh-1"));
      QFile settings(f.dir.filePath(QStringLiteral("settings.ini")));
      QVERIFY(settings.open(QIODevice::ReadOnly));
      const QByteArray stored = settings.readAll();
      QVERIFY(!stored.contains("refresh-1"));
      QVERIFY(!stored.contains("person@example.com"));
      // The token stays at hand for every caller until it expires.
      for (int call = 0; call < 3; ++call)
        QCOMPARE(mivo::testing::await(service.idToken(false)), QStringLiteral("id-1"));
      QCOMPARE(server.requests.size(), 1);
    }
    // The next start restores the session and renews its ID token.
    PooledIdentity restored(f);
    QSignalSpy restoredUser(&restored, &IdentityService::currentUserChanged);
    QVERIFY(restored.configure());
    // Restoring until the keychain answered (which a quick one may have done already).
    QCOMPARE(restored.isRestoring(), restoredUser.isEmpty());
    QVERIFY(!restoredUser.isEmpty() || restoredUser.wait());
    QVERIFY(!restored.isRestoring());
    QCOMPARE(restored.currentUser()->uid, QStringLiteral("u1"));
    QCOMPARE(mivo::testing::await(restored.idToken(false)), QStringLiteral("id-2"));
    QVERIFY(server.requests.last().body.contains("grant_type=refresh_token"));
    QVERIFY(server.requests.last().body.contains("refresh_token=refresh-1"));

    expire = true;
    try {
      mivo::testing::await(restored.idToken(true));
      QFAIL("the refresh was refused");
    } catch (const IdentityError& error) {
      QVERIFY(error.sessionEnded());
    }

    QSignalSpy changed(&restored, &IdentityService::currentUserChanged);
    restored.signOut();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!restored.currentUser());
    QTRY_COMPARE(f.keychain
                     .read(QStringLiteral("com.ondrel.MivoMac.identity"), QStringLiteral("refresh-token"),
                           KeychainKind::dataProtection)
                     .status,
                 KeychainStatus::itemNotFound);
  }
};

QTEST_GUILESS_MAIN(ShellIdentityTest)
#include "ShellIdentityTest.moc"
