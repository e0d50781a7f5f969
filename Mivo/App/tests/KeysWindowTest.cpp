// Keys that finish what they start, in the composed window, typed and never clicked where a key
// serves: a new note's title Return goes on to the body; the link completion's list follows Up,
// Down, Return and Escape without the keys reaching the text; a field a button opens takes the
// keys typed next; Ctrl+V outside a text field saves a copied link the way the copied-link prompt
// saves it, while a text field keeps its own paste.
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>

#include "App/tests/CardCanvas.hpp"
#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Ask/AskServices.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowSheets.hpp"
#include "Notes/CompletionListModel.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NoteTemplate.hpp"
#include "Notes/NotesServices.hpp"
#include "Notes/TemplatePickerModel.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

using Keys = QList<Qt::Key>;

// A key with its modifier in one event, as a keyboard sends it (see NewNoteWindowTest).
void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::simulateEvent(window, true, key, modifiers, QString(), false);
  QTest::simulateEvent(window, false, key, modifiers, QString(), false);
}

QQuickItem* shownItem(QQuickWindow* window, const QString& name) {
  return findItem(window->contentItem(),
                  [&name](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

// The canvas header's icon button whose help is `help`.
QQuickItem* canvasButton(QQuickWindow* window, const QString& help) {
  return findItem(window->contentItem(), [&help](QQuickItem* item) {
    return item->property("help").toString() == help && shown(item) &&
           QByteArray(item->metaObject()->className()).startsWith("CanvasIconButton");
  });
}

// Where the card `id`'s accessible stand-in lies over the painted plane.
QPoint cardCentre(QQuickWindow* window) {
  QQuickItem* select = named(window, QStringLiteral("nodeSelectAction"));
  return select ? sceneRect(select->parentItem()).center().toPoint() : QPoint();
}

// A click as a pointer makes it: it moves there, rests, presses and lets go.
void pointerClick(QQuickWindow* window, QPoint at) {
  QTest::mouseMove(window, at);
  QTest::qWait(50);
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

// A popup list of the window, opened the way a person opens it; `open` gives the object that holds
// its `selectedIndex` once the list shows at least three rows and its field or list has the keys.
struct PopupList {
  std::function<QObject*(RunningApp&)> open;
  std::function<bool(RunningApp&)> isOpen;
  // What a pick of the row at `index` makes the window show, read before the pick and after.
  std::function<QString(RunningApp&, QObject* list, int index)> rowOutcome;
  std::function<QString(RunningApp&)> outcome;
};

QString rowText(QObject* list, int index, const QByteArray& role) {
  auto* model = qobject_cast<QAbstractItemModel*>(list);
  if (!model) return {};
  return model->data(model->index(index, 0), model->roleNames().key(role)).toString();
}

WindowSheets& sheets(RunningApp& running) { return running.composition->window().windowSheets(); }

// Four notes of their own titles, listed by the window: three besides the one a split is opened from.
void seedNotes(RunningApp& running) {
  NoteService& store = running.composition->notes().store();
  QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
  for (const char* title : {"Alpha plan", "Beta plan", "Gamma plan", "Delta plan"})
    (void)await(store.create(QString::fromLatin1(title), QStringLiteral("Body")));
  QTRY_VERIFY(store.notes().size() >= 4);
}

// Three saves, listed by the window.
void seedSaves(RunningApp& running) {
  BookmarkService& saves = running.composition->bookmarks();
  for (const char* link : {"https://example.com/a", "https://example.com/b", "https://example.com/c"})
    (void)await(saves.createBookmark(QString::fromLatin1(link)));
  QTRY_VERIFY_WITH_TIMEOUT(saves.bookmarks().size() == 3, 15000);
}

QObject* openMenu(QObject* owner) {
  return findObject(owner, [](QObject* object) {
    return object->inherits("QQuickMenu") && object->property("opened").toBool();
  });
}

QObject* shownWithRows(QObject* list, const char* count) {
  return list && QTest::qWaitFor([&] { return list->property(count).toInt() >= 3; }, 15000) ? list : nullptr;
}

// Waits until `find` gives an item; null after the wait.
QQuickItem* waitForItem(const std::function<QQuickItem*()>& find) {
  QQuickItem* item = nullptr;
  return QTest::qWaitFor([&] { return (item = find()) != nullptr; }, 15000) ? item : nullptr;
}

QQuickItem* focusedField(QQuickWindow* window, const QString& placeholder) {
  return waitForItem([&] {
    QQuickItem* focused = window->activeFocusItem();
    return focused && focused->property("placeholderText").toString() == placeholder && shown(focused)
               ? focused
               : nullptr;
  });
}

// Ctrl+K: the recent saves, the field taking the keys; a pick opens the save.
PopupList commandBar() {
  PopupList list;
  list.open = [](RunningApp& running) -> QObject* {
    if (running.composition->bookmarks().bookmarks().size() < 3) seedSaves(running);
    press(running.window, Qt::Key_K, Qt::ControlModifier);
    if (!waitForItem([&] {
          QQuickItem* field = named(running.window, QStringLiteral("commandBarField"));
          return field && field->hasActiveFocus() ? field : nullptr;
        }))
      return nullptr;
    QQuickItem* bar = findByType(running.window->contentItem(), "CommandBar_QML");
    return shownWithRows(bar ? bar->property("model").value<QObject*>() : nullptr, "resultCount");
  };
  list.isOpen = [](RunningApp& running) { return sheets(running).showCommandBar(); };
  list.rowOutcome = [](RunningApp& running, QObject*, int index) {
    return running.composition->bookmarks().bookmarks()[static_cast<std::size_t>(index)].id();
  };
  list.outcome = [](RunningApp& running) { return running.composition->window().selectedBookmarkId(); };
  return list;
}

// Ctrl+Shift+N: the templates, the sheet taking the keys; a pick opens the new note.
PopupList templatePicker() {
  PopupList list;
  list.open = [](RunningApp& running) -> QObject* {
    press(running.window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    if (!waitForItem([&] {
          QQuickItem* rows = named(running.window, QStringLiteral("templateList"));
          return rows && shown(rows) && rows->parentItem()->parentItem()->hasActiveFocus() ? rows : nullptr;
        }))
      return nullptr;
    return shownWithRows(running.composition->notes().templatePicker(), "count");
  };
  list.isOpen = [](RunningApp& running) { return sheets(running).showTemplatePicker(); };
  list.rowOutcome = [](RunningApp&, QObject*, int index) {
    return NoteTemplate::all().at(static_cast<size_t>(index)).titleSuggestion;
  };
  list.outcome = [](RunningApp& running) {
    const QString key = running.composition->window().selectedSidebarKey();
    if (!key.startsWith(QStringLiteral("note:"))) return QString();
    const std::optional<Note> note = running.composition->notes().store().note(key.mid(5));
    return note ? note->title : QString();
  };
  return list;
}

// Beside an open note, the add-pane menu's "Note alongside…" (by its keys): the other notes, the
// filter field taking the keys; a pick opens the note in a pane beside.
PopupList splitNotePicker() {
  PopupList list;
  list.open = [](RunningApp& running) -> QObject* {
    NoteService& store = running.composition->notes().store();
    if (store.notes().size() < 4) seedNotes(running);
    running.composition->window().selectFromSidebar(QStringLiteral("note:") + store.notes().front().id());
    QQuickItem* add = waitForItem([&] {
      QQuickItem* control = findByType(running.window->contentItem(), "AddPaneMenu");
      return control && shown(control) ? control : nullptr;
    });
    if (!add || !waitForIdleWindow(running.window)) return nullptr;
    click(running.window, add);
    if (!QTest::qWaitFor([&] { return openMenu(add); }, 15000)) return nullptr;
    press(running.window, Qt::Key_Down);  // "Note alongside…"
    press(running.window, Qt::Key_Return);

    if (!focusedField(running.window, QStringLiteral("Filter notes"))) return nullptr;
    return shownWithRows(sheets(running).notePicker(), "resultCount");
  };
  list.isOpen = [](RunningApp& running) { return sheets(running).showSplitPicker(); };
  list.rowOutcome = [](RunningApp&, QObject* rows, int index) { return rowText(rows, index, "title"); };
  list.outcome = [](RunningApp& running) {
    const QVariantList panes = running.composition->window().property("panes").toList();
    return panes.isEmpty() ? QString() : panes.last().toMap().value(QStringLiteral("subtitle")).toString();
  };
  return list;
}

// A canvas's Add: the notes and saves, the search field taking the keys; a pick adds a card.
PopupList canvasAddItem() {
  PopupList list;
  list.open = [](RunningApp& running) -> QObject* {
    if (!canvasEditor(running)) {
      seedNotes(running);
      QString id;
      if (!openCardCanvas(running, id)) return nullptr;
    }
    if (!waitForIdleWindow(running.window)) return nullptr;
    click(running.window, named(running.window, QStringLiteral("addButton")));
    QObject* picker = findObject(running.window->contentItem(), QStringLiteral("addItemPicker"));
    if (!picker || !focusedField(running.window, QStringLiteral("Search notes and bookmarks")))
      return nullptr;
    return shownWithRows(picker->property("model").value<QObject*>(), "count");
  };
  list.isOpen = [](RunningApp& running) {
    QObject* picker = findObject(running.window->contentItem(), QStringLiteral("addItemPicker"));
    return picker && picker->property("visible").toBool();
  };
  list.rowOutcome = [](RunningApp&, QObject* rows, int index) { return rowText(rows, index, "title"); };
  list.outcome = [](RunningApp& running) {
    const CanvasEditorModel* board = canvasEditor(running);
    if (!board || board->nodes().size() < 2 || !board->nodes().back().refId) return QString();
    const std::optional<Note> note = running.composition->notes().store().note(*board->nodes().back().refId);
    return note ? note->title : QString();
  };
  return list;
}

const std::vector<std::pair<QString, PopupList (*)()>>& popupLists() {
  static const std::vector<std::pair<QString, PopupList (*)()>> lists{
      {QStringLiteral("command bar"), &commandBar},
      {QStringLiteral("template picker"), &templatePicker},
      {QStringLiteral("split note picker, from the add-pane menu"), &splitNotePicker},
      {QStringLiteral("canvas add-item sheet"), &canvasAddItem},
  };
  return lists;
}

bool listsLink(BookmarkService& saves, const QString& link) {
  for (const Bookmark& save : saves.bookmarks())
    if (save.originalUrl && *save.originalUrl == link) return true;
  return false;
}

}  // namespace

class KeysWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  // Ctrl+N, a title, Return, then the body's keys: the title holds what was typed before Return,
  // the body the rest, and the completion's keys pick, move or close without reaching the text.
  void newNoteTitleReturnBodyAndCompletionKeys_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("body");  // "%1": the id of the note "Groceries"
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("plain body") << QStringLiteral("milk") << Keys{} << QStringLiteral("milk") << false;
    QTest::newRow("[[ Return picks the first row") << QStringLiteral("[[gro") << Keys{Qt::Key_Return}
                                                   << QStringLiteral("[[note:%1|Groceries]] ") << false;
    QTest::newRow("[[ Down Return picks the second row")
        << QStringLiteral("[[gro") << Keys{Qt::Key_Down, Qt::Key_Return} << QStringLiteral("[[gro]] ")
        << false;
    QTest::newRow("[[ Down Down stops at the last row")
        << QStringLiteral("[[gro") << Keys{Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter}
        << QStringLiteral("[[gro]] ") << false;
    QTest::newRow("[[ Down Up Return picks the first row")
        << QStringLiteral("[[gro") << Keys{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}
        << QStringLiteral("[[note:%1|Groceries]] ") << false;
    QTest::newRow("[[ Escape closes, the text stays")
        << QStringLiteral("[[gro") << Keys{Qt::Key_Escape} << QStringLiteral("[[gro") << false;
    QTest::newRow("[[ Down moves no caret")
        << QStringLiteral("[[gro") << Keys{Qt::Key_Down} << QStringLiteral("[[gro") << true;
  }
  void newNoteTitleReturnBodyAndCompletionKeys() {
    QFETCH(QString, typed);
    QFETCH(Keys, keys);
    QFETCH(QString, body);
    QFETCH(bool, stillOpen);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString groceries = await(store.create(QStringLiteral("Groceries"), QString()));
    MainWindowController& window = running.composition->window();
    QVERIFY(waitForIdleWindow(running.window));

    press(running.window, Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QStringLiteral("note:")), 15000);
    QQuickItem* title = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (title = shownItem(running.window, QStringLiteral("noteTitleField"))) && title->hasActiveFocus(),
        15000);
    typeText(running.window, QStringLiteral("Shopping"));
    press(running.window, Qt::Key_Return);
    QQuickItem* bodyField = shownItem(running.window, QStringLiteral("noteBodyEditor"));
    QVERIFY(bodyField);
    QTRY_VERIFY(bodyField->hasActiveFocus());
    typeText(running.window, typed);
    QObject* popup = findObject(running.window->contentItem(), QStringLiteral("completionPopup"));
    QVERIFY(popup);
    auto* editor = qvariant_cast<NoteEditorViewModel*>(popup->property("model"));
    QVERIFY(editor);
    if (typed.startsWith(QStringLiteral("[[")))
      QTRY_VERIFY(editor->completionOpen() && editor->completion()->count() == 2);
    for (const Qt::Key key : keys) press(running.window, key);

    QCOMPARE(title->property("text").toString(), QStringLiteral("Shopping"));
    QCOMPARE(editor->bodyDraft(), body.contains(QStringLiteral("%1")) ? body.arg(groceries) : body);
    QCOMPARE(bodyField->property("text").toString(), editor->bodyDraft());
    QCOMPARE(editor->completionOpen(), stillOpen);
    QVERIFY(bodyField->hasActiveFocus());
    if (stillOpen) {
      QCOMPARE(editor->completion()->highlighted(), 1);
      QVERIFY(shownItem(running.window, QStringLiteral("highlightedCompletionRow")));
      shoot(running.window, QStringLiteral("app-link-completion-highlighted.png"));
    }
    // The typed note is sent as the application quits.
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }

  // "Add a note" on a save's page: the field it opens takes the keys typed at once.
  void addANoteFieldTakesTheKeys() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    BookmarkService& saves = running.composition->bookmarks();
    const QString id = await(saves.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup")));
    QTRY_VERIFY_WITH_TIMEOUT(saves.bookmarks().size() == 1, 15000);
    running.composition->window().openBookmarkInInspector(id);
    QQuickItem* add = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((add = shownItem(running.window, QStringLiteral("addNote"))), 15000);
    QVERIFY(waitForIdleWindow(running.window));
    click(running.window, add);
    QQuickItem* field = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((field = shownItem(running.window, QStringLiteral("noteField"))), 15000);
    typeText(running.window, QStringLiteral("Use ripe tomatoes"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("Use ripe tomatoes"));
  }

  // The inspector hidden from the header, a card clicked, then one click on "Show inspector": the
  // inspector slides in at that first click, also when the pointer rested on the button first.
  // Hidden before the card: hidden over an earlier selection, which then went.
  void showInspectorTakesTheFirstClickAfterACardClick_data() {
    QTest::addColumn<bool>("hiddenBeforeTheCard");
    QTest::addColumn<int>("restMs");     // how long the pointer rests on the button before the click
    QTest::addColumn<QPoint>("tremor");  // how far the pointer slips between the card's press and release
    QTest::newRow("hidden, then the card") << true << 0 << QPoint();
    QTest::newRow("the card, then hidden") << false << 0 << QPoint();
    QTest::newRow("the card, its tip up first") << false << 900 << QPoint();
    QTest::newRow("hidden, then the card clicked with a tremor") << true << 0 << QPoint(2, -1);
    QTest::newRow("the card clicked with a tremor, then hidden") << false << 0 << QPoint(-3, 2);
  }
  void showInspectorTakesTheFirstClickAfterACardClick() {
    QFETCH(bool, hiddenBeforeTheCard);
    QFETCH(int, restMs);
    QFETCH(QPoint, tremor);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, {1280, 800});
    QString id;
    CanvasEditorModel* board = openCardCanvas(running, id);
    QVERIFY(board);
    QVERIFY(waitForIdleWindow(running.window));
    QQuickItem* slot = named(running.window, QStringLiteral("inspectorSlot"));
    QVERIFY(slot);
    const auto clickCard = [&] {
      const QPoint card = cardCentre(running.window);
      QVERIFY(!card.isNull());
      const CanvasNode before = board->nodes().front();
      if (tremor.isNull()) {
        pointerClick(running.window, card);
      } else {
        QTest::mouseMove(running.window, card);
        QTest::mousePress(running.window, Qt::LeftButton, {}, card);
        QTest::mouseMove(running.window, card + tremor);
        QTest::mouseRelease(running.window, Qt::LeftButton, {}, card + tremor);
      }
      QTRY_COMPARE(board->selection()->selectionCount(), 1);
      // A click, not a drag: the card stays where it was.
      QCOMPARE(board->nodes().front().x, before.x);
      QCOMPARE(board->nodes().front().y, before.y);
    };
    const auto clickButton = [&](const QString& help) {
      QQuickItem* button = nullptr;
      QTRY_VERIFY((button = canvasButton(running.window, help)));
      const QPoint at = sceneRect(button).center().toPoint();
      QTest::mouseMove(running.window, at);
      QTest::qWait(50 + restMs);
      QTest::mouseClick(running.window, Qt::LeftButton, {}, at);
    };
    // Nothing selected: no inspector on screen to hide.
    QVERIFY(canvasButton(running.window, QStringLiteral("Show inspector")));
    QVERIFY(!canvasButton(running.window, QStringLiteral("Hide inspector")));
    clickCard();
    QTRY_COMPARE(slot->width(), 230.0);
    clickButton(QStringLiteral("Hide inspector"));
    QTRY_VERIFY(!board->panels()->showsInspector());
    QTRY_COMPARE(slot->width(), 0.0);
    if (hiddenBeforeTheCard) {
      board->selection()->set({});
      QTRY_VERIFY(canvasButton(running.window, QStringLiteral("Show inspector")));
      clickCard();
    }
    QVERIFY(waitForIdleWindow(running.window));
    clickButton(QStringLiteral("Show inspector"));
    QTRY_VERIFY(board->panels()->showsInspector());
    QTRY_COMPARE(slot->width(), 230.0);
  }

  // Each popup list of the window, by keys once it is open: Down past the last row stays, Up moves
  // back, Escape closes it with nothing picked, and at the next opening Return picks the row Down
  // Down Up leaves highlighted (the second), which the window then shows.
  void popupListsFollowTheKeys_data() {
    QTest::addColumn<QString>("list");
    for (const auto& [name, make] : popupLists()) QTest::newRow(qPrintable(name)) << name;
  }
  void popupListsFollowTheKeys() {
    QFETCH(QString, list);
    const auto found = std::find_if(popupLists().begin(), popupLists().end(),
                                    [&list](const auto& entry) { return entry.first == list; });
    QVERIFY(found != popupLists().end());
    const PopupList popup = found->second();
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, {1280, 800});
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->bookmarks().list().hasLoaded(), 15000);
    QVERIFY(waitForIdleWindow(running.window));

    QObject* rows = popup.open(running);
    QVERIFY2(rows, "the list did not open with the keys in it");
    const QString before = popup.outcome(running);
    const int first = rows->property("selectedIndex").toInt();
    QCOMPARE(first, 0);
    press(running.window, Qt::Key_Down);
    QTRY_COMPARE(rows->property("selectedIndex").toInt(), 1);
    press(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!popup.isOpen(running));
    QCOMPARE(popup.outcome(running), before);

    QVERIFY(waitForIdleWindow(running.window));
    rows = popup.open(running);
    QVERIFY2(rows, "the list did not open again with the keys in it");
    QCOMPARE(rows->property("selectedIndex").toInt(), 0);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) press(running.window, key);
    QTRY_COMPARE(rows->property("selectedIndex").toInt(), 1);
    const QString expected = popup.rowOutcome(running, rows, 1);
    QVERIFY(!expected.isEmpty());
    press(running.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(popup.outcome(running), expected, 15000);
    QTRY_VERIFY(!popup.isOpen(running));
  }

  // The composer's engine menu on Home, two command-line agents answering (stand-ins that tell
  // their version): open, the keys step over the engines that cannot answer, Escape closes it
  // with the choice kept, Return chooses the highlighted engine.
  void theEngineMenuFollowsTheKeys() {
    const QTemporaryDir tools;
    const QString agent =
        writeExecutable(QDir(tools.path()).filePath(QStringLiteral("agent")), "#!/bin/sh\necho 1.0.0\n");
    ComposedProfile profile;
    profile.configure = [&agent](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("localCLI.customExecutablePaths"),
                         QStringLiteral("{\"codex\": \"%1\", \"claude\": \"%1\"}").arg(agent));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.composition->window().selectFromSidebar(QStringLiteral("home"));
    QQuickItem* button = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (button =
             findItem(running.window->contentItem(),
                      [](QQuickItem* item) {
                        return QByteArray(item->metaObject()->className()).startsWith("ComposerAgentMenu") &&
                               shown(item);
                      })),
        15000);
    QObject* menu = findObject(button, QStringLiteral("agentMenu"));
    QVERIFY(menu);
    QObject* ask = &running.composition->ask();
    QVERIFY(ask);
    const auto enabled = [ask] {
      QStringList ids;
      for (const QVariant& entry : ask->property("agentMenu").toList())
        if (entry.toMap().value(QStringLiteral("enabled")).toBool())
          ids << entry.toMap().value(QStringLiteral("agentID")).toString();
      return ids;
    };
    QVERIFY(waitForIdleWindow(running.window));
    click(running.window, button);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(enabled(), (QStringList{QStringLiteral("codex"), QStringLiteral("claude")}),
                              15000);
    const QString chosen = ask->property("agentName").toString();
    const auto highlightedID = [ask, menu] {
      const int at = menu->property("highlighted").toInt();
      const QVariantList rows = ask->property("agentMenu").toList();
      return at >= 0 && at < rows.size() ? rows.at(at).toMap().value(QStringLiteral("agentID")).toString()
                                         : QString();
    };
    QTRY_COMPARE(highlightedID(), QStringLiteral("codex"));
    press(running.window, Qt::Key_Down);
    QCOMPARE(highlightedID(), QStringLiteral("claude"));
    press(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(ask->property("agentName").toString(), chosen);

    QVERIFY(waitForIdleWindow(running.window));
    click(running.window, button);
    QTRY_VERIFY(menu->property("opened").toBool());
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down})
      press(running.window, key);
    QCOMPARE(highlightedID(), QStringLiteral("claude"));
    press(running.window, Qt::Key_Return);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QCOMPARE(ask->property("agentName").toString(), QStringLiteral("Claude Code"));
  }

  // Ctrl+V with a copied link: outside a text field it becomes a save through the prompt's own
  // path (an offered prompt for that link leaves as its Save makes it); in a text field it is the
  // field's paste and nothing is saved.
  void ctrlVWithACopiedLink_data() {
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("inField");
    QTest::newRow("outside a field") << false << false;
    QTest::newRow("outside a field, the prompt offering it") << true << false;
    QTest::newRow("in a text field") << false << true;
  }
  void ctrlVWithACopiedLink() {
    QFETCH(bool, offered);
    QFETCH(bool, inField);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    BookmarkService& saves = running.composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(!saves.isLoading(), 15000);
    QVERIFY(waitForIdleWindow(running.window));
    const QString link = QStringLiteral("https://example.com/pasted/article");
    QGuiApplication::clipboard()->setText(QStringLiteral("  ") + link + QStringLiteral("\n"));
    ClipboardLinkWatcher& prompt = running.composition->clipboardPrompt();
    if (offered) {
      prompt.setCaptured(link, true);
      QTRY_VERIFY(shownItem(running.window, QStringLiteral("clipboardSave")));
    }
    QQuickItem* field = nullptr;
    if (inField) {
      running.composition->window().selectFromSidebar(QStringLiteral("notes"));
      QTRY_VERIFY_WITH_TIMEOUT((field = findItem(running.window->contentItem(),
                                                 [](QQuickItem* item) {
                                                   return item->isVisible() &&
                                                          item->property("placeholderText") ==
                                                              QStringLiteral("Filter notes");
                                                 })),
                               15000);
      field->forceActiveFocus();
      QVERIFY(field->hasActiveFocus());
    } else {
      QQuickItem* focused = running.window->activeFocusItem();
      QVERIFY(!focused || !focused->inherits("QQuickTextInput"));
      QVERIFY(!focused || !focused->inherits("QQuickTextEdit"));
    }

    press(running.window, Qt::Key_V, Qt::ControlModifier);
    if (inField) {
      QTRY_VERIFY(field->property("text").toString().contains(link));
      QTest::qWait(500);  // a save would have been asked for by now
      QVERIFY(!listsLink(saves, link));
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(listsLink(saves, link), 15000);
    QVERIFY(!prompt.promptVisible());
    QTRY_VERIFY(!shownItem(running.window, QStringLiteral("clipboardSave")));
  }
};

QTEST_MAIN(KeysWindowTest)
#include "KeysWindowTest.moc"
