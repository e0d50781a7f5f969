// The library browser over an in-memory source: the model's incremental updates (never a reset),
// the search debounce, click, range and keyboard selection, single and bulk delete, "Open All" in
// batches, showing a save by identity, refreshes, titles and the clipboard prompt.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "Library/ClipboardLinkWatcher.hpp"
#include "Library/LibraryBrowser.hpp"
#include "LibraryTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::library;
using mivo::library::testing::FakeActions;
using mivo::library::testing::makeSave;

namespace {

constexpr int kCommand = LibraryBrowser::CommandModifier;
constexpr int kShift = LibraryBrowser::ShiftModifier;

// Saves s0..s(n-1), newest first in loaded order.
std::vector<Bookmark> saves(int count) {
  std::vector<Bookmark> list;
  for (int i = 0; i < count; ++i) {
    auto save = makeSave(QStringLiteral("s%1").arg(i), QStringLiteral("Save %1").arg(i), 1000.0 - i);
    save.originalUrl = QStringLiteral("https://example.com/%1").arg(i);
    save.category = i % 2 ? QStringLiteral("Food") : QStringLiteral("Travel");
    list.push_back(save);
  }
  return list;
}

QStringList visibleIds(const LibraryBrowser& browser) {
  QStringList ids;
  for (int row = 0; row < browser.model()->rowCount(); ++row) ids.push_back(browser.model()->idAt(row));
  return ids;
}

class RecordingWatcher final : public ClipboardLinkWatcher {
 public:
  QStringList saved;
  QCoro::Task<void> saveURL(QString url) override {
    saved.push_back(url);
    co_return;
  }
};

}  // namespace

class LibraryBrowserTest : public QObject {
  Q_OBJECT

  std::unique_ptr<InMemorySaveSource> source_;
  std::unique_ptr<FakeActions> actions_;
  std::unique_ptr<LibraryBrowser> browser_;

  LibraryBrowser& open(int count) {
    source_ = std::make_unique<InMemorySaveSource>();
    source_->setBookmarks(saves(count));
    actions_ = std::make_unique<FakeActions>();
    browser_ = std::make_unique<LibraryBrowser>(source_.get(), actions_.get());
    browser_->selectSidebarItem("allBookmarks");
    return *browser_;
  }

 private Q_SLOTS:
  void startsFromTheFirstLaunchState() {
    InMemorySaveSource source;
    FakeActions actions;
    LibraryBrowser browser(&source, &actions);
    QCOMPARE(browser.sidebarCase(), QString("home"));
    QCOMPARE(browser.libraryTitle(), QString("Home"));
    QCOMPARE(browser.viewModeName(), QString("list"));
    QCOMPARE(browser.sortName(), QString("Newest"));
    QVERIFY(!browser.hasActiveSearchOrFilters());
    QCOMPARE(browser.savedCountText(), QString("0 saved items"));
  }

  void updatesIncrementallyWithoutResets() {
    auto& browser = open(50);
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(browser.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(browser.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(browser.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(browser.model(), &QAbstractItemModel::layoutChanged);
    const QPersistentModelIndex tracked = browser.model()->index(3);  // s3

    browser.toggleCategoryFilter("Food");
    QCOMPARE(browser.visibleCount(), 25);
    QVERIFY(removed.count() > 0);
    QCOMPARE(tracked.row(), 1);  // s1, s3: the odd saves stay
    browser.setSortName("Oldest");
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(browser.model()->idAt(tracked.row()), QString("s3"));
    browser.removeCategoryFilter("Food");
    QVERIFY(inserted.count() > 0);
    QCOMPARE(visibleIds(browser).front(), QString("s49"));

    // A new snapshot: one save gone, one new, one retitled.
    auto next = saves(50);
    next.erase(next.begin() + 10);
    next.push_back(makeSave("fresh", "Fresh", 2000));
    next[0].title = "Renamed";
    QSignalSpy changed(browser.model(), &QAbstractItemModel::dataChanged);
    source_->setBookmarks(next);
    QCOMPARE(browser.visibleCount(), 50);
    QCOMPARE(visibleIds(browser).back(), QString("fresh"));
    QVERIFY(!visibleIds(browser).contains("s10"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(resets.count(), 0);
  }

  void debouncesTheSearchText() {
    auto& browser = open(20);
    QSignalSpy removed(browser.model(), &QAbstractItemModel::rowsRemoved);
    browser.setSearchText("Save 1");
    browser.setSearchText("Save 12");
    QCOMPARE(browser.visibleCount(), 20);  // nothing yet
    QVERIFY(browser.hasActiveSearchOrFilters());
    QTRY_COMPARE_WITH_TIMEOUT(browser.visibleCount(), 1, 1000);
    QCOMPARE(visibleIds(browser), QStringList{"s12"});
    browser.toggleCategoryFilter("Travel");  // a filter change applies the text at once
    QCOMPARE(browser.visibleCount(), 1);
    browser.clearFilters();
    QCOMPARE(browser.visibleCount(), 20);
    QCOMPARE(browser.searchText(), QString());
  }

  void clickSelection() {
    auto& browser = open(10);
    QSignalSpy inspector(&browser.navigation(), &WindowNavigation::inspectorRequested);
    browser.handleBookmarkClick(7, 0);
    QCOMPARE(browser.multiSelectedIds(), QStringList{"s7"});
    QCOMPARE(browser.selectedBookmarkId(), QString("s7"));
    QCOMPARE(inspector.size(), 1);
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::optional<QString>("s7"));

    browser.handleBookmarkClick(2, kShift);  // range 2..7, in visible order
    QCOMPARE(browser.multiSelectedIds(), (QStringList{"s2", "s3", "s4", "s5", "s6", "s7"}));
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::optional<QString>("s7"));
    QCOMPARE(browser.selectedBookmarkId(), QString("s2"));

    browser.handleBookmarkClick(9, kCommand);  // adds, becomes the shown one
    QCOMPARE(browser.selectedBookmarkId(), QString("s9"));
    browser.handleBookmarkClick(5, kCommand);  // adds... no: s5 is selected, so removes
    QCOMPARE(browser.multiSelectedCount(), 6);
    QCOMPARE(browser.selectedBookmarkId(), QString("s9"));  // most recently clicked still selected
    browser.handleBookmarkClick(9, kCommand);
    QCOMPARE(browser.selectedBookmarkId(), QString("s2"));  // the one clicked before

    QCOMPARE(inspector.size(), 1);  // only plain clicks ask for the inspector
    // Command-click on the only selected save clears it.
    browser.handleBookmarkClick(1, 0);
    QCOMPARE(inspector.size(), 2);
    browser.handleBookmarkClick(1, kCommand);
    QCOMPARE(browser.multiSelectedCount(), 0);
    QCOMPARE(browser.selectedBookmarkId(), QString());
    QCOMPARE(inspector.size(), 2);
  }

  void shiftClickWithoutVisibleAnchorSelectsTheSave() {
    auto& browser = open(10);
    browser.handleBookmarkClick(0, 0);  // s0 (Travel) is the anchor
    browser.toggleCategoryFilter("Food");
    browser.handleBookmarkClick(2, kShift);
    QCOMPARE(browser.multiSelectedIds(), QStringList{"s5"});
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::optional<QString>("s5"));
  }

  void plainClickOnANoteOpensTheNote() {
    auto& browser = open(3);
    actions_->noteSaves.insert("s1");
    browser.handleBookmarkClick(1, 0);
    QCOMPARE(browser.multiSelectedCount(), 0);
    QCOMPARE(browser.selectedBookmarkId(), QString());
  }

  void keyboardNavigation() {
    auto& browser = open(4);
    QVERIFY(browser.handleArrowKey(1));
    QCOMPARE(browser.selectedBookmarkId(), QString("s0"));
    QVERIFY(browser.handleArrowKey(-1));
    QCOMPARE(browser.selectedBookmarkId(), QString("s0"));  // stops at the top
    browser.handleBookmarkClick(3, 0);
    QVERIFY(browser.handleArrowKey(1));
    QCOMPARE(browser.selectedBookmarkId(), QString("s3"));
    QVERIFY(browser.handleReturnKey());
    QCOMPARE(actions_->opened, QList<QUrl>{QUrl("https://example.com/3")});
    browser.handleBookmarkClick(1, kShift);
    QVERIFY(browser.handleEscapeKey());
    QCOMPARE(browser.multiSelectedIds(), QStringList{"s1"});
    QVERIFY(!browser.handleEscapeKey());
    // Escape closes the filter panel before it collapses a multi-selection.
    browser.handleBookmarkClick(2, kCommand);
    browser.setShowBookmarkFilters(true);
    QVERIFY(browser.handleEscapeKey());
    QVERIFY(!browser.showBookmarkFilters());
    QCOMPARE(browser.multiSelectedCount(), 2);
    QVERIFY(browser.handleEscapeKey());
    QCOMPARE(browser.multiSelectedIds(), QStringList{"s2"});
    browser.setBookmarkSearchFocused(true);
    QVERIFY(!browser.handleArrowKey(1));
    browser.setBookmarkSearchFocused(false);
    browser.selectSidebarItem("notes");
    QVERIFY(!browser.handleArrowKey(1));
  }

  // Return opens only web links.
  void returnOnANonWebLinkOpensNothing() {
    auto& browser = open(1);
    auto list = saves(1);
    list[0].originalUrl = "file:///etc/passwd";
    source_->setBookmarks(list);
    QVERIFY(browser.handleArrowKey(1));
    QVERIFY(browser.handleReturnKey());
    QVERIFY(actions_->opened.isEmpty());
  }

  void singleDelete() {
    auto& browser = open(4);
    browser.handleBookmarkClick(2, 0);
    browser.requestDelete(2);
    QCOMPARE(browser.pendingBookmarkDeleteID(), QString("s2"));
    browser.confirmDelete();
    QCOMPARE(browser.pendingBookmarkDeleteID(), QString());
    QTRY_COMPARE(actions_->deleted, QStringList{"s2"});
    QCOMPARE(browser.selectedBookmarkId(), QString());
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::nullopt);

    browser.handleBookmarkClick(1, 0);
    actions_->failingDeletes.insert("s3");
    browser.requestDelete(3);
    browser.confirmDelete();
    QTRY_COMPARE(actions_->toasts, QStringList{"Could not delete this save: The server refused the change."});
    QCOMPARE(browser.selectedBookmarkId(), QString("s1"));
  }

  void bulkDeleteInVisibleOrderKeepsTheFailedSelected() {
    auto& browser = open(6);
    actions_->onDelete = [this](const QString& id) {
      auto list = *source_->bookmarks();
      std::erase_if(list, [&](const Bookmark& b) { return b.id() == id; });
      source_->setBookmarks(list);
    };
    browser.handleBookmarkClick(4, 0);
    browser.handleBookmarkClick(1, kShift);  // s1..s4
    actions_->failingDeletes.insert("s3");
    QVERIFY(browser.canOpenAll());
    browser.askToDeleteSelected();
    QVERIFY(browser.showBulkDeleteConfirmation());
    QCOMPARE(browser.bulkDeleteButtonTitle(), QString("Delete 4 Saves"));
    browser.confirmBulkDelete();
    browser.confirmBulkDelete();  // a second confirmation while deleting does nothing
    QVERIFY(browser.isBulkDeleteInFlight());
    QVERIFY(!browser.canOpenAll());
    QTRY_VERIFY(!browser.isBulkDeleteInFlight());
    QCOMPARE(actions_->deleted, (QStringList{"s1", "s2", "s4"}));
    QCOMPARE(browser.multiSelectedIds(), QStringList{"s3"});
    QCOMPARE(browser.selectedBookmarkId(), QString("s3"));
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::optional<QString>("s3"));
    QCOMPARE(actions_->toasts, QStringList{"Could not delete 1 selected save(s)."});

    browser.handleBookmarkClick(0, 0);
    browser.handleBookmarkClick(1, kCommand);
    actions_->failingDeletes.clear();
    browser.confirmBulkDelete();
    QTRY_VERIFY(!browser.isBulkDeleteInFlight());
    QCOMPARE(browser.multiSelectedCount(), 0);
    QCOMPARE(browser.selectedBookmarkId(), QString());
    QCOMPARE(actions_->toasts.size(), 1);
  }

  void openAllAndClear() {
    auto& browser = open(5);
    auto list = saves(5);
    list[1].originalUrl = "not a url at all ::";
    list[2].originalUrl = "file:///etc/passwd";
    source_->setBookmarks(list);
    browser.handleBookmarkClick(1, 0);
    browser.handleBookmarkClick(2, kCommand);
    QVERIFY(!browser.canOpenAll());
    browser.askToOpenSelected();
    QVERIFY(!browser.showBulkOpenConfirmation());
    browser.handleBookmarkClick(3, kCommand);
    browser.handleBookmarkClick(0, kCommand);
    QCOMPARE(browser.selectedBookmarkURLs(),
             (QList<QUrl>{QUrl("https://example.com/0"), QUrl("https://example.com/3")}));
    browser.askToOpenSelected();
    QCOMPARE(browser.bulkOpenButtonTitle(), QString("Open 2 Tabs"));
    QCOMPARE(browser.bulkOpenMessage(), QString("This will open 2 browser tabs."));
    browser.dismissBulkConfirmations();
    browser.clearMultiSelection();
    QCOMPARE(browser.multiSelectedCount(), 0);
    QCOMPARE(browser.selectedBookmarkId(), QString("s0"));
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::optional<QString>("s0"));
    browser.handleBookmarkClick(3, kCommand);
    browser.askToOpenSelected();
    QCOMPARE(browser.bulkOpenButtonTitle(), QString("Open 1 Tab"));
    QCOMPARE(browser.bulkOpenMessage(), QString("This will open one browser tab."));
  }

  // Links open in visible order, at most 20 per confirmation; the rest ask again, and the
  // selection clears once all are open.
  void openAllOpensTwentyAtATimeInVisibleOrder() {
    auto& browser = open(26);
    auto list = saves(26);
    list[25].originalUrl = "file:///tmp/x";
    source_->setBookmarks(list);
    for (int row = 25; row >= 0; --row) browser.handleBookmarkClick(row, kCommand);
    QCOMPARE(browser.multiSelectedIds().first(), QString("s0"));
    browser.askToOpenSelected();
    QVERIFY(browser.showBulkOpenConfirmation());
    QCOMPARE(browser.bulkOpenButtonTitle(), QString("Open 20 Tabs"));
    QCOMPARE(browser.bulkOpenMessage(),
             QString("This will open 20 browser tabs. You will be asked again for the other 5."));
    browser.confirmBulkOpen();
    QCOMPARE(actions_->opened.size(), 20);
    QCOMPARE(actions_->opened.first(), QUrl("https://example.com/0"));
    QVERIFY(browser.showBulkOpenConfirmation());
    QCOMPARE(browser.multiSelectedCount(), 26);  // kept until every link is open
    QCOMPARE(browser.bulkOpenButtonTitle(), QString("Open 5 Tabs"));
    browser.confirmBulkOpen();
    QCOMPARE(actions_->opened.size(), 25);
    QCOMPARE(actions_->opened.last(), QUrl("https://example.com/24"));
    QVERIFY(!browser.showBulkOpenConfirmation());
    QCOMPARE(browser.multiSelectedCount(), 0);
    QCOMPARE(browser.selectedBookmarkId(), QString());
    QCOMPARE(browser.bookmarkSelectionAnchorID(), std::nullopt);
    // A dismissed second confirmation opens nothing more.
    for (int row = 0; row < 25; ++row) browser.handleBookmarkClick(row, kCommand);
    browser.askToOpenSelected();
    browser.confirmBulkOpen();
    browser.dismissBulkConfirmations();
    browser.confirmBulkOpen();
    QCOMPARE(actions_->opened.size(), 45);
  }

  void lookupsByIdentity() {
    auto& browser = open(2);
    auto both = makeSave("fs", "Both", 1);
    both.messageId = "msg";
    source_->setBookmarks({both});
    QCOMPARE(browser.loadedBookmark("msg")->id(), QString("fs"));
    QVERIFY(!browser.loadedBookmark("gone"));
    browser.showBookmark("msg");  // shown by its id only
    QCOMPARE(browser.selectedBookmarkId(), QString());
    browser.showBookmark("fs");
    QCOMPARE(browser.selectedBookmarkId(), QString("fs"));
    QVERIFY(browser.isBookmarkSelected("fs"));
  }

  void refreshFailureIsLogged() {
    auto& browser = open(1);
    actions_->failRefresh = true;
    mivo::testing::await(browser.performLibraryRefresh(true));
    QCOMPARE(actions_->logs, QStringList{"V2 bookmark refresh failed: The server could not be reached."});
    QVERIFY(actions_->toasts.isEmpty());
  }

  void titlesAndCounts() {
    auto& browser = open(1);
    const QList<std::pair<QStringList, QString>> cases{{{"platform", "TikTok"}, "Tiktok"},
                                                       {{"platform", "x"}, "X"},
                                                       {{"platform", "YOUTUBE"}, "YouTube"},
                                                       {{"platform", "Link"}, "Links"},
                                                       {{"canvas", "blank"}, "Untitled Canvas"},
                                                       {{"canvas", "c1"}, "Board"},
                                                       {{"canvas", "gone"}, "Canvas"},
                                                       {{"note", "n1"}, "Trip plan"},
                                                       {{"smartCollection", "gone"}, "Collection"},
                                                       {{"tag", "cook"}, "#cook"},
                                                       {{"allBookmarks", ""}, "Your Saves"},
                                                       {{"", ""}, "All"}};
    for (const auto& [item, title] : cases) {
      browser.selectSidebarItem(item[0], item[1]);
      QCOMPARE(browser.libraryTitle(), title);
    }
    browser.selectSidebarItem("allBookmarks");
    QCOMPARE(browser.savedCountText(), QString("1 saved item"));
  }

  void filterOptionsCountLoadedSaves() {
    auto& browser = open(4);
    auto list = saves(4);
    list[0].category = " Recipe\n";
    list[1].category = "recipe";
    list[2].platform = "reddit";
    source_->setBookmarks(list);
    browser.toggleCategoryFilter("Recipe");
    const auto categories = browser.categoryFilterOptions();
    QCOMPARE(categories.size(), 12);
    QCOMPARE(categories[2].toMap()["name"].toString(), QString("Recipe"));
    QCOMPARE(categories[2].toMap()["count"].toInt(), 1);
    QVERIFY(categories[2].toMap()["selected"].toBool());
    const auto platforms = browser.platformFilterOptions();
    QCOMPARE(platforms.size(), 9);
    QCOMPARE(platforms[7].toMap()["count"].toInt(), 1);  // Reddit
    QCOMPARE(platforms[8].toMap()["count"].toInt(), 4);  // Link
    QCOMPARE(browser.filterAccessibilityValue(), QString("1 filters applied"));
    browser.togglePlatformFilter("Spotify");
    QCOMPARE(browser.selectedFilterPlatforms(), QStringList{"Spotify"});
  }

  void clipboardPrompt() {
    RecordingWatcher watcher;
    watcher.setCaptured(QString("https://example.com/copied"), true);
    QVERIFY(watcher.promptVisible());
    watcher.save();
    QVERIFY(!watcher.showSavePrompt());
    QCOMPARE(watcher.lastCapturedURL(), std::optional<QString>("https://example.com/copied"));
    QCOMPARE(watcher.saved, QStringList{"https://example.com/copied"});
    watcher.setCaptured(QString("https://example.com/other"), true);
    watcher.dismiss();
    QVERIFY(!watcher.showSavePrompt());
    QCOMPARE(watcher.lastCapturedURL(), std::nullopt);
    watcher.save();
    QCOMPARE(watcher.saved.size(), 1);
  }
};

QTEST_GUILESS_MAIN(LibraryBrowserTest)
#include "LibraryBrowserTest.moc"
