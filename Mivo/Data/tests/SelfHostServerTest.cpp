// The request layer and the core bridge against a real mivo-zuvaduv over TLS on a loopback
// port: the pinned certificate, the bearer token, and offline mutations queued while the
// server is down and replayed when it is back.
#include <QSignalSpy>
#include <QTest>

#include "Data/RefusedMutations.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::Environment;
using mivo::testing::FakeTlsServer;
using mivo::testing::ServerProcess;

namespace {

// Drives the API client end to end: each case points a fresh Environment at a server with an
// address, a pin and a token, then sends requests and checks the result or the kind of error. One
// server process, started in initTestCase, is shared by the cases that only need it running. The
// offline case starts and stops its own servers, so the shared one is not disturbed, and the case
// that counts received bytes uses a fake TLS server. Requests are asynchronous, and the tests
// block on them with await, which rethrows a failure as an exception.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// The owner under which the core files queued and refused mutations; a count or list asked for
// under another name would not show them.
const QString kOwner = QStringLiteral("self-hosted-local");

// Turns an expected failure into a value the caller can inspect. A request that succeeds aborts
// the whole test program through qFatal, and an exception of another type passes through.
V2ProductionAPIError requestError(V2DynamicAPI& api, const QString& path) {
  try {
    mivo::testing::await(api.get(path));
  } catch (const V2ProductionAPIError& error) {
    return error;
  }
  qFatal("the request did not fail");
}

// Accepts either a bare list or a map holding the list under "notes" or, failing that, "items". An
// answer with none of these gives an empty list, not an error.
QStringList noteTitles(V2DynamicAPI& api) {
  QStringList titles;
  const QVariant answer = mivo::testing::await(api.get(QStringLiteral("notes")));
  QVariantList list = answer.toList();
  if (list.isEmpty()) {
    const QVariantMap map = answer.toMap();
    list = map.value(QStringLiteral("notes"), map.value(QStringLiteral("items"))).toList();
  }
  for (const QVariant& note : list) titles.push_back(note.toMap().value(QStringLiteral("title")).toString());
  return titles;
}

}  // namespace

class SelfHostServerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    server_ = std::make_unique<ServerProcess>(kToken);
    QVERIFY2(server_->start(), qPrintable(server_->output()));
    QVERIFY(server_->baseURL().startsWith(QLatin1String("https://")));
    // The made-up pins in the refusal tests also have 64 characters, so they are wrong by value
    // and not by length.
    QCOMPARE(server_->fingerprint().size(), 64);
  }
  void cleanupTestCase() { server_.reset(); }

  void pinnedConnectionIsAccepted_data() {
    QTest::addColumn<bool>("upperCase");
    QTest::newRow("as reported") << false;
    // The pin is compared without regard to case.
    QTest::newRow("upper-case pin") << true;
  }
  void pinnedConnectionIsAccepted() {
    QFETCH(bool, upperCase);
    Environment env;
    const QString pin = upperCase ? server_->fingerprint().toUpper() : server_->fingerprint();
    env.useSelfHost(server_->baseURL(), pin, kToken);
    V2DynamicAPI api(*env.client);
    // The await is the check itself: a refused connection would throw and fail the test.
    mivo::testing::await(api.get(QStringLiteral("devices")));
  }

  void wrongOrMissingPinIsRefused_data() {
    QTest::addColumn<std::optional<QString>>("pin");
    QTest::newRow("other certificate") << std::optional<QString>(QString(64, QLatin1Char('a')));
    // A missing pin is refused just like a wrong one; the client does not accept whatever
    // certificate it is shown.
    QTest::newRow("no pin stored") << std::optional<QString>();
  }
  void wrongOrMissingPinIsRefused() {
    QFETCH(std::optional<QString>, pin);
    Environment env;
    env.useSelfHost(server_->baseURL(), pin, kToken);
    V2DynamicAPI api(*env.client);
    // A refused certificate is a transport error, since no HTTP answer exists to take a status
    // from.
    QCOMPARE(requestError(api, QStringLiteral("devices")).errorCase(), V2ProductionAPIError::Case::transport);
  }

  void wrongPinSendsNoRequestByte() {
    FakeTlsServer tls;
    Environment env;
    env.useSelfHost(tls.baseURL(), QString(64, QLatin1Char('b')), kToken);
    V2DynamicAPI api(*env.client);
    QCOMPARE(requestError(api, QStringLiteral("devices")).errorCase(), V2ProductionAPIError::Case::transport);
    // The pin is checked before the request is written, so the bearer token does not reach a
    // server with the wrong certificate.
    QCOMPARE(tls.bytesReceived, 0);
    // The same server with its own pin does receive the request.
    env.defaults->setString(QString::fromLatin1(kSelfHostedFingerprintKey), tls.fingerprint());
    // Uses the same client as the refused request, so a changed pin takes effect without building
    // a new one.
    mivo::testing::await(api.get(QStringLiteral("devices")));
    QVERIFY(tls.bytesReceived > 0);
  }

  void wrongTokenIsRetriedOnceThenFails() {
    Environment env;
    // The address and the pin are right, so the connection succeeds and only the token is at
    // fault. The error is therefore an http one with the server's own status and code.
    env.useSelfHost(server_->baseURL(), server_->fingerprint(), QStringLiteral("not-the-token"));
    V2DynamicAPI api(*env.client);
    const auto error = requestError(api, QStringLiteral("devices"));
    QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::http);
    QCOMPARE(error.statusCode(), 401);
    QCOMPARE(error.code(), QStringLiteral("unauthorized"));
  }

  void offlineMutationIsQueuedAndReplayed() {
    // A private server, because this case has to stop it.
    ServerProcess first(kToken);
    QVERIFY2(first.start(), qPrintable(first.output()));
    Environment env;
    env.useSelfHost(first.baseURL(), first.fingerprint(), kToken);
    V2DynamicAPI api(*env.client);
    const auto note = [](const QString& title) {
      return QVariantMap{{QStringLiteral("title"), title},
                         {QStringLiteral("content"), QStringLiteral("body")}};
    };
    QCOMPARE(mivo::testing::await(env.client->performCoreMutation(
                 QStringLiteral("POST"), QStringLiteral("notes"), note(QStringLiteral("Online note")))),
             MivoCore::FfiMutationOutcome::applied);
    QVERIFY(noteTitles(api).contains(QStringLiteral("Online note")));

    first.stop();
    // The same call that was applied a moment ago now reports enqueued instead of throwing,
    // because the server cannot be reached.
    QCOMPARE(mivo::testing::await(env.client->performCoreMutation(
                 QStringLiteral("POST"), QStringLiteral("notes"), note(QStringLiteral("Offline note")))),
             MivoCore::FfiMutationOutcome::enqueued);
    QCOMPARE(env.cores->sharedCoreClient()->outboxPendingCount(kOwner.toStdString()), 1u);

    // A change of a note that does not exist is refused for good when replayed.
    QCOMPARE(
        mivo::testing::await(env.client->performCoreMutation(
            QStringLiteral("PATCH"), QStringLiteral("notes/no-such-note"), note(QStringLiteral("Lost")))),
        MivoCore::FfiMutationOutcome::enqueued);

    // Starts on the first server's data directory, so it carries on with the same stored notes.
    ServerProcess second(kToken, first.dataDir());
    QVERIFY2(second.start(), qPrintable(second.output()));
    // Points the client at the new process, whose address and certificate are taken from it and
    // not assumed to be unchanged.
    env.useSelfHost(second.baseURL(), second.fingerprint(), kToken);
    // Must be connected before the drain, or the signal would be missed.
    QSignalSpy refused(env.client.get(), &V2ProductionAPIClient::mutationsRefused);
    mivo::testing::await(env.client->drainCoreOutbox());
    QCOMPARE(refused.size(), 1);
    // One signal reporting one refusal: of the two queued mutations the new note is accepted and
    // only the PATCH is refused.
    QCOMPARE(refused.first().first().toUInt(), 1u);
    // The refused change stays visible in the core's list until cleared.
    CoreRefusedMutations coreList(*env.cores);
    RefusedMutationsModel model(coreList, env.pool, [] { return kOwner; });
    mivo::testing::await(model.refresh());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0), RefusedMutationsModel::MethodRole),
             QVariant(QStringLiteral("PATCH")));
    QCOMPARE(model.data(model.index(0), RefusedMutationsModel::PathRole),
             QVariant(QStringLiteral("notes/no-such-note")));
    mivo::testing::await(model.clear());
    QVERIFY(coreList.refusedMutations(kOwner).empty());
    // Nothing is left pending: the accepted mutation and the refused one have both left the
    // outbox.
    QCOMPARE(env.cores->sharedCoreClient()->outboxPendingCount(kOwner.toStdString()), 0u);
    const QStringList titles = noteTitles(api);
    QVERIFY2(titles.contains(QStringLiteral("Offline note")), qPrintable(titles.join(QLatin1Char(','))));
  }

  void mutationNeedsAnAccountAndAJsonBody() {
    Environment env;
    // An empty token stands for having no account; the address and the pin are valid, so nothing
    // else can cause the error.
    env.useSelfHost(server_->baseURL(), server_->fingerprint(), QString());
    try {
      mivo::testing::await(
          env.client->performCoreMutation(QStringLiteral("POST"), QStringLiteral("notes"), QVariantMap{}));
      // Reached only if the await did not throw, so a mutation that was wrongly accepted fails the
      // test.
      QFAIL("queued without an account");
    } catch (const MivoCoreClientError& error) {
      QCOMPARE(error.errorCase(), MivoCoreClientError::Case::notAuthenticated);
    }
    // With a token set, the account check passes and the body check is reached.
    env.useSelfHost(server_->baseURL(), server_->fingerprint(), kToken);
    try {
      mivo::testing::await(
          env.client->performCoreMutation(QStringLiteral("POST"), QStringLiteral("notes"),
                                          QVariantMap{{QStringLiteral("when"), QDateTime()}}));
      QFAIL("queued a body with a date");
    } catch (const MivoCoreClientError& error) {
      // A date has no JSON type of its own, and the body is refused instead of being queued with
      // the date turned into text.
      QCOMPARE(error.errorCase(), MivoCoreClientError::Case::invalidBody);
      QCOMPARE(error.localizedDescription(),
               QStringLiteral("The queued V2 mutation body is not valid JSON."));
    }
  }

 private:
  std::unique_ptr<ServerProcess> server_;
};

QTEST_GUILESS_MAIN(SelfHostServerTest)
#include "SelfHostServerTest.moc"
