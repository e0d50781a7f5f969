// The canvases in the application as main.cpp composes it, against the real mivo-zuvaduv that
// the self-host supervisor starts: the sidebar's Canvases page lists the server's canvases, "New
// canvas" creates one and opens it (its title titles the window), the add-item sheet finds a note
// and a save and adds them as cards. Screenshots go to <build>/screenshots/canvas-*.png.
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
#include "Canvas/CanvasService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Library/LibraryBrowser.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "Shell/ShellEnvironment.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

void shoot(QQuickWindow* window, const QString& name) {
  QTest::qWait(400);
  QVERIFY(saveScreenshot(window->grabWindow(), name));
}

}  // namespace

class CanvasWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void canvasesInTheComposedWindow() {
    RunningApp running;
    QVERIFY(waitUntil([&] { return running.composition->selfHost().controller().isRunning(); }));
    V2BookmarkAPI api(running.composition->data().api());
    const QString soup =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    MainWindowController& window = running.composition->window();
    CanvasService& canvases = running.composition->canvases();
    NoteService& notes = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading() && canvases.lastRefreshedAt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().bookmarks().empty(), 15000);
    const QString plan = await(notes.create(QStringLiteral("Weekly plan"), QStringLiteral("Soup on Sunday")));
    for (const char* title : {"Café plan", "Garden", "  "})
      await(canvases.createCanvas(QString::fromUtf8(title)));

    window.selectFromSidebar(QStringLiteral("canvases"));
    QCOMPARE(window.contentPlace(), QStringLiteral("canvases"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CanvasListPage"));
    shoot(running.window, QStringLiteral("canvas-list.png"));

    // "New canvas": created on the server, then opened; its title titles the window.
    auto* button = qobject_cast<QQuickItem*>(findObject(running.window->contentItem(), "newCanvasButton"));
    QVERIFY(button);
    QMetaObject::invokeMethod(button, "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("canvas:")), 15000);
    const QString id = window.selectedSidebarKey().mid(7);
    QCOMPARE(canvases.canvases().size(), 4u);
    QCOMPARE(window.contentTitle(), QStringLiteral("New Canvas"));
    QCOMPARE(running.composition->library().listing()->libraryTitle(), QStringLiteral("New Canvas"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CanvasPage"));

    // The add-item sheet: the note and the save, each added once as a card.
    QObject* picker = findObject(running.window->contentItem(), "addItemPicker");
    if (!picker) picker = findObject(running.window, "addItemPicker");
    QVERIFY(picker);
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("opened").toBool());
    shoot(running.window, QStringLiteral("canvas-add-item-picker.png"));
    auto* model = picker->property("model").value<QObject*>();
    QVERIFY(model);
    QCOMPARE(model->property("count").toInt(), 2);
    QTest::keyClick(running.window, Qt::Key_Return);  // the note, listed first
    QTRY_COMPARE_WITH_TIMEOUT(canvases.canvasById(id)->nodes.size(), 1u, 10000);
    QCOMPARE(canvases.canvasById(id)->nodes.at(0).id, QStringLiteral("note:") + plan);
    QTRY_VERIFY(!picker->property("visible").toBool());
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("opened").toBool());
    model->setProperty("scope", QStringLiteral("Bookmarks"));
    QCOMPARE(model->property("count").toInt(), 1);
    QVERIFY(QMetaObject::invokeMethod(model, "pick", Q_ARG(int, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(canvases.canvasById(id)->nodes.size(), 2u, 10000);
    QCOMPARE(canvases.canvasById(id)->nodes.at(1).refId, std::optional<QString>(soup));
    shoot(running.window, QStringLiteral("canvas-page.png"));

    // The server holds the cards.
    canvases.refresh(true);
    await(canvases.waitForLoad());
    QCOMPARE(canvases.canvasById(id)->nodes.size(), 2u);
  }
};

QTEST_MAIN(CanvasWindowTest)
#include "CanvasWindowTest.moc"
