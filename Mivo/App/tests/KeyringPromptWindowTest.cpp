// The composed window while the keychain waits for a keyring prompt nobody answers, from the
// start (no keyring yet: the server's first pairing token waits) or from the middle of a session
// (the keyring locked under a running server), and on the cloud backend (the kept session, a
// sign-in, the phone companion's keys, the sign-out): no keychain call is made on the main thread
// on any road that reads or writes a secret, the window goes on drawing and taking input, and
// both File > Quit and SIGTERM end the application at once, the waiting keychain calls with it.
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "ComposedApp.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/CompanionPairingSettings.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/Migration/MigrationSheetController.hpp"
#include "SelfHost/SelfHostComposition.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "SelfHost/SelfHostSettingsModel.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/IdentityService.hpp"
#include "Shell/QuitSignals.hpp"
#include "Shell/ShellComposition.hpp"
#include "UnansweringKeychain.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

enum class QuitRoad { quitCommand, terminationSignal };
enum class PromptFrom { start, midSession };

// Far more than a quit takes; a quit that waited for the keychain would wait forever.
constexpr int kQuitCeilingMs = 5000;

// The window takes a click and draws a frame after it.
bool windowResponds(QQuickWindow* window) {
  QSignalSpy frames(window, &QQuickWindow::frameSwapped);
  QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
  window->update();
  return frames.wait(5000);
}

void addQuitRoads() {
  QTest::addColumn<QuitRoad>("road");
  QTest::newRow("File > Quit") << QuitRoad::quitCommand;
  QTest::newRow("SIGTERM") << QuitRoad::terminationSignal;
}

// No keychain call was made on the main thread, and the quit by `road` ends the application at
// once, the keychain calls that waited with it.
void quitsAtOnce(RunningApp& running, UnansweringKeychain& keychain, QuitRoad road) {
  QVERIFY2(keychain.mainThreadCalls().isEmpty(),
           qPrintable(QStringLiteral("on the main thread: ") + keychain.mainThreadCalls().join(", ")));
  QuitSignals quitSignals;
  QVERIFY(quitSignals.isInstalled());
  QObject::connect(&quitSignals, &QuitSignals::quitRequested, QCoreApplication::instance(),
                   &QCoreApplication::quit);
  const bool quit = runUntilQuit(
      [&] {
        if (road == QuitRoad::quitCommand)
          QVERIFY(chooseQuit(running.window));
        else
          ::raise(SIGTERM);
      },
      kQuitCeilingMs);
  QVERIFY2(quit, "the application did not quit");
  // As main.cpp ends: the keychain closes and the work that waited for it ends. main.cpp gives the
  // pool a second and then exits without it; here the pool's other work (a cache write on a loaded
  // disk) may take longer, while a call still waiting for the keychain would never end.
  QVERIFY(running.app->finishOutstandingWork(kQuitCeilingMs));
  // The close wakes every waiting call; those of the server's own lookups end on that pool's
  // thread, which the wait above does not join, as soon as it runs.
  QTRY_COMPARE_WITH_TIMEOUT(keychain.waitingCalls(), 0, kQuitCeilingMs);
  QVERIFY2(keychain.mainThreadCalls().isEmpty(),
           qPrintable(QStringLiteral("on the main thread: ") + keychain.mainThreadCalls().join(", ")));
}

const QString kCloudUser = QStringLiteral("cloud-user");

}  // namespace

class KeyringPromptWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
  }

  void aWaitingKeyringNeitherBlocksTheWindowNorTheQuit_data() {
    QTest::addColumn<PromptFrom>("from");
    QTest::addColumn<QuitRoad>("road");
    QTest::newRow("prompt at start, File > Quit") << PromptFrom::start << QuitRoad::quitCommand;
    QTest::newRow("prompt at start, SIGTERM") << PromptFrom::start << QuitRoad::terminationSignal;
    QTest::newRow("prompt mid-session, File > Quit") << PromptFrom::midSession << QuitRoad::quitCommand;
    QTest::newRow("prompt mid-session, SIGTERM") << PromptFrom::midSession << QuitRoad::terminationSignal;
  }

  void aWaitingKeyringNeitherBlocksTheWindowNorTheQuit() {
    QFETCH(PromptFrom, from);
    QFETCH(QuitRoad, road);
    UnansweringKeychain* keychain = nullptr;
    ComposedProfile profile;
    profile.compose = [&keychain, from](AppComposition::Options& parts) {
      auto owned = std::make_unique<UnansweringKeychain>(from == PromptFrom::midSession);
      keychain = owned.get();
      parts.data.keychain = std::move(owned);
    };
    RunningApp running(profile);
    QVERIFY(keychain);
    SelfHostServerController& server = running.composition->selfHost().controller();
    if (from == PromptFrom::midSession) {
      QVERIFY(running.serverRunning());
      QTRY_COMPARE_WITH_TIMEOUT(running.shell->auth().activeOwnerID(),
                                std::optional<QString>(QString::fromLatin1(kSelfHostedAccountID)), 15000);
      keychain->stopAnswering();
    }
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());

    // Every road of the window that reads or writes a secret, with the keychain waiting.
    AuthService& auth = running.shell->auth();
    auth.selfHostStatusChanged();  // the owner hook
    auth.refreshActiveOwnerID();
    running.shell->lifecycle().becomeActive();  // the activation's refreshes
    server.userDefaultsDidChange();             // the launch values compared with the running ones
    server.restartIfSettingsChanged();
    running.composition->selfHost().settings().confirmEncryption();
    MigrationSheetController* migration = qmlInstance<MigrationSheetController>(&running.engine);
    QVERIFY(migration);
    (void)migration->unavailableReason();
    for (const char* item : {"home", "askMivo", "notes", "collections", "allBookmarks", "home"}) {
      running.composition->window().selectFromSidebar(QString::fromLatin1(item));
      QVERIFY(windowResponds(running.window));
    }
    if (from == PromptFrom::start) {
      // The server's launch waits for its pairing token; the window says it is starting.
      QTRY_VERIFY_WITH_TIMEOUT(keychain->waitingCalls() >= 1, 15000);
      QVERIFY(!server.isRunning());
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(keychain->waitingCalls() >= 1, 15000);
      // Nothing the keychain could not tell took the library from its owner.
      QCOMPARE(auth.activeOwnerID(), std::optional<QString>(QString::fromLatin1(kSelfHostedAccountID)));
    }
    QVERIFY(windowResponds(running.window));
    quitsAtOnce(running, *keychain, road);
  }

  void aWaitingKeyringBlocksNeitherTheCloudSignInNorTheCompanion_data() { addQuitRoads(); }

  // On the cloud backend with a session kept from an earlier run and the phone companion on.
  void aWaitingKeyringBlocksNeitherTheCloudSignInNorTheCompanion() {
    QFETCH(QuitRoad, road);
    const QByteArray signedIn = QJsonDocument(QJsonObject{{"localId", kCloudUser},
                                                          {"idToken", kServerToken},
                                                          {"refreshToken", "refresh-1"},
                                                          {"expiresIn", "3600"}})
                                    .toJson(QJsonDocument::Compact);
    FakeHttpServer cloud([&signedIn](const RecordedRequest& request) {
      if (request.target.contains("accounts:signInWithCustomToken")) return ScriptedAnswer{200, signedIn};
      return ScriptedAnswer{404, R"({"error":{"message":"NOT_FOUND"}})"};
    });
    UnansweringKeychain* keychain = nullptr;
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.configure = [&cloud](UserDefaults& defaults) {
      useCloudAt(defaults, cloud.baseURL(), cloud.baseURL());
      defaults.setString(QStringLiteral("identity.uid"), kCloudUser);
      selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    };
    profile.compose = [&keychain](AppComposition::Options& parts) {
      auto owned = std::make_unique<UnansweringKeychain>(false);
      keychain = owned.get();
      parts.data.keychain = std::move(owned);
    };
    RunningApp running(profile);
    QVERIFY(keychain);
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());
    AuthService& auth = running.shell->auth();
    IdentityService& identity = running.shell->identity();
    // The kept session is read at the launch: the window waits for it, drawing.
    QTRY_VERIFY_WITH_TIMEOUT(keychain->waitingCalls() >= 1, 15000);
    QVERIFY(identity.isRestoring());
    QVERIFY(auth.isLoading());
    QVERIFY(windowResponds(running.window));

    // A sign-in stores its refresh token; the companion reads its keys for the new account.
    QCOMPARE(await(identity.signInWithCustomToken(QStringLiteral("custom"))).uid, kCloudUser);
    QTRY_COMPARE_WITH_TIMEOUT(auth.activeOwnerID(), std::optional<QString>(kCloudUser), 15000);
    running.shell->lifecycle().becomeActive();  // the companion's restart when idle
    CompanionPairingSettings* pairing = qmlInstance<CompanionPairingSettings>(&running.engine);
    QVERIFY(pairing);
    pairing->paneShown();
    pairing->generatePairingQR();  // a new pairing key and the device identity
    QTRY_VERIFY_WITH_TIMEOUT(keychain->waitingCalls() >= 3, 15000);
    pairing->revokePairing();  // the stored pairing record
    QVERIFY(windowResponds(running.window));
    for (const char* item : {"home", "askMivo", "notes", "home"}) {
      running.composition->window().selectFromSidebar(QString::fromLatin1(item));
      QVERIFY(windowResponds(running.window));
    }
    // The sign-out ends the session at once; its stored token goes once the keychain answers.
    auth.signOut();
    QVERIFY(!auth.currentUser());
    QVERIFY(!identity.currentUser());
    QVERIFY(running.shell->prepareInteractiveSignIn());
    QVERIFY(windowResponds(running.window));
    quitsAtOnce(running, *keychain, road);
  }
};

QTEST_MAIN(KeyringPromptWindowTest)
#include "KeyringPromptWindowTest.moc"
