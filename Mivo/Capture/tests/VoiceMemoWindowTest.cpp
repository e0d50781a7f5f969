// A voice memo recorded in the composed application from a microphone of its own (the stereo
// 48 kHz tone of a private PulseAudio server, tests/with-tone-microphone), against the real
// mivo-zuvaduv: a click on the tray popover's "Voice memo" records, a second click stops it and
// completes a file that plays no longer than the recording, and the memo is saved in
// the library as "Voice Memo" with no recording left behind and no record stream left open on the
// microphone; then File ▸ Quit ends the application.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlListReference>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Capture/MediaDuration.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* objectNamed(QQuickWindow* window, const QString& name) {
  return qobject_cast<QQuickItem*>(findObject(window->contentItem(), name));
}

int voiceMemos(AppComposition& app) {
  const auto& saves = app.bookmarks().bookmarks();
  return static_cast<int>(std::count_if(saves.begin(), saves.end(), [](const Bookmark& save) {
    return save.displayTitle() == QLatin1String("Voice Memo");
  }));
}

// The recordings under `folder` (the memo's own file or the media recorder's name for it).
QStringList recordings(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, {QStringLiteral("Mivo Voice *")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

// The record streams clients hold open on the private PulseAudio server (one line each; the
// server's own stream that feeds the tone source is not one).
QStringList recordStreams() {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"),
              {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
  if (!pactl.waitForFinished(10000)) return {QStringLiteral("pactl did not answer")};
  QStringList streams;
  for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.contains(QLatin1String("protocol-native"))) streams << line;
  return streams;
}

}  // namespace

class VoiceMemoWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aRecordedMemoIsSavedInTheLibrary() {
    if (qEnvironmentVariableIsSet("MIVO_TONE_MICROPHONE_UNAVAILABLE"))
      QSKIP(qPrintable(qEnvironmentVariable("MIVO_TONE_MICROPHONE_UNAVAILABLE")));
    QTemporaryDir temporary;
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    TrayStatusItem tray(running.engine, QIcon(), [] {}, [] {});
    tray.togglePopover();
    QQuickWindow* popover = tray.popover();
    QVERIFY(popover && QTest::qWaitForWindowExposed(popover));
    MenuBarPopover& menuBar = running.composition->menuBar();
    QQuickItem* memo = objectNamed(popover, QStringLiteral("menuBarVoiceMemo"));
    QVERIFY(memo && memo->isEnabled());

    for (int round = 1; round <= 2; ++round) {
      QElapsedTimer open;
      open.start();
      click(popover, memo);
      QTRY_VERIFY_WITH_TIMEOUT(menuBar.isRecording(), 10000);
      // A second of sound recorded (the clock counts what the microphone delivered).
      QTRY_VERIFY_WITH_TIMEOUT(menuBar.recordingTime() != QLatin1String("0:00"), 15000);
      QVERIFY2(menuBar.statusKind() != QLatin1String("error"), qPrintable(menuBar.statusText()));
      click(popover, memo);
      const qint64 recorded = open.elapsed();
      QTRY_VERIFY(!menuBar.isRecording());
      // The stop completes the file, which stays until its save has ended: it plays no longer than
      // the microphone was open (a stereo 48 kHz one here).
      const QStringList files = recordings(temporary.path());
      QCOMPARE(files.size(), 1);
      const std::optional<qint64> duration = mediaDurationMilliseconds(files.first());
      QVERIFY(duration);
      QVERIFY2(
          *duration > 0 && *duration <= recorded + 50,
          qPrintable(QStringLiteral("%1 ms of memo in %2 ms of recording").arg(*duration).arg(recorded)));
      QTRY_COMPARE_WITH_TIMEOUT(voiceMemos(*running.composition), round, 30000);
      QVERIFY2(menuBar.statusKind() != QLatin1String("error"), qPrintable(menuBar.statusText()));
      QTRY_COMPARE(recordings(temporary.path()), QStringList());
      // The finished memo lets go of the microphone, which the voice commands share.
      QTRY_COMPARE_WITH_TIMEOUT(recordStreams(), QStringList(), 10000);
    }
    const QString kept = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCOMPARE(recordings(kept), QStringList());
    tray.togglePopover();

    // File ▸ Quit Mivo.
    auto* bar = running.window->property("menuBar").value<QQuickItem*>();
    QVERIFY(bar);
    const QQmlListReference menus(bar, "menus");
    QObject* file = menus.count() > 0 ? menus.at(0) : nullptr;
    QVERIFY(file && file->objectName() == QLatin1String("fileMenu"));
    QMetaObject::invokeMethod(file, "open");
    QTRY_VERIFY(file->property("opened").toBool());
    QQuickItem* quit = nullptr;
    for (int i = 0; i < file->property("count").toInt() && !quit; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(file, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (item && item->objectName() == QLatin1String("quitAction")) quit = item;
    }
    QVERIFY(quit);
    QSignalSpy quitting(&running.engine, &QQmlEngine::quit);
    QTRY_VERIFY(quit->isVisible() && quit->height() > 0);
    click(running.window, quit);
    QTRY_COMPARE(quitting.count(), 1);
    running.shell->lifecycle().terminate();
  }
};

QTEST_MAIN(VoiceMemoWindowTest)
#include "VoiceMemoWindowTest.moc"
