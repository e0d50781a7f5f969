// Quitting the composed window in the middle of things, each quit over before 5 s where main.cpp's
// road would have waited on the server or a tool: the text typed just before File ▸ Quit or the
// window's close reaches the server, or the offline outbox when the server is frozen (SIGSTOP), and
// is on the server after a restart; a tool the ingestion runs (a stand-in that sleeps, with a
// child of its own) and a video download under way (a stand-in yt-dlp that never finishes) end
// with the quit, their children too, instead of being waited for, and the background AI's check
// waiting for the agents' detection ends inside the quit, showing no verdict. Ten restarts after quits with
// the server frozen: each start's editor shows what is still queued, the next word goes to a live
// server or joins the queue of a frozen one, and the server ends with every word, no conflict copy.
// Requests still under way at a quit with the server frozen end before the areas that await them go.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <string_view>

#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasService.hpp"
#include "ComposedApp.hpp"
#include "Data/BackendMode.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Enrichment/EnrichmentComposition.hpp"
#include "Enrichment/SelfHostToolchain.hpp"
#include "Ingest/IngestComposition.hpp"
#include "Ingest/IngestHostList.hpp"
#include "Ingest/IngestTools.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/OwnedTemporaryFolders.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

enum class QuitRoad { quitCommand, closeWindow };

// Far less than the 600 s a stand-in sleeps, or the seconds a frozen server would hold a request.
constexpr int kQuitCeilingMs = 5000;

// main.cpp's end: the event loop has ended, then the pool's work gets a second at most.
bool quitAsMainDoes(RunningApp& running, const std::function<void()>& quit) {
  QElapsedTimer clock;
  clock.start();
  const bool ended = runUntilQuit(quit, kQuitCeilingMs);
  const bool drained = running.app->finishOutstandingWork(1000);
  return ended && drained && clock.elapsed() < kQuitCeilingMs;
}

// The two process ids a stand-in wrote (its own and its sleeping child's), once it wrote them.
QList<pid_t> standInProcesses(const QString& pidsFile) {
  QFile file(pidsFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<pid_t> ids;
  for (const QByteArray& word : file.readAll().trimmed().split(' '))
    if (const int id = word.toInt(); id > 0) ids << static_cast<pid_t>(id);
  return ids.size() == 2 ? ids : QList<pid_t>{};
}

bool allGone(const QList<pid_t>& ids) {
  for (const pid_t id : ids)
    if (::kill(id, 0) == 0) return false;
  return true;
}

// A stand-in program that answers its version ("stand-in 1.0") at once until told to sleep; from
// then on each run sleeps with a child of its own and writes both process ids.
struct SleepingStandIn {
  QTemporaryDir fixtures;
  QString pids = fixtures.filePath(QStringLiteral("pids"));
  QString marker = fixtures.filePath(QStringLiteral("sleep-now"));
  QString path = writeExecutable(fixtures.filePath(QStringLiteral("stand-in")),
                                 "#!/bin/sh\n[ -e '" + marker.toUtf8() +
                                     "' ] || { echo 'stand-in 1.0'; exit 0; }\n"
                                     "sleep 600 &\necho \"$$ $!\" > '" +
                                     pids.toUtf8() + "'\nwait\n");

  bool sleepFromNow() const {
    QFile sleepNow(marker);
    return sleepNow.open(QIODevice::WriteOnly);
  }
  QList<pid_t> processes() const { return standInProcesses(pids); }
};

// Points the agents' detection at `path` for the "claude" agent and chooses it once it is found.
bool chooseAgentAt(SystemLocalCLIService& agents, const QString& path) {
  if (!QTest::qWaitFor([&agents] { return !agents.isRefreshing(); }, 20000)) return false;
  agents.setCustomPath(QStringLiteral("claude"), path);
  const bool found = QTest::qWaitFor(
      [&agents] {
        return !agents.isRefreshing() && agents.status(QStringLiteral("claude")) &&
               agents.status(QStringLiteral("claude"))->available;
      },
      20000);
  return found && agents.choose(QStringLiteral("claude"));
}

}  // namespace

class QuitWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
  }

  void typedTextSurvivesAnImmediateQuit_data() {
    QTest::addColumn<QuitRoad>("road");
    QTest::addColumn<bool>("serverAnswers");
    QTest::newRow("File > Quit") << QuitRoad::quitCommand << true;
    QTest::newRow("closing the window") << QuitRoad::closeWindow << true;
    QTest::newRow("File > Quit, server frozen") << QuitRoad::quitCommand << false;
    QTest::newRow("closing the window, server frozen") << QuitRoad::closeWindow << false;
  }

  void typedTextSurvivesAnImmediateQuit() {
    QFETCH(QuitRoad, road);
    QFETCH(bool, serverAnswers);
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    QString id;
    const QString typed = QStringLiteral(" typed at quit");
    {
      RunningApp running(profile);
      QVERIFY(running.serverRunning());
      running.runQuitStepsAtQuit();
      QVERIFY(running.show());
      NoteService& store = running.composition->notes().store();
      QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
      id = await(store.create(QStringLiteral("Quit"), QStringLiteral("Before")));
      running.composition->window().selectFromSidebar(QStringLiteral("note:") + id);
      QQuickItem* body = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((body = qobject_cast<QQuickItem*>(findObject(
                                    running.window->contentItem(), QStringLiteral("noteBodyEditor")))) &&
                                   body->isVisible() &&
                                   body->property("text").toString() == QStringLiteral("Before"),
                               15000);
      const qint64 serverPid = running.composition->selfHost().controller().processId();
      if (!serverAnswers) ::kill(static_cast<pid_t>(serverPid), SIGSTOP);
      body->forceActiveFocus();
      body->setProperty("cursorPosition", body->property("length"));
      QQuickWindow* window = running.window;
      const bool quit = quitAsMainDoes(running, [&] {
        for (const QChar typedChar : typed) QTest::keyClick(window, typedChar.toLatin1());
        if (road == QuitRoad::quitCommand)
          QVERIFY(chooseQuit(window));
        else
          window->close();
      });
      if (!serverAnswers) ::kill(static_cast<pid_t>(serverPid), SIGCONT);
      QVERIFY(quit);
      QVERIFY(running.app->pendingSaves().idle());
      // What the frozen server could not take waits in the durable queue.
      if (!serverAnswers) {
        const auto owner = currentAccountID(running.app->api().context());
        QVERIFY(owner);
        QVERIFY(running.app->cores().sharedCoreClient()->outboxPendingCount(owner->toStdString()) >= 1);
      }
    }
    RunningApp restarted(profile);
    QVERIFY(restarted.serverRunning());
    restarted.shell->lifecycle().becomeActive();  // drains the outbox
    V2ProfileDataAPI api(restarted.app->dynamicAPI(), restarted.app->api());
    const auto bodyOnServer = [&]() -> QString {
      for (const Note& note : await(api.notes(100, true)))
        if (note.id() == id) return note.body;
      return {};
    };
    QTRY_COMPARE_WITH_TIMEOUT(bodyOnServer(), QStringLiteral("Before") + typed, 20000);
  }

  // The whole road, ten times: the server frozen (SIGSTOP), a word typed, File > Quit; a restart
  // (every other one with its new server frozen from the start), the note opened, the next word
  // typed, the server thawed (SIGCONT). Each start shows every word, the queued ones included; the
  // server ends with all of them in order, and none is kept as a copy "changed on another device".
  void queuedWordsSurviveRestartsWithTheServerFrozen() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    QString expected = QStringLiteral("Start");
    auto running = std::make_unique<RunningApp>(profile);
    const auto start = [&](bool frozen) -> bool {
      if (!running->serverRunning()) return false;
      if (frozen)
        ::kill(static_cast<pid_t>(running->composition->selfHost().controller().processId()), SIGSTOP);
      running->runQuitStepsAtQuit();
      return running->show();
    };
    QVERIFY(start(false));
    NoteService& first = running->composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!first.isLoading() && first.lastRefreshedAt(), 15000);
    const QString id = await(first.create(QStringLiteral("Cycles"), expected));
    // The note's editor once it shows `expected`.
    const auto openNote = [&]() -> QQuickItem* {
      running->composition->window().selectFromSidebar(QStringLiteral("note:") + id);
      QQuickItem* body = nullptr;
      const bool shown = waitUntil(
          [&] {
            body = qobject_cast<QQuickItem*>(
                findObject(running->window->contentItem(), QStringLiteral("noteBodyEditor")));
            return body && body->isVisible() && body->property("text").toString() == expected;
          },
          30000);
      if (!shown && body) qWarning("the editor shows \"%s\"", qPrintable(body->property("text").toString()));
      return shown ? body : nullptr;
    };
    const auto type = [&](QQuickItem* body, const QString& word) {
      body->forceActiveFocus();
      body->setProperty("cursorPosition", body->property("length"));
      typeText(running->window, word);
      expected += word;
    };
    const auto serverPid = [&] {
      return static_cast<pid_t>(running->composition->selfHost().controller().processId());
    };
    const auto onServer = [&](const QString& title) -> QStringList {
      V2ProfileDataAPI api(running->app->dynamicAPI(), running->app->api());
      QStringList found;
      for (const Note& note : await(api.notes(100, true)))
        if (note.id() == id || note.title.contains(title)) found << note.body;
      return found;
    };
    for (int cycle = 1; cycle <= 10; ++cycle) {
      QQuickItem* body = openNote();
      QVERIFY2(
          body,
          qPrintable(QStringLiteral("cycle %1: the editor did not show \"%2\"").arg(cycle).arg(expected)));
      const pid_t frozenPid = serverPid();
      ::kill(frozenPid, SIGSTOP);
      type(body, QStringLiteral(" Q%1").arg(cycle));
      QElapsedTimer clock;
      clock.start();
      const bool quit = quitAsMainDoes(*running, [&] { QVERIFY(chooseQuit(running->window)); });
      qInfo("cycle %d: the quit with the server frozen took %lld ms", cycle,
            static_cast<long long>(clock.elapsed()));
      ::kill(frozenPid, SIGCONT);
      QVERIFY(quit);
      running.reset();

      // Every other start finds its new server frozen too: the next word is queued behind the last.
      const bool frozenAtStart = cycle % 2 == 1;
      running = std::make_unique<RunningApp>(profile);
      QVERIFY(start(frozenAtStart));
      body = openNote();
      QVERIFY2(body, qPrintable(
                         QStringLiteral("cycle %1: the start did not show \"%2\"").arg(cycle).arg(expected)));
      type(body, QStringLiteral(" N%1").arg(cycle));
      NoteService& store = running->composition->notes().store();
      if (frozenAtStart) {
        QTRY_VERIFY_WITH_TIMEOUT(store.hasUnsentText(id) && running->app->pendingSaves().idle(), 30000);
        ::kill(serverPid(), SIGCONT);
      }
      QTRY_COMPARE_WITH_TIMEOUT(onServer(QStringLiteral("(conflict ")), QStringList{expected}, 30000);
      QTRY_VERIFY_WITH_TIMEOUT(!store.hasUnsentText(id) && running->app->pendingSaves().idle(), 30000);
      QVERIFY(std::none_of(store.notes().begin(), store.notes().end(), [](const Note& note) {
        return note.title.contains(QStringLiteral("(conflict "));
      }));
    }
    QVERIFY(quitAsMainDoes(*running, [&] { QVERIFY(chooseQuit(running->window)); }));
  }

  // A quit with the server frozen and requests of several areas under way (the notes' and the
  // canvases' loads, the saves' refresh): each request ends, and resumes what awaits it, before
  // the first of those areas goes. After it, a resumed load would touch its freed service.
  void requestsUnderWayEndBeforeTheirAreasGo() {
    auto running = std::make_unique<RunningApp>();
    QVERIFY(running->serverRunning());
    running->runQuitStepsAtQuit();
    QVERIFY(running->show());
    NoteService& notes = running->composition->notes().store();
    CanvasService& canvases = running->composition->canvases();
    BookmarkService& saves = running->composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt() && !saves.isLoading(), 15000);
    const auto serverPid = static_cast<pid_t>(running->composition->selfHost().controller().processId());
    ::kill(serverPid, SIGSTOP);
    QNetworkAccessManager& network = running->app->api().network();
    const auto underWay = [&network] {
      const auto replies = network.findChildren<QNetworkReply*>();
      return std::count_if(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    };
    notes.refresh(true);
    canvases.refresh(true);
    QCoro::Task<void> refreshing = saves.refreshBookmarks(BookmarkService::kLibraryLimit, true);
    QTRY_VERIFY_WITH_TIMEOUT(underWay() >= 3, 15000);

    QVERIFY(quitAsMainDoes(*running, [&running] { QVERIFY(chooseQuit(running->window)); }));
    QList<qsizetype> underWayAsTheyGo;
    QObject watching;  // goes before what its watchers write
    for (QObject* area : std::initializer_list<QObject*>{&notes, &canvases, &saves})
      connect(area, &QObject::destroyed, &watching, [&] { underWayAsTheyGo << underWay(); });
    ::kill(serverPid, SIGCONT);
    running->endsAsMainDoes = true;
    running.reset();
    QCOMPARE(underWayAsTheyGo, (QList<qsizetype>{0, 0, 0}));
  }

  void aRunningToolEndsWithTheQuit() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());
    const QString pids = running.dir.filePath(QStringLiteral("pids"));
    const QString tool = writeExecutable(running.dir.filePath(QStringLiteral("stand-in-tool")),
                                         "#!/bin/sh\nsleep 600 &\necho \"$$ $!\" > \"$1\"\nwait\n");
    QVERIFY(!tool.isEmpty());
    auto run = running.composition->ingest().tools().run(tool, {pids}, std::nullopt, {}, 600, 1024);
    QList<pid_t> ids;
    QTRY_VERIFY_WITH_TIMEOUT(!(ids = standInProcesses(pids)).isEmpty(), 10000);

    QVERIFY(quitAsMainDoes(running, [&running] { QVERIFY(chooseQuit(running.window)); }));
    QTRY_VERIFY_WITH_TIMEOUT(allGone(ids), 20000);
  }

  // Each kind of program the application starts and waits for, started from the composed window
  // (a stand-in that sleeps, with a child of its own): the quit ends it and its child.
  void everyKindOfChildEndsWithTheQuit_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("an ingestion tool") << QStringLiteral("ingestion");
    QTest::newRow("a tool's version in the toolchain status") << QStringLiteral("toolchain");
    QTest::newRow("an agent's version probe") << QStringLiteral("agentProbe");
    QTest::newRow("an agent's test") << QStringLiteral("agentTest");
  }

  void everyKindOfChildEndsWithTheQuit() {
    QFETCH(QString, kind);
    // Answers at once until the run to be quit starts it.
    const SleepingStandIn standIn;
    QVERIFY(!standIn.path.isEmpty());
    ComposedProfile profile;
    profile.configure = [&](UserDefaults& defaults) {
      if (kind == QStringLiteral("toolchain"))
        defaults.setString(QStringLiteral("selfHost.ffmpegPath"), standIn.path);
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());
    SystemLocalCLIService& agents = running.composition->localAI().systemLocalCLI();
    QTRY_VERIFY_WITH_TIMEOUT(!agents.isRefreshing(), 20000);
    if (kind.startsWith(QStringLiteral("agent"))) QVERIFY(chooseAgentAt(agents, standIn.path));
    QVERIFY(standIn.sleepFromNow());
    std::optional<QCoro::Task<ToolRunResult>> ingestion;
    if (kind == QStringLiteral("ingestion"))
      ingestion = running.composition->ingest().tools().run(standIn.path, {}, std::nullopt, {}, 600, 1024);
    else if (kind == QStringLiteral("toolchain"))
      running.composition->enrichment().toolchain().refresh();
    else if (kind == QStringLiteral("agentProbe"))
      agents.refresh();
    else
      agents.testSelectedProvider();
    QList<pid_t> ids;
    QTRY_VERIFY_WITH_TIMEOUT(!(ids = standIn.processes()).isEmpty(), 20000);

    QVERIFY(quitAsMainDoes(running, [&running] { QVERIFY(chooseQuit(running.window)); }));
    QTRY_VERIFY_WITH_TIMEOUT(allGone(ids), 20000);
  }

  // The background AI's check of the chosen agent waits for the agents' detection, whose probe (a
  // stand-in that sleeps) is under way when the user quits: the quit ends the wait inside it, and
  // no verdict of the agent is shown after.
  void aRefreshWaitingForTheAgentsEndsWithTheQuit() {
    const SleepingStandIn standIn;
    QVERIFY(!standIn.path.isEmpty());
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
      defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("selectedCLI"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());
    QVERIFY(chooseAgentAt(running.composition->localAI().systemLocalCLI(), standIn.path));
    MivoBackgroundAIService& backgroundAI = running.composition->localAI().backgroundAI();
    QVERIFY(standIn.sleepFromNow());
    auto refreshing = backgroundAI.refreshProviderHealth();
    QList<pid_t> ids;
    QTRY_VERIFY_WITH_TIMEOUT(!(ids = standIn.processes()).isEmpty(), 20000);
    QVERIFY(!refreshing.isReady());

    QVERIFY(quitAsMainDoes(running, [&running] { QVERIFY(chooseQuit(running.window)); }));
    QVERIFY(refreshing.isReady());
    QCOMPARE(backgroundAI.healthText(), QStringLiteral("Background access is off"));
    QTRY_VERIFY_WITH_TIMEOUT(allGone(ids), 20000);
  }

  // An ingestion's working folder a killed run left (its downloads in it) goes at the next start;
  // one a running process holds stays.
  void aLeftOverIngestionFolderGoesAtTheNextStart() {
    QTemporaryDir temporary;
    const QString left = temporary.filePath(QStringLiteral("mivo-ingest-LEFT"));
    QVERIFY(QDir().mkpath(left));
    QFile video(left + QStringLiteral("/001-v.mp4"));
    QVERIFY(video.open(QIODevice::WriteOnly) && video.write("frames") == 6);
    video.close();
    OwnedFolders others;
    const QString held = others.make(temporary.path(), QStringLiteral("mivo-ingest-"));
    ComposedProfile profile;
    profile.compose = [&temporary](AppComposition::Options& parts) {
      parts.ingest.temporaryFolder = temporary.path();
    };
    RunningApp running(profile);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left), 10000);
    QVERIFY(QFileInfo(held).isDir());
  }

  // A video save the ingestion takes up while the window is open: its download (a stand-in yt-dlp
  // that answers the metadata, then sleeps) is under way when the user quits.
  void aDownloadUnderWayEndsWithTheQuit() {
    QTemporaryDir fixtures;
    const QString pids = fixtures.filePath(QStringLiteral("pids"));
    const QString downloader = writeExecutable(
        fixtures.filePath(QStringLiteral("yt-dlp")),
        "#!/bin/sh\n"
        "[ \"$1\" = --version ] && { echo 2025.01.01; exit 0; }\n"
        "for word; do\n"
        "  [ \"$word\" = --dump-single-json ] && { printf '{\"id\":\"v\",\"title\":\"Clip\",\"ext\":\"mp4\","
        "\"duration\":3,\"extractor_key\":\"Generic\",\"webpage_url\":\"https://clip.invalid/watch/v\"}\\n'; "
        "exit 0; }\n"
        "done\n"
        "sleep 600 &\n"
        "echo \"$$ $!\" > '" +
            pids.toUtf8() + "'\nwait\n");
    QVERIFY(!downloader.isEmpty());
    ComposedProfile profile;
    profile.configure = [&downloader](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.ytdlpPath"), downloader);
      defaults.setString(QString::fromLatin1(kIngestHostsKey), QStringLiteral("invalid"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    running.runQuitStepsAtQuit();
    QVERIFY(running.show());
    (void)await(
        running.composition->bookmarks().createBookmark(QStringLiteral("https://clip.invalid/watch/v")));
    QList<pid_t> ids;
    QTRY_VERIFY_WITH_TIMEOUT(!(ids = standInProcesses(pids)).isEmpty(), 60000);

    QVERIFY(quitAsMainDoes(running, [&running] { QVERIFY(chooseQuit(running.window)); }));
    QTRY_VERIFY_WITH_TIMEOUT(allGone(ids), 20000);
  }
};

QTEST_MAIN(QuitWindowTest)
#include "QuitWindowTest.moc"
