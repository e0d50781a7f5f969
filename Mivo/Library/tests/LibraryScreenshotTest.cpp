// Renders the library view at 1280 by 800 over a small seeded library and writes
// <build>/screenshots/library-table.png, library-gallery.png, library-filters.png and
// library-empty.png.
#include <QDateTime>
#include <QDir>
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

// Each seed's age is subtracted from the clock at the start of the run, so the saves keep the same
// relative age whenever the pictures are made. A seed with hoursAgo 2 gets createdAt = now - 7200
// s. The seeds run from newest to oldest, and their ids follow that order, from seed-0 to seed-11.
std::vector<Bookmark> seededLibrary() {
  const auto now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  struct Seed {
    const char* title;
    const char* category;
    const char* platform;
    const char* type;
    const char* url;
    double hoursAgo;
  };
  const Seed seeds[] = {
      {"Crispy chilli oil noodles in 15 minutes", "Recipe", "instagram", "ig_reel",
       "https://www.instagram.com/reel/abc", 2},
      {"How transformers actually work", "Technology", "youtube", "youtube",
       "https://www.youtube.com/watch?v=1", 5},
      {"A week in Lisbon on a budget", "Travel", "tiktok", "tiktok", "https://www.tiktok.com/@x/video/1", 20},
      {"The case for boring technology", "Technology", nullptr, "link", "https://example.com/boring", 30},
      {"Beginner kettlebell routine", "Fitness", "youtube", "youtube", "https://youtu.be/kb", 52},
      {"Sourdough starter troubleshooting", "Food", "reddit", "link", "https://www.reddit.com/r/Sourdough/1",
       80},
      {"Minimal desk setup inspiration", "Inspiration", "instagram", "ig_reel", "https://instagram.com/p/2",
       120},
      {"Fixing a leaky tap without a plumber", "DIY", "youtube", "youtube",
       "https://www.youtube.com/watch?v=2", 200},
      {"Weekly market notes", "Business", "linkedin", "link", "https://www.linkedin.com/posts/3", 300},
      {"Songs for a slow Sunday", "Entertainment", "spotify", "link", "https://open.spotify.com/playlist/4",
       500},
      {"Hidden ramen spots in Tokyo", "Travel", "twitter", "link", "https://x.com/foodie/status/5", 900},
      {"Notes from the design systems meetup", nullptr, "web", "link", "https://example.org/meetup", 2000},
  };
  std::vector<Bookmark> saves;
  int n = 0;
  for (const Seed& seed : seeds) {
    auto save = testing::makeSave(QStringLiteral("seed-%1").arg(n++), seed.title, now - seed.hoursAgo * 3600,
                                  seed.type);
    // A null pointer skips the assignment, so the save keeps the state makeSave left it in. Two
    // seeds rely on this: "The case for boring technology" has no platform, and "Notes from the
    // design systems meetup" has no category.
    if (seed.category) save.category = seed.category;
    if (seed.platform) save.platform = seed.platform;
    save.originalUrl = seed.url;
    saves.push_back(save);
  }
  return saves;
}

}  // namespace

// One browser and one view serve all the pictures. Qt Test calls initTestCase first and then the
// slots in the order they are declared, so state left by one slot shows up in the next picture.
// Member order matters too: the browser holds pointers to source_ and actions_, and the view is
// shown over the browser. Members are destroyed in reverse, so the view goes first and the source
// and actions outlive the browser.
class LibraryScreenshotTest : public QObject {
  Q_OBJECT

  InMemorySaveSource source_;
  testing::FakeActions actions_;
  mivo::testing::ViewsFixture views_;
  std::unique_ptr<LibraryBrowser> browser_;
  std::unique_ptr<QQuickView> view_;

  // A failed QCOMPARE or QVERIFY returns from this helper only, not from the slot that called it.
  // The lines after a shoot call therefore still run and put the shared browser back.
  void shoot(const QString& name) {
    const QImage image = mivo::testing::settledFrame(view_.get());  // transitions ended
    QCOMPARE(image.size(), QSize(1280, 800));
    QVERIFY(mivo::testing::saveScreenshot(image, QStringLiteral("library-%1.png").arg(name)));
  }

 private Q_SLOTS:
  void initTestCase() {
    // The style has to be chosen before any QML that imports the controls is loaded, and the
    // graphics API before the first Qt Quick window exists. Both calls therefore come ahead of
    // showLibraryBrowserView. The software renderer draws without a GPU.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Every other save gets a picture served by the fixture.
    std::vector<Bookmark> saves = seededLibrary();
    QStringList pictures;
    for (const Bookmark& loaded : views_.source.loaded) {
      if (loaded.thumbnailUrl) pictures << *loaded.thumbnailUrl;
    }
    // Saves 0, 2, 4, 6, 8 and 10 take the pictures in turn, starting again when they run out: with
    // four pictures, save 8 gets 4 % 4 = picture 0. The isEmpty test in the loop condition also
    // keeps the modulo from dividing by zero.
    for (size_t i = 0; i < saves.size() && !pictures.isEmpty(); i += 2)
      saves[i].thumbnailUrl = pictures[qsizetype(i / 2) % pictures.size()];
    source_.setBookmarks(std::move(saves));
    browser_ = std::make_unique<LibraryBrowser>(&source_, &actions_);
    browser_->selectSidebarItem("allBookmarks");
    view_ = mivo::testing::showLibraryBrowserView(views_, *browser_);
    // On a QML load error the first message goes into the test log; value(0) gives an empty error
    // rather than failing when the list is empty.
    QVERIFY2(view_->status() == QQuickView::Ready, qPrintable(view_->errors().value(0).toString()));
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }

  void table() {
    // A plain click on row 1 followed by Command clicks on rows 3 and 4 sets up the
    // multi-selection for the picture. It is cleared afterwards because the selection belongs to
    // the shared browser.
    browser_->selection()->handleBookmarkClick(1, 0);
    browser_->selection()->handleBookmarkClick(3, LibrarySelection::CommandModifier);
    browser_->selection()->handleBookmarkClick(4, LibrarySelection::CommandModifier);
    shoot("table");
    browser_->selection()->clearMultiSelection();
  }

  void gallery() {
    // The mode is set back to list after the picture, since the later slots use the same
    // presentation object.
    browser_->presentation()->setViewMode(ViewMode::grid);
    shoot("gallery");
    browser_->presentation()->setViewMode(ViewMode::list);
  }

  void filters() {
    browser_->query()->toggleCategoryFilter("Travel");
    browser_->query()->togglePlatformFilter("YouTube");
    browser_->query()->togglePlatformFilter("TikTok");
    browser_->presentation()->setShowBookmarkFilters(true);
    shoot("filters");
    browser_->presentation()->setShowBookmarkFilters(false);
  }

  // Before the first load has ended the list shows the ten loading rows, never "No saves yet".
  void firstLoad() {
    // The snapshot is held for the whole slot, because the next line replaces the source's list
    // and the last line needs the old saves to restore it.
    const SaveSnapshot saves = source_.bookmarks();
    source_.setBookmarks({});
    source_.setHasLoaded(false);
    // Lets queued events run before the view's properties are read.
    QCoreApplication::processEvents();
    QQuickItem* root = view_->rootObject();
    QVERIFY(root->property("showsPlaceholders").toBool());
    QVERIFY(!root->property("showsEmptyState").toBool());
    auto* rows = root->findChild<QQuickItem*>(QStringLiteral("placeholders"));
    QVERIFY(rows);
    // QML gives its generated classes a suffix after the type name, so only the start of the name
    // is compared. Each match adds 1 and any other child item adds 0.
    int placeholderRows = 0;
    for (QQuickItem* child : rows->childItems())
      placeholderRows += QByteArray(child->metaObject()->className()).startsWith("LibraryPlaceholderRow");
    QCOMPARE(placeholderRows, 10);
    shoot("first-load");
    // With the load marked as ended and the list still empty, the same view has to switch from
    // loading rows to the empty state.
    source_.setHasLoaded(true);
    QVERIFY(root->property("showsEmptyState").toBool());
    source_.setBookmarks(std::vector<Bookmark>(saves->begin(), saves->end()));
  }

  void empty() {
    browser_->query()->setSearchText("no such save");
    // flushSearch comes before the count is read, so the count already reflects the new search
    // text.
    browser_->query()->flushSearch();
    QCOMPARE(browser_->listing()->visibleCount(), 0);
    shoot("empty");
    browser_->query()->clearFilters();
  }
};

// The test shows a real window, so it needs the GUI application object this macro creates. The moc
// include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(LibraryScreenshotTest)
#include "LibraryScreenshotTest.moc"
