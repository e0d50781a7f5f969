// The library browser over an in-memory source: the model's incremental updates (a reset only for a
// change of many runs), the search debounce, click, range and keyboard selection, single and bulk
// delete, "Open All" in batches, showing a save by identity, refreshes, titles, which parts notify a
// change, and the clipboard prompt.
#include <QAbstractItemModelTester>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "Library/ClipboardLinkWatcher.hpp"
#include "Library/LibraryBrowser.hpp"
#include "LibraryTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::FakeActions;

using mivo::testing::makeSave;

namespace {

// Modifier values for handleBookmarkClick; the tests pass 0 for a plain click.
constexpr int kCommand = LibrarySelection::CommandModifier;
constexpr int kShift = LibrarySelection::ShiftModifier;

// Saves s0..s(n-1), newest first in loaded order.
std::vector<Bookmark> saves(int count) {
  std::vector<Bookmark> list;
  for (int i = 0; i < count; ++i) {
    // The dates fall by one per save, so no two are equal: newest first is the loaded order, and
    // oldest first is its exact reverse.
    auto save = makeSave(QStringLiteral("s%1").arg(i), QStringLiteral("Save %1").arg(i), 1000.0 - i);
    save.originalUrl = QStringLiteral("https://example.com/%1").arg(i);
    // Odd saves are Food and even ones Travel, so a category filter removes every other row and
    // breaks the list into as many separate runs as it can.
    save.category = i % 2 ? QStringLiteral("Food") : QStringLiteral("Travel");
    list.push_back(save);
  }
  return list;
}

// Reads the ids through the model, row by row, so a comparison checks the order a view would show
// and not the browser's inner state.
QStringList visibleIds(const LibraryBrowser& browser) {
  QStringList ids;
  for (int row = 0; row < browser.model()->rowCount(); ++row) ids.push_back(browser.model()->idAt(row));
  return ids;
}

// Every NOTIFY signal of the browser's parts, named "part.signal", and which of them were emitted.
class NotifyRecorder {
 public:
  // Finds the signals through the meta-object, so a property added to one of these parts is
  // watched without a change here. Signals emitted before the recorder is made are not counted.
  explicit NotifyRecorder(LibraryBrowser& browser) {
    const std::pair<const char*, QObject*> parts[]{{"listing", browser.listing()},
                                                   {"query", browser.query()},
                                                   {"filterOptions", browser.filterOptions()},
                                                   {"presentation", browser.presentation()},
                                                   {"selection", browser.selection()},
                                                   {"operations", browser.operations()}};
    for (const auto& [name, part] : parts) {
      const QMetaObject* meta = part->metaObject();
      // Starting at the offset leaves out inherited properties such as QObject's objectName.
      for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaMethod signal = meta->property(i).notifySignal();
        if (!signal.isValid()) continue;
        const QString key = QString::fromLatin1(name) + u'.' + QString::fromLatin1(signal.name());
        // Several properties may share one NOTIFY signal; one spy is enough for it.
        if (spies_.contains(key)) continue;
        spies_.emplace(key, std::make_unique<QSignalSpy>(part, signal));
      }
    }
  }

  QStringList emitted() const {
    QStringList names;
    // The map is ordered by key, so the names come out sorted whatever order the signals were
    // emitted in. The expected lists are sorted to match.
    for (const auto& [name, spy] : spies_) {
      if (!spy->isEmpty()) names.push_back(name);
    }
    return names;  // in name order
  }

 private:
  std::map<QString, std::unique_ptr<QSignalSpy>> spies_;
};

using BrowserStep = std::function<void(LibraryBrowser&, InMemorySaveSource&)>;

// Replaces the saving step with a list, so the prompt's logic can be checked without a server.
class RecordingWatcher final : public ClipboardLinkWatcher {
 public:
  QStringList saved;
  // The body awaits nothing, so the link is recorded by the time the call returns and the test can
  // check it without waiting.
  QCoro::Task<void> saveURL(QString url) override {
    saved.push_back(url);
    co_return;
  }
};

}  // namespace

// Lets a std::function be a column of test data. The macro has to stand outside any namespace and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(BrowserStep)

class LibraryBrowserTest : public QObject {
  Q_OBJECT

  std::unique_ptr<InMemorySaveSource> source_;
  std::unique_ptr<FakeActions> actions_;
  // Declared last so that it is destroyed first: it was given plain pointers to the source and the
  // actions above.
  std::unique_ptr<LibraryBrowser> browser_;

  // Fills the source before the browser is made, and leaves Home for the list of all saves. Spies
  // made by a test after this call therefore see only the changes the test makes.
  LibraryBrowser& open(int count) {
    source_ = std::make_unique<InMemorySaveSource>();
    source_->setBookmarks(saves(count));
    actions_ = std::make_unique<FakeActions>();
    browser_ = std::make_unique<LibraryBrowser>(source_.get(), actions_.get());
    browser_->selectSidebarItem("allBookmarks");
    return *browser_;
  }

 private Q_SLOTS:
  // Builds its own browser because open() already changes the sidebar place.
  void startsFromTheFirstLaunchState() {
    InMemorySaveSource source;
    FakeActions actions;
    LibraryBrowser browser(&source, &actions);
    QCOMPARE(browser.listing()->sidebarCase(), QString("home"));
    QCOMPARE(browser.listing()->libraryTitle(), QString("Home"));
    QCOMPARE(browser.presentation()->viewModeName(), QString("list"));
    QCOMPARE(browser.query()->sortName(), QString("Newest"));
    QVERIFY(!browser.query()->hasActiveSearchOrFilters());
    QCOMPARE(browser.listing()->savedCountText(), QString("0 saved items"));
  }

  void updatesIncrementallyWithoutResets() {
    auto& browser = open(50);
    // Checks the model's begin and end calls, counts and persistent indexes at every change, so a
    // wrong row range fails the test even where the final ids are right.
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(browser.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(browser.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(browser.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(browser.model(), &QAbstractItemModel::layoutChanged);
    // A persistent index follows its save only if the model announces each move correctly; after a
    // reset it would be invalid.
    const QPersistentModelIndex tracked = browser.model()->index(3);  // s3

    browser.query()->toggleCategoryFilter("Food");
    QCOMPARE(browser.listing()->visibleCount(), 25);
    QVERIFY(removed.count() > 0);
    QCOMPARE(tracked.row(), 1);  // s1, s3: the odd saves stay
    // Sorting moves rows without adding or removing any, so it is one layout change. Among the 25
    // odd saves s3 goes from row 1 to row 23, and the tracked index must go with it.
    browser.query()->setSortName("Oldest");
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(browser.model()->idAt(tracked.row()), QString("s3"));
    // The order is still oldest first, so with the even saves back the first row is s49.
    browser.query()->removeCategoryFilter("Food");
    QVERIFY(inserted.count() > 0);
    QCOMPARE(visibleIds(browser).front(), QString("s49"));

    // A new snapshot: one save gone, one new, one retitled.
    auto next = saves(50);
    // Removing s10 and adding one save keeps the count at 50, so the count alone could not show
    // that the list changed; the checks below look at the ids.
    next.erase(next.begin() + 10);
    // Its date of 2000 is later than all the others, which puts it last while the order is oldest
    // first.
    next.push_back(makeSave("fresh", "Fresh", 2000));
    next[0].title = "Renamed";
    QSignalSpy changed(browser.model(), &QAbstractItemModel::dataChanged);
    source_->setBookmarks(next);
    QCOMPARE(browser.listing()->visibleCount(), 50);
    QCOMPARE(visibleIds(browser).back(), QString("fresh"));
    QVERIFY(!visibleIds(browser).contains("s10"));
    // Only the retitled s0 may be reported as changed; the saves that merely moved up or down a
    // row are not data changes.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(resets.count(), 0);
  }

  // Saves put on top of the list (an import's batch) over a tail that stays: one insertion at the
  // top, the rows below keep their saves, and a search over the new list finds the old rows in
  // their new places, a text beyond ASCII too.
  void savesPutOnTopKeepTheRowsBelow() {
    auto list = saves(30);
    // Text beyond ASCII is matched through a folded copy kept per row, so this title tests that
    // the copy is found again after the row number changes from 20 to 22.
    list[20].title = QStringLiteral("Crème brûlée");
    source_ = std::make_unique<InMemorySaveSource>();
    source_->setBookmarks(list);
    actions_ = std::make_unique<FakeActions>();
    browser_ = std::make_unique<LibraryBrowser>(source_.get(), actions_.get());
    browser_->selectSidebarItem("allBookmarks");
    LibraryBrowser& browser = *browser_;
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QPersistentModelIndex tracked = browser.model()->index(5);  // s5
    QSignalSpy resets(browser.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(browser.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(browser.model(), &QAbstractItemModel::dataChanged);

    // Both dates are later than the 1000 of s0, so the two saves sort to the top as well as being
    // loaded there.
    std::vector<Bookmark> next{makeSave("new1", "Brûlée at home", 3000), makeSave("new0", "New", 2000)};
    next.insert(next.end(), list.begin(), list.end());
    source_->setBookmarks(next);
    QCOMPARE(visibleIds(browser).mid(0, 3), (QStringList{"new1", "new0", "s0"}));
    // The two new rows are adjacent and must arrive as a single run, which leaves s5 to move from
    // row 5 to row 7.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(resets.count() + changed.count(), 0);
    QCOMPARE(browser.model()->idAt(tracked.row()), QString("s5"));

    // The search ignores case beyond ASCII too, so the capitals find "Brûlée at home" and "Crème
    // brûlée". The text is applied after a delay, so the result is waited for.
    browser.query()->setSearchText(QStringLiteral("BRÛLÉE"));
    QTRY_COMPARE(visibleIds(browser), (QStringList{"new1", "s20"}));
  }

  // A new snapshot whose rows between the unchanged head and tail are matched by id, whichever
  // side holds more of them (the newest rows, then the whole library; a few saves among many new
  // ones; many saves of which a few stay): every save both hold keeps its row, repeated ids in
  // order, and a changed one is one data change.
  void rowsBetweenHeadAndTailAreMatchedById_data() {
    // The dates are derived from this list, so it has to name every id of `before` and `after` in
    // the order in which they should be shown.
    QTest::addColumn<QStringList>("order");  // newest first; `before` and `after` follow it
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("retitled");
    QStringList thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(QStringLiteral("s%1").arg(i));
    // The list grows from 5 saves to 30, and the retitled s3 lies among the old ones, so the
    // unchanged head ends before it.
    QTest::newRow("newest, then all") << thirty << thirty.mid(0, 5) << thirty << QString("s3");
    // The last save differs as well, t0 before and t1 after, so there is no common tail to shorten
    // the part that must be matched by id.
    QTest::newRow("a few among many new")
        << QStringList{"h", "n1", "a", "n2", "n3", "b", "n4", "t1", "t0"} << QStringList{"h", "a", "b", "t0"}
        << QStringList{"h", "n1", "a", "n2", "n3", "b", "n4", "t1"} << QString("b");
    // The reverse case: three of six saves leave, each from between or after saves that stay.
    QTest::newRow("a few of many stay")
        << QStringList{"h", "x1", "a", "x2", "b", "x3"} << QStringList{"h", "x1", "a", "x2", "b", "x3"}
        << QStringList{"h", "a", "b"} << QString("a");
    // Both copies of d stay and have to keep their order relative to each other while new rows
    // appear around them.
    QTest::newRow("repeated ids among many new")
        << QStringList{"h", "n1", "d", "n2", "e", "n3"} << QStringList{"h", "d", "d", "e"}
        << QStringList{"h", "n1", "d", "d", "n2", "e", "n3"} << QString("e");
  }
  void rowsBetweenHeadAndTailAreMatchedById() {
    QFETCH(QStringList, order);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QString, retitled);
    // An id's date is 100000 less 10 for each place in `order`. A repeated id finds the same place
    // twice, so both copies get one date and only their loaded order separates them.
    const auto list = [&order](const QStringList& ids, const QString& renamed) {
      std::vector<Bookmark> saves;
      for (const QString& id : ids)
        saves.push_back(makeSave(id, id == renamed ? "Renamed" : "Save " + id,
                                 100000.0 - 10.0 * static_cast<double>(order.indexOf(id))));
      return saves;
    };
    source_ = std::make_unique<InMemorySaveSource>();
    // No id equals the empty name, so nothing is retitled in the first list.
    source_->setBookmarks(list(before, {}));
    actions_ = std::make_unique<FakeActions>();
    browser_ = std::make_unique<LibraryBrowser>(source_.get(), actions_.get());
    browser_->selectSidebarItem("allBookmarks");
    LibraryBrowser& browser = *browser_;
    QCOMPARE(visibleIds(browser), before);
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<std::pair<QPersistentModelIndex, QString>> tracked;
    // Only rows whose id is also in the new list are followed; the others are meant to become
    // invalid.
    for (int row = 0; row < before.size(); ++row) {
      if (after.contains(before[row])) tracked.emplace_back(browser.model()->index(row), before[row]);
    }
    QSignalSpy resets(browser.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(browser.model(), &QAbstractItemModel::dataChanged);

    source_->setBookmarks(list(after, retitled));
    QCOMPARE(visibleIds(browser), after);
    QCOMPARE(resets.count(), 0);
    // The one changed title must be reported once, however many rows were inserted or removed
    // around it.
    QCOMPARE(changed.count(), 1);
    // Comparing ids cannot tell two copies of d apart, so the rows are also collected in a set: if
    // both indexes ended on the same row, the set would be smaller than the list of tracked
    // indexes.
    QSet<int> rows;
    for (const auto& [index, id] : tracked) {
      QVERIFY2(index.isValid(), qPrintable(id));
      QCOMPARE(browser.model()->idAt(index.row()), id);
      rows.insert(index.row());
    }
    QCOMPARE(rows.size(), static_cast<qsizetype>(tracked.size()));
  }

  // A change of more runs than a view follows one by one is made in place: the count changes by
  // one run at the end and one layout change puts every save in its row, carrying the persistent
  // indexes of the saves that stay. Never a reset, so a view keeps its delegates.
  void appliesAChangeOfManyRunsInPlace() {
    // Every other save leaves and comes back.
    const int count = 2 * static_cast<int>(VisibleSavesModel::kMaxChangeRuns) + 2;
    auto& browser = open(count);
    QAbstractItemModelTester tester(browser.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(browser.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(browser.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(browser.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(browser.model(), &QAbstractItemModel::layoutChanged);
    // Tells this way of changing the list apart from the run-by-run one, which the other signals
    // alone would not.
    QSignalSpy replaced(browser.model(), &VisibleSavesModel::rowsReplaced);
    const QStringList all = visibleIds(browser);
    QStringList odd;
    for (int i = 1; i < count; i += 2) odd.push_back(QStringLiteral("s%1").arg(i));  // newest first
    // s7 stays; s(count-2), even, leaves from the removed tail; s(count-1), odd, moves up from it.
    const QPersistentModelIndex staying = browser.model()->index(7);
    const QPersistentModelIndex leaving = browser.model()->index(count - 2);
    const QPersistentModelIndex lastOdd = browser.model()->index(count - 1);

    browser.query()->toggleCategoryFilter("Food");
    QCOMPARE(visibleIds(browser), odd);
    QCOMPARE(removed.count(), 1);
    // The removed rows are the last half by position, not the rows of the saves that leave; the
    // layout change then puts the remaining saves in their rows.
    QCOMPARE(removed.first().at(1).toInt(), count / 2);  // the run at the end
    QCOMPARE(removed.first().at(2).toInt(), count - 1);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(browser.model()->idAt(staying.row()), QString("s7"));
    QCOMPARE(browser.model()->idAt(lastOdd.row()), QStringLiteral("s%1").arg(count - 1));
    // The index of a save that left must not pass to the save that takes over its row.
    QVERIFY(!leaving.isValid());

    browser.query()->removeCategoryFilter("Food");
    QCOMPARE(visibleIds(browser), all);
    // The way back mirrors it: the missing half is added at the end as one run, and a second
    // layout change restores the order.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), count / 2);
    QCOMPARE(inserted.first().at(2).toInt(), count - 1);
    // The spy keeps counting over both changes, so 2 means one more layout change.
    QCOMPARE(layouts.count(), 2);
    QCOMPARE(browser.model()->idAt(staying.row()), QString("s7"));
    QCOMPARE(resets.count(), 0);
  }

  void debouncesTheSearchText() {
    auto& browser = open(20);
    QSignalSpy removed(browser.model(), &QAbstractItemModel::rowsRemoved);
    browser.query()->setSearchText("Save 1");
    // The second text replaces the first before it is applied. "Save 1" alone would match 11 of
    // the 20 saves, "Save 12" only one.
    browser.query()->setSearchText("Save 12");
    QCOMPARE(browser.listing()->visibleCount(), 20);  // nothing yet
    // The text counts as an active search as soon as it is set, although the rows do not follow
    // until the delay ends.
    QVERIFY(browser.query()->hasActiveSearchOrFilters());
    QTRY_COMPARE(browser.listing()->visibleCount(), 1);
    QCOMPARE(visibleIds(browser), QStringList{"s12"});
    browser.query()->toggleCategoryFilter("Travel");  // a filter change applies the text at once
    // s12 is even and so Travel, which leaves the one found row in place.
    QCOMPARE(browser.listing()->visibleCount(), 1);
    // Clears the search text along with the filters, and the rows return at once, without the
    // typing delay.
    browser.query()->clearFilters();
    QCOMPARE(browser.listing()->visibleCount(), 20);
    QCOMPARE(browser.query()->searchText(), QString());
  }

  void clickSelection() {
    auto& browser = open(10);
    QSignalSpy inspector(&browser.navigation(), &WindowNavigation::inspectorRequested);
    // A plain click replaces the selection, becomes the anchor for later range clicks and asks for
    // the inspector.
    browser.selection()->handleBookmarkClick(7, 0);
    QCOMPARE(browser.selection()->multiSelectedIds(), QStringList{"s7"});
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s7"));
    QCOMPARE(inspector.size(), 1);
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::optional<QString>("s7"));

    browser.selection()->handleBookmarkClick(2, kShift);  // range 2..7, in visible order
    QCOMPARE(browser.selection()->multiSelectedIds(), (QStringList{"s2", "s3", "s4", "s5", "s6", "s7"}));
    // The anchor stays where the range began, so another Shift-click would extend from s7 again
    // and not from s2.
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::optional<QString>("s7"));
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s2"));

    browser.selection()->handleBookmarkClick(9, kCommand);  // adds, becomes the shown one
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s9"));
    browser.selection()->handleBookmarkClick(5, kCommand);  // adds... no: s5 is selected, so removes
    // Six saves in the range, plus s9, less s5.
    QCOMPARE(browser.selection()->multiSelectedCount(), 6);
    QCOMPARE(browser.selection()->selectedBookmarkId(),
             QString("s9"));  // most recently clicked still selected
    // Taking away the shown save falls back to the one clicked most recently among those still
    // selected, here s2, the end of the range.
    browser.selection()->handleBookmarkClick(9, kCommand);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s2"));  // the one clicked before

    QCOMPARE(inspector.size(), 1);  // only plain clicks ask for the inspector
    // Command-click on the only selected save clears it.
    browser.selection()->handleBookmarkClick(1, 0);
    QCOMPARE(inspector.size(), 2);
    // Removing the last selected save leaves nothing to fall back to, so no save is shown, and the
    // inspector is not asked for again.
    browser.selection()->handleBookmarkClick(1, kCommand);
    QCOMPARE(browser.selection()->multiSelectedCount(), 0);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    QCOMPARE(inspector.size(), 2);
  }

  void shiftClickWithoutVisibleAnchorSelectsTheSave() {
    auto& browser = open(10);
    browser.selection()->handleBookmarkClick(0, 0);  // s0 (Travel) is the anchor
    // Hides the anchor s0, so the range has no visible start. The rows are now s1, s3, s5, s7 and
    // s9, and row 2 is s5.
    browser.query()->toggleCategoryFilter("Food");
    browser.selection()->handleBookmarkClick(2, kShift);
    QCOMPARE(browser.selection()->multiSelectedIds(), QStringList{"s5"});
    // The clicked save becomes the new anchor, so the next Shift-click has a visible start again.
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::optional<QString>("s5"));
  }

  void plainClickOnANoteOpensTheNote() {
    auto& browser = open(3);
    // Makes the actions treat s1 as a note, so the click goes to the note and the list's selection
    // stays empty.
    actions_->noteSaves.insert("s1");
    browser.selection()->handleBookmarkClick(1, 0);
    QCOMPARE(browser.selection()->multiSelectedCount(), 0);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
  }

  void keyboardNavigation() {
    auto& browser = open(4);
    // With nothing selected, the first arrow press selects the first row.
    QVERIFY(browser.handleArrowKey(1));
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s0"));
    // At either end the key still counts as handled although the selection stays, so it is not
    // passed on.
    QVERIFY(browser.handleArrowKey(-1));
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s0"));  // stops at the top
    browser.selection()->handleBookmarkClick(3, 0);
    QVERIFY(browser.handleArrowKey(1));
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s3"));
    QVERIFY(browser.handleReturnKey());
    QCOMPARE(actions_->opened, QList<QUrl>{QUrl("https://example.com/3")});
    // Selects s1 to s3 with s1 shown. Escape collapses to the shown save, not to the anchor s3.
    browser.selection()->handleBookmarkClick(1, kShift);
    QVERIFY(browser.handleEscapeKey());
    QCOMPARE(browser.selection()->multiSelectedIds(), QStringList{"s1"});
    // With one save selected there is nothing left to collapse, and false tells the caller that
    // the key was not used.
    QVERIFY(!browser.handleEscapeKey());
    // Escape closes the filter panel before it collapses a multi-selection.
    browser.selection()->handleBookmarkClick(2, kCommand);
    browser.presentation()->setShowBookmarkFilters(true);
    QVERIFY(browser.handleEscapeKey());
    QVERIFY(!browser.presentation()->showBookmarkFilters());
    // The first Escape only closes the panel; both saves are still selected until the next one.
    QCOMPARE(browser.selection()->multiSelectedCount(), 2);
    QVERIFY(browser.handleEscapeKey());
    QCOMPARE(browser.selection()->multiSelectedIds(), QStringList{"s2"});
    // While the search box has the focus the arrows are left to it.
    browser.presentation()->setBookmarkSearchFocused(true);
    QVERIFY(!browser.handleArrowKey(1));
    browser.presentation()->setBookmarkSearchFocused(false);
    // The notes place does not show the list of saves, so the arrows do not move a selection
    // there.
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
    // The key counts as handled even though the link is not opened, so it does not reach another
    // handler.
    QVERIFY(browser.handleReturnKey());
    QVERIFY(actions_->opened.isEmpty());
  }

  void singleDelete() {
    auto& browser = open(4);
    browser.selection()->handleBookmarkClick(2, 0);
    // The request is given a row but keeps the save's id, so the confirmation still means s2 if
    // rows move in between.
    browser.operations()->requestDelete(2);
    QCOMPARE(browser.operations()->pendingBookmarkDeleteID(), QString("s2"));
    // The pending id is cleared at once, while the delete itself finishes later and is waited for.
    browser.operations()->confirmDelete();
    QCOMPARE(browser.operations()->pendingBookmarkDeleteID(), QString());
    QTRY_COMPARE(actions_->deleted, QStringList{"s2"});
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::nullopt);

    browser.selection()->handleBookmarkClick(1, 0);
    // The source is not changed by the first delete in this test, so row 3 is still s3.
    actions_->failingDeletes.insert("s3");
    browser.operations()->requestDelete(3);
    browser.operations()->confirmDelete();
    QTRY_COMPARE(actions_->toasts, QStringList{"Could not delete this save: The server refused the change."});
    // The failed delete concerned s3, so the shown s1 stays shown.
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s1"));
  }

  void bulkDeleteInVisibleOrderKeepsTheFailedSelected() {
    auto& browser = open(6);
    // Takes each deleted save out of the source, as a real delete would, so the rows shift while
    // the rest of the selection is still being deleted.
    actions_->onDelete = [this](const QString& id) {
      auto list = source_->bookmarks()->toVector();
      std::erase_if(list, [&](const Bookmark& b) { return b.id() == id; });
      source_->setBookmarks(list);
    };
    browser.selection()->handleBookmarkClick(4, 0);
    browser.selection()->handleBookmarkClick(1, kShift);  // s1..s4
    actions_->failingDeletes.insert("s3");
    QVERIFY(browser.operations()->canOpenAll());
    browser.operations()->askToDeleteSelected();
    QVERIFY(browser.operations()->showBulkDeleteConfirmation());
    QCOMPARE(browser.operations()->bulkDeleteButtonTitle(), QString("Delete 4 Saves"));
    browser.operations()->confirmBulkDelete();
    browser.operations()->confirmBulkDelete();  // a second confirmation while deleting does nothing
    QVERIFY(browser.operations()->isBulkDeleteInFlight());
    // Opening is blocked during the delete, since the selected saves are about to disappear.
    QVERIFY(!browser.operations()->canOpenAll());
    QTRY_VERIFY(!browser.operations()->isBulkDeleteInFlight());
    // Each id appears once, which also shows that the second confirmation started no second run.
    // The failure of s3 did not stop s4 from being deleted.
    QCOMPARE(actions_->deleted, (QStringList{"s1", "s2", "s4"}));
    // The failed save stays selected, shown and anchored, so the user can try again right away.
    QCOMPARE(browser.selection()->multiSelectedIds(), QStringList{"s3"});
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s3"));
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::optional<QString>("s3"));
    QCOMPARE(actions_->toasts, QStringList{"Could not delete 1 selected save(s)."});

    // The rows are now s0, s3 and s5, so this selects s0 and s3, the one that failed before.
    browser.selection()->handleBookmarkClick(0, 0);
    browser.selection()->handleBookmarkClick(1, kCommand);
    actions_->failingDeletes.clear();
    browser.operations()->confirmBulkDelete();
    QTRY_VERIFY(!browser.operations()->isBulkDeleteInFlight());
    QCOMPARE(browser.selection()->multiSelectedCount(), 0);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    // Still the message from the first run: a bulk delete without failures adds none.
    QCOMPARE(actions_->toasts.size(), 1);
  }

  void openAllAndClear() {
    auto& browser = open(5);
    auto list = saves(5);
    list[1].originalUrl = "not a url at all ::";
    list[2].originalUrl = "file:///etc/passwd";
    source_->setBookmarks(list);
    browser.selection()->handleBookmarkClick(1, 0);
    browser.selection()->handleBookmarkClick(2, kCommand);
    // Neither selected link is a web link, so there is nothing to open, and asking shows no
    // confirmation.
    QVERIFY(!browser.operations()->canOpenAll());
    browser.operations()->askToOpenSelected();
    QVERIFY(!browser.operations()->showBulkOpenConfirmation());
    browser.selection()->handleBookmarkClick(3, kCommand);
    browser.selection()->handleBookmarkClick(0, kCommand);
    // The links come in visible order although s3 was clicked before s0, and the two saves without
    // a web link are left out.
    QCOMPARE(browser.operations()->selectedBookmarkURLs(),
             (QList<QUrl>{QUrl("https://example.com/0"), QUrl("https://example.com/3")}));
    browser.operations()->askToOpenSelected();
    // Counts the links that will open, not the four selected saves.
    QCOMPARE(browser.operations()->bulkOpenButtonTitle(), QString("Open 2 Tabs"));
    QCOMPARE(browser.operations()->bulkOpenMessage(), QString("This will open 2 browser tabs."));
    browser.operations()->dismissBulkConfirmations();
    // Empties the multi-selection but keeps the last clicked save shown and as the anchor.
    browser.selection()->clearMultiSelection();
    QCOMPARE(browser.selection()->multiSelectedCount(), 0);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("s0"));
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::optional<QString>("s0"));
    // Only s3 is counted afterwards: the shown s0 was no longer part of the multi-selection.
    browser.selection()->handleBookmarkClick(3, kCommand);
    browser.operations()->askToOpenSelected();
    QCOMPARE(browser.operations()->bulkOpenButtonTitle(), QString("Open 1 Tab"));
    QCOMPARE(browser.operations()->bulkOpenMessage(), QString("This will open one browser tab."));
  }

  // Links open in visible order, at most 20 per confirmation; the rest ask again, and the
  // selection clears once all are open.
  void openAllOpensTwentyAtATimeInVisibleOrder() {
    auto& browser = open(26);
    auto list = saves(26);
    // One of the 26 links is not a web link, which leaves 25: a batch of 20 and one of 5.
    list[25].originalUrl = "file:///tmp/x";
    source_->setBookmarks(list);
    // Clicks from the bottom up, so the order of clicking is the opposite of the visible order the
    // checks expect.
    for (int row = 25; row >= 0; --row) browser.selection()->handleBookmarkClick(row, kCommand);
    QCOMPARE(browser.selection()->multiSelectedIds().first(), QString("s0"));
    browser.operations()->askToOpenSelected();
    QVERIFY(browser.operations()->showBulkOpenConfirmation());
    QCOMPARE(browser.operations()->bulkOpenButtonTitle(), QString("Open 20 Tabs"));
    QCOMPARE(browser.operations()->bulkOpenMessage(),
             QString("This will open 20 browser tabs. You will be asked again for the other 5."));
    browser.operations()->confirmBulkOpen();
    QCOMPARE(actions_->opened.size(), 20);
    QCOMPARE(actions_->opened.first(), QUrl("https://example.com/0"));
    QVERIFY(browser.operations()->showBulkOpenConfirmation());
    QCOMPARE(browser.selection()->multiSelectedCount(), 26);  // kept until every link is open
    QCOMPARE(browser.operations()->bulkOpenButtonTitle(), QString("Open 5 Tabs"));
    browser.operations()->confirmBulkOpen();
    QCOMPARE(actions_->opened.size(), 25);
    QCOMPARE(actions_->opened.last(), QUrl("https://example.com/24"));
    QVERIFY(!browser.operations()->showBulkOpenConfirmation());
    // The save with the file link is deselected too, though it was never opened: the selection
    // clears when no openable link remains.
    QCOMPARE(browser.selection()->multiSelectedCount(), 0);
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    QCOMPARE(browser.selection()->bookmarkSelectionAnchorID(), std::nullopt);
    // A dismissed second confirmation opens nothing more.
    for (int row = 0; row < 25; ++row) browser.selection()->handleBookmarkClick(row, kCommand);
    browser.operations()->askToOpenSelected();
    browser.operations()->confirmBulkOpen();
    browser.operations()->dismissBulkConfirmations();
    browser.operations()->confirmBulkOpen();
    // 25 from the first round and 20 from the first batch of the second. The confirmation after
    // the dismissal finds nothing waiting.
    QCOMPARE(actions_->opened.size(), 45);
  }

  void lookupsByIdentity() {
    auto& browser = open(2);
    auto both = makeSave("fs", "Both", 1);
    // Gives the save a second key beside its id, by which other parts may refer to it.
    both.editExtras().messageId = "msg";
    source_->setBookmarks({both});
    QCOMPARE(browser.selection()->loadedBookmark("msg")->id(), QString("fs"));
    QVERIFY(!browser.selection()->loadedBookmark("gone"));
    // Showing takes the id alone, unlike loadedBookmark, which also finds a save by its message
    // id.
    browser.selection()->showBookmark("msg");  // shown by its id only
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    browser.selection()->showBookmark("fs");
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString("fs"));
    QVERIFY(browser.selection()->isBookmarkSelected("fs"));
    // A selection naming the save by another of its keys follows it to its id as the list changes.
    const QString byMessage = QStringLiteral("msg");
    // The four values are the shown save, the selected set, the order of clicking and the anchor,
    // all naming the save by its message id.
    browser.navigation().setSelection({byMessage, {byMessage}, {byMessage}, byMessage});
    // The names are rewritten when the list changes, so a new list is set that still holds the
    // save.
    source_->setBookmarks({makeSave("new", "New", 2), both});
    QCOMPARE(browser.navigation().selection().shown, std::optional<QString>("fs"));
    QCOMPARE(browser.navigation().selection().selected, QSet<QString>{QStringLiteral("fs")});
    QCOMPARE(browser.navigation().selection().anchor, std::optional<QString>("fs"));
  }

  // A save deleted elsewhere (another device, a refresh) leaves the inspector and the selection;
  // a save shown that the list never held (opened by fetching it) stays shown.
  void deletedSaveLeavesTheSelection() {
    auto& browser = open(3);
    WindowNavigation& navigation = browser.navigation();
    // s1 is at once shown, selected, last clicked and the anchor, so its removal has to be
    // followed in each of the four places.
    navigation.setSelection({QStringLiteral("s1"),
                             {QStringLiteral("s1"), QStringLiteral("s2")},
                             {QStringLiteral("s2"), QStringLiteral("s1")},
                             QStringLiteral("s1")});
    std::vector<Bookmark> left = saves(3);
    left.erase(left.begin() + 1);
    source_->setBookmarks(left);
    // The shown save is cleared and not replaced by s2, although s2 is still selected.
    QCOMPARE(browser.selection()->selectedBookmarkId(), QString());
    QCOMPARE(navigation.selection().selected, QSet<QString>({QStringLiteral("s2")}));
    QCOMPARE(navigation.selection().recency, QStringList({QStringLiteral("s2")}));
    QVERIFY(!navigation.selection().anchor);

    // The list has not held this id, so its absence from the next list does not count as a
    // deletion.
    navigation.setSelection({QStringLiteral("fetched"), {QStringLiteral("fetched")}, {}, std::nullopt});
    source_->setBookmarks(saves(2));
    QCOMPARE(browser.selection()->selectedBookmarkId(), QStringLiteral("fetched"));
  }

  // Why the list shows no save: a failed load with nothing loaded says so whatever the search
  // and filters; saves hidden by a search or a filter say that; else nothing is saved yet.
  void emptyStateSaysWhy_data() {
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("offersClear");
    const QString failed = QStringLiteral("The server could not be reached.");
    // The message is a fixed sentence followed by the load's own failure text, so the reason
    // reaches the user.
    const QString unavailable = QStringLiteral("Mivo couldn\u2019t load your saves. ") + failed;
    const QString nothing = QStringLiteral("Saved links and media will appear here.");
    const QString hidden = QStringLiteral("Try a different search or clear the active filters.");
    QTest::newRow("nothing saved") << 0 << QString() << QString() << "No saves yet" << nothing << false;
    QTest::newRow("failed load") << 0 << failed << QString() << "Saves are unavailable" << unavailable
                                 << false;
    // With nothing loaded, clearing the search could not bring saves back, so the failure is shown
    // and no clearing is offered.
    QTest::newRow("failed load, searched")
        << 0 << failed << "zebra" << "Saves are unavailable" << unavailable << false;
    QTest::newRow("searched") << 0 << QString() << "zebra" << "No matching saves" << hidden << true;
    // Saves are loaded here, so the search is what hides them, and the failure gives way to that
    // message.
    QTest::newRow("saves hidden by a search, load failed")
        << 3 << failed << "zebra" << "No matching saves" << hidden << true;
  }
  void emptyStateSaysWhy() {
    QFETCH(int, loaded);
    QFETCH(QString, failure);
    QFETCH(QString, search);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, offersClear);
    auto& browser = open(loaded);
    QSignalSpy changed(browser.listing(), &LibraryListing::emptyStateChanged);
    source_->setLoadFailure(failure);
    browser.query()->setSearchText(search);
    browser.refresh(false);
    // The search is applied after a delay, so the three loaded saves take a moment to disappear.
    QTRY_COMPARE(browser.listing()->visibleCount(), 0);
    QCOMPARE(browser.listing()->emptyTitle(), title);
    QCOMPARE(browser.listing()->emptyMessage(), message);
    QCOMPARE(browser.listing()->emptyOffersClear(), offersClear);
    QCOMPARE(browser.listing()->emptyIsFailure(), browser.listing()->emptyTitle() == "Saves are unavailable");
    // An empty list starts out as "No saves yet", so the signal may be missing only in the case
    // that ends there; each of the others must have announced its new texts.
    QCOMPARE(changed.isEmpty(), browser.listing()->emptyTitle() == "No saves yet");
  }

  void refreshFailureIsLogged() {
    auto& browser = open(1);
    actions_->failRefresh = true;
    // Waits for the whole refresh, so the log and the absence of a message to the user are checked
    // after the failure was dealt with.
    mivo::testing::await(browser.performLibraryRefresh(true));
    QCOMPARE(actions_->logs, QStringList{"V2 bookmark refresh failed: The server could not be reached."});
    QVERIFY(actions_->toasts.isEmpty());
  }

  void titlesAndCounts() {
    auto& browser = open(1);
    // Each case is a sidebar kind with its payload, then the title. Platform names are found
    // whatever their case, ids that are not known fall back to a general word, and an empty kind
    // gives "All".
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
      QCOMPARE(browser.listing()->libraryTitle(), title);
    }
    // The last case left the sidebar on an empty kind. The count text uses the singular for one
    // save.
    browser.selectSidebarItem("allBookmarks");
    QCOMPARE(browser.listing()->savedCountText(), QString("1 saved item"));
  }

  void filterOptionsCountLoadedSaves() {
    auto& browser = open(4);
    auto list = saves(4);
    // Surrounding spaces and line breaks are ignored when counting but case is not, so this save
    // counts as Recipe and the next one, "recipe", does not.
    list[0].category = " Recipe\n";
    list[1].category = "recipe";
    list[2].platform = "reddit";
    source_->setBookmarks(list);
    browser.query()->toggleCategoryFilter("Recipe");
    const auto categories = browser.filterOptions()->categoryFilterOptions();
    // The options are a fixed list, not only the categories in use: four saves still give 12.
    QCOMPARE(categories.size(), 12);
    QCOMPARE(categories[2].toMap()["name"].toString(), QString("Recipe"));
    QCOMPARE(categories[2].toMap()["count"].toInt(), 1);
    QVERIFY(categories[2].toMap()["selected"].toBool());
    const auto platforms = browser.filterOptions()->platformFilterOptions();
    QCOMPARE(platforms.size(), 9);
    QCOMPARE(platforms[7].toMap()["count"].toInt(), 1);  // Reddit
    // All four saves have a link, the Reddit one included, so one save can count under two
    // platforms.
    QCOMPARE(platforms[8].toMap()["count"].toInt(), 4);  // Link
    QCOMPARE(browser.query()->filterAccessibilityValue(), QString("1 filters applied"));
    browser.query()->togglePlatformFilter("Spotify");
    QCOMPARE(browser.query()->selectedFilterPlatforms(), QStringList{"Spotify"});
  }

  // The counts follow the saves through each kind of change a load or an edit makes, counting
  // only the rows between the unchanged head and tail: after each, they equal the counts made
  // over the whole list by options that never saw the saves before.
  void filterCountsFollowEachChangeOfTheSaves() {
    // Categories repeat every 4 saves and platforms every 3, so 12 saves in a row have each
    // pairing once, including saves with neither.
    const auto varied = [](int from, int count) {
      std::vector<Bookmark> list;
      for (int i = from; i < from + count; ++i) {
        auto save = makeSave(QStringLiteral("v%1").arg(i), QStringLiteral("Save %1").arg(i), 5000.0 - i);
        const char* const categories[] = {"Food", "Travel", " Recipe ", nullptr};
        if (const char* category = categories[i % 4]) save.category = QString::fromLatin1(category);
        const char* const platforms[] = {"reddit", "youtube", nullptr};
        if (const char* platform = platforms[i % 3]) save.platform = QString::fromLatin1(platform);
        list.push_back(save);
      }
      return list;
    };
    using Step = std::function<std::vector<Bookmark>(std::vector<Bookmark>)>;
    const std::pair<const char*, Step> steps[] = {
        {"a page added",
         [&](std::vector<Bookmark> l) {
           // Ids continue from the current size: 10 saves become 17 with v10 to v16.
           for (Bookmark& b : varied(int(l.size()), 7)) l.push_back(b);
           return l;
         }},
        {"saves put on top",
         [&](std::vector<Bookmark> l) {
           std::vector<Bookmark> top = varied(100, 3);
           l.insert(l.begin(), top.begin(), top.end());
           return l;
         }},
        {"a row changed in the middle",
         [](std::vector<Bookmark> l) {
           // After three saves were put on top, row 5 is v2, which goes from Recipe to Travel, and
           // row 6 is v3, which loses reddit. The counts must take off the old values as well as
           // add the new ones.
           l[5].category = QStringLiteral("Travel");
           l[6].platform = std::nullopt;
           return l;
         }},
        {"rows taken out",
         [](std::vector<Bookmark> l) {
           // Takes out rows 2 to 4 without changing the saves around them, so counts can only
           // fall.
           l.erase(l.begin() + 2, l.begin() + 5);
           return l;
         }},
        {"the same saves again", [](std::vector<Bookmark> l) { return l; }},
        {"a save twice",
         [](std::vector<Bookmark> l) {
           // The same save twice counts twice, as the counts go by rows and not by ids.
           l.push_back(l.front());
           return l;
         }},
        {"all gone", [](const std::vector<Bookmark>&) { return std::vector<Bookmark>{}; }},
        {"a new list", [&](const std::vector<Bookmark>&) { return varied(200, 9); }},
    };
    InMemorySaveSource source;
    LibraryQuery query;
    source.setBookmarks(varied(0, 10));
    // Made once and kept through all the steps, so an error in one adjustment would carry on into
    // the later ones.
    LibraryFilterOptions options(source, query);
    std::vector<Bookmark> list = source.bookmarks()->toVector();
    for (const auto& [name, step] : steps) {
      // Each step starts from the list the step before it left, so their order matters.
      list = step(list);
      source.setBookmarks(list);
      // Counts the whole list from scratch, which gives the expected values for the step.
      const LibraryFilterOptions fresh(source, query);
      QVERIFY2(options.categoryFilterOptions() == fresh.categoryFilterOptions(), name);
      QVERIFY2(options.platformFilterOptions() == fresh.platformFilterOptions(), name);
    }
    // The last list's own counts: Food and Recipe, and Reddit.
    QCOMPARE(options.categoryFilterOptions()[8].toMap()["count"].toInt(), 3);
    // The last list is v200 to v208: v200, v204 and v208 are Food, v202 and v206 Recipe, and v201,
    // v204 and v207 reddit.
    QCOMPARE(options.categoryFilterOptions()[2].toMap()["count"].toInt(), 2);
    QCOMPARE(options.platformFilterOptions()[7].toMap()["count"].toInt(), 3);
  }

  // A change notifies only the signals of the properties it changed, in the part that owns them.
  void notifiesOnlyWhatChanged_data() {
    QTest::addColumn<BrowserStep>("before");
    QTest::addColumn<BrowserStep>("change");
    QTest::addColumn<QStringList>("expected");
    const BrowserStep nothing = [](LibraryBrowser&, InMemorySaveSource&) {};
    // Wraps a lambda as the column's exact type, since test data does not convert a value streamed
    // into it.
    const auto step = [](auto&& f) { return BrowserStep(f); };
    const auto search = [](const QString& text) {
      return BrowserStep([text](LibraryBrowser& b, InMemorySaveSource&) { b.query()->setSearchText(text); });
    };
    const auto click = [](int row, int modifiers) {
      // Captures by value because the step runs after this function has returned.
      return BrowserStep([=](LibraryBrowser& b, InMemorySaveSource&) {
        b.selection()->handleBookmarkClick(row, modifiers);
      });
    };
    // What the first selected save changes. A case adds the strip's signal when the clicked row
    // lies in it.
    const QStringList selectionOfOne{"operations.bulkDeleteButtonTitleChanged",
                                     "operations.canOpenAllChanged", "selection.multiSelectedCountChanged",
                                     "selection.selectedBookmarkIdChanged"};

    QTest::newRow("first keystroke") << nothing << search("Save 1")
                                     << QStringList{"query.hasActiveSearchOrFiltersChanged",
                                                    "query.searchTextChanged"};
    // A search was already active, so only the text itself changes. The rows wait for the delay in
    // both keystroke cases.
    QTest::newRow("next keystroke") << search("Save") << search("Save 1")
                                    << QStringList{"query.searchTextChanged"};
    // Flushing applies the waiting text at once. The query's own signals went out when the text
    // was set, so only the listing reports a change.
    QTest::newRow("the search applies")
        << search("Save 1") << step([](LibraryBrowser& b, InMemorySaveSource&) { b.query()->flushSearch(); })
        << QStringList{"listing.galleryStripChanged", "listing.visibleCountChanged"};
    // The order changes which saves the strip shows but not how many are visible, so no count
    // signal is expected.
    QTest::newRow("sort order") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.query()->setSortName("Oldest");
    }) << QStringList{"listing.galleryStripChanged", "query.sortNameChanged"};
    QTest::newRow("category filter") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.query()->toggleCategoryFilter("Food");
    })
                                     << QStringList{"filterOptions.categoryFilterOptionsChanged",
                                                    "listing.galleryStripChanged",
                                                    "listing.visibleCountChanged",
                                                    "query.filterCountChanged",
                                                    "query.hasActiveSearchOrFiltersChanged",
                                                    "query.selectedFilterCategoriesChanged"};
    // Older saves arrive below the strip.
    QTest::newRow("next page loaded")
        << nothing << step([](LibraryBrowser&, InMemorySaveSource& s) { s.setBookmarks(saves(14)); })
        << QStringList{"filterOptions.categoryFilterOptionsChanged",
                       "filterOptions.platformFilterOptionsChanged", "listing.visibleCountChanged"};
    // The list is a new one with equal saves, so the comparison must go by content for nothing to
    // be reported.
    QTest::newRow("the same saves again")
        << nothing << step([](LibraryBrowser&, InMemorySaveSource& s) { s.setBookmarks(saves(10)); })
        << QStringList{};
    QTest::newRow("a refresh starts")
        << nothing << step([](LibraryBrowser&, InMemorySaveSource& s) { s.setLoading(true); })
        << QStringList{"listing.isLoadingChanged"};
    QTest::newRow("the first load is pending")
        << nothing << step([](LibraryBrowser&, InMemorySaveSource& s) { s.setHasLoaded(false); })
        << QStringList{"listing.hasLoadedChanged"};
    QTest::newRow("sidebar place") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.selectSidebarItem("category", "Food");
    })
                                   << QStringList{"listing.galleryStripChanged",
                                                  "listing.libraryTitleChanged", "listing.sidebarCaseChanged",
                                                  "listing.visibleCountChanged"};
    QTest::newRow("gallery layout") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.presentation()->setViewMode(ViewMode::grid);
    }) << QStringList{"presentation.viewModeChanged"};
    QTest::newRow("filter panel") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.presentation()->toggleFilterPanel();
    }) << QStringList{"presentation.showBookmarkFiltersChanged"};
    QTest::newRow("search box focused") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.presentation()->setBookmarkSearchFocused(true);
    }) << QStringList{"presentation.isBookmarkSearchFocusedChanged"};
    QTest::newRow("click below the strip") << nothing << click(9, 0) << selectionOfOne;
    QTest::newRow("click in the strip")
        << nothing << click(2, 0) << selectionOfOne + QStringList{"listing.galleryStripChanged"};
    // Opening was already possible with the first save selected, so unlike a first click this does
    // not report canOpenAll.
    QTest::newRow("command-click adds")
        << click(1, 0) << click(3, kCommand)
        << QStringList{"listing.galleryStripChanged", "operations.bulkDeleteButtonTitleChanged",
                       "selection.multiSelectedCountChanged", "selection.selectedBookmarkIdChanged"};
    QTest::newRow("delete requested")
        << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) { b.operations()->requestDelete(1); })
        << QStringList{"operations.pendingBookmarkDeleteIDChanged"};
    QTest::newRow("open all asked") << click(1, 0) << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.operations()->askToOpenSelected();
    })
                                    << QStringList{"operations.bulkOpenButtonTitleChanged",
                                                   "operations.bulkOpenMessageChanged",
                                                   "operations.showBulkOpenConfirmationChanged"};
    // Each setter is given the value it already has, or removes something that is not there, and
    // must stay silent.
    QTest::newRow("values already set") << nothing << step([](LibraryBrowser& b, InMemorySaveSource&) {
      b.presentation()->setViewMode(ViewMode::list);
      b.query()->setSortName("Newest");
      b.query()->removeCategoryFilter("Food");
      b.query()->setSearchText({});
      b.selectSidebarItem("allBookmarks");
      b.operations()->dismissDeleteConfirmation();
    }) << QStringList{};
  }

  void notifiesOnlyWhatChanged() {
    QFETCH(BrowserStep, before);
    QFETCH(BrowserStep, change);
    QFETCH(QStringList, expected);
    auto& browser = open(10);
    before(browser, *source_);
    // Made after the preparing step, so its signals are not recorded, and before the change. The
    // event loop does not run in between, so a waiting search cannot apply itself and add signals.
    NotifyRecorder recorder(browser);
    change(browser, *source_);
    // Some lists are put together from parts and are not in name order, while the recorder's names
    // are.
    expected.sort();
    QCOMPARE(recorder.emitted(), expected);
  }

  void clipboardPrompt() {
    RecordingWatcher watcher;
    watcher.setCaptured(QString("https://example.com/copied"), true);
    QVERIFY(watcher.promptVisible());
    // Saving hides the prompt but keeps the link as the last captured one.
    watcher.save();
    QVERIFY(!watcher.showSavePrompt());
    QCOMPARE(watcher.lastCapturedURL(), std::optional<QString>("https://example.com/copied"));
    QCOMPARE(watcher.saved, QStringList{"https://example.com/copied"});
    watcher.setCaptured(QString("https://example.com/other"), true);
    // Dismissing also forgets the link, so the save() below has nothing to pass on and the list
    // stays at one.
    watcher.dismiss();
    QVERIFY(!watcher.showSavePrompt());
    QCOMPARE(watcher.lastCapturedURL(), std::nullopt);
    watcher.save();
    QCOMPARE(watcher.saved.size(), 1);
  }
};

// A core application is enough, as no view is shown; its event loop runs the search delay and the
// deletes that the tests wait for.
QTEST_GUILESS_MAIN(LibraryBrowserTest)
#include "LibraryBrowserTest.moc"
