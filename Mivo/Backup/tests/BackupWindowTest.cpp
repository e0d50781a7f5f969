// The Backup tab and its sheets in the application as main.cpp composes it, against the
// mivo-zuvaduv the self-host supervisor starts (with its backup folder): a backup to a folder
// from "Back Up Now", a verification from the verify sheet, the recovery-phrase and restore
// sheets. Screenshots go to <build>/screenshots/backup-*.png.
#include <QDir>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "Backup/LocalFolderBackupSink.hpp"
#include "BackupTestSupport.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Drives the Backup tab from first setup to a finished restore, finding items by name and pressing
// them through their `clicked` signal. Each step builds on the one before: the phrase allows the
// backup, the backup gives verification and restore something to read, and the restore replaces
// the running server's library. Results are checked both on screen and on the coordinator behind
// it. Sheets open and close asynchronously, so the test waits for a sheet's items to appear before
// using them and to vanish before going on.
QQuickItem* item(QQuickWindow* window, const char* name) {
  return qobject_cast<QQuickItem*>(findObject(window->contentItem(), QString::fromLatin1(name)));
}

// Emits the signal directly, with no mouse event. That would also fire on a disabled or hidden
// button, so both states are checked first. A failed check leaves only this helper, and the test
// goes on.
void click(QQuickWindow* window, const char* name) {
  QQuickItem* button = item(window, name);
  QVERIFY2(button, name);
  QVERIFY2(button->isEnabled() && button->isVisible(), name);
  QMetaObject::invokeMethod(button, "clicked");
}

}  // namespace

class BackupWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Turns a warning that mentions a QML file into a failure. It is set in `init` because Qt Test
  // drops these patterns after each test function.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void backupTabInTheComposedWindow() {
    QTemporaryDir drive;
    const QString folder = drive.filePath(QStringLiteral("Mivo Backup"));
    QDir().mkpath(folder);
    ComposedProfile profile;
    // Writes the folder and the destination choice into the defaults; it is assigned before
    // `RunningApp` receives the profile, so the app needs no choice made in the picker.
    profile.configure = [&](UserDefaults& defaults) {
      LocalFolderBackupSink::saveFolder(defaults, folder);
      defaults.setString(QStringLiteral("backup.destination"), QStringLiteral("local_folder"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    BackupCoordinator& backup = running.composition->backup();
    QVERIFY(backup.isSchedulerRunning());
    QVERIFY(running.show());
    running.window->resize(1180, 820);

    MainWindowController& window = running.composition->window();
    window.openSettings(QStringLiteral("selfHosting"));
    QQuickItem* settings = nullptr;
    // The assignment inside the condition is deliberate: the macro evaluates it again until the
    // settings page exists, and `settings` then holds the item. The extra parentheses keep it a
    // single expression.
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    settings->setProperty("tab", QStringLiteral("Backup"));
    QTRY_VERIFY(item(running.window, "recoveryPhrase"));
    QCOMPARE(item(running.window, "lastBackup")->property("text").toString(),
             QStringLiteral("Set a recovery phrase to turn backup on."));
    shoot(running.window, QStringLiteral("backup-tab-setup.png"));

    // The phrase sheet in setup mode, with the server's generated phrase.
    click(running.window, "recoveryPhrase");
    QTRY_VERIFY(item(running.window, "wordGrid") && item(running.window, "wordGrid")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!item(running.window, "wordGrid")->property("implicitHeight").isNull(), 5000);
    QVERIFY(!item(running.window, "phrasePrimary")->isEnabled());  // nothing acknowledged or confirmed yet
    shoot(running.window, QStringLiteral("backup-phrase-setup.png"));
    click(running.window, "phraseCancel");
    QTRY_VERIFY(!item(running.window, "wordGrid"));

    // The sheet was cancelled, so no phrase came from it. Setting one here allows the backup, and
    // gives the later visit to the sheet a phrase to reveal.
    await(backup.setRecoveryPhrase(QStringLiteral("orbit lantern maple quartz river"), true));
    click(running.window, "backUpNow");
    // No backup had succeeded before in this profile, so any value means that this run did.
    QTRY_VERIFY_WITH_TIMEOUT(backup.lastSuccessAt().has_value(), 60000);
    QVERIFY2(!backup.lastError(), qPrintable(backup.lastError().value_or(QString())));
    QVERIFY(QFile::exists(folder + QStringLiteral("/keyinfo.json")));
    QTRY_VERIFY(
        item(running.window, "lastBackup")->property("text").toString().startsWith("Last backed up "));
    shoot(running.window, QStringLiteral("backup-tab.png"));

    // The destination picker open: its highlighted row is drawn in the accent.
    QObject* picker = item(running.window, "backupDestination");
    auto* popup = picker->property("popup").value<QObject*>();
    QVERIFY(popup);
    QMetaObject::invokeMethod(popup, "open");
    // `opened` turns true only after the enter transition, so the screenshot shows the finished
    // popup.
    QTRY_VERIFY(popup->property("opened").toBool());
    shoot(running.window, QStringLiteral("backup-destination-picker.png"));
    QMetaObject::invokeMethod(popup, "close");
    // Waits out the exit transition, so the popup is gone before the next sheet opens.
    QTRY_VERIFY(!popup->property("visible").toBool());

    click(running.window, "verifyBackup");
    QTRY_VERIFY(item(running.window, "verifyStart"));
    shoot(running.window, QStringLiteral("backup-verify-explain.png"));
    click(running.window, "verifyStart");
    QTRY_VERIFY_WITH_TIMEOUT(item(running.window, "verifyHeadline")->isVisible(), 60000);
    QVERIFY(backup.lastVerifyOK());
    shoot(running.window, QStringLiteral("backup-verify-result.png"));
    click(running.window, "verifyClose");
    // The next check opens the same sheet and looks for the same name, so the old one must be gone
    // or its items could be found instead.
    QTRY_VERIFY(!item(running.window, "verifyStart"));

    // A damaged copy at the destination: the sheet names it, its lines wrapped inside the sheet.
    const QString chunk = folder + "/chunks/" + QDir(folder + "/chunks").entryList(QDir::Files).value(0);
    const QByteArray original = readFile(chunk);
    QVERIFY(!original.isEmpty());
    QByteArray damaged = original;
    // Flips the lowest bit of the first byte, for example 0x41 to 0x40. The file keeps its name
    // and size, so only its content can give the damage away.
    damaged[0] = char(damaged[0] ^ 0x01);
    writeFile(chunk, damaged);
    click(running.window, "verifyBackup");
    QTRY_VERIFY(item(running.window, "verifyStart"));
    click(running.window, "verifyStart");
    QTRY_VERIFY_WITH_TIMEOUT(item(running.window, "verifyHeadline")->isVisible(), 60000);
    QVERIFY(!backup.lastVerifyOK());
    shoot(running.window, QStringLiteral("backup-verify-problems.png"));
    click(running.window, "verifyClose");
    QTRY_VERIFY(!item(running.window, "verifyStart"));
    // The restore below reads from this destination and is refused if a chunk is damaged, so the
    // good bytes go back first.
    writeFile(chunk, original);

    click(running.window, "recoveryPhrase");
    QTRY_VERIFY(item(running.window, "showPhrase"));
    click(running.window, "showPhrase");
    QTRY_VERIFY(item(running.window, "wordGrid")->isVisible());
    shoot(running.window, QStringLiteral("backup-phrase-reveal.png"));
    click(running.window, "phraseCancel");
    QTRY_VERIFY(!item(running.window, "showPhrase"));

    click(running.window, "restoreBackup");
    QTRY_VERIFY(item(running.window, "restoreWord"));
    QVERIFY(!item(running.window, "restoreReplace")->isEnabled());
    shoot(running.window, QStringLiteral("backup-restore-word.png"));
    item(running.window, "restoreWord")->setProperty("text", QStringLiteral("REPLACE"));
    // Setting `text` from code does not emit `textEdited`, which Qt Quick keeps for edits by the
    // user, so the signal is sent by hand for the sheet to notice the word.
    QMetaObject::invokeMethod(item(running.window, "restoreWord"), "textEdited");
    QTRY_VERIFY(item(running.window, "restoreReplace")->isEnabled());
    shoot(running.window, QStringLiteral("backup-restore-confirm.png"));

    // The restore stops the supervised server, waits for its exit, swaps and launches it again.
    SelfHostServerController& server = running.composition->selfHost().controller();
    // Taken before the restore: a different process id afterwards shows that the server was really
    // stopped and started, not left running.
    const qint64 before = server.processId();
    click(running.window, "restoreReplace");
    QTRY_VERIFY_WITH_TIMEOUT(item(running.window, "restoreDoneButton")->isVisible(), 90000);
    // The error text is also the failure message, so a failed restore says why in the test log.
    QVERIFY2(item(running.window, "restoreError")->property("text").toString().isEmpty(),
             qPrintable(item(running.window, "restoreError")->property("text").toString()));
    // The finished sheet alone doesn't show that the new process is up, so this is waited for
    // separately before its id is read.
    QTRY_VERIFY_WITH_TIMEOUT(server.isRunning(), 30000);
    QVERIFY(server.processId() != before);
    // The replaced library is kept aside, not deleted, so one restore leaves exactly one row.
    QCOMPARE(backup.asideLibraryRows().size(), 1);
    shoot(running.window, QStringLiteral("backup-restore-done.png"));
    click(running.window, "restoreDoneButton");
  }
};

QTEST_MAIN(BackupWindowTest)
#include "BackupWindowTest.moc"
