// The Reflect dashboard in the application as main.cpp composes it, against the real
// mivo-zuvaduv that the self-host supervisor starts: the View menu opens it (locked with a few
// saves), the command bar offers it, more saves unlock it with the server's insights, a person
// chip opens the entity sheet and a row shows the save in it. Screenshots go to
// <build>/screenshots/app-reflect-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Home/CommandBarResults.hpp"
#include "Library/LibraryBrowser.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Reflect/ReflectService.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* named(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

struct Seed {
  const char* title;
  const char* category;
  QStringList topics;
  QStringList people;
  double daysAgo;
};

const Seed kSeeds[] = {
    {"Sourdough starter, day by day", "Food", {"bread", "fermentation"}, {"Chad Robertson"}, 0},
    {"Walking the hills of Lisbon", "Travel", {"walking"}, {"Fernando Pessoa"}, 0.2},
    {"A rye loaf for beginners", "Food", {"bread"}, {"Chad Robertson"}, 1},
    {"Night trains across Europe", "Travel", {"trains", "walking"}, {}, 2},
    {"Crumb shots, explained", "Food", {"Bread"}, {}, 2.5},
    {"Maps of old Porto", "Travel", {"maps"}, {"Fernando Pessoa"}, 3},
    {"Baking with spelt flour", "Food", {"bread", "flour"}, {"Chad Robertson"}, 5},
    {"Coastal trail field notes", "Travel", {"walking"}, {}, 6},
    {"Miso, koji and time", "Food", {"fermentation"}, {"Sandor Katz"}, 9},
    {"The quiet art of packing light", "Travel", {"packing"}, {}, 12},
    {"Interval training basics", "Fitness", {"running"}, {}, 44},
    {"Stretching after long runs", "Fitness", {"running"}, {}, 50},
};

void post(V2DynamicAPI& api, const Seed& seed, int index) {
  const double created = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - seed.daysAgo * 86400;
  QVariantMap body{{"url", QStringLiteral("https://example.com/reflect/%1").arg(index)},
                   {"originalUrl", QStringLiteral("https://example.com/reflect/%1").arg(index)},
                   {"type", "link"},
                   {"title", QString::fromUtf8(seed.title)},
                   {"summary", QStringLiteral("Kept for a slow weekend of reading and trying things out.")},
                   {"category", QString::fromUtf8(seed.category)},
                   {"createdAt", formatV2Date(created)},
                   {"savedAt", formatV2Date(created)},
                   {"entities", QVariantMap{{"topics", seed.topics}, {"people", seed.people}}}};
  await(api.post(QStringLiteral("bookmarks"), body));
}

}  // namespace

class ReflectWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void reflectInTheComposedWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2DynamicAPI dynamic(running.app->api());
    for (int i = 0; i < 3; ++i) post(dynamic, kSeeds[i], i);
    QVERIFY(running.show());
    running.window->resize(1180, 980);
    MainWindowController& window = running.composition->window();
    ReflectService& reflect = running.composition->reflect();
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->bookmarks().bookmarks().size(), size_t(3), 15000);

    // The View menu's "Reflect".
    QObject* bar = running.window->property("menuBar").value<QObject*>();
    QVERIFY(bar);
    QVERIFY(QMetaObject::invokeMethod(bar, "showScreen", Q_ARG(QString, QStringLiteral("constellation"))));
    QCOMPARE(window.contentPlace(), QStringLiteral("constellation"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "ReflectPage"));
    QTRY_COMPARE(reflect.pageState(), QStringLiteral("locked"));
    QCOMPARE(reflect.count(), 3);
    QTRY_VERIFY(named(running.window->contentItem(), QStringLiteral("remainingText")));
    shoot(running.window, QStringLiteral("app-reflect-locked.png"));

    // The command bar offers both screens; Explore from the View menu too.
    const std::vector<CommandResult> offered = searchResults(QStringLiteral("refl"), {}, {}, 0);
    QCOMPARE(offered.front().id(), QStringLiteral("open-reflect"));
    QVERIFY(QMetaObject::invokeMethod(bar, "showScreen", Q_ARG(QString, QStringLiteral("explore"))));
    QCOMPARE(window.contentPlace(), QStringLiteral("explore"));

    // Twelve saves: the dashboard unlocks.
    for (int i = 3; i < 12; ++i) post(dynamic, kSeeds[i], i);
    running.composition->library().refresh(true);
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->bookmarks().bookmarks().size(), size_t(12), 15000);
    window.selectFromSidebar(QStringLiteral("constellation"));
    QTRY_COMPARE(reflect.pageState(), QStringLiteral("content"));
    QCOMPARE(reflect.count(), 12);
    QTRY_VERIFY_WITH_TIMEOUT(!reflect.isLoadingDiscovery() && !reflect.isLoadingNarrative(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(reflect.insights().has_value(), 15000);  // the server's insights route
    QCOMPARE(reflect.fadingCategory(), QStringLiteral("Fitness"));
    QCOMPARE(reflect.streak(), 4);
    QTRY_VERIFY(named(running.window->contentItem(), QStringLiteral("streakCard")));
    shoot(running.window, QStringLiteral("app-reflect-full.png"));
    // The lower sections: the narrative, the week's bars and the streak.
    QQuickItem* scroller = named(running.window->contentItem(), QStringLiteral("reflectScroller"));
    QVERIFY(scroller);
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    shoot(running.window, QStringLiteral("app-reflect-full-week.png"));
    scroller->setProperty("contentY", 0);

    // A person chip (from the server's insights) opens the sheet of their saves; the library's
    // list carries no entities, so the server names them. A row shows the save in the sheet.
    QQuickItem* chad = findItem(running.window->contentItem(), [](QQuickItem* item) {
      return item->objectName() == QLatin1String("personChip") &&
             item->property("name").toString() == QLatin1String("Chad Robertson");
    });
    click(running.window, chad);
    QTRY_VERIFY(reflect.entity()->isOpen());
    const BookmarkRows chadsSaves =
        savesForEntity(reflect.dashboard(), QStringLiteral("person"), QStringLiteral("Chad Robertson"));
    QCOMPARE(reflect.entity()->countLine(),
             entitysheet::countLine(static_cast<qsizetype>(chadsSaves.size())));
    QTRY_VERIFY(named(running.window->contentItem(), QStringLiteral("entitySheet")));
    shoot(running.window, QStringLiteral("app-reflect-entity.png"));
    QTRY_VERIFY(named(running.window->contentItem(), QStringLiteral("entitySaveRow")));
    click(running.window, named(running.window->contentItem(), QStringLiteral("entitySaveRow")));
    QTRY_VERIFY(!reflect.entity()->selectedBookmarkId().isEmpty());
    QTRY_VERIFY(named(running.window->contentItem(), QStringLiteral("entityBack")));
    shoot(running.window, QStringLiteral("app-reflect-entity-detail.png"));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!reflect.entity()->isOpen());

    // The View menu's "Creator Tools" presents the creator sheet.
    QVERIFY(QMetaObject::invokeMethod(bar, "showScreen", Q_ARG(QString, QStringLiteral("creatorTools"))));
    QQuickItem* creator = nullptr;
    QTRY_VERIFY((creator = findByType(running.window->contentItem(), "CreatorSheet")));
    // Its buttons are drawn as buttons: a fill of their own, apart from the sheet's.
    QQuickItem* research = named(running.window->contentItem(), QStringLiteral("creatorResearch"));
    QVERIFY(research);
    QQuickItem* fill = research->property("background").value<QQuickItem*>();
    QVERIFY(fill && QByteArray(research->metaObject()->className()).startsWith("MivoButton"));
    QVERIFY(fill->property("color").value<QColor>() != creator->property("color").value<QColor>());
    shoot(running.window, QStringLiteral("app-reflect-creator.png"));
  }
};

QTEST_MAIN(ReflectWindowTest)
#include "ReflectWindowTest.moc"
