// The Picks page in the application as main.cpp composes it, against the real mivo-zuvaduv that
// the self-host supervisor starts: the sidebar's Picks entry opens the page (empty, then the
// server's picks with the first selected), a pick's detail resolves its saves from the server and
// a save row opens the save in the window, and "New Pick" creates a pick on the server.
// Screenshots go to <build>/screenshots/app-picks-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Library/LibraryBrowser.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Picks/PicksService.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

void shoot(QQuickWindow* window, const QString& name) {
  QTest::qWait(400);
  QVERIFY(saveScreenshot(window->grabWindow(), name));
}

QQuickItem* named(QQuickWindow* window, const QString& name) {
  return findItem(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == name; });
}

void click(QQuickWindow* window, QQuickItem* item) {
  QVERIFY(item);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}  // namespace

class PicksWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void picksInTheComposedWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    V2DynamicAPI dynamic(running.app->api());
    const QString soup =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    const QString bread =
        await(api.createBookmark(QStringLiteral("https://example.org/baking/sourdough"), std::nullopt)).id;
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    MainWindowController& window = running.composition->window();
    PicksService& picks = running.composition->picks();
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->library().listing()->visibleCount(), 2, 15000);

    // No picks yet: the empty form.
    window.selectFromSidebar(QStringLiteral("picks"));
    QCOMPARE(window.contentPlace(), QStringLiteral("picks"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "PicksPage"));
    QTRY_COMPARE_WITH_TIMEOUT(picks.form(), QStringLiteral("empty"), 15000);
    QTRY_VERIFY(named(running.window, QStringLiteral("picksStateRow")) &&
                named(running.window, QStringLiteral("picksStateRow"))->isVisible());
    shoot(running.window, QStringLiteral("app-picks-empty.png"));

    // Two picks on the server; the second lists a save only the server knows.
    const QString hidden =
        await(api.createBookmark(QStringLiteral("https://example.net/soup-stock"), std::nullopt)).id;
    auto post = [&dynamic](QVariantMap body) {
      await(dynamic.post(QStringLiteral("picks"), std::move(body)));
    };
    post({{QStringLiteral("title"), QStringLiteral("Weekend baking")},
          {QStringLiteral("emoji"), QStringLiteral("🍞")},
          {QStringLiteral("description"), QStringLiteral("Loaves and soups for slow Sundays.")},
          {QStringLiteral("isPublic"), false},
          {QStringLiteral("isSealed"), false},
          {QStringLiteral("itemCount"), 5},
          {QStringLiteral("category"), QStringLiteral("Food")},
          {QStringLiteral("bookmarkIds"), QStringList{bread, hidden, soup, QStringLiteral("gone")}},
          {QStringLiteral("externalItems"),
           QVariantList{QVariantMap{{QStringLiteral("itemId"), QStringLiteral("e1")},
                                    {QStringLiteral("source"), QStringLiteral("spotify")},
                                    {QStringLiteral("title"), QStringLiteral("Kitchen playlist")},
                                    {QStringLiteral("subtitle"), QStringLiteral("Slow jazz")},
                                    {QStringLiteral("url"), QStringLiteral("https://example.com/playlist")}},
                        QVariantMap{{QStringLiteral("itemId"), QStringLiteral("e2")},
                                    {QStringLiteral("source"), QStringLiteral("web")},
                                    {QStringLiteral("title"), QStringLiteral("Flour guide")}}}}});
    post({{QStringLiteral("title"), QStringLiteral("Letters to 2030")},
          {QStringLiteral("emoji"), QStringLiteral("🔖")},
          {QStringLiteral("isPublic"), false},
          {QStringLiteral("isSealed"), true},
          {QStringLiteral("bookmarkIds"), QStringList{}}});
    click(running.window, named(running.window, QStringLiteral("picksStateButton")));  // "New Pick"
    QTRY_VERIFY(findByType(running.window->contentItem(), "CreatePickSheet"));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!findByType(running.window->contentItem(), "CreatePickSheet"));
    picks.load();
    QTRY_VERIFY_WITH_TIMEOUT(!picks.isLoading() && picks.form() == QLatin1String("list"), 15000);
    QCOMPARE(picks.count(), 2);
    QVERIFY(!picks.selectedPickId().isEmpty());
    QString baking;
    for (const QString& id : picks.model()->ids())
      if (picks.model()->pick(id)->title == QLatin1String("Weekend baking")) baking = id;
    click(running.window, named(running.window, QStringLiteral("pickCard:") + baking));
    QTRY_COMPARE(picks.selectedPickId(), baking);
    PickDetail& detail = *picks.detail();
    QTRY_VERIFY_WITH_TIMEOUT(!detail.isResolving(), 15000);
    QCOMPARE(detail.itemCount(), 5);  // three saves (the unknown id left out) and two outside items
    QCOMPARE(detail.data(detail.index(1), PickDetail::RowIdRole), QVariant(hidden));
    shoot(running.window, QStringLiteral("app-picks-detail.png"));

    // A save row opens the save in the window.
    click(running.window, named(running.window, QStringLiteral("pickRow:1")));
    QTRY_COMPARE(window.selectedBookmarkId(), hidden);
    window.selectFromSidebar(QStringLiteral("picks"));
    QTRY_VERIFY(named(running.window, QStringLiteral("newPickButton")));

    // "New Pick": the sheet (no Public row when self-hosted) creates the pick on the server.
    click(running.window, named(running.window, QStringLiteral("newPickButton")));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CreatePickSheet"));
    QQuickItem* publicRow = named(running.window, QStringLiteral("publicRow"));
    QVERIFY(publicRow && !publicRow->isVisible());
    QQuickItem* title = named(running.window, QStringLiteral("titleField"));
    QVERIFY(title);
    title->forceActiveFocus();
    for (const QChar c : QStringLiteral("Films for rainy days"))
      QTest::keyClick(running.window, c.toLatin1());
    click(running.window, named(running.window, QStringLiteral("emojiChip:0")));
    shoot(running.window, QStringLiteral("app-picks-create.png"));
    click(running.window, named(running.window, QStringLiteral("createButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!findByType(running.window->contentItem(), "CreatePickSheet"), 15000);
    QCOMPARE(picks.count(), 3);
    QCOMPARE(picks.model()->pick(picks.model()->ids().first())->title,
             QStringLiteral("Films for rainy days"));
    QCOMPARE(picks.selectedPickId(), baking);
    const QVariantList stored = await(dynamic.get(QStringLiteral("picks"))).toList();
    QCOMPARE(stored.size(), 3);
    shoot(running.window, QStringLiteral("app-picks-list.png"));
  }
};

QTEST_MAIN(PicksWindowTest)
#include "PicksWindowTest.moc"
