// The library view's list in a window over more saves than a change the list follows run by run:
// a search that keeps every other save fills the rows the list already has (the same delegates,
// each showing its new save) and shows the list from its top; the hidden gallery strip makes no
// cards; a row's context menu is made when it opens, acts on its row and is gone when it closes.
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include "Library/LibraryBrowser.hpp"
#include "LibraryBrowserWindow.hpp"
#include "LibraryTestSupport.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"
#include "ViewsFixture.hpp"

using namespace mivo;

namespace {

// More than twice the runs the model applies one by one: a search for "ramen" keeps every other save.
constexpr int kSaves = 2 * static_cast<int>(VisibleSavesModel::kMaxChangeRuns) + 100;
// Rows the window shows at once, at the least.
constexpr int kShownRows = 10;

std::vector<Bookmark> library() {
  std::vector<Bookmark> saves;
  for (int i = 0; i < kSaves; ++i) {
    const QString title = i % 2 ? QStringLiteral("Ramen stop %1").arg(i) : QStringLiteral("Save %1").arg(i);
    auto save = testing::makeSave(QStringLiteral("s%1").arg(i), title, 100000.0 - i);
    save.originalUrl = QStringLiteral("https://example.com/%1").arg(i);
    saves.push_back(save);
  }
  return saves;
}

QQuickItem* rowItem(QQuickItem* list, int row) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
  return item;
}

}  // namespace

class LibraryListViewTest : public QObject {
  Q_OBJECT

  InMemorySaveSource source_;
  testing::FakeActions actions_;
  mivo::testing::ViewsFixture views_;
  std::unique_ptr<LibraryBrowser> browser_;
  std::unique_ptr<QQuickView> view_;

  QQuickItem* list() const {
    return view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("savesList"));
  }

  void search(const QString& text) {
    browser_->query()->setSearchText(text);
    browser_->query()->flushSearch();
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
  }

  // Each of the first rows shows the save of its row, and is the item `expected` holds when given.
  void compareShownRows(const QList<QPointer<QQuickItem>>& expected = {}) {
    for (int row = 0; row < kShownRows; ++row) {
      QQuickItem* item = rowItem(list(), row);
      QVERIFY2(item, qPrintable(QStringLiteral("row %1 has no item").arg(row)));
      if (!expected.isEmpty())
        QVERIFY2(item == expected.at(row), qPrintable(QStringLiteral("row %1 has another item").arg(row)));
      const Bookmark& save = browser_->model()->saveAt(row);
      QCOMPARE(item->property("saveId").toString(), save.id());
      QCOMPARE(item->property("rowData").toMap().value("displayTitle").toString(), save.displayTitle());
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    source_.setBookmarks(library());
    browser_ = std::make_unique<LibraryBrowser>(&source_, &actions_);
    browser_->selectSidebarItem("allBookmarks");
    view_ = mivo::testing::showLibraryBrowserView(views_, *browser_);
    QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(view_->errors().value(0).toString()));
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    QVERIFY(list());
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
  }

  void cleanup() {
    browser_->query()->setSearchText({});
    browser_->query()->flushSearch();
    browser_->presentation()->setViewMode(ViewMode::list);
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
  }

  void aSearchFillsTheRowsTheListHas() {
    QList<QPointer<QQuickItem>> items;
    for (int row = 0; row < kShownRows; ++row) items.push_back(rowItem(list(), row));
    compareShownRows(items);

    search(QStringLiteral("ramen"));
    QCOMPARE(list()->property("count").toInt(), kSaves / 2);
    QCOMPARE(browser_->model()->idAt(0), QString("s1"));
    compareShownRows(items);

    search({});
    QCOMPARE(list()->property("count").toInt(), kSaves);
    QCOMPARE(browser_->model()->idAt(0), QString("s0"));
    compareShownRows(items);
  }

  void aListFilledAnewIsShownFromItsTop() {
    QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, kSaves / 2), Q_ARG(int, 1));
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
    QVERIFY(!list()->property("atYBeginning").toBool());

    search(QStringLiteral("ramen"));
    QTRY_VERIFY(list()->property("atYBeginning").toBool());
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
    compareShownRows();
  }

  void theHiddenGalleryStripMakesNoCards() {
    auto* strip = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("galleryStrip"));
    QVERIFY(strip);
    auto* cards = strip->findChild<QQuickItem*>(QStringLiteral("galleryCards"));
    QVERIFY(cards);
    // The strip's cards are its repeater's.
    QObject* repeater = nullptr;
    for (QObject* child : cards->findChildren<QObject*>()) {
      if (child->inherits("QQuickRepeater")) repeater = child;
    }
    QVERIFY(repeater && repeater->inherits("QQuickRepeater"));
    // The QVERIFY above has ended the test when there is no repeater; the analyzer loses that in the lambda.
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
    const auto count = [repeater] { return repeater->property("count").toInt(); };
    QCOMPARE(count(), 0);
    search(QStringLiteral("ramen"));
    QCOMPARE(count(), 0);

    browser_->presentation()->setViewMode(ViewMode::grid);
    QTRY_COMPARE(count(), LibraryListing::kGalleryStripLimit);
    QVERIFY(mivo::testing::waitForLayout(view_.get()));
    QQuickItem* first = nullptr;
    QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
    QVERIFY(first);
    QCOMPARE(first->property("entry").toMap().value("saveId").toString(), QString("s1"));
    browser_->presentation()->setViewMode(ViewMode::list);
    QTRY_COMPARE(count(), 0);
  }

  void aRowsMenuIsMadeWhenItOpensAndActsOnItsRow() {
    QQuickItem* row = rowItem(list(), 2);
    QVERIFY(row);
    QCOMPARE(row->property("saveId").toString(), QString("s2"));
    const auto menuOf = [row] { return row->findChild<QObject*>(QStringLiteral("libraryRowMenu")); };
    QVERIFY(!menuOf());

    const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mouseClick(view_.get(), Qt::RightButton, {}, at);
    QObject* menu = menuOf();
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QStringList texts;
    QQuickItem* copy = nullptr;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      QVERIFY(item);
      texts.push_back(item->property("text").toString());
      if (texts.back() == QLatin1String("Copy Link")) copy = item;
    }
    QCOMPARE(texts, (QStringList{"Open in Browser", "Copy Link", "", "Delete"}));
    QVERIFY(copy);
    QTRY_VERIFY(copy->height() > 0 && copy->isVisible());

    QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                      copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    QCOMPARE(actions_.copied, QStringList{"https://example.com/2"});
    QTRY_VERIFY(!menuOf());
  }
};

QTEST_MAIN(LibraryListViewTest)
#include "LibraryListViewTest.moc"
