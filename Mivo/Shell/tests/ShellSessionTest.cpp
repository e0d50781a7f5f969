// The sign-in session state: following the identity service, account changes and their
// follow-up work, the Google and Apple runs, and the four ways a session ends.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Data/NextSignal.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/GoogleLoopbackSignIn.hpp"
#include "Shell/SignInCrypto.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::FakeIdentityService;

namespace {

// Lets waiting owner reads answer.
class ReadGate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // Resumes the reads that wait in readOwner. A read has to be waiting already when this is
  // emitted, as the signal is not remembered.
  void opened();
};

// Records the follow-up work the session state asks for.
struct HookLog {
  // Entries stand in call order, with the argument after a colon, as in "watch:u1", so a test can
  // check both the order and the number of calls.
  QStringList calls;
  bool selfHosted = false;
  // The first value says whether the keychain could tell, the second which account it holds:
  // {true, nullopt} is a certain "no owner", {false, nullopt} is no answer at all.
  AccountRead selfHostOwner{true, std::nullopt};
  bool holdOwnerReads = false;  // reads wait for `gate` (a keychain waiting for the user)
  ReadGate gate;
  // The hold flag is looked at when the read starts, but the owner only after the wait. A test can
  // therefore change the answer of a read that is already under way.
  QCoro::Task<AccountRead> readOwner() {
    if (holdOwnerReads) co_await nextSignal(&gate, &ReadGate::opened);
    co_return AccountRead(selfHostOwner);  // a copy: QCoro moves from an lvalue handed to co_return
  }
  // The hooks are filled by position, so their order must match the declaration of Hooks. They
  // capture this log, which must stay in place for as long as the AuthService that holds them.
  AuthService::Hooks hooks() {
    return {[this] { return selfHosted; },
            [this] { return readOwner(); },
            [this] { calls.append(QStringLiteral("stopCompanion")); },
            [this] { calls.append(QStringLiteral("purgeAttachments")); },
            [this](const std::optional<QString>& id) {
              calls.append(QStringLiteral("companion:") + id.value_or("none"));
            },
            [this](const QString& uid) { calls.append(QStringLiteral("watch:") + uid); },
            [this] { calls.append(QStringLiteral("stopWatch")); },
            [this](const QString& uid) { calls.append(QStringLiteral("drain:") + uid); },
            [this](const QString& uid) { calls.append(QStringLiteral("purgeCache:") + uid); },
            [this] { calls.append(QStringLiteral("applyBackendMode")); }};
  }
};

class FakeGoogle : public QObject, public GoogleSignInClient {
  Q_OBJECT
 public:
  QCoro::Task<GoogleSignInResult> signIn(QString clientID) override {
    // Counted before anything can wait or throw, so a hanging or failing run counts as a browser
    // run too.
    ++runs;
    lastClientID = clientID;
    // A hanging run ends only through cancel() and then throws with the canceled flag set. It is
    // tested before failure, so a test that wants its failure thrown must turn hang off.
    if (hang) {
      co_await nextSignal(this, &FakeGoogle::canceled);
      throw PlatformSignInError(QStringLiteral("The sign-in was canceled"), true);
    }
    // A copy is thrown and the field stays set, so each later run fails in the same way until a
    // test changes it.
    if (failure) throw *failure;
    co_return result;
  }
  void cancel() override { Q_EMIT canceled(); }
  GoogleSignInResult result{QStringLiteral("gid"), QStringLiteral("access")};
  std::optional<PlatformSignInError> failure;
  bool hang = false;
  int runs = 0;
  QString lastClientID;

 Q_SIGNALS:
  void canceled();
};

class FakeApple : public AppleAuthorizationProvider {
 public:
  // Keeps the hashed nonce it is given, so a test can check its form, and answers at once with
  // whatever authorization the test has set.
  QCoro::Task<AppleAuthorization> authorize(QString hashedNonce) override {
    nonces.append(hashedNonce);
    co_return authorization;
  }
  AppleAuthorization authorization{"apple-token", QStringLiteral("Ada"), QStringLiteral("Lovelace")};
  QStringList nonces;
};

// The order of the members matters: auth is built last from the others and destroyed first, so the
// identity service, the settings and the log outlive it.
struct Fixture {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  FakeIdentityService identity;
  HookLog log;
  std::unique_ptr<AuthService> auth = std::make_unique<AuthService>(identity, defaults, log.hooks());
};

}  // namespace

class ShellSessionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listenerPublishesTheServicesUser() {
    Fixture f;
    f.identity.setUser(QStringLiteral("u1"));
    QVERIFY(f.auth->isLoading());
    f.auth->startAuthStateListener();
    QTRY_VERIFY(f.auth->isAuthenticated());
    QVERIFY(!f.auth->isLoading());
    QTRY_COMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("u1")));
    QTRY_VERIFY(f.log.calls.contains(QStringLiteral("companion:u1")));
    // The exact list pins the order: the old companion is stopped and attachments are purged
    // before the new user is watched, and the companion comes up before the drain.
    QCOMPARE(f.log.calls,
             (QStringList{"stopCompanion", "purgeAttachments", "watch:u1", "companion:u1", "drain:u1"}));
    QCOMPARE(f.auth->authPublicationGeneration(), 1);
  }

  void unconfiguredServiceEndsLoadingAtOnce() {
    Fixture f;
    f.identity.configured = false;
    f.auth->startAuthStateListener();
    // Checked without running the event loop: with no identity service there is no state to wait
    // for, so loading has to end inside the call.
    QVERIFY(!f.auth->isLoading());
    QVERIFY(!f.auth->isAuthenticated());
  }

  void staleAndRepeatedStates() {
    Fixture f;
    // The reported user is compared with the one the service holds at that moment; they differ
    // here, so the report is dropped without any follow-up work.
    f.auth->handleAuthStateChange(IdentityUser{QStringLiteral("gone"), {}});  // the service holds nobody
    QVERIFY(!f.auth->isAuthenticated());
    QVERIFY(f.log.calls.isEmpty());
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    f.auth->handleAuthStateChange(f.identity.user);
    f.auth->handleAuthStateChange(f.identity.user);
    // The second report names the same account: the generation stays at 1 and the companion is not
    // stopped again, yet the watch and the drain are asked for a second time.
    QCOMPARE(f.auth->authPublicationGeneration(), 1);
    QCOMPARE(f.log.calls.count(QStringLiteral("stopCompanion")), 1);
    QCOMPARE(f.log.calls.count(QStringLiteral("watch:u1")), 2);
    QTRY_COMPARE(f.log.calls.count(QStringLiteral("drain:u1")), 2);
  }

  void quickAccountChangesBringUpOnlyTheLastAccount() {
    Fixture f;
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    // The three changes follow each other without the event loop running, so the later work for u1
    // and for nobody is still outstanding when u2 arrives and must then be dropped.
    f.auth->handleAuthStateChange(f.identity.user);
    f.identity.user.reset();
    f.auth->handleAuthStateChange(std::nullopt);
    f.identity.user = IdentityUser{QStringLiteral("u2"), {}};
    f.auth->handleAuthStateChange(f.identity.user);
    QTRY_VERIFY(f.log.calls.contains(QStringLiteral("companion:u2")));
    QTest::qWait(20);  // a span in which an earlier user's companion would have come
    QVERIFY(!f.log.calls.contains(QStringLiteral("companion:u1")));
    QVERIFY(!f.log.calls.contains(QStringLiteral("companion:none")));
  }

  void selfHostOwnerFollowsTheServer() {
    Fixture f;
    f.log.selfHosted = true;
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    f.auth->handleAuthStateChange(f.identity.user);  // a migration sign-in in self-host mode
    QVERIFY(f.log.calls.contains(QStringLiteral("stopWatch")));
    QVERIFY(!f.log.calls.join(',').contains(QStringLiteral("drain:")));
    QTest::qWait(10);  // a span in which an owner would have been taken
    // The user u1 is signed in, but in self-host mode the owner comes from the keychain read,
    // which says there is none; the uid must not be used in its place.
    QCOMPARE(f.auth->activeOwnerID(), std::nullopt);
    QSignalSpy changed(f.auth.get(), &AuthService::activeOwnerIDChanged);
    f.log.selfHostOwner = {true, QStringLiteral("self-hosted-local")};
    f.auth->selfHostStatusChanged();
    QTRY_COMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("self-hosted-local")));
    // The read gives the same owner again, so no change may be told; the spy therefore ends at 1.
    f.auth->selfHostStatusChanged();
    QTest::qWait(10);  // a span in which a second change would have been told
    QCOMPARE(changed.size(), 1);
  }

  // The owner read waits for the keychain: while it waits, and when the keychain could not tell,
  // the owner stays as it was; only the latest read decides.
  void anUnansweredOwnerReadKeepsTheOwner() {
    Fixture f;
    f.log.selfHosted = true;
    f.log.selfHostOwner = {true, QStringLiteral("self-hosted-local")};
    f.auth->selfHostStatusChanged();
    QTRY_COMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("self-hosted-local")));
    QSignalSpy changed(f.auth.get(), &AuthService::activeOwnerIDChanged);

    f.log.holdOwnerReads = true;
    // This answer would clear the owner if it were taken, so an owner that is still there shows
    // that the read has not been decided.
    f.log.selfHostOwner = {true, std::nullopt};
    f.auth->refreshActiveOwnerID();
    QTest::qWait(20);  // the read is still waiting: nothing is decided
    QCOMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("self-hosted-local")));
    // The waiting read picks this value up once the gate opens, because readOwner copies the owner
    // after its wait.
    f.log.selfHostOwner = {false, std::nullopt};  // the keychain could not tell
    Q_EMIT f.log.gate.opened();
    QTest::qWait(20);  // a span in which the unknowing answer would have been taken
    QCOMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("self-hosted-local")));
    QCOMPARE(changed.size(), 0);

    // Two reads under way: the earlier one's late answer is not taken.
    f.log.selfHostOwner = {true, std::nullopt};
    // This read must reach the gate inside the call, since the hold is lifted on the next line.
    // The second read then answers at once, and the owner is set back to none for the first.
    // Taking that late answer would clear the owner and make the spy count 1.
    f.auth->refreshActiveOwnerID();
    f.log.holdOwnerReads = false;
    f.log.selfHostOwner = {true, QStringLiteral("self-hosted-local")};
    f.auth->refreshActiveOwnerID();
    f.log.selfHostOwner = {true, std::nullopt};
    Q_EMIT f.log.gate.opened();
    QTest::qWait(20);  // a span in which the unknowing answer would have been taken
    QCOMPARE(f.auth->activeOwnerID(), std::optional<QString>(QStringLiteral("self-hosted-local")));
    QCOMPARE(changed.size(), 0);
  }

  void failedSignOutKeepsTheUserAndRestoresTheCompanion() {
    Fixture f;
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    f.auth->handleAuthStateChange(f.identity.user);
    f.identity.failSignOut = true;
    f.log.calls.clear();
    // The error is passed on to the caller, and the user must stay signed in, because the identity
    // service still holds the session.
    QVERIFY_THROWS_EXCEPTION(IdentityError, f.auth->signOut());
    QVERIFY(f.auth->isAuthenticated());
    QTRY_VERIFY(f.log.calls.contains(QStringLiteral("companion:u1")));
    QVERIFY_THROWS_EXCEPTION(IdentityError, f.auth->signOutAndResetBackend());
  }

  void signOutAndResetBackendLeavesSelfHostMode() {
    Fixture f;
    f.log.selfHosted = true;
    f.defaults.setString(QStringLiteral("backend.mode"), QStringLiteral("self_hosted"));
    // In self-host mode this puts backend.mode back to cloud, sets backend.modeChosen to "false"
    // and has the new mode applied.
    f.auth->signOutAndResetBackend();
    QCOMPARE(f.defaults.string(QStringLiteral("backend.mode")), QStringLiteral("cloud"));
    QCOMPARE(f.defaults.string(QStringLiteral("backend.modeChosen")), QStringLiteral("false"));
    QVERIFY(f.log.calls.contains(QStringLiteral("applyBackendMode")));

    Fixture cloud;
    cloud.defaults.setString(QStringLiteral("backend.mode"), QStringLiteral("cloud"));
    cloud.auth->signOutAndResetBackend();
    // In cloud mode there is nothing to leave: the key stays unset, which differs from "false",
    // and no mode is applied.
    QCOMPARE(cloud.defaults.string(QStringLiteral("backend.modeChosen")), std::nullopt);
    QVERIFY(!cloud.log.calls.contains(QStringLiteral("applyBackendMode")));
  }

  void revocationForTheSignedInUserOnly() {
    Fixture f;
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    f.auth->handleAuthStateChange(f.identity.user);
    f.log.calls.clear();
    // The uid has to match the signed-in user, so a late report about another account causes no
    // work and no message.
    f.auth->handleAccessRevoked(QStringLiteral("someone-else"));
    QVERIFY(f.auth->isAuthenticated());
    QVERIFY(f.log.calls.isEmpty());
    QCOMPARE(f.auth->errorMessage(), std::nullopt);

    f.auth->handleAccessRevoked(QStringLiteral("u1"));
    QVERIFY(!f.auth->isAuthenticated());
    QCOMPARE(f.log.calls.first(), QStringLiteral("stopWatch"));
    // The cache is purged after the user is already gone, so the uid has to be kept beyond the
    // sign-out.
    QTRY_VERIFY(f.log.calls.contains(QStringLiteral("purgeCache:u1")));
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral(
                                         "This computer's access was revoked. Sign in again to reconnect.")));
    f.auth->handleAccessRevoked(QStringLiteral("u1"));            // a later failing request: no effect
    // One revocation stops the watch twice, once itself and once through the sign-out it starts.
    // The repeated call finds nobody signed in; a count of 3 would show that it had acted.
    QCOMPARE(f.log.calls.count(QStringLiteral("stopWatch")), 2);  // the sign-out's own stop only
  }

  void expiredSessionMessages_data() {
    QTest::addColumn<bool>("failSignOut");
    QTest::addColumn<QString>("message");
    QTest::newRow("signed out") << false << QStringLiteral("Your session expired. Please sign in again.");
    QTest::newRow("sign-out failed")
        << true
        << QStringLiteral(
               "Your session expired, but Mivo could not sign out. Please quit the app and sign in again.");
  }
  void expiredSessionMessages() {
    QFETCH(bool, failSignOut);
    QFETCH(QString, message);
    Fixture f;
    f.identity.user = IdentityUser{QStringLiteral("u1"), {}};
    f.auth->handleAuthStateChange(f.identity.user);
    f.identity.failSignOut = failSignOut;
    f.auth->handleSessionExpired(QStringLiteral("u1"));
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(message));
    // The two values agree in both rows: a failed sign-out leaves the user signed in, a successful
    // one does not.
    QCOMPARE(f.auth->isAuthenticated(), failSignOut);
  }

  // A stored session's renewal the identity service stopped (its end at the quit) is no failed
  // renewal: the browser is not opened and nothing is shown.
  void aStoppedRenewalOpensNoSignIn() {
    Fixture f;
    FakeGoogle google;
    f.auth->setGoogleClient(&google);
    // The first run goes through the fake browser and leaves a session behind, which the second
    // run then tries to renew.
    mivo::testing::await(f.auth->signInWithGoogle());
    QVERIFY(f.auth->isAuthenticated());
    const int browserRuns = google.runs;
    f.identity.stopToken = true;
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(google.runs, browserRuns);
    QCOMPARE(f.auth->errorMessage(), std::nullopt);
    QVERIFY(!f.auth->googleSignInInProgress());
  }

  void googleRuns() {
    Fixture f;
    FakeGoogle google;
    f.auth->setGoogleClient(&google);
    mivo::testing::await(f.auth->signInWithGoogle());
    QVERIFY(f.auth->isAuthenticated());
    QCOMPARE(f.auth->currentUser()->uid, QStringLiteral("google-gid"));
    QCOMPARE(google.lastClientID, QStringLiteral("client-id"));
    QVERIFY(!f.auth->isLoading());
    QVERIFY(!f.auth->googleSignInInProgress());

    // A stored session that renews signs in again without the browser; one that does not opens it.
    const int browserRuns = google.runs;
    const int renewals = f.identity.tokenRequests;
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(google.runs, browserRuns);
    // Exactly one more token request and no further browser run show that the stored session was
    // renewed.
    QCOMPARE(f.identity.tokenRequests, renewals + 1);
    QVERIFY(f.auth->isAuthenticated());
    QCOMPARE(f.auth->errorMessage(), std::nullopt);
    // With renewal failing, the run falls back to the browser, whose result now lacks the ID
    // token.
    f.identity.failToken = true;
    google.result.idToken.reset();
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral("No ID token received")));

    google.failure = PlatformSignInError(QStringLiteral("canceled"), true);
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral("Sign-in was canceled")));
    // The capital letters are deliberate input: the word has to be recognised whatever its case.
    // Only the start of the resulting message is checked.
    google.failure = PlatformSignInError(QStringLiteral("The KEYCHAIN is locked"));
    mivo::testing::await(f.auth->signInWithGoogle());
    QVERIFY(f.auth->errorMessage()->startsWith(QStringLiteral("Google sign-in could not access Keychain.")));
    google.failure = PlatformSignInError(QStringLiteral("network down"));
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral("Sign-in failed: network down")));

    // The client ID is checked before the browser is opened, so the number of runs stays as it
    // was.
    f.identity.clientID.reset();
    const int runs = google.runs;
    mivo::testing::await(f.auth->signInWithGoogle());
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral("Missing Firebase client ID")));
    QCOMPARE(google.runs, runs);
  }

  void aGoogleRunThatNeverAnswersCanBeCancelledAndBlocksASecond() {
    Fixture f;
    FakeGoogle google;
    google.hang = true;
    f.auth->setGoogleClient(&google);
    // The listener was not started, so loading may already be true; the test compares with the
    // value from before the run instead of expecting false.
    const bool loading = f.auth->isLoading();
    f.auth->startGoogleSignIn();
    QTRY_COMPARE(google.runs, 1);
    QVERIFY(f.auth->googleSignInInProgress());
    QCOMPARE(f.auth->isLoading(), loading);  // the wait for a stored session only
    // The first run still hangs, so this second start must be ignored and the count stays at 1.
    f.auth->startGoogleSignIn();
    QCOMPARE(google.runs, 1);
    // Stopped by the user: no message.
    f.auth->cancelGoogleSignIn();
    QTRY_VERIFY(!f.auth->googleSignInInProgress());
    QCOMPARE(f.auth->errorMessage(), std::nullopt);
    QVERIFY(!f.auth->isAuthenticated());
    // Given up by the browser (or the run's time limit): the page says so.
    f.auth->startGoogleSignIn();
    QTRY_COMPARE(google.runs, 2);
    // Cancelling the client directly, past the AuthService, raises the same exception as before.
    // Only a stop asked for through cancelGoogleSignIn stays silent, so the message appears here.
    google.cancel();
    QTRY_VERIFY(!f.auth->googleSignInInProgress());
    QCOMPARE(f.auth->errorMessage(), std::optional<QString>(QStringLiteral("Sign-in was canceled")));
    // A sign-out leaves no message of that attempt; a fresh page forgets an attempt's message but
    // keeps the notice of an ended session.
    f.auth->signOut();
    QCOMPARE(f.auth->errorMessage(), std::nullopt);
    google.failure = PlatformSignInError(QStringLiteral("canceled"), true);
    google.hang = false;
    mivo::testing::await(f.auth->signInWithGoogle());
    QVERIFY(f.auth->errorMessage());
    f.auth->forgetAttemptError();
    QCOMPARE(f.auth->errorMessage(), std::nullopt);
    // Two kinds of message are told apart: the canceled attempt's was cleared above, while the
    // notice set by handleSessionExpired has to survive the same call.
    f.identity.setUser(QStringLiteral("u1"));
    f.auth->handleAuthStateChange(f.identity.user);
    f.auth->handleSessionExpired(QStringLiteral("u1"));
    f.auth->forgetAttemptError();
    QCOMPARE(f.auth->errorMessage(),
             std::optional<QString>(QStringLiteral("Your session expired. Please sign in again.")));
  }

  void appleRuns() {
    Fixture f;
    mivo::testing::await(f.auth->signInWithApple());
    // Without any provider the message is the same as with the unavailable one set below, so the
    // page need not tell the two cases apart.
    QCOMPARE(f.auth->errorMessage(),
             std::optional<QString>(QStringLiteral("Apple Sign-In failed: not available on this platform")));
    QVERIFY(!f.auth->appleSignInInProgress());

    UnavailableAppleAuthorization linux;
    f.auth->setAppleProvider(&linux);
    mivo::testing::await(f.auth->signInWithApple());
    QCOMPARE(f.auth->errorMessage(),
             std::optional<QString>(QStringLiteral("Apple Sign-In failed: not available on this platform")));

    FakeApple apple;
    f.auth->setAppleProvider(&apple);
    mivo::testing::await(f.auth->signInWithApple());
    QVERIFY(f.auth->isAuthenticated());
    QCOMPARE(f.identity.displayName, QStringLiteral("Ada Lovelace"));
    // A SHA-256 digest has 32 bytes and so 64 hex digits, which shows that the provider gets the
    // hash and not the nonce itself.
    QCOMPARE(apple.nonces.first().size(), 64);
    QVERIFY(!f.auth->errorMessage());

    // The bytes ff and fe cannot occur in UTF-8, so the token cannot be read as text and the run
    // must end with an error.
    apple.authorization.identityToken = QByteArray("\xff\xfe", 2);
    mivo::testing::await(f.auth->signInWithApple());
    QCOMPARE(f.auth->errorMessage(),
             std::optional<QString>(QStringLiteral("Apple Sign-In failed: Invalid sign-in credential")));
  }

  void nonceAndDigests() {
    const QString nonce = randomNonce(32);
    QCOMPARE(nonce.size(), 32);
    for (const QChar c : nonce) QVERIFY(kNonceAlphabet.contains(c));
    QVERIFY(!kNonceAlphabet.contains(u'W'));
    QCOMPARE(sha256Hex(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The byte 0a must keep its leading zero; written as "a" it would shorten the digest text.
    QCOMPARE(hexByteStrings(QByteArray("\x0a\xff", 2)), (QStringList{"0a", "ff"}));
    // The PKCE example of RFC 7636.
    QCOMPARE(
        GoogleLoopbackSignIn::pkceChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The standard allows verifiers of 43 to 128 characters, so 64 is within the range.
    QCOMPARE(GoogleLoopbackSignIn::pkceVerifier().size(), 64);
  }
};

QTEST_GUILESS_MAIN(ShellSessionTest)
#include "ShellSessionTest.moc"
