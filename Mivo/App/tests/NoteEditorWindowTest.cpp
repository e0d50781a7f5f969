// The note editor in the composed window against the real mivo-zuvaduv: a note opened from the
// sidebar shows its title and body in the editor; typing into the body is saved to the server
// after the pause; a note missing from the store shows "Note not found".
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "App/tests/ComposedApp.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* visibleByName(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

}  // namespace

class NoteEditorWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void typingInTheEditorIsSavedToTheServer() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    MainWindowController& window = running.composition->window();
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString reading =
        await(store.create(QStringLiteral("Reading list"), QStringLiteral("- The Overstory")));
    const QString plan = await(store.create(QStringLiteral("Weekly plan"),
                                            QStringLiteral("Groceries for the week\nSee [[Reading list]]")));

    window.selectFromSidebar(QStringLiteral("note:") + plan);
    QQuickItem* body = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((body = visibleByName(running.window->contentItem(), "noteBodyEditor")), 15000);
    QCOMPARE(body->property("text").toString(), store.note(plan)->body);
    QQuickItem* title = visibleByName(running.window->contentItem(), "noteTitleField");
    QVERIFY(title);
    QCOMPARE(title->property("text").toString(), QStringLiteral("Weekly plan"));

    // Typing at the end of the body: saved once the typing pauses, through the server.
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    QTest::keyClicks(running.window, "\nBake bread");
    QTRY_COMPARE_WITH_TIMEOUT(store.note(plan)->body,
                              QStringLiteral("Groceries for the week\nSee [[Reading list]]\nBake bread"),
                              15000);
    V2ProfileDataAPI profile(running.app->dynamicAPI(), running.app->api());
    const std::vector<Note> onServer = await(profile.notes(100, true));
    const auto saved =
        std::find_if(onServer.begin(), onServer.end(), [&](const Note& n) { return n.id() == plan; });
    QVERIFY(saved != onServer.end());
    QVERIFY(saved->body.endsWith(QStringLiteral("Bake bread")));
    QCOMPARE(saved->outgoingLinks.size(), 1u);
    QCOMPARE(saved->outgoingLinks.at(0).targetId, reading);
    QTest::qWait(300);
    QVERIFY(saveScreenshot(running.window->grabWindow(), QStringLiteral("app-note-editor.png")));

    // A note the store does not hold.
    window.selectFromSidebar(QStringLiteral("note:missing"));
    QTRY_VERIFY_WITH_TIMEOUT(visibleByName(running.window->contentItem(), "noteNotFound"), 15000);
  }
};

QTEST_MAIN(NoteEditorWindowTest)
#include "NoteEditorWindowTest.moc"
