// Renders the bookmark views with a small realistic library to PNG files under
// <build>/screenshots/: a gallery of cards, a list of rows with its loading placeholder, and the
// detail pages of a recipe, a video and a place in light and dark appearance. Checks that every
// scene loads without QML errors.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "SettledFrame.hpp"
#include "ViewsFixture.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Seed and its seeded ids are resolved by name when the scene loads, so load() must set that
// context property first. The width fits four cards to a line: 4 x 220 plus 3 x 14 is 922, within
// the 932 left after the margins, so the eight cards make two lines. One card is selected to show
// that state next to the plain ones.
const char* kGallery = R"(
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
ApplicationWindow {
    width: 980; height: 760; visible: true
    color: Theme.dark ? "#282828" : "#f5f5f4"
    Flow {
        x: 24; y: 24; width: parent.width - 48
        spacing: 14
        Repeater {
            model: ["recipe", "video", "processing", "quote", "alps", "reddit", "ramen", "place"]
            BookmarkCard { width: 220; save: Seed.cardData(modelData); isSelected: modelData === "video" }
        }
    }
}
)";

const char* kList = R"(
import QtQuick
import QtQuick.Controls
import Mivo.Design
import Mivo.Bookmarks
ApplicationWindow {
    width: 760; height: 620; visible: true
    color: Theme.textBackground
    Column {
        width: parent.width
        Repeater {
            model: ["ramen", "recipe", "video", "processing", "place", "quote", "reddit", "alps", "desk"]
            BookmarkListRow { width: parent.width; save: Seed.rowData(modelData); isSelected: modelData === "video" }
        }
        Item { width: 1; height: 16 }
        BookmarkListShimmer { rows: 3 }
    }
}
)";

// The alias on the window hands the page item to the test, which sets bookmarkId only after
// loading. One scene therefore serves every data row.
const char* kDetail = R"(
import QtQuick
import QtQuick.Controls
import Mivo.Bookmarks
ApplicationWindow {
    width: 1280; height: 800; visible: true
    property alias page: page
    BookmarkDetailPage { id: page; anchors.fill: parent; service: Seed.source; opensLinks: false }
}
)";

}  // namespace

// Qt Test runs the slots in the order they are declared. The scenes come first and add to the
// shared warnings list; the last slot judges that list, so a new scene belongs above it.
class BookmarkViewsScreenshotTest : public QObject {
  Q_OBJECT
  ViewsFixture fixture;
  // Owns the window that load() returns. Declared after the fixture, it is destroyed first, so the
  // QML never outlives the Seed object it refers to.
  std::unique_ptr<QQmlApplicationEngine> engine;
  QStringList warnings;

  // Replaces the engine, which destroys the previous scene: a window pointer from an earlier call
  // must not be used after this one. Returns null when the scene did not produce exactly one root
  // object, when that root is not a window, or when the window was never exposed.
  QQuickWindow* load(const char* scene) {
    engine = std::make_unique<QQmlApplicationEngine>();
    fixture.install(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("Seed"), &fixture);
    // Connected before loadData so that errors raised while the scene is being created are
    // collected as well as later ones.
    connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError>& list) {
      for (const QQmlError& e : list) warnings << e.toString();
    });
    engine->loadData(scene);
    if (engine->rootObjects().size() != 1) return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (window && !QTest::qWaitForWindowExposed(window)) return nullptr;
    return window;
  }

  // A failed QVERIFY here leaves only this helper. The test is marked as failed, but its caller
  // carries on with the next picture.
  void save(QQuickWindow* window, const QString& name) {
    const QImage image = settledFrame(window);  // pictures loaded, animations ended
    QVERIFY(saveScreenshot(image, name));
  }

 private Q_SLOTS:
  // The style has to be chosen before the first scene imports Qt Quick Controls, and initTestCase
  // runs ahead of every test.
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void cardsAndRows() {
    QQuickWindow* window = load(kGallery);
    QVERIFY(window);
    save(window, QStringLiteral("bookmarks-card.png"));
    fixture.setDark(true);
    save(window, QStringLiteral("bookmarks-card-dark.png"));
    // The fixture outlives each scene, so dark mode would carry over to the list, whose picture is
    // taken in light appearance.
    fixture.setDark(false);
    window = load(kList);
    QVERIFY(window);
    save(window, QStringLiteral("bookmarks-row.png"));
  }

  void detailPages_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("recipe") << "recipe"
                            << "recipe";
    QTest::newRow("video") << "video"
                           << "video";
    QTest::newRow("place") << "place"
                           << "place";
  }
  void detailPages() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    QQuickWindow* window = load(kDetail);
    QVERIFY(window);
    auto* page = window->property("page").value<QQuickItem*>();
    QVERIFY(page);
    page->setProperty("bookmarkId", id);
    save(window, QStringLiteral("bookmarks-detail-%1-light.png").arg(name));
    fixture.setDark(true);
    save(window, QStringLiteral("bookmarks-detail-%1-dark.png").arg(name));
    fixture.setDark(false);
    // The whole page at once, to read every section.
    auto* scroller = page->findChild<QQuickItem*>(QStringLiteral("detailScroller"));
    QVERIFY(scroller);
    // Makes the window as tall as the content, rounded up to whole pixels and capped at 3000: a
    // content height of 2140.3 gives 2141, while 5000 gives 3000 and the rest stays out of the
    // picture.
    window->resize(1280, qMin(3000, qCeil(scroller->property("contentHeight").toReal())));
    save(window, QStringLiteral("bookmarks-detail-%1-full.png").arg(name));
  }

  void loadsWithoutQmlErrors() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n'))); }
};

QTEST_MAIN(BookmarkViewsScreenshotTest)
#include "BookmarkViewsScreenshotTest.moc"
