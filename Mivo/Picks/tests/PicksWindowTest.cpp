// The Picks page in the application as main.cpp composes it, against the real mivo-zuvaduv that
// the self-host supervisor starts: the sidebar's Picks entry opens the page (empty, then the
// server's picks with the first selected), a pick's detail resolves its saves from the server and
// a save row opens the save in the window, and "New Pick" creates a pick on the server. The places
// map's inspector: a place with its related save (the card opens the save in a sheet over the
// map), one whose save is not loaded, and none selected.
// Screenshots go to <build>/screenshots/app-picks-*.png and app-places-*.png.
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
#include "Picks/PlacesService.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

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
    QVERIFY(running.show());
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
    click(running.window, named(running.window, QStringLiteral("picksStateButton")));  // "New Pick"
    QTRY_VERIFY(findByType(running.window->contentItem(), "CreatePickSheet"));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!findByType(running.window->contentItem(), "CreatePickSheet"));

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

  void placesInspectorInTheComposedWindow() {
    // No enrichment writes back meanwhile: its refresh would bring the later save into the list.
    ComposedProfile profile;
    profile.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    V2DynamicAPI dynamic(running.app->api());
    const auto savePlace = [&dynamic](const QString& title, const QString& place, double latitude,
                                      double longitude) {
      const QString page =
          QStringLiteral("https://example.com/") + QString(place).toLower().replace(' ', '-');
      const QVariant answer = await(dynamic.post(
          QStringLiteral("bookmarks"),
          {{QStringLiteral("url"), page},
           {QStringLiteral("originalUrl"), page},
           {QStringLiteral("displayTitle"), title},
           {QStringLiteral("summary"),
            QStringLiteral("Flat whites, a quiet back room and pastries baked on site.")},
           {QStringLiteral("resources"),
            QVariantList{QVariantMap{{QStringLiteral("name"), place},
                                     {QStringLiteral("type"), QStringLiteral("place")}}}},
           {QStringLiteral("location"),
            QVariantMap{{QStringLiteral("latitude"), latitude}, {QStringLiteral("longitude"), longitude}}}}));
      Q_UNUSED(answer)
    };
    savePlace(QStringLiteral("The best coffee in Oakland"), QStringLiteral("Corner Coffee House"), 37.8044,
              -122.2712);
    QVERIFY(running.show());
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->bookmarks().bookmarks().size(), size_t(1), 15000);
    // Saved after the window loaded its saves: the place's save is not among them.
    savePlace(QStringLiteral("A walk by the water"), QStringLiteral("Harbour Hall"), 37.8080, -122.4177);

    MainWindowController& window = running.composition->window();
    PlacesService& places = running.composition->places();
    window.selectFromSidebar(QStringLiteral("map"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "PlacesMapPage"));
    QTRY_COMPARE_WITH_TIMEOUT(places.count(), 2, 15000);
    QString coffee, harbour;
    for (const QVariant& pin : places.pins()) {
      const QVariantMap p = pin.toMap();
      (p.value("name") == QLatin1String("Corner Coffee House") ? coffee : harbour) = p.value("id").toString();
    }
    QVERIFY(!coffee.isEmpty() && !harbour.isEmpty());

    // With its save: the card, the save's preview and "Website".
    click(running.window, named(running.window, QStringLiteral("placeRow:") + coffee));
    QTRY_COMPARE(places.selectedId(), coffee);
    QTRY_VERIFY(named(running.window, QStringLiteral("relatedSaveCard")) &&
                named(running.window, QStringLiteral("relatedSaveCard"))->isVisible());
    // "Website" shows exactly when the save has a web address.
    QCOMPARE(named(running.window, QStringLiteral("websiteButton"))->isVisible(),
             !places.linkedBookmark().value(QStringLiteral("websiteURL")).toString().isEmpty());
    QVERIFY(!named(running.window, QStringLiteral("missingSave"))->isVisible());
    shoot(running.window, QStringLiteral("app-places-with-save.png"));

    // The card opens the save in a sheet over the map; its close button closes it.
    click(running.window, named(running.window, QStringLiteral("relatedSaveCard")));
    QTRY_VERIFY(findByType(running.window->contentItem(), "MapBookmarkDetailSheet"));
    QCOMPARE(window.contentPlace(), QStringLiteral("map"));
    QTRY_COMPARE(named(running.window, QStringLiteral("sheetTitle"))->property("text").toString(),
                 QStringLiteral("The best coffee in Oakland"));
    shoot(running.window, QStringLiteral("app-places-save-sheet.png"));
    click(running.window, named(running.window, QStringLiteral("sheetCloseButton")));
    QTRY_VERIFY(!findByType(running.window->contentItem(), "MapBookmarkDetailSheet"));

    // Without its save: the message, "Directions" alone and the emoji placeholder.
    click(running.window, named(running.window, QStringLiteral("placeRow:") + harbour));
    QTRY_COMPARE(places.selectedId(), harbour);
    QTRY_VERIFY(named(running.window, QStringLiteral("missingSave"))->isVisible());
    QVERIFY(!named(running.window, QStringLiteral("relatedSaveCard"))->isVisible());
    QVERIFY(!named(running.window, QStringLiteral("websiteButton"))->isVisible());
    QCOMPARE(named(running.window, QStringLiteral("pictureBlock"))->height(), 120.0);
    shoot(running.window, QStringLiteral("app-places-without-save.png"));

    // Nothing selected: the empty state.
    places.clearSelection();
    QTRY_VERIFY(named(running.window, QStringLiteral("inspectorEmpty"))->isVisible());
    shoot(running.window, QStringLiteral("app-places-empty-inspector.png"));
  }
};

QTEST_MAIN(PicksWindowTest)
#include "PicksWindowTest.moc"
