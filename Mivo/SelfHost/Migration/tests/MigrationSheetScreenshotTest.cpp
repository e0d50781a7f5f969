// The migration sheet in the composed application (self-hosted, its own mivo-zuvaduv as this
// Mac's server, a second real server standing in for the cloud, a signed-in fake identity):
// a survey, a copy photographed mid-run and finished, light and dark, under
// <build>/screenshots/.
#include <QQmlContext>
#include <QQuickStyle>
#include <QTest>

#include "ComposedApp.hpp"
#include "Design/Theme.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "ShellTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

// Drives the sheet through its buttons and watches the migrator's phase to know when to take each
// picture.
class MigrationSheetScreenshotTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The style has to be chosen before any QML that imports Qt Quick Controls loads, and
  // initTestCase runs ahead of the test slots.
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void sheetMidRunAndFinished() {
    ServerProcess cloud(kServerToken);
    QVERIFY(cloud.start());
    {
      // The seeding client and its network manager live only in this block and are gone before the
      // application starts.
      QNetworkAccessManager network;
      MigrationHTTPClient::Options options;
      options.network = &network;
      MigrationHTTPClient seed(MigrationEndpoint{QUrl(cloud.baseURL()), MigrationEndpoint::Credential::bearer,
                                                 kServerToken, true, cloud.fingerprint()},
                               options);
      // Enough bookmarks that the picture taken from 120 onwards can still show a copy in
      // progress, with up to 310 left.
      for (int i = 0; i < 430; ++i)
        await(seed.post(
            "bookmarks",
            QJsonObject{{"id", QStringLiteral("b%1").arg(i)},
                        {"displayTitle", QStringLiteral("A saved article about gardening, part %1").arg(i)},
                        {"url", QStringLiteral("https://example.com/%1").arg(i)}},
            std::nullopt));
      for (int i = 0; i < 12; ++i)
        await(seed.post("collections/notes/records",
                        QJsonObject{{"documentId", QStringLiteral("n%1").arg(i)}}, std::nullopt));
      // The day key appears in both the path and the body, so the two must be changed together.
      await(seed.post("day-dumps/2026-12-01/ensure", QJsonObject{{"dayKey", "2026-12-01"}}, std::nullopt));
      await(seed.post("custom-collections", QJsonObject{{"id", "c1"}, {"name", "Garden"}}, std::nullopt));
    }

    // The cloud server is seeded once and serves both passes, while the profile and the
    // application are constructed anew for each theme.
    for (bool dark : {false, true}) {
      ComposedProfile profile;
      profile.compose = [&cloud](AppComposition::Options& parts) {
        auto identity = std::make_unique<FakeIdentityService>();
        identity->setUser(QStringLiteral("cloud-user"));
        identity->token = kServerToken;
        parts.shell.identity = std::move(identity);
        // The token is left empty because the cloud credential takes it from the signed-in
        // identity set up above.
        parts.migrationCloud = MigrationEndpoint{
            QUrl(cloud.baseURL()), MigrationEndpoint::Credential::cloud, {}, true, cloud.fingerprint()};
      };
      RunningApp app(profile);
      QVERIFY(app.serverRunning());
      // Set before load(), so the QML is created with the theme already chosen.
      app.composition->theme().setDark(dark);
      QStringList warnings;
      QObject listening;  // the connection below ends with it, before the value it writes goes
      connect(&app.engine, &QQmlEngine::warnings, &listening, [&warnings](const QList<QQmlError>& list) {
        for (const QQmlError& e : list) warnings << e.toString();
      });
      app.load();
      QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
      QQuickWindow* window = app.window;
      // The sheet as the window presents it (the settings' "Move my library…" row does the same).
      app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
      QTRY_VERIFY(findByType(window->contentItem(), "MigrationSheet"));
      // Asking the engine for the singleton gives the instance the sheet's QML uses, so the waits
      // below follow the run the buttons start.
      auto* migrator = qobject_cast<LibraryMigrator*>(
          app.engine.singletonInstance<QObject*>(qmlTypeId("Mivo.SelfHost", 1, 0, "LibraryMigrator")));
      QVERIFY(migrator);
      // Emits the button's clicked signal by name without a pointer event, so the button's
      // position doesn't matter, but it must exist and be visible.
      auto press = [window](const char* name) {
        QObject* button = findObject(window->contentItem(), QString::fromLatin1(name));
        QVERIFY2(button && button->property("visible").toBool(), name);
        QMetaObject::invokeMethod(button, "clicked");
      };
      // Keeps the second pass from overwriting the first: migration-sheet-survey.png, then
      // migration-sheet-survey-dark.png.
      const QString suffix = dark ? QStringLiteral("-dark") : QString();
      press("primaryButton");  // "Check what will move"
      // The same button starts the copy once the survey is done, so the second press has to wait
      // for this phase.
      QTRY_COMPARE_WITH_TIMEOUT(migrator->phaseName(), QStringLiteral("ready"), 30000);
      QVERIFY(saveSettledScreenshot(window, QStringLiteral("migration-sheet-survey%1.png").arg(suffix)));
      press("primaryButton");  // "Start"
      // A lower bound rather than an exact number, because progress may jump past 120 between two
      // polls.
      QTRY_VERIFY_WITH_TIMEOUT(migrator->progressOf(MigrationFamily::bookmarks).done >= 120, 60000);
      // Grabs the current frame directly, unlike the other two pictures, since the sheet is still
      // changing during the copy.
      QVERIFY(
          saveScreenshot(window->grabWindow(), QStringLiteral("migration-sheet-running%1.png").arg(suffix)));
      QTRY_COMPARE_WITH_TIMEOUT(migrator->phaseName(), QStringLiteral("finished"), 120000);
      QVERIFY(saveSettledScreenshot(window, QStringLiteral("migration-sheet-finished%1.png").arg(suffix)));
      // Reaching the finished phase is not taken as proof of a full copy; the migrator's own
      // result is checked as well.
      QVERIFY(migrator->everythingArrived());
      // Covers QML warnings from load() through the end of the copy, and prints them one per line
      // on failure.
      QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
  }
};

// The generated main runs the private slots in turn. The test class is declared in a .cpp, so its
// moc output has to be included below.
QTEST_MAIN(MigrationSheetScreenshotTest)
#include "MigrationSheetScreenshotTest.moc"
