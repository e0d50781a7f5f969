// The desktop programs under way end with the desktop control, as at the quit: each program found on
// PATH here never exits, and the control's stop or its destruction kills it and answers false before
// it returns. No turn of the event loop follows: the waiting coroutine must have been resumed and its
// frame ended (a guard in the frame counts its destruction), and no child left behind.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "Voice/LinuxDesktopControl.hpp"

using namespace mivo;

namespace {

enum class Call { openAddress, openApplication, switchAppearance };
enum class Ending { stop, destruction };

struct FrameGuard {
  int& ended;
  ~FrameGuard() { ++ended; }
};

struct Outcome {
  int framesEnded = 0;
  std::optional<bool> answer;
};

QCoro::Task<void> awaitCall(LinuxDesktopControl& desktop, Call call, Outcome& outcome) {
  const FrameGuard guard{outcome.framesEnded};
  switch (call) {
    case Call::openAddress:
      outcome.answer = co_await desktop.openURL(QUrl(QStringLiteral("https://example.com/")));
      break;
    case Call::openApplication:
      outcome.answer = co_await desktop.openApplication(QStringLiteral("Endless"));
      break;
    case Call::switchAppearance:
      outcome.answer = co_await desktop.toggleDarkMode();
      break;
  }
}

// A program that writes its process id to `pidFile`, then never exits.
void writeEndlessProgram(const QString& path, const QString& pidFile) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 600\n").arg(pidFile).toUtf8());
  file.close();
  QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

}  // namespace

class DesktopRequestsEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyRequestUnderWayEndsWithItsOwner_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<Ending>("ending");
    QTest::newRow("open address, stop") << Call::openAddress << Ending::stop;
    QTest::newRow("open application, stop") << Call::openApplication << Ending::stop;
    QTest::newRow("switch appearance, stop") << Call::switchAppearance << Ending::stop;
    QTest::newRow("open address, destruction") << Call::openAddress << Ending::destruction;
  }

  void everyRequestUnderWayEndsWithItsOwner() {
    QFETCH(Call, call);
    QFETCH(Ending, ending);
    QTemporaryDir folder;
    const QString bin = folder.filePath(QStringLiteral("bin"));
    const QString applications = folder.filePath(QStringLiteral("applications"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(applications));
    const QString pidFile = folder.filePath(QStringLiteral("pid"));
    for (const char* program : {"xdg-open", "gio", "gsettings"})
      writeEndlessProgram(QDir(bin).filePath(QLatin1String(program)), pidFile);
    QFile entry(QDir(applications).filePath(QStringLiteral("endless.desktop")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Endless\nExec=endless\nType=Application\n");
    entry.close();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    std::optional<LinuxDesktopControl> desktop(std::in_place, QStringList{applications});
    Outcome outcome;
    QCoro::Task<void> waiting = awaitCall(*desktop, call, outcome);
    QTRY_VERIFY(QFile(pidFile).size() > 0);
    qputenv("PATH", path);
    QFile written(pidFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const pid_t child = written.readAll().trimmed().toInt();
    QVERIFY(child > 0);
    QVERIFY(!waiting.isReady());
    QCOMPARE(outcome.framesEnded, 0);

    if (ending == Ending::stop)
      desktop->stop();
    else
      desktop.reset();
    QCOMPARE(outcome.framesEnded, 1);
    QVERIFY(waiting.isReady());
    QCOMPARE(outcome.answer, std::optional<bool>(false));
    QCOMPARE(::kill(child, 0), -1);  // killed and reaped
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(outcome.framesEnded, 1);
  }
};

QTEST_GUILESS_MAIN(DesktopRequestsEndTest)
#include "DesktopRequestsEndTest.moc"
