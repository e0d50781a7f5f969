// Custom collections in the application as main.cpp composes it, against the real mivo-zuvaduv
// that the self-host supervisor starts: the sidebar lists the server's collections with their
// counts, the overview shows them as a gallery, a table and a board with previews, and a
// collection's page lists its saves. Screenshots go to <build>/screenshots/collections-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Collections/CollectionDetailModel.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Design/Theme.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "SettledFrame.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

// One long scenario in which each stage relies on the one before: wait for the server, fill it
// through the API, show the window, then walk from the overview to a collection's page. The
// positions in `ids` and `collectionIDs` link the saves made at the start to the rows expected at
// the end.
class CollectionsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Turns a warning that mentions a QML file, such as a binding error, into a failure. Qt Test
  // drops the pattern after each test function, so it is set here and not in `initTestCase`.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void collectionsInTheComposedWindow() {
    RunningApp running;
    // The API calls below need a running server. A failed QVERIFY returns from the test, so they
    // are not attempted without one.
    QVERIFY(waitUntil([&] { return running.composition->selfHost().controller().isRunning(); }));
    V2BookmarkAPI saves(running.app->api());
    V2DynamicAPI& api = running.app->dynamicAPI();
    QStringList ids;
    // Saves are made one at a time, so `ids` follows this order: 0 is the soup, 1 the film, 2 the
    // book and 3 the trip. The `items:add` calls and the check of the first row index into it.
    for (const char* url : {"https://example.com/recipes/tomato-soup", "https://example.com/films/arrival",
                            "https://example.com/books/overstory", "https://example.com/travel/lisbon"})
      ids << await(saves.createBookmark(QString::fromLatin1(url), std::nullopt)).id;
    QStringList collectionIDs;
    // The null keeps the "description" key in the request with no value, which differs from
    // leaving the key out. The order of this list fixes the indexes of `collectionIDs`.
    const QList<std::pair<QString, QVariant>> made = {
        {QStringLiteral("Weeknight dinners"), QStringLiteral("Quick recipes to cook again")},
        {QStringLiteral("Films to watch"), QVariant::fromValue(nullptr)},
        {QStringLiteral("Reading"), QStringLiteral("Books and long reads")}};
    for (const auto& [name, description] : made) {
      // The last one as another client makes it, with the server's plain body: no kind, no icon.
      const QVariantMap body = name == QLatin1String("Reading")
                                   ? QVariantMap{{"name", name}, {"description", description}}
                                   : QVariantMap{{"name", name},
                                                 {"description", description},
                                                 {"kind", QStringLiteral("manual")},
                                                 {"icon", QString::fromUtf8("🍳")}};
      const QVariantMap answer = await(api.post(QStringLiteral("custom-collections"), body)).toMap();
      collectionIDs << answer.value("collection").toMap().value("id").toString();
    }
    // "Weeknight dinners" receives two saves, which is where the two rows on its page come from.
    // "Films to watch" receives one, and "Reading" stays empty so that the overview also has a
    // collection without members.
    await(api.post(QStringLiteral("custom-collections/%1/items:add").arg(collectionIDs[0]),
                   QVariantMap{{"bookmarkIds", QVariantList{ids[0], ids[3]}}}));
    await(api.post(QStringLiteral("custom-collections/%1/items:add").arg(collectionIDs[1]),
                   QVariantMap{{"bookmarkIds", QVariantList{ids[1]}}}));

    // Shown only after the server has its content.
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    // The window must have reached its library before the sidebar is driven.
    QTRY_VERIFY_WITH_TIMEOUT(window.contentPlace() == QStringLiteral("library"), 15000);
    window.retryCollections();  // the sidebar's collections, forced

    window.selectFromSidebar(QStringLiteral("collections"));
    QCOMPARE(window.contentPlace(), QStringLiteral("collections"));
    QQuickItem* page = nullptr;
    // The assignment sits inside the condition so that each poll searches the item tree again,
    // because the page may not exist yet on the first try.
    QTRY_VERIFY_WITH_TIMEOUT((page = findByType(running.window->contentItem(), "CollectionsOverviewPage")),
                             15000);
    // `value` gives null when the property holds another type, hence the check before the model is
    // used.
    auto* overview = page->property("overview").value<CollectionsOverviewModel*>();
    QVERIFY(overview);
    QTRY_COMPARE_WITH_TIMEOUT(overview->rowCount(), 3, 15000);
    // The rows can be there before their previews, and a picture taken then would be incomplete.
    // Three previews are expected, so the empty collection has an entry too.
    QTRY_VERIFY_WITH_TIMEOUT(!overview->isRefreshing() && overview->previews().size() == 3, 15000);
    QCOMPARE(overview->countText(), QStringLiteral("3 collections"));
    shoot(running.window, QStringLiteral("collections-gallery.png"));
    overview->setPresentation(CollectionsOverviewModel::Table);
    shoot(running.window, QStringLiteral("collections-table.png"));
    overview->setPresentation(CollectionsOverviewModel::Board);
    shoot(running.window, QStringLiteral("collections-board.png"));
    // The board was the last presentation, so the gallery is chosen again for the dark picture.
    // The theme then goes back to light for the detail pictures.
    running.composition->theme().setDark(true);
    overview->setPresentation(CollectionsOverviewModel::Gallery);
    shoot(running.window, QStringLiteral("collections-gallery-dark.png"));
    running.composition->theme().setDark(false);

    // A collection's page from the sidebar.
    window.selectFromSidebar(QStringLiteral("customCollection:") + collectionIDs[0]);
    // The place is the same for all custom collections; the title shows that the right one was
    // opened. Neither check waits, so both must hold as soon as the selection returns.
    QCOMPARE(window.contentPlace(), QStringLiteral("customCollection"));
    QCOMPARE(window.contentTitle(), QStringLiteral("Weeknight dinners"));
    QQuickItem* detailPage = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((detailPage = findByType(running.window->contentItem(), "CollectionDetailPage")),
                             15000);
    auto* detail = detailPage->property("detail").value<CollectionDetailModel*>();
    QVERIFY(detail);
    // The two rows are the saves `ids[0]` and `ids[3]` added above.
    QTRY_COMPARE_WITH_TIMEOUT(detail->rowCount(), 2, 15000);
    QCOMPARE(detail->name(), QStringLiteral("Weeknight dinners"));
    // The first row's details load after the rows arrive; wait for that load, not for idleness.
    QTRY_COMPARE_WITH_TIMEOUT(detail->detailBookmarkId(), ids[0], 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoadingDetail(), 15000);
    shoot(running.window, QStringLiteral("collections-detail.png"));
    // Row 1 is the last of the two rows. Nothing is asserted after this, so the picture is the
    // only record of the page with its details closed.
    detail->selectRow(1);
    detail->closeDetails();
    shoot(running.window, QStringLiteral("collections-detail-closed.png"));
  }
};

// Creates a GUI application, which the window needs.
QTEST_MAIN(CollectionsWindowTest)
#include "CollectionsWindowTest.moc"
