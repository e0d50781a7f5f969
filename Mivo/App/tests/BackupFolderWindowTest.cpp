// The backup folder chooser of Settings › Self-Hosting › Backup in the composed window, against
// the real mivo-zuvaduv: a folder inside the server's data folder, the data folder itself or a
// folder holding it is refused where it is chosen, with the reason under the picker, and the
// destination stays as it was; a folder elsewhere is taken.
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// A named type: a metatype's name must be normalized, which a function type's spelling is not.
struct FolderOf : std::function<QString(const QDir&)> {
  using std::function<QString(const QDir&)>::function;
};

QString selfHostFolder(const QDir& dir) { return dir.filePath(QStringLiteral("SelfHost")); }

}  // namespace

Q_DECLARE_METATYPE(FolderOf)

class BackupFolderWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void aFolderInOrAroundTheLibraryIsRefusedWhereItIsChosen_data() {
    QTest::addColumn<FolderOf>("folder");
    QTest::addColumn<QString>("reason");  // empty: taken
    QTest::newRow("the data folder") << FolderOf(selfHostFolder) << QStringLiteral("is inside Mivo");
    QTest::newRow("its library") << FolderOf([](const QDir& d) {
      return selfHostFolder(d) + QStringLiteral("/store");
    }) << QStringLiteral("is inside Mivo");
    QTest::newRow("new folder inside")
        << FolderOf([](const QDir& d) { return selfHostFolder(d) + QStringLiteral("/backup/../copies/new"); })
        << QStringLiteral("is inside Mivo");
    QTest::newRow("a folder holding it")
        << FolderOf([](const QDir& d) { return d.path(); }) << QStringLiteral("holds Mivo");
    QTest::newRow("a link into it") << FolderOf([](const QDir& d) {
      const QString link = d.filePath(QStringLiteral("link"));
      QFile::link(selfHostFolder(d), link);
      return link;
    }) << QStringLiteral("is inside Mivo");
    QTest::newRow("beside it") << FolderOf([](const QDir& d) {
      QDir(d).mkpath(QStringLiteral("SelfHostCopies"));  // shares the data folder's name as a prefix
      return d.filePath(QStringLiteral("SelfHostCopies"));
    }) << QString();
  }
  void aFolderInOrAroundTheLibraryIsRefusedWhereItIsChosen() {
    QFETCH(FolderOf, folder);
    QFETCH(QString, reason);
    QString chosen;
    ComposedProfile profile;
    profile.compose = [&chosen](AppComposition::Options& parts) {
      parts.chooseBackupFolder = [&chosen]() -> std::optional<QString> { return chosen; };
    };
    RunningApp running(profile);
    chosen = folder(running.dir);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    BackupCoordinator& backup = running.composition->backup();
    QCOMPARE(backup.destination(), BackupDestination::none);

    running.composition->window().openPairingSettings();
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = findByType(running.window->contentItem(), "SelfHostingSettings")));
    click(running.window, named(running.window, QStringLiteral("tab:Backup")));
    QQuickItem* picker = nullptr;
    QTRY_VERIFY((picker = named(running.window, QStringLiteral("backupDestination"))) && picker->isVisible());
    int local = -1;
    QVERIFY(QMetaObject::invokeMethod(picker, "indexOfValue", Q_RETURN_ARG(int, local),
                                      Q_ARG(QVariant, QStringLiteral("local_folder"))));
    QVERIFY(local >= 0);
    picker->setProperty("currentIndex", local);
    QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, local)));

    if (reason.isEmpty()) {
      QTRY_COMPARE(backup.destination(), BackupDestination::localFolder);
      QCOMPARE(backup.setupMessage(), QString());
      return;
    }
    QTRY_VERIFY(backup.setupMessage().contains(reason));
    const QString said = backup.setupMessage();
    QVERIFY2(said.contains(QDir(selfHostFolder(running.dir)).canonicalPath()), qPrintable(said));
    QTRY_VERIFY(shownTexts(settings).contains(said));
    QCOMPARE(backup.destination(), BackupDestination::none);
    QTRY_COMPARE(picker->property("currentIndex").toInt(), 0);  // back on "None"
    QVERIFY(!running.app->defaults().string(QStringLiteral("backup.localFolderBookmark")));
    shoot(running.window, QStringLiteral("app-backup-folder-refused.png"));
  }
};

QTEST_MAIN(BackupFolderWindowTest)
#include "BackupFolderWindowTest.moc"
