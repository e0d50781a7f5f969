// The canvases in the application as main.cpp composes it, against the real mivo-zuvaduv that
// the self-host supervisor starts: the sidebar's Canvases page lists the server's canvases, "New
// canvas" creates one and opens it (its title titles the window), the add-item sheet finds a note
// and a save and adds them as cards, the editor draws, connects and saves them, undoes and redoes
// through the menu bar's keys and row, and shows them at two zoom levels, and a note's side pane
// opens the newest canvas. Screenshots go to <build>/screenshots/canvas-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasChrome.hpp"
#include "Canvas/CanvasEditorModel.hpp"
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
#include "SettledFrame.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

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
    QVERIFY(running.show());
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

    // The editor in the window: cards, a stroke, shapes, a label and connections, drawn by
    // the user's gestures and saved to the server.
    QQuickItem* view = findByType(running.window->contentItem(), "CanvasPage");
    QVERIFY(view);
    auto* editor = qobject_cast<CanvasEditorModel*>(view->property("editor").value<QObject*>());
    QVERIFY(editor && editor->hasLoaded());
    editor->addTextCard();
    const QString noteCard = editor->nodes().at(0).id, saveCard = editor->nodes().at(1).id;
    const QString textCard = editor->nodes().at(2).id;
    const auto plane = [editor](double x, double y) { return editor->geometry().screenPoint({x, y}); };
    const auto drag = [editor](QPointF from, QPointF to) {
      editor->pointerPressed(from, Qt::NoModifier);
      for (int i = 1; i <= 12; ++i) editor->pointerMoved(from + (to - from) * i / 12, Qt::NoModifier);
      editor->pointerReleased(to, Qt::NoModifier);
    };
    const auto handle = [editor](const QString& nodeId) {
      return canvaschrome::connectHandleCenter(
          canvaschrome::screenRect(*canvasgeo::findNode(editor->nodes(), nodeId), editor->geometry()));
    };
    drag(handle(noteCard), plane(0, -130));
    drag(handle(saveCard), plane(260, -130));
    editor->setConnectionLabel(editor->connections().at(1).id, QStringLiteral("recipe"));
    editor->tools()->selectTool(CanvasEditorTools::Pen);
    editor->tools()->setToolColorHex(QStringLiteral("#E5484D"));
    editor->pointerPressed(plane(-320, 60), Qt::NoModifier);
    for (int i = 1; i <= 40; ++i)
      editor->pointerMoved(plane(-320 + i * 6, 60 + 25 * std::sin(i / 5.0)), Qt::NoModifier);
    editor->pointerReleased(plane(-80, 60), Qt::NoModifier);
    editor->tools()->selectTool(CanvasEditorTools::Rectangle);
    editor->tools()->setToolColorHex(QStringLiteral("#1A56DB"));
    drag(plane(-40, 20), plane(120, 110));
    editor->tools()->selectTool(CanvasEditorTools::Ellipse);
    editor->tools()->setToolColorHex(QStringLiteral("#46A758"));
    drag(plane(180, 20), plane(320, 110));
    editor->tools()->selectTool(CanvasEditorTools::Label);
    editor->tools()->setToolColorHex(QStringLiteral("#9333EA"));
    editor->handlePlaneTap(plane(40, 160).x(), plane(40, 160).y());
    editor->editing()->setEditingTextDraft(QStringLiteral("Sunday menu"));
    editor->commitLabelEdit();
    editor->tools()->selectTool(CanvasEditorTools::Select);
    editor->selection()->select(textCard, false);
    QCOMPARE(editor->nodeCount(), 7);
    QCOMPARE(editor->connectionCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(canvases.canvasById(id)->nodes.size(), 7u, 10000);

    // Undo and Redo: their keys belong to the menu bar, whose rows act on the focused canvas.
    auto* planeItem = qobject_cast<QQuickItem*>(findObject(view, QStringLiteral("canvasPlane")));
    QVERIFY(planeItem);
    planeItem->forceActiveFocus();
    const std::size_t depth = editor->history()->undoDepth();
    QVERIFY(depth > 0);
    QTest::keyClick(running.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->history()->undoDepth(), depth - 1);
    QVERIFY(editor->history()->canRedo());
    QTest::keyClick(running.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor->history()->undoDepth(), depth);
    QVERIFY(!editor->history()->canRedo());
    // Edit ▸ Undo clicked in the open menu, then Edit ▸ Redo chosen with the keys: the open menu
    // holds the focus, and its rows act on the canvas that had it.
    QObject* editMenu = findObject(running.window, QStringLiteral("editMenu"));
    auto* bar = running.window->property("menuBar").value<QQuickItem*>();
    QVERIFY(editMenu && bar);
    QQuickItem* editTitle = nullptr;
    QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, editTitle), Q_ARG(int, 1)));
    QVERIFY(editTitle && editTitle->property("menu").value<QObject*>() == editMenu);
    const auto menuRow = [editMenu](int index) {
      QQuickItem* row = nullptr;
      QMetaObject::invokeMethod(editMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
      return row;
    };
    QVERIFY(menuRow(0) && menuRow(0)->property("text").toString() == QStringLiteral("Undo"));
    QVERIFY(menuRow(1) && menuRow(1)->property("text").toString() == QStringLiteral("Redo"));
    click(running.window, editTitle);
    QTRY_VERIFY(editMenu->property("opened").toBool());
    QTRY_VERIFY(menuRow(0)->isVisible() && menuRow(0)->height() > 0);
    click(running.window, menuRow(0));
    QTRY_COMPARE(editor->history()->undoDepth(), depth - 1);
    QTRY_VERIFY(!editMenu->property("visible").toBool());
    click(running.window, editTitle);
    QTRY_VERIFY(editMenu->property("opened").toBool());
    for (int i = 0; i < 3 && editMenu->property("currentIndex").toInt() != 1; ++i)
      QTest::keyClick(running.window, Qt::Key_Down);
    QCOMPARE(editMenu->property("currentIndex").toInt(), 1);
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_COMPARE(editor->history()->undoDepth(), depth);
    QTRY_VERIFY(!editMenu->property("visible").toBool());
    QCOMPARE(editor->nodeCount(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(canvases.canvasById(id)->nodes.size(), 7u, 10000);
    shoot(running.window, QStringLiteral("canvas-editor-100.png"));
    for (int i = 0; i < 4; ++i) editor->viewport()->zoomOut();
    QTRY_COMPARE_WITH_TIMEOUT(editor->viewport()->zoomText(), QStringLiteral("60%"),
                              10000);  // the steps animate
    shoot(running.window, QStringLiteral("canvas-editor-60.png"));
    // Re-center brings every card into the plane, which here is narrower than the drawing at 100 %.
    editor->viewport()->recenter();
    const auto allInside = [editor] {
      const QRectF plane(QPointF(0, 0), editor->viewport()->planeSize());
      for (const CanvasNode& node : editor->nodes())
        if (!plane.contains(canvaschrome::screenRect(node, editor->geometry()))) return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allInside(), 10000);
    QVERIFY(editor->viewport()->zoom() < 1 && editor->viewport()->zoom() >= 0.4);
    shoot(running.window, QStringLiteral("canvas-editor-recentered.png"));

    // The server holds the cards, drawings and connections.
    canvases.refresh(true);
    await(canvases.waitForLoad());
    QCOMPARE(canvases.canvasById(id)->nodes.size(), 7u);
    QCOMPARE(canvases.canvasById(id)->connections->size(), 2u);

    // Beside a note, "Most recent canvas" opens the editor of the newest canvas in a pane.
    window.selectFromSidebar(QStringLiteral("note:") + plan);
    QTRY_VERIFY(window.canAddCanvasPane());
    window.addRecentCanvasPane();
    QQuickItem* pane = nullptr;
    QTRY_VERIFY((pane = findByType(running.window->contentItem(), "CanvasEditorView")));
    QCOMPARE(pane->property("canvasId").toString(), canvases.canvases().front().id());
    shoot(running.window, QStringLiteral("canvas-pane.png"));
  }
};

QTEST_MAIN(CanvasWindowTest)
#include "CanvasWindowTest.moc"
