// Quitting the composed window while it saves the pages the browser extension queued: 400 pages
// from eight real mivo-extension-host processes (each answered "saved"), File ▸ Quit or SIGTERM
// (through the quit signals, as main.cpp wires them) once the drain has saved some, then a
// restart: the pages not yet saved are still queued at the quit, and after the restart's drain
// every page is on the server exactly once.
#include <QQuickStyle>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <map>

#include "App/tests/ComposedApp.hpp"
#include "Capture/ExtensionIntake.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "HostFrames.hpp"
#include "Shell/QuitSignals.hpp"
#include "mivo_safari_extension/app_group_store.hpp"

using namespace mivo;
using namespace mivo::testing;
namespace ext = mivo_safari_extension;

namespace {

enum class QuitRoad { quitCommand, terminationSignal };

constexpr int kHosts = 8;
constexpr int kPagesPerHost = 50;
constexpr int kPages = kHosts * kPagesPerHost;

QString pageURL(int host, int page) {
  return QStringLiteral("https://drain%1.example/page/%2").arg(host).arg(page);
}

// How many pages wait in the app group's queues (the handler's side files included).
int queuedPages(const std::filesystem::path& folder) {
  const auto store = ext::AppGroupStore::open(folder);
  if (!store) return -1;
  int count = 0;
  store->update([&count](ext::AppGroupStore::Transaction& stored) {
    for (const std::string_view key : {ext::kSafariSavesKey, ext::kShareSavesKey})
      count += int(stored.queue(key).value_or(ext::SaveQueue{}).size());
  });
  return count;
}

// How often each address is among the server's saves.
std::map<QString, int> savesOnServer(DataComposition& app) {
  V2BookmarkAPI api(app.api());
  const auto saves = await(
      api.loadBookmarks(10 * kPages, 100, 100,
                        [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
  std::map<QString, int> counts;
  for (const V2BookmarkPreviewDTO& save : saves)
    ++counts[save.sourceOriginalSharedUrl.value_or(save.sourcePermalinkUrl.value_or(save.displayTitle))];
  return counts;
}

}  // namespace

class ExtensionDrainQuitWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void everyQueuedPageReachesTheServerOnceAcrossAQuitMidDrain_data() {
    QTest::addColumn<QuitRoad>("road");
    QTest::newRow("File > Quit") << QuitRoad::quitCommand;
    QTest::newRow("SIGTERM") << QuitRoad::terminationSignal;
  }

  void everyQueuedPageReachesTheServerOnceAcrossAQuitMidDrain() {
    QFETCH(QuitRoad, road);
    QTemporaryDir folder;
    const QString configHome = folder.filePath(QStringLiteral("config"));
    const std::filesystem::path appGroup =
        std::filesystem::path(configHome.toStdString()) / "Mivo" / "app-group";
    ComposedProfile profile = keptProfile(folder);
    profile.compose = [&](AppComposition::Options& parts) {
      parts.extensionIntake.appGroupFolder = appGroup;
      parts.extensionIntake.hostProgram = QStringLiteral(MIVO_EXTENSION_HOST_PATH);
      parts.extensionIntake.home = folder.filePath(QStringLiteral("home"));
      // Drains run at launch and when asked here, never on their own.
      parts.extensionIntake.sync.watchInterval = std::chrono::hours(1);
      // Batches small enough that the quit finds the drain under way.
      parts.extensionIntake.sync.pacing = [] {
        return ExtensionSyncService::Pacing{20, std::chrono::milliseconds(0)};
      };
    };
    int leftAtQuit = 0;
    {
      RunningApp running(profile);
      QVERIFY(running.serverRunning());
      running.runQuitStepsAtQuit();
      QuitSignals quitSignals;
      QVERIFY(quitSignals.isInstalled());
      QObject::connect(&quitSignals, &QuitSignals::quitRequested, QCoreApplication::instance(),
                       &QCoreApplication::quit);
      QVERIFY(running.show());
      ExtensionSyncService& sync = running.composition->extensionIntake().sync();
      QTRY_VERIFY_WITH_TIMEOUT(!sync.isProcessing(), 10000);

      std::vector<std::unique_ptr<QProcess>> hosts;
      for (int h = 0; h < kHosts; ++h) {
        QByteArray input;
        for (int i = 0; i < kPagesPerHost; ++i)
          input += hostFrame(saveMessage(pageURL(h, i), QStringLiteral("Page")));
        hosts.push_back(std::make_unique<QProcess>());
        startHost(*hosts.back(), configHome, input);
      }
      for (auto& host : hosts) {
        QTRY_VERIFY_WITH_TIMEOUT(host->state() == QProcess::NotRunning, 60000);
        QCOMPARE(replyStatuses(host->readAllStandardOutput()),
                 QStringList(kPagesPerHost, QStringLiteral("saved")));
      }
      QCOMPARE(queuedPages(appGroup), kPages);

      // The drain starts on activation; the quit comes once its first pages left the queue.
      QTimer watch;
      watch.setInterval(2);
      QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (queuedPages(appGroup) >= kPages) return;
        watch.stop();
        if (road == QuitRoad::quitCommand)
          QVERIFY(chooseQuit(running.window));
        else
          ::kill(::getpid(), SIGTERM);
      });
      const bool quit = runUntilQuit(
          [&] {
            running.shell->lifecycle().becomeActive();
            watch.start();
          },
          30000);
      QVERIFY(quit);
      QVERIFY(running.app->finishOutstandingWork(1000));
      leftAtQuit = queuedPages(appGroup);
    }
    // The quit came mid-drain: the pages not yet saved are still queued.
    QVERIFY2(leftAtQuit > 0 && leftAtQuit < kPages, qPrintable(QString::number(leftAtQuit)));

    RunningApp restarted(profile);
    QVERIFY(restarted.serverRunning());
    restarted.shell->lifecycle().finishLaunching();
    QTRY_VERIFY_WITH_TIMEOUT(queuedPages(appGroup) == 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.composition->extensionIntake().sync().isProcessing(), 10000);
    const std::map<QString, int> saves = savesOnServer(*restarted.app);
    QCOMPARE(int(saves.size()), kPages);
    for (int h = 0; h < kHosts; ++h)
      for (int i = 0; i < kPagesPerHost; ++i) {
        const auto found = saves.find(pageURL(h, i));
        QVERIFY2(found != saves.end() && found->second == 1, qPrintable(pageURL(h, i)));
      }
  }
};

QTEST_MAIN(ExtensionDrainQuitWindowTest)
#include "ExtensionDrainQuitWindowTest.moc"
