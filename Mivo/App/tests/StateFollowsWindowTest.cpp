// What the composed window shows follows the state it shows at once, against the real
// mivo-zuvaduv: the settings sidebar lists the sections of the backend mode the moment it is
// switched, the backup destination picker shows the destination it holds from its first frame,
// and the onboarding's speech row is granted only where a microphone can hear speech.
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Settings/SettingsPage.hpp"
#include "Settings/SettingsSectionList.hpp"
#include "Shell/OnboardingPermissions.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The section keys the settings page lists now.
QStringList listedSections(SettingsSectionList& sections) {
  QStringList keys;
  // Reads the model itself rather than the drawn sidebar, so the answer is current at the call,
  // with no frame or event loop turn in between.
  for (int row = 0; row < sections.rowCount(); ++row)
    keys << sections.data(sections.index(row), SettingsSectionList::KeyRole).toString();
  return keys;
}

// These keys are checked in both directions: absent while the app runs self-hosted, present once
// the other backend is chosen.
const QStringList kCloudOnly{QStringLiteral("account"), QStringLiteral("integrations"),
                             QStringLiteral("privacy"), QStringLiteral("feedback")};

}  // namespace

// Each test, and each data row, launches an app of its own, so a mode or destination set in one
// does not carry over to the next.
class StateFollowsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Qt Test forgets these patterns when a test function ends, so they are set before each one; a
  // warning that mentions a QML file then fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  // Switched either way from the settings' own backend choice, without a restart.
  void theSettingsSidebarFollowsTheBackendModeAtOnce() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.composition->window().openSettings(QStringLiteral("selfHosting"));
    // Waiting for a section that must be there comes first: the absence checks below would also
    // pass on a sidebar that is not built yet.
    QTRY_VERIFY(named(running.window, QStringLiteral("section:selfHosting")));
    for (const QString& key : kCloudOnly)
      QVERIFY2(!named(running.window, QStringLiteral("section:") + key), qPrintable(key));
    shoot(running.window, QStringLiteral("app-settings-sidebar-selfhosted.png"));

    SettingsSectionList& sections = *running.composition->settings().sections();
    SelfHostSettingsModel& backend = running.composition->selfHost().settings();
    backend.chooseBackend(false);
    // Read straight after the switch, without a QTRY wait: a list that was updated only on a later
    // event loop turn would fail here.
    QStringList listed = listedSections(sections);
    for (const QString& key : kCloudOnly) QVERIFY2(listed.contains(key), qPrintable(listed.join(u',')));

    backend.chooseBackend(true);
    listed = listedSections(sections);
    for (const QString& key : kCloudOnly) QVERIFY2(!listed.contains(key), qPrintable(listed.join(u',')));
    QVERIFY(listed.contains(QStringLiteral("selfHosting")));
  }

  void theBackupPickerShowsItsDestinationFromItsFirstFrame_data() {
    QTest::addColumn<QString>("stored");  // "backup.destination" at launch; empty: never chosen
    QTest::addColumn<QString>("shown");
    QTest::newRow("never chosen") << QString() << QStringLiteral("None");
    QTest::newRow("none") << QStringLiteral("none") << QStringLiteral("None");
    QTest::newRow("a folder") << QStringLiteral("local_folder")
                              << QStringLiteral("This computer (folder\u2026)");
  }
  void theBackupPickerShowsItsDestinationFromItsFirstFrame() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    ComposedProfile profile;
    profile.configure = [&stored](UserDefaults& defaults) {
      // "never chosen" leaves the key unwritten, a different start from a stored "none", though
      // both must show "None".
      if (!stored.isEmpty()) defaults.setString(QStringLiteral("backup.destination"), stored);
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.composition->window().openPairingSettings();
    // The tab is looked up once, without a retry, so the page has to exist before the click.
    QTRY_VERIFY(findByType(running.window->contentItem(), "SelfHostingSettings"));
    click(running.window, named(running.window, QStringLiteral("tab:Backup")));
    QQuickItem* picker = nullptr;
    // The assignment sits inside the condition so that every retry looks the picker up again and
    // leaves the found item in `picker` for the checks below.
    QTRY_VERIFY((picker = named(running.window, QStringLiteral("backupDestination"))) && picker->isVisible());
    QTRY_COMPARE(picker->property("displayText").toString(), shown);
    QCOMPARE(picker->property("currentValue").toString(), running.composition->backup().destinationRaw());
    // The row keeps its content inset from the card's edge.
    QQuickItem* row = picker->parentItem()->parentItem();
    QVERIFY(row);
    // The picker's right edge in the row's own coordinates: in a row 400 wide it may lie at 388 at
    // most.
    const QPointF pickerRight = picker->mapToItem(row, QPointF(picker->width(), 0));
    QVERIFY2(pickerRight.x() <= row->width() - 12, qPrintable(QString::number(pickerRight.x())));
    shoot(running.window, QStringLiteral("app-settings-backup-") +
                              QString(QTest::currentDataTag()).replace(u' ', u'-') + QStringLiteral(".png"));
  }

  // The onboarding's permissions page on a computer without an audio input.
  void speechIsNotGrantedWithoutAMicrophone() {
    ComposedProfile profile;
    profile.onboarded = false;
    // Declared before `running`, so it is destroyed after it and the directory outlasts the app
    // that was given its path.
    QTemporaryDir autostart;
    profile.compose = [&autostart](AppComposition::Options& parts) {
      // The callback that returns false stands for the missing audio input, whatever hardware the
      // test machine has.
      parts.shell.permissions = std::make_unique<LinuxPermissionsPlatform>(
          autostart.path(), QStringLiteral("/usr/bin/mivo"), [] { return false; });
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickItem* tour = nullptr;
    QTRY_VERIFY((tour = findByType(running.window->contentItem(), "OnboardingView")));
    QObject* flow = tour->property("flow").value<QObject*>();
    QVERIFY(flow);
    // Pages forward until the permissions page reports itself. Reaching page 10 also ends the
    // loop, and the check after it then fails; a `primary` that cannot be invoked fails at once.
    while (!flow->property("onPermissionsPage").toBool() && flow->property("currentPage").toInt() < 10)
      QVERIFY(QMetaObject::invokeMethod(flow, "primary"));
    QVERIFY(flow->property("onPermissionsPage").toBool());
    // Speech has to be unavailable along with the microphone. The pointer starts null for each
    // row, so the second cannot pass on the first one's item.
    for (const QString& row : {QStringLiteral("microphone"), QStringLiteral("speech")}) {
      QQuickItem* unavailable = nullptr;
      QTRY_VERIFY2((unavailable = named(running.window, QStringLiteral("unavailable-") + row)) &&
                       unavailable->isVisible(),
                   qPrintable(row));
    }
    shoot(running.window, QStringLiteral("app-onboarding-permissions-no-microphone.png"));
  }
};

QTEST_MAIN(StateFollowsWindowTest)
#include "StateFollowsWindowTest.moc"
