// Qt Quick Test of the three backup sheets as the user drives them, over a coordinator whose
// server is a scripted stub (a generated phrase, a verification with problems). `Fixture` in QML
// clears the keychain and sets the destination between tests.
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

#include "Backup/BackupCoordinator.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "BackupTestSupport.hpp"
#include "Design/Theme.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

// Runs the real backup coordinator and API client over a scripted HTTP server, so the QML tests
// drive the sheets without a backup server process. A sheet's action reaches the coordinator, goes
// out through `env.client`, and is answered by the lambda from the end of the request target; any
// target it doesn't know gets a 404. `Setup` builds the fixture once the engine exists and hands
// QML the theme, the coordinator and the fixture itself. The keychain and defaults in `env` are
// shared by the tests on one fixture, so each test depends on `reset` to put them in a known
// state.
class BackupSheetsFixture : public QObject {
  Q_OBJECT
 public:
  BackupSheetsFixture()
      : server([](const RecordedRequest& r) {
          if (r.target.endsWith("/backup/passphrase/generate"))
            return ScriptedAnswer(
                200, R"({"data":{"passphrase":"amber birch cedar delta ember fjord grove harbor )"
                     R"(island juniper kelp lagoon","wordCount":12}})");
          if (r.target.endsWith("/backup/verify"))
            return ScriptedAnswer(200,
                                  R"({"data":{"ok":false,"bookmarks":12,"mediaObjects":1,"mediaBytes":2048,)"
                                  R"("errors":["chunk 3f2a failed authentication","image 9 is missing"]}})");
          return ScriptedAnswer(404, R"({"code":"not_found","message":"no"})");
        }) {
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    host.folder = env.dir.filePath("SelfHost");
    // The coordinator is built from `*api`, so the API object has to exist first.
    api = std::make_unique<SelfHostBackupAPI>(*env.client, env.keychain, env.pool);
    coordinator = std::make_unique<BackupCoordinator>(
        BackupCoordinator::Dependencies{*env.defaults, *api, host, env.pool, {}, {}, {}, {}});
  }
  Q_INVOKABLE void reset(bool withPhrase) {
    api->storePassphrase(withPhrase ? std::optional<QString>(QStringLiteral("stored phrase words here"))
                                    : std::nullopt);
    // The typed phrase has its own keychain account, so clearing the main one would leave it
    // behind for the next test.
    api->storePassphrase(std::nullopt, kBackupTypedPassphraseAccount);
    LocalFolderBackupSink::saveFolder(*env.defaults, env.dir.filePath("Backup Drive"));
    QDir().mkpath(env.dir.filePath("Backup Drive"));
    coordinator->setDestination(BackupDestination::localFolder);
    // The phrase was written through the API, not the coordinator, so the coordinator has to look
    // again before a sheet reads its state.
    mivo::testing::await(coordinator->refreshPhrasePresence());
  }
  Q_INVOKABLE QString storedPhrase() { return api->storedPassphrase().value_or(QString()); }

  // Declaration order matters: `api` and `coordinator` are built on the members above them and,
  // being declared later, are destroyed before them.
  Environment env;
  FakeHttpServer server;
  RecordingHost host;
  std::unique_ptr<SelfHostBackupAPI> api;
  std::unique_ptr<BackupCoordinator> coordinator;
  Theme theme{false};
};

class Setup : public QObject {
  Q_OBJECT
 public Q_SLOTS:
  // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    fixture_ = std::make_unique<BackupSheetsFixture>();
    provideToQml(*engine, fixture_->theme);
    provideToQml(*engine, *fixture_->coordinator);
    engine->rootContext()->setContextProperty(QStringLiteral("Fixture"), fixture_.get());
  }

  // Frees the fixture when the tests end, rather than leaving it to the destructor of `Setup`.
  void cleanupTestCase() { fixture_.reset(); }

 private:
  std::unique_ptr<BackupSheetsFixture> fixture_;
};

QUICK_TEST_MAIN_WITH_SETUP(BackupSheetsQuickTest, Setup)
#include "BackupSheetsQuickTest.moc"
