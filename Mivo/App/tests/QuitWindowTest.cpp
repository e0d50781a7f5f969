// Quitting the composed window in the middle of things: the text typed just before File ▸ Quit or the
// window's close reaches the server, or the offline outbox when the server does not answer, and
// is on the server after a restart; a tool the ingestion runs (a stand-in that sleeps, with a
// child of its own) ends with the quit, its child too, instead of being waited for.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <string_view>

#include "ComposedApp.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/Ingest/IngestServices.hpp"
#include "SelfHost/Ingest/IngestTools.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

enum class QuitRoad { quitCommand, closeWindow };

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
  }

  void typedTextSurvivesAnImmediateQuit() {
    QFETCH(QuitRoad, road);
    QFETCH(bool, serverAnswers);
    QTemporaryDir folder;
    ComposedProfile profile;
    profile.folder = folder.path();
    profile.keychain = std::make_shared<InMemoryKeychain>();
    QString id;
    const QString typed = QStringLiteral(" typed at quit");
    {
      RunningApp running(profile);
      QVERIFY(running.serverRunning());
      // As main.cpp: the quit's steps stop the server.
      AppLifecycle& lifecycle = running.shell->lifecycle();
      connect(qApp, &QCoreApplication::aboutToQuit, &lifecycle, &AppLifecycle::terminate,
              Qt::SingleShotConnection);
      running.load();
      QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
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
      const bool quit = runUntilQuit(
          [&] {
            for (const QChar typedChar : typed) QTest::keyClick(window, typedChar.toLatin1());
            if (road == QuitRoad::quitCommand)
              QVERIFY(chooseQuit(window));
            else
              window->close();
          },
          30000);
      if (!serverAnswers) ::kill(static_cast<pid_t>(serverPid), SIGCONT);
      QVERIFY(quit);
      QVERIFY(running.app->pendingSaves().idle());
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

  void aRunningToolEndsWithTheQuit() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    AppLifecycle& lifecycle = running.shell->lifecycle();
    connect(qApp, &QCoreApplication::aboutToQuit, &lifecycle, &AppLifecycle::terminate,
            Qt::SingleShotConnection);
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    const QString tool = running.dir.filePath(QStringLiteral("stand-in-download"));
    const QString pids = running.dir.filePath(QStringLiteral("pids"));
    {
      QFile script(tool);
      QVERIFY(script.open(QIODevice::WriteOnly));
      script.write("#!/bin/sh\nsleep 600 &\necho \"$$ $!\" > \"$1\"\nwait\n");
    }
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto run = running.composition->ingest().tools().run(tool, {pids}, std::nullopt, {}, 600, 1024);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pids).size() > 0, 10000);
    QFile file(pids);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = file.readAll().trimmed().split(' ');
    QCOMPARE(ids.size(), 2);
    const auto program = static_cast<pid_t>(ids[0].toInt());
    const auto child = static_cast<pid_t>(ids[1].toInt());
    QVERIFY(program > 0 && child > 0);

    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
    // Far sooner than the 600 s the tool would sleep.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(program, 0) != 0 && ::kill(child, 0) != 0, 10000);
  }
};

QTEST_MAIN(QuitWindowTest)
#include "QuitWindowTest.moc"
