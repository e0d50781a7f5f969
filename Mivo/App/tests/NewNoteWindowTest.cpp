// "New Note" pressed twice a moment apart in the composed window (Ctrl+N through the menu bar, or
// the notes page's button and then Ctrl+N), against a server that answers at once or slowly:
// one new note on the server, and the window shows it. Then the application quits. Also Ctrl+N
// then typing: the keys go into the new note's title.
#include <QQuickStyle>
#include <QTest>
#include <csignal>

#include "ComposedApp.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

enum class FirstPress { shortcut, pageButton };

// Ctrl+N as a keyboard sends it while Ctrl is held: one key event that carries the modifier.
// QTest::keyClick presses Ctrl alone first and runs the event loop before the N, which on a busy
// machine (the new note's page being built meanwhile) puts the N long after the moment meant.
void pressCtrlN(QWindow* window) {
  QTest::simulateEvent(window, true, Qt::Key_N, Qt::ControlModifier, QString(), false);
  QTest::simulateEvent(window, false, Qt::Key_N, Qt::ControlModifier, QString(), false);
}

}  // namespace

class NewNoteWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void twoPressesMakeOneNote_data() {
    QTest::addColumn<FirstPress>("first");
    QTest::addColumn<int>("serverDelayMs");
    QTest::newRow("Ctrl+N twice") << FirstPress::shortcut << 0;
    QTest::newRow("Ctrl+N twice, slow server") << FirstPress::shortcut << 800;
    QTest::newRow("button then Ctrl+N, slow server") << FirstPress::pageButton << 800;
  }

  void twoPressesMakeOneNote() {
    QFETCH(FirstPress, first);
    QFETCH(int, serverDelayMs);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    MainWindowController& window = running.composition->window();
    V2ProfileDataAPI api(running.app->dynamicAPI(), running.app->api());
    const std::size_t before = await(api.notes(100, true)).size();

    if (first == FirstPress::pageButton) {
      window.selectFromSidebar(QStringLiteral("notes"));
      QQuickItem* button = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((button = qobject_cast<QQuickItem*>(findObject(
                                    running.window->contentItem(), QStringLiteral("newNoteButton")))) &&
                                   button->isVisible(),
                               15000);
      QVERIFY(waitForIdleWindow(running.window));  // the page came to rest under the pointer
    }
    // A slow server: stopped for a while, so the first creation is still pending at the second press.
    const auto serverPid = static_cast<pid_t>(running.composition->selfHost().controller().processId());
    if (serverDelayMs > 0) ::kill(serverPid, SIGSTOP);
    if (first == FirstPress::pageButton) {
      auto* button = qobject_cast<QQuickItem*>(
          findObject(running.window->contentItem(), QStringLiteral("newNoteButton")));
      QTest::mouseClick(running.window, Qt::LeftButton, Qt::NoModifier,
                        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    } else {
      pressCtrlN(running.window);
    }
    QTest::qWait(150);  // the second press a moment after the first
    pressCtrlN(running.window);
    if (serverDelayMs > 0) {
      QTest::qWait(serverDelayMs);  // the server's silence
      ::kill(serverPid, SIGCONT);
    }
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QStringLiteral("note:")), 15000);
    const QString opened = window.selectedSidebarKey().mid(5);
    QTest::qWait(1000);  // any second creation would have ended by now
    const std::vector<Note> after = await(api.notes(100, true));
    QCOMPARE(after.size(), before + 1);
    QVERIFY(std::any_of(after.begin(), after.end(), [&opened](const Note& n) { return n.id() == opened; }));
    QCOMPARE(window.selectedSidebarKey(), QStringLiteral("note:") + opened);

    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }

  // Ctrl+N from Home and from the notes page, then typing: the keys go into the new note's title,
  // which reaches the server.
  void typingAfterCtrlNFillsTheTitle_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("home") << QStringLiteral("home");
    QTest::newRow("notes") << QStringLiteral("notes");
  }
  void typingAfterCtrlNFillsTheTitle() {
    QFETCH(QString, from);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(from);
    QVERIFY(waitForIdleWindow(running.window));
    pressCtrlN(running.window);
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QStringLiteral("note:")), 15000);
    const QString id = window.selectedSidebarKey().mid(5);
    QQuickItem* title = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (title = named(running.window, QStringLiteral("noteTitleField"))) && title->hasActiveFocus(), 15000);
    typeText(running.window, QStringLiteral("Groceries"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Groceries"));
    saveSettledScreenshot(running.window, QStringLiteral("app-new-note-typed-title.png"));
    V2ProfileDataAPI api(running.app->dynamicAPI(), running.app->api());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const std::vector<Note> all = await(api.notes(100, true));
          return std::any_of(all.begin(), all.end(), [&](const Note& n) {
            return n.id() == id && n.title == QStringLiteral("Groceries");
          });
        }(),
        20000);
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }
};

QTEST_MAIN(NewNoteWindowTest)
#include "NewNoteWindowTest.moc"
