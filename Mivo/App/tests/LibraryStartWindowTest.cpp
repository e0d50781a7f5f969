// The library's views in the composed window at a warm start and while a person uses them, against
// the real mivo-zuvaduv. The start as main.cpp runs it: every frame that shows rows shows the
// cache's whole count in the sidebar, on Home and in the library, and Home never claims "No recent
// saves" before its rows; a choice made before the launch has run stays; the quit ends within its
// bound. Then the page keys move by a page and keep the selection in view; the gallery's strip, the
// rows' header and the first rows share the first screen at three widths, and its cards of saves
// still processing stand as tall as the others, say so once and come to rest.
#include <QFile>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Data/CountText.hpp"
#include "Data/SingleShotConnection.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryListing.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

ComposedProfile restartOn(const ComposedProfile& profile, const QString& server, const char* destination) {
  ComposedProfile restart = profile;
  restart.configure = [server, destination](UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(kZuvaduvPathKey), server);
    defaults.setString(QStringLiteral("settings.defaultDestination"), QString::fromLatin1(destination));
  };
  return restart;
}

QQuickItem* sidebarRow(QQuickWindow* window, const QString& title) {
  return findItem(window->contentItem(), [&title](QQuickItem* item) {
    return item->property("title").toString() == title && item->property("countText").isValid();
  });
}

bool shown(QQuickItem* item) {
  for (QQuickItem* at = item; at; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0) return false;
  }
  return true;
}

int shownNamedPrefix(QQuickItem* root, const QString& prefix) {
  if (!root->isVisible() || root->opacity() <= 0) return 0;
  int found = root->objectName().startsWith(prefix) ? 1 : 0;
  for (QQuickItem* child : root->childItems()) found += shownNamedPrefix(child, prefix);
  return found;
}

// What one frame of Home and the sidebar said.
struct HomeFrame {
  QString sidebarCount;
  QString homeCount;
  int recentRows = 0;
  bool saysEmpty = false;
};

// The library list's delegate showing `row`, when it is made.
QQuickItem* rowItem(QQuickItem* list, int row) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
  return item;
}

// Whether the row's delegate lies wholly inside the list's viewport.
bool rowInView(QQuickItem* list, int row) {
  QQuickItem* item = rowItem(list, row);
  if (!item || !item->isVisible()) return false;
  const QRectF view = sceneRect(list);
  const QRectF at = sceneRect(item);
  return at.top() >= view.top() - 0.5 && at.bottom() <= view.bottom() + 0.5;
}

// The quit as main.cpp runs it, chosen from File ▸ Quit: the event loop ends (the quit's steps
// run, the server's stop among them), then the outstanding work ends within the start's bounded
// wait; false when either did not.
bool quitsWithinItsBound(StartedApp& running) {
  QQuickWindow* window = running.window();
  if (!window) return false;
  bool chosen = false;
  // Far more than the server's stop (at most 2 s) and the bounded wait take together.
  const bool ended = runUntilQuit([&] { chosen = chooseQuit(window); }, 10000);
  const bool drained = running.start->finishOutstandingWork();
  return chosen && ended && drained && !running.composition->selfHost().controller().isRunning();
}

}  // namespace

class LibraryStartWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  // A warm start, as main.cpp starts the application, over a cache of one first read of the newest
  // saves, one more, and a few thousand: from the first frame that shows rows on, the sidebar and
  // Home say the cache's whole count, and no frame says the library is empty; the quit ends within
  // its bound.
  void theFirstFramesOfAWarmStartSayTheWholeCache_data() {
    QTest::addColumn<int>("library");
    QTest::newRow("one first read") << BookmarkFeed::kFirstCachedSaves;
    QTest::newRow("one more") << BookmarkFeed::kFirstCachedSaves + 1;
    QTest::newRow("a few thousand") << 5000;
  }
  void theFirstFramesOfAWarmStartSayTheWholeCache() {
    QFETCH(int, library);
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheKeptSaves(profile, library, true);
    if (QTest::currentTestFailed()) return;
    // Made before the application, so that they outlive the frames drawn while it ends.
    std::vector<HomeFrame> frames;
    QQuickWindow* window = nullptr;
    StartedApp second(restartOn(profile, slowServerIn(folder.path()), "home"));
    QObject watch;  // the watchers' context, gone before the application ends
    const auto record = [&] {
      QQuickItem* row = sidebarRow(window, QStringLiteral("Your Saves"));
      QQuickItem* count = named(window, QStringLiteral("homeSaveCount"));
      QQuickItem* empty = named(window, QStringLiteral("noRecentSaves"));
      frames.push_back({row ? row->property("countText").toString() : QString(),
                        count && shown(count) ? count->property("text").toString() : QString(),
                        shownNamedPrefix(window->contentItem(), QStringLiteral("recentSaveRow_")),
                        empty && shown(empty)});
    };
    // Read on the main thread just before each frame takes the items' state, from the first frame.
    connect(second.start.get(), &AppStart::windowMade, &watch, [&](QQuickWindow* made) {
      window = made;
      if (made) connect(made, &QQuickWindow::afterAnimating, made, record, Qt::DirectConnection);
    });
    QVERIFY(second.shown());
    QVERIFY(window);
    BookmarkService& service = second.composition->bookmarks();
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(service.bookmarks().size()), library, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!frames.empty() && frames.back().recentRows > 0, 15000);
    const QString whole = countText(library);
    int withRows = 0;
    for (const HomeFrame& frame : frames) {
      QVERIFY2(!frame.saysEmpty, "Home said \"No recent saves\" while the cache held saves");
      QVERIFY2(frame.homeCount.isEmpty() || frame.homeCount == whole + QStringLiteral(" saves"),
               qPrintable(frame.homeCount));
      if (frame.recentRows == 0) continue;
      ++withRows;
      QCOMPARE(frame.sidebarCount, whole);
      QCOMPARE(frame.homeCount, whole + QStringLiteral(" saves"));
    }
    QVERIFY(withRows > 0);
    shoot(window, QStringLiteral("app-home-warm-start-%1.png").arg(library));
    // The library says the same once it is opened.
    second.composition->window().selectFromSidebar(QStringLiteral("allBookmarks"));
    QTRY_COMPARE(second.composition->library().listing()->savedCountText(),
                 countedText(library, QStringLiteral("saved item"), QStringLiteral("saved items")));
    QVERIFY(quitsWithinItsBound(second));
  }

  // A click on Your Saves at the window's first frame, before the launch has run, is kept: neither
  // the default destination (Home) nor the refresh that lands once the launch has started the
  // server takes the window back. The quit then ends within its bound.
  void aChoiceMadeDuringTheStartIsKept() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    {
      RunningApp first(profile);
      QVERIFY(first.serverRunning());
      V2BookmarkAPI api(first.app->api());
      for (int i = 0; i < 3; ++i)
        await(api.createBookmark(QStringLiteral("https://example.org/start/%1").arg(i), std::nullopt));
      first.load();
      QVERIFY(first.window);
      QTRY_COMPARE_WITH_TIMEOUT(first.composition->library().listing()->visibleCount(), 3, 15000);
      QTRY_VERIFY_WITH_TIMEOUT(!first.composition->bookmarks().isLoading(), 15000);
    }
    std::optional<bool> launchedAtClick;
    StartedApp second(restartOn(profile, QStringLiteral(MIVO_ZUVADUV_PATH), "home"));
    AppLifecycle& lifecycle = second.composition->shell().lifecycle();
    QObject watch;  // the watchers' context, gone before the application ends
    // Connected before the launch's own wait for the first frame, so it runs first.
    connect(second.start.get(), &AppStart::windowMade, &watch, [&](QQuickWindow* made) {
      if (!made) return;
      connect(
          made, &QQuickWindow::frameSwapped, &watch,
          [&, made] {
            if (QQuickItem* saves = sidebarRow(made, QStringLiteral("Your Saves"))) {
              launchedAtClick = lifecycle.hasLaunched();
              click(made, saves);
            }
          },
          singleShot(Qt::QueuedConnection));
    });
    QVERIFY(second.shown());
    QTRY_VERIFY_WITH_TIMEOUT(launchedAtClick.has_value(), 15000);
    QCOMPARE(*launchedAtClick, false);
    MainWindowController& window = second.composition->window();
    QTRY_COMPARE(window.contentPlace(), QStringLiteral("library"));
    // The launch starts the server and the refresh lands: the window stays where the person went.
    QTRY_VERIFY_WITH_TIMEOUT(lifecycle.hasLaunched(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(second.composition->selfHost().controller().isRunning(), 20000);
    BookmarkService& service = second.composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(service.list().hasLoaded() && !service.isLoading(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(second.composition->library().listing()->visibleCount(), 3, 15000);
    QCOMPARE(window.contentPlace(), QStringLiteral("library"));
    QCOMPARE(second.composition->library().listing()->sidebarCase(), QStringLiteral("allBookmarks"));
    QVERIFY(quitsWithinItsBound(second));
  }

  // Over a thousand saves: Down from nothing takes the first, Page Down and Page Up move by the
  // rows the list shows, End and Home go to the ends, and after each key the selected row is in
  // view.
  void thePageKeysMoveByAPageAndKeepTheSelectionInView() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    const int library = 1000;
    cacheKeptSaves(profile, library, true);
    if (QTest::currentTestFailed()) return;
    RunningApp second(restartOn(profile, slowServerIn(folder.path()), "saves"));
    QVERIFY(second.show());
    resize(second.window, {1280, 800});
    // The default destination waits for the server, which never comes here.
    second.composition->window().selectFromSidebar(QStringLiteral("allBookmarks"));
    LibraryBrowser& browser = second.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), library, 30000);
    QQuickItem* list = nullptr;
    QTRY_VERIFY2((list = named(second.window, QStringLiteral("savesList"))),
                 qPrintable(second.composition->window().contentPlace()));
    list->forceActiveFocus();
    QTRY_VERIFY(list->hasActiveFocus());
    LibrarySelection& selection = *browser.selection();
    const auto press = [&](Qt::Key key) {
      QTest::keyClick(second.window, key);
      const int row = selection.shownRow();
      QVERIFY(row >= 0);
      QTRY_VERIFY2(rowInView(list, row), qPrintable(QStringLiteral("row %1 out of view").arg(row)));
    };
    press(Qt::Key_Down);
    QCOMPARE(selection.shownRow(), 0);
    // A page is the rows the list shows at the press, less one; what the window lays out beside
    // the list (a status line of the unanswering server) may change it between two presses.
    const auto pageRows = [&] { return browser.presentation()->pageRows(); };
    QVERIFY2(pageRows() > 3, qPrintable(QString::number(pageRows())));  // many rows at 800 px
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) {
      const int from = selection.shownRow();
      const int page = pageRows();
      press(key);
      QCOMPARE(selection.shownRow(), key == Qt::Key_PageDown ? from + page : from - page);
    }
    const int from = selection.shownRow();
    for (int i = 0; i < 50; ++i) {
      QTest::keyClick(second.window, Qt::Key_Down);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(selection.shownRow(), from + 50);
    QTRY_VERIFY(rowInView(list, from + 50));
    press(Qt::Key_End);
    QCOMPARE(selection.shownRow(), library - 1);
    press(Qt::Key_PageDown);
    QCOMPARE(selection.shownRow(), library - 1);
    press(Qt::Key_Home);
    QCOMPARE(selection.shownRow(), 0);
    press(Qt::Key_PageUp);
    QCOMPARE(selection.shownRow(), 0);
  }

  // The gallery at three widths: the strip's cards fit the width whole, and the rows' header and
  // the first rows follow it on the first screen.
  void theGalleryShowsItsStripTheHeaderAndTheFirstRows_data() {
    QTest::addColumn<int>("width");
    for (int width : {800, 1024, 1440}) QTest::newRow(qPrintable(QString::number(width))) << width;
  }
  void theGalleryShowsItsStripTheHeaderAndTheFirstRows() {
    QFETCH(int, width);
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    cacheKeptSaves(profile, 100, true);
    if (QTest::currentTestFailed()) return;
    RunningApp second(restartOn(profile, slowServerIn(folder.path()), "saves"));
    QVERIFY(second.show());
    resize(second.window, {width, 900});
    // The default destination waits for the server, which never comes here.
    second.composition->window().selectFromSidebar(QStringLiteral("allBookmarks"));
    LibraryBrowser& browser = second.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 100, 30000);
    browser.presentation()->setViewMode(ViewMode::grid);
    QQuickItem* list = nullptr;
    QTRY_VERIFY2((list = named(second.window, QStringLiteral("savesList"))),
                 qPrintable(second.composition->window().contentPlace()));
    QQuickItem* strip = nullptr;
    QTRY_VERIFY((strip = named(second.window, QStringLiteral("galleryCards"))) && shown(strip) &&
                strip->height() > 0);
    QQuickItem* header = named(second.window, QStringLiteral("tableHeader"));
    QVERIFY(header);
    shoot(second.window, QStringLiteral("app-library-gallery-%1.png").arg(width));
    const QRectF view = sceneRect(list);
    // Cards in view are whole: none is cut at the list's edge.
    const QRectF stripRect = sceneRect(strip);
    int wholeCards = 0;
    auto* content = strip->property("contentItem").value<QQuickItem*>();
    QVERIFY(content && !content->childItems().isEmpty());
    for (QQuickItem* card : content->childItems().front()->childItems()) {
      const QRectF at = sceneRect(card);
      if (!card->isVisible() || at.left() >= stripRect.right()) continue;
      QVERIFY2(at.right() <= stripRect.right() + 0.5,
               qPrintable(QStringLiteral("a card cut at %1 of %2").arg(at.right()).arg(stripRect.right())));
      ++wholeCards;
    }
    QVERIFY(wholeCards >= 3);
    // Every third save is being processed: their cards pulse for a while, then the window rests.
    QVERIFY2(waitForIdleWindow(second.window, 1000, 20000), "the window keeps drawing");
    // A card in processing stands as tall as its neighbours and says so once; so does its row.
    int processing = 0;
    std::optional<qreal> cardHeight;
    for (QQuickItem* card : content->childItems().front()->childItems()) {
      if (!card->property("layoutKind").isValid() || !card->isVisible()) continue;
      if (!cardHeight) cardHeight = card->height();
      QCOMPARE(card->height(), *cardHeight);
      const bool inProcessing = card->property("layoutKind").toString() == QStringLiteral("processing");
      processing += inProcessing ? 1 : 0;
      QCOMPARE(shownTexts(card).count(QStringLiteral("Processing")), inProcessing ? 1 : 0);
    }
    QVERIFY(processing >= 1);
    for (int row = 0; row < 6; ++row) {
      QQuickItem* item = rowItem(list, row);
      QVERIFY(item);
      QCOMPARE(shownTexts(item).count(QStringLiteral("Processing")), row % 3 == 2 ? 1 : 0);
    }
    // The header and at least three rows are on the first screen, without a scroll.
    QVERIFY2(sceneRect(header).bottom() <= view.bottom(), "the rows' header is below the page");
    for (int row = 0; row < 3; ++row) QVERIFY2(rowInView(list, row), qPrintable(QString::number(row)));
  }
};

QTEST_MAIN(LibraryStartWindowTest)
#include "LibraryStartWindowTest.moc"
