// Every page that opens one save reads it through the detail source its area hands to QML: the
// window's panes and inspector, a collection's page, the Reflect dashboard's save pages, the
// places map's save sheet and the resource library's save pages (a category's, the inspector's). In the
// composed window, against the application's own mivo-zuvaduv, each of them is a detail source over the
// bookmark service's list and writes: a detail page's model over it shows a listed save and brings its detail
// from the server without a failure, and a note written through it reaches the server and the published list.
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkDetailModel.hpp"
#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Collections/CollectionSaves.hpp"
#include "Data/QmlInstance.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Picks/PlacesService.hpp"
#include "Reflect/ReflectService.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const Bookmark* listed(BookmarkService& saves, const QString& id) {
  for (const Bookmark& save : saves.bookmarks())
    if (save.id() == id) return &save;
  return nullptr;
}

}  // namespace

class SaveDetailSourcesWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void everySavePageReadsThroughItsAreasSource() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    BookmarkService& saves = running.composition->bookmarks();
    const QString link = QStringLiteral("https://example.com/recipes/tomato-soup");
    const QString id = await(saves.createBookmark(link));
    QTRY_VERIFY_WITH_TIMEOUT(listed(saves, id), 15000);

    auto* collections = qmlInstance<CollectionSaves>(&running.engine);
    QVERIFY(collections);
    auto* library = qmlInstance<ResourceLibraryServices>(&running.engine);
    QVERIFY(library);
    const std::vector<std::pair<const char*, QObject*>> pages{
        {"window", running.composition->window().bookmarkDetailSource()},
        {"collection", collections->detailSource()},
        {"reflect", running.composition->reflect().detailSource()},
        {"places", running.composition->places().detailSource()},
        {"library", library->detailSource()},
    };
    for (const auto& [area, object] : pages) {
      auto* source = qobject_cast<BookmarkDetailSource*>(object);
      QVERIFY2(source, area);

      BookmarkDetailModel page;
      page.setService(object);
      page.setBookmarkId(id);
      QVERIFY2(page.hasBookmark(), area);
      QTRY_VERIFY_WITH_TIMEOUT(!page.isHydratingDetail(), 15000);
      QVERIFY2(page.detailLoadError().isEmpty(), area);

      const QString note = QStringLiteral("Read from the %1 page").arg(QLatin1String(area));
      await(source->updateUserNote(id, userNoteEdit(source->loadedBookmark(id)->userNote(), note)));
      QCOMPARE(await(source->refreshBookmarkDetail(id)).userNote(), std::optional(note));
      const Bookmark* shown = listed(saves, id);
      QVERIFY2(shown && shown->userNote() == std::optional(note), area);
      QVERIFY2(source->loadedBookmark(id).has_value(), area);
    }
  }
};

QTEST_MAIN(SaveDetailSourcesWindowTest)
#include "SaveDetailSourcesWindowTest.moc"
