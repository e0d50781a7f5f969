// The resource library in the application as main.cpp composes it, against the real
// mivo-zuvaduv the self-host supervisor starts: the Library page lists the resources of seeded
// saves by type, a row opens its resource in the inspector, Explore groups the saves by
// category and opens a category's page, and the sidebar's "+" opens the smart-collection sheet
// whose Create adds the collection to the sidebar. Screenshots go to
// <build>/screenshots/library-*.png.
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Library/CategoryItemsModel.hpp"
#include "Library/ExploreModel.hpp"
#include "Library/LibraryPageModel.hpp"
#include "Library/SmartCollectionEditor.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The subtitle key is inserted only when a subtitle is given, so Dune and River are stored without
// one.
QVariantMap resource(const char* name, const char* type, const char* subtitle = nullptr) {
  QVariantMap entry{{"name", QString::fromUtf8(name)}, {"type", QString::fromUtf8(type)}};
  if (subtitle) entry.insert("subtitle", QString::fromUtf8(subtitle));
  return entry;
}

}  // namespace

class ResourceLibraryWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The style has to be chosen before any Qt Quick Controls are loaded, hence before the
  // application window is composed.
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Turns a logged warning that mentions a qrc path or a .qml file into a test failure, so a
  // broken binding cannot pass unnoticed. Qt Test drops these patterns after each test function,
  // which is why they are set in init and not in initTestCase.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void resourceLibraryInTheComposedWindow() {
    QFile::remove(SmartCollectionStore::defaultStorePath());  // a file an earlier run left
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2BookmarkAPI saves(running.app->api());
    V2DynamicAPI& api = running.app->dynamicAPI();
    struct Seed {
      const char* url;
      const char* title;
      const char* category;
      QVariantList resources;
    };
    // The later counts derive from this table: seven resources (three books, two songs, one movie,
    // one place) and four categories, of which Travel alone has two saves. The last save has no
    // resources. Changing a row means updating the expectations below.
    const std::vector<Seed> seeds{
        {"https://example.com/films/arrival",
         "Arrival review",
         "Entertainment",
         {resource("Arrival", "movie", "Denis Villeneuve"), resource("Story of Your Life", "book")}},
        {"https://example.com/books/overstory",
         "The Overstory",
         "Books",
         {resource("The Overstory", "book", "Richard Powers"), resource("Dune", "book")}},
        {"https://example.com/music/blue",
         "Blue at fifty",
         "Music",
         {resource("A Case of You", "song", "Joni Mitchell"), resource("River", "song")}},
        {"https://example.com/travel/lisbon",
         "Three days in Lisbon",
         "Travel",
         {resource("Time Out Market", "place")}},
        {"https://example.com/travel/porto", "Porto on foot", "Travel", {}},
    };
    // The saves are put on the server before the window is shown, so the application loads them
    // itself and no test step has to push them into its models.
    for (const Seed& seed : seeds) {
      const QString id = await(saves.createBookmark(QString::fromLatin1(seed.url), std::nullopt)).id;
      await(api.patch(QStringLiteral("bookmarks/") + id,
                      QVariantMap{{"title", QString::fromUtf8(seed.title)},
                                  {"category", QString::fromUtf8(seed.category)},
                                  {"resources", seed.resources}}));
    }

    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    // Startup is asynchronous: the window first has to reach its library place, then the bookmark
    // list has to hold all five saves before any page is checked.
    QTRY_VERIFY_WITH_TIMEOUT(window.contentPlace() == QStringLiteral("library"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->bookmarks().bookmarks().size(), seeds.size(), 20000);

    // The Library page: one chip per type, every resource in the table.
    window.selectFromSidebar(QStringLiteral("collection"));
    QCOMPARE(window.contentPlace(), QStringLiteral("collection"));
    QQuickItem* libraryView = nullptr;
    // The assignment sits inside the retried expression, so the search runs again until the view
    // has been created. The same pattern is used for each view below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (libraryView = findByType(running.window->contentItem(), "ProductionLibraryView")), 15000);
    auto* library = libraryView->property("model").value<LibraryPageModel*>();
    QVERIFY(library);
    QTRY_VERIFY_WITH_TIMEOUT(library->content() == QStringLiteral("table"), 20000);
    // Two resources from each of the first three saves and one from the fourth make seven; the
    // save without resources adds no row.
    QTRY_COMPARE_WITH_TIMEOUT(library->rows().size(), 7, 20000);
    QStringList chipTitles;
    for (const QVariant& chip : library->chips()) chipTitles << chip.toMap().value("title").toString();
    // A chip appears for each type present, after "All". The order does not follow the counts,
    // since Songs with two stands before Books with three, and the place type is titled
    // "Locations".
    QCOMPARE(chipTitles, (QStringList{"All", "Songs", "Books", "Movies", "Locations"}));
    shoot(running.window, QStringLiteral("library-page.png"));

    // One load at a time: forced reloads asked for during a load leave one queued reload.
    library->refresh();
    // Rows are already on screen, so this counts as refreshing and not as loading. No event loop
    // runs between these calls, so the first reload cannot finish before the next two are asked
    // for.
    QVERIFY(library->isRefreshing() && !library->isLoading());
    library->refresh();
    library->refresh();
    QVERIFY(library->queuedRefresh());
    // Both flags must clear, because the queued reload starts after the first one ends. The row
    // count is then checked again to show that repeated loads replace the rows and do not add to
    // them.
    QTRY_VERIFY_WITH_TIMEOUT(!library->isRefreshing() && !library->queuedRefresh(), 20000);
    QCOMPARE(library->rows().size(), 7);

    // A chip narrows the table; a row opens its resource in the inspector.
    library->selectType(QStringLiteral("Book"));
    QCOMPARE(library->rows().size(), 3);
    QCOMPARE(library->openFolderTitle(), QStringLiteral("Open Books"));
    // The spaces and capitals show that the search trims its text and ignores case. It works
    // within the selected chip and leaves Dune as row 0, the row opened next.
    library->setSearchText(QStringLiteral("  DUNE "));
    QCOMPARE(library->rows().size(), 1);
    library->openRow(0);
    QVERIFY(window.canInspectLibrarySelection());
    QCOMPARE(window.navigation().libraryInspectorCategory(), QStringLiteral("Book"));
    QQuickItem* inspectorView = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (inspectorView = findByType(running.window->contentItem(), "LibraryResourceInspector")), 15000);
    auto* inspectorItems = inspectorView->property("model").value<CategoryItemsModel*>();
    QVERIFY(inspectorItems);
    // The inspector loads the whole Book type, so it holds three items although the table is
    // narrowed to one. That detailMode is true shows it is on the opened resource and not on the
    // list.
    QTRY_COMPARE_WITH_TIMEOUT(inspectorItems->itemCount(), 3, 20000);
    QVERIFY(inspectorView->property("detailMode").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(window.isInspectorPresented(), 5000);
    shoot(running.window, QStringLiteral("library-inspector-resource.png"));
    library->setSearchText(QString());
    // Opening the folder reuses the same inspector view and moves it from the single resource back
    // to the category's list, so detailMode turns false.
    library->openSelectedFolder();
    QTRY_VERIFY_WITH_TIMEOUT(!inspectorView->property("detailMode").toBool(), 5000);
    shoot(running.window, QStringLiteral("library-inspector-category.png"));

    // A load for a type no longer shown is dropped; the new type loads.
    inspectorItems->setCategoryType(QStringLiteral("Song"));
    // The type changes before the Song load can answer. Had its result been applied, the count
    // would be two (A Case of You and River) instead of the one movie.
    inspectorItems->load();
    inspectorItems->setCategoryType(QStringLiteral("Movie"));
    inspectorItems->load();
    QTRY_VERIFY_WITH_TIMEOUT(!inspectorItems->isLoading(), 20000);
    QCOMPARE(inspectorItems->itemCount(), 1);
    QCOMPARE(inspectorItems->items().front().name, QStringLiteral("Arrival"));

    // Explore: the saves by category, and one category's page in a sheet.
    window.selectFromSidebar(QStringLiteral("explore"));
    QQuickItem* exploreView = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((exploreView = findByType(running.window->contentItem(), "ExploreView")), 15000);
    auto* explore = exploreView->property("model").value<ExploreModel*>();
    QVERIFY(explore);
    // This counts categories and not saves: five saves fall into four categories. Travel comes
    // first, being the one with two saves.
    QTRY_COMPARE_WITH_TIMEOUT(explore->allCount(), 4, 15000);
    QCOMPARE(explore->allCategories().front().type, QStringLiteral("Travel"));
    shoot(running.window, QStringLiteral("library-explore.png"));
    explore->setSearchText(QStringLiteral("MUS"));
    // "MUS" matches Music regardless of case. The text gives the matching categories out of the
    // total, and the search is cleared afterwards so that it does not narrow the following steps.
    QCOMPARE(explore->countText(), QStringLiteral("1 of 4"));
    explore->setSearchText(QString());
    // Functions written in QML take their arguments as QVariant, so both are wrapped that way.
    // "Book" is the resource type and 3 its number of items.
    QMetaObject::invokeMethod(exploreView, "select", Q_ARG(QVariant, QStringLiteral("Book")),
                              Q_ARG(QVariant, 3));
    QQuickItem* categoryView = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((categoryView = findByType(running.window->contentItem(), "CategoryDetailView")),
                             15000);
    auto* categoryItems = categoryView->property("model").value<CategoryItemsModel*>();
    QTRY_COMPARE_WITH_TIMEOUT(categoryItems->itemCount(), 3, 20000);
    // Three books but two linked saves, because The Overstory and Dune belong to the same save.
    // The cast matches the unsigned type that size() returns, as QCOMPARE needs both sides to have
    // one type.
    QCOMPARE(categoryItems->linkedSaves().size(), size_t(2));
    shoot(running.window, QStringLiteral("library-category-page.png"));
    categoryView->setProperty("page", QStringLiteral("bookmarks"));
    shoot(running.window, QStringLiteral("library-category-bookmarks.png"));
    // Dismissing may delete the view. The QPointer then becomes null, where the plain pointer
    // would dangle, so either a deleted or a hidden view satisfies the wait.
    const QPointer<QQuickItem> dismissed(categoryView);
    QMetaObject::invokeMethod(categoryView, "dismiss");
    QTRY_VERIFY(!dismissed || !dismissed->isVisible());

    // The sidebar's "+" opens the editor; Create lists the collection in the sidebar.
    window.windowSheets().setShowNewSmartCollection(true);
    QCOMPARE(window.windowSheets().presentedSheet(), QStringLiteral("newSmartCollection"));
    QQuickItem* sheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((sheet = findByType(running.window->contentItem(), "SmartCollectionSheet")),
                             15000);
    auto* editor = sheet->property("editor").value<SmartCollectionEditor*>();
    QVERIFY(editor);
    // The editor opens with a rule already in place, and that rule matches two saves before
    // anything is typed.
    QCOMPARE(editor->previewText(), QStringLiteral("2 bookmarks match"));
    // The rule's value typed as a user does: every key lands in the same field.
    QQuickItem* value = findItem(sheet, [](QQuickItem* item) { return item->objectName() == "valueField"; });
    QVERIFY(value);
    // The keys are sent to the window, which passes them to the item with active focus. Selecting
    // the old value first makes the first key replace it instead of adding to it.
    value->forceActiveFocus();
    QMetaObject::invokeMethod(value, "selectAll");
    for (const char key : std::string("travel")) QTest::keyClick(running.window, key);
    QCOMPARE(editor->rules().front().value, QStringLiteral("travel"));
    // If editing a rule rebuilt its row, the field would lose focus after the first key and the
    // value would stop at "t". The full word and the kept focus together rule that out.
    QVERIFY(value->hasActiveFocus());
    // The lower-case value finds the same two Lisbon and Porto saves.
    QCOMPARE(editor->previewText(), QStringLiteral("2 bookmarks match"));
    shoot(running.window, QStringLiteral("library-smart-collection-unnamed.png"));
    editor->setName(QStringLiteral("Trips"));
    shoot(running.window, QStringLiteral("library-smart-collection-sheet.png"));
    // Calls the sheet's own QML function, so the sheet's path from editor to store is exercised.
    // An empty presentedSheet means that the sheet has closed.
    QMetaObject::invokeMethod(sheet, "createCollection");
    QTRY_COMPARE_WITH_TIMEOUT(window.windowSheets().presentedSheet(), QString(), 5000);
    // Exactly one collection is expected because the store file was removed at the start; a
    // leftover file would raise this count.
    QCOMPARE(running.composition->window().smartCollectionCounts().size(), 1);
    // The new collection's id is not known to the test, so it is taken from the sole key of the
    // counts map. The sidebar addresses a collection by that id behind the "smartCollection:"
    // prefix.
    const QString key = QStringLiteral("smartCollection:") +
                        running.composition->window().smartCollectionCounts().keys().front();
    // The sidebar's count agrees with the two matches the editor previewed.
    QCOMPARE(running.composition->window().smartCollectionCounts().values().front(), 2);
    window.selectFromSidebar(key);
    QCOMPARE(window.contentTitle(), QStringLiteral("Trips"));
    shoot(running.window, QStringLiteral("library-smart-collection.png"));
  }
};

QTEST_MAIN(ResourceLibraryWindowTest)
#include "ResourceLibraryWindowTest.moc"
