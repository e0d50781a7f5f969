// The counts of the composed window over a library of more than a thousand saves, in English and
// in German: the sidebar, Home, Your Saves and Reflect write the library's count one way, the
// user's locale's, and none writes it without its grouping.
#include <QLocale>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Data/CountText.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* sidebarRow(QQuickWindow* window, const QString& title) {
  return findItem(window->contentItem(), [&title](QQuickItem* item) {
    return item->property("title").toString() == title && item->property("countText").isValid();
  });
}

}  // namespace

class CountsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  void theLibrarysCountIsWrittenOneWayOnEveryScreen_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("English") << QStringLiteral("en_US");
    QTest::newRow("German") << QStringLiteral("de_DE");
  }
  void theLibrarysCountIsWrittenOneWayOnEveryScreen() {
    QFETCH(QString, locale);
    // No save's title holds the count's digits ("Kept save 0" to "Kept save 1499").
    const int library = 1500;
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheKeptSaves(profile, library, true);
    if (QTest::currentTestFailed()) return;
    QLocale::setDefault(QLocale(locale));
    const QString whole = countText(library);
    QVERIFY2(whole != QString::number(library), qPrintable(whole));
    // A server that never answers: the window shows the cache's library.
    ComposedProfile restart = profile;
    restart.configure = [server = slowServerIn(folder.path())](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kZuvaduvPathKey), server);
      defaults.setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("home"));
    };
    RunningApp second(restart);
    QVERIFY(second.show());
    QQuickWindow* window = second.window;
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(second.composition->bookmarks().bookmarks().size()), library,
                              30000);
    MainWindowController& controller = second.composition->window();

    // Each screen: where it says the count, and that no text of the window writes it ungrouped.
    const auto checkScreen = [&](const char* place, const QString& pageName, const QString& said) {
      QQuickItem* page = nullptr;
      QTRY_VERIFY2_WITH_TIMEOUT((page = named(window, pageName)) && page->isVisible(), place, 15000);
      QTRY_VERIFY2_WITH_TIMEOUT(
          shownTexts(page).contains(said),
          qPrintable(QStringLiteral("%1 does not say \"%2\": %3")
                         .arg(QLatin1String(place), said, shownTexts(page).join(QStringLiteral(" | ")))),
          15000);
      QQuickItem* saves = sidebarRow(window, QStringLiteral("Your Saves"));
      QVERIFY(saves);
      QCOMPARE(saves->property("countText").toString(), whole);
      for (const QString& text : shownTexts(window->contentItem()))
        QVERIFY2(!text.contains(QString::number(library)),
                 qPrintable(QStringLiteral("%1 shows \"%2\"").arg(QLatin1String(place), text)));
    };

    controller.selectFromSidebar(QStringLiteral("home"));
    checkScreen("Home", QStringLiteral("homeSaveCount"), whole + QStringLiteral(" saves"));
    if (QTest::currentTestFailed()) return;
    shoot(window, QStringLiteral("app-counts-home-%1.png").arg(locale));

    controller.selectFromSidebar(QStringLiteral("allBookmarks"));
    checkScreen("Your Saves", QStringLiteral("savedCount"), whole + QStringLiteral(" saved items"));
    if (QTest::currentTestFailed()) return;
    shoot(window, QStringLiteral("app-counts-saves-%1.png").arg(locale));

    controller.selectFromSidebar(QStringLiteral("constellation"));
    checkScreen("Reflect", QStringLiteral("reflectPage"), whole);
    if (QTest::currentTestFailed()) return;
    shoot(window, QStringLiteral("app-counts-reflect-%1.png").arg(locale));
  }
};

QTEST_MAIN(CountsWindowTest)
#include "CountsWindowTest.moc"
