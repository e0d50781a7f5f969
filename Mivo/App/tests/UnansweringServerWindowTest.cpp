// The composed window while its own server is frozen (stopped, not ended: connections open but
// nothing answers) and after it is thawed: lists fail within seconds with a sentence that names
// no cloud, a new canvas is kept in the outbox, and once the server answers again the outbox
// drains and the failed lists load again by themselves. Also the activation's refreshes, the
// collections' note about previews that could not load, and "Create note" from the command bar
// against a running and a frozen server.
#include <QElapsedTimer>
#include <QQuickStyle>
#include <QTest>
#include <csignal>

#include "Canvas/CanvasService.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "ComposedApp.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Ctrl+K, the typed text, the arrow keys down to the row titled `row`, and Return.
void runCommand(QQuickWindow* window, const QString& text, const QString& row) {
  QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
  QTRY_VERIFY(named(window, QStringLiteral("commandBarField")) &&
              named(window, QStringLiteral("commandBarField"))->hasActiveFocus());
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  QQuickItem* found = nullptr;
  QTRY_VERIFY((found = findItem(window->contentItem(), [&](QQuickItem* item) {
                 return item->objectName().startsWith(QLatin1String("commandBarRow_")) && item->isVisible() &&
                        item->property("row").toMap().value(QStringLiteral("title")).toString() == row;
               })));
  const int index = found->objectName().mid(QStringLiteral("commandBarRow_").size()).toInt();
  for (int step = 0; step < index; ++step) QTest::keyClick(window, Qt::Key_Down);
  QTRY_VERIFY(found->property("selected").toBool());
  QTest::keyClick(window, Qt::Key_Return);
  QTRY_VERIFY(!named(window, QStringLiteral("commandBarPanel")));
}

}  // namespace

class UnansweringServerWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void frozenThenThawed() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window);
    NoteService& notes = running.composition->notes().store();
    CanvasService& canvases = running.composition->canvases();
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
    const std::optional<QString> owner = await(running.app->api().currentAccount());
    QVERIFY(owner);
    auto pending = [&] {
      return running.app->cores().sharedCoreClient()->outboxPendingCount(owner->toStdString());
    };

    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("notes"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "NotesList"));

    SelfHostServerController& controller = running.composition->selfHost().controller();
    const qint64 server = controller.processId();
    QVERIFY(server > 0);
    FrozenServer frozen(server);
    notes.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastError().has_value(), 30000);
    QCOMPARE(controller.processId(), server);  // the frozen server is still the one the app runs
    saveSettledScreenshot(running.window, QStringLiteral("app-notes-server-frozen.png"));
    QCOMPARE(*notes.lastError(),
             QStringLiteral("The Mivo server could not be reached: it did not answer in time. Check that it "
                            "is running, then try again."));

    // A canvas made meanwhile is kept for later and shows in the list.
    const QString id = await(canvases.createCanvas(QStringLiteral("Made offline")));
    QVERIFY(canvases.canvasById(id));
    QCOMPARE(pending(), 1u);

    frozen.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!notes.lastError() && !notes.isLoading(), 30000);
    saveSettledScreenshot(running.window, QStringLiteral("app-notes-server-thawed.png"));
    QTRY_COMPARE_WITH_TIMEOUT(pending(), 0u, 30000);
    canvases.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
    QVERIFY(canvases.canvasById(id));

    // Each activation refreshes the notes, the canvases and the collections.
    AppLifecycle& lifecycle = running.shell->lifecycle();
    const qsizetype before = lifecycle.journal().size();
    lifecycle.becomeActive();
    const QStringList ran = lifecycle.journal().mid(before);
    QVERIFY2(ran.contains(QStringLiteral("refreshNotes")) &&
                 ran.contains(QStringLiteral("refreshCanvases")) &&
                 ran.contains(QStringLiteral("refreshCollections")),
             qPrintable(ran.join(',')));
  }

  // The collections page says its previews may be out of date while the server is frozen, and
  // stops saying so once the server answers again.
  void collectionPreviewsAfterTheServerIsBack() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    const QVariantMap made =
        await(running.app->dynamicAPI().post(
                  QStringLiteral("custom-collections"),
                  QVariantMap{{"name", QStringLiteral("Weekend trips")},
                              {"description", QStringLiteral("Places within two hours")}}))
            .toMap();
    QVERIFY(!made.value("collection").toMap().value("id").toString().isEmpty());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    QTRY_VERIFY_WITH_TIMEOUT(window.contentPlace() == QStringLiteral("library"), 15000);
    CollectionsOverviewModel* overview = nullptr;
    openCollectionsOverview(running, overview);
    if (!overview) return;
    QTRY_VERIFY_WITH_TIMEOUT(
        overview->rowCount() == 1 && !overview->isRefreshing() && overview->previews().size() == 1, 15000);

    // The header's refresh while the server is frozen: the cached previews stand in, and say so.
    FrozenServer frozen(running.composition->selfHost().controller().processId());
    overview->refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(overview->showPreviewBanner() && !overview->isRefreshing(), 45000);
    QQuickItem* banner = named(running.window, QStringLiteral("previewBanner"));
    QVERIFY(banner && banner->isVisible());
    saveSettledScreenshot(running.window, QStringLiteral("app-collections-server-frozen.png"));

    frozen.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!overview->showPreviewBanner() && !overview->isRefreshing(), 30000);
    QVERIFY(!banner->isVisible());
    saveSettledScreenshot(running.window, QStringLiteral("app-collections-server-back.png"));
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }

  // "Create note" from the command bar says the note is being made; against a running server the
  // note opens; against a frozen one the silence is told within the request's time limit, and once
  // the server answers the note it was sent is there once, told without moving the window.
  void createNoteFromTheCommandBar() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& notes = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
    MainWindowController& window = running.composition->window();
    ToastManager& toasts = running.composition->toasts();

    runCommand(running.window, QStringLiteral("Quarterly plan"),
               QStringLiteral("Create note \"Quarterly plan\""));
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")), 15000);
    const std::optional<Note> opened = notes.note(window.selectedSidebarKey().mid(5));
    QVERIFY(opened);
    QCOMPARE(opened->title, QStringLiteral("Quarterly plan"));
    QVERIFY(toasts.message() != QStringLiteral("Creating note\u2026"));

    window.selectFromSidebar(QStringLiteral("notes"));
    FrozenServer frozen(running.composition->selfHost().controller().processId());
    QElapsedTimer clock;
    clock.start();
    runCommand(running.window, QStringLiteral("Frozen plan"), QStringLiteral("Create note \"Frozen plan\""));
    QCOMPARE(toasts.message(), QStringLiteral("Creating note\u2026"));
    saveSettledScreenshot(running.window, QStringLiteral("app-create-note-in-progress.png"));
    QTRY_VERIFY_WITH_TIMEOUT(toasts.message().startsWith(QStringLiteral("The note is not made yet: ")),
                             20000);
    qInfo("the server's silence was told after %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE(toasts.currentToast()->style, ToastStyle::warning);
    saveSettledScreenshot(running.window, QStringLiteral("app-create-note-frozen.png"));

    // The user moves on; once the server answers, the note it was sent is there once, and the
    // window stays where the user went.
    window.selectFromSidebar(QStringLiteral("canvases"));
    frozen.thaw();
    QTRY_COMPARE_WITH_TIMEOUT(toasts.message(),
                              QStringLiteral("Created the note \u201CFrozen plan\u201D in Notes."), 30000);
    saveSettledScreenshot(running.window, QStringLiteral("app-create-note-made-later.png"));
    QCOMPARE(window.selectedSidebarKey(), QStringLiteral("canvases"));
    notes.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading(), 20000);
    const auto& all = notes.notes();
    QCOMPARE(std::count_if(all.begin(), all.end(),
                           [](const Note& n) { return n.title == QStringLiteral("Frozen plan"); }),
             1);
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }
};

QTEST_MAIN(UnansweringServerWindowTest)
#include "UnansweringServerWindowTest.moc"
