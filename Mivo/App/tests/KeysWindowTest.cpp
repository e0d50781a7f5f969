// Keys that finish what they start, in the composed window, typed and never clicked where a key
// serves: a new note's title Return goes on to the body; the link completion's list follows Up,
// Down, Return and Escape without the keys reaching the text; a field a button opens takes the
// keys typed next; Ctrl+V outside a text field saves a copied link the way the copied-link prompt
// saves it, while a text field keeps its own paste.
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "ComposedApp.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/CompletionListModel.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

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
