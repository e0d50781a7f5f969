// Every create of the composed window while its own server is frozen (stopped, not ended: the
// request reaches it and nothing answers), then thawed: Ctrl+N, a new canvas, a new collection,
// a new pick, Quick Save of the browser's tab and an import. Meanwhile the window says the record
// is not made yet; once the server answers, each record is made once on the server and the window
// opens or shows it.
#include <QQuickStyle>
#include <QTest>

#include "BrowserExtension.hpp"
#include "Canvas/CanvasService.hpp"
#include "Capture/BrowserBridgeServer.hpp"
#include "Capture/ImportSheet.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "ComposedApp.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Picks/PicksService.hpp"
#include "ShownToasts.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// One key event that carries Ctrl, as a keyboard sends it.
void pressWithCtrl(QWindow* window, Qt::Key key, Qt::KeyboardModifiers more = {}) {
  // Press, then release, so the key is not left held for the next block. The text is empty and
  // auto-repeat is off: the window gets one shortcut press and no typed character.
  QTest::simulateEvent(window, true, key, Qt::ControlModifier | more, QString(), false);
  QTest::simulateEvent(window, false, key, Qt::ControlModifier | more, QString(), false);
}

// Searches below the given item only, by object name, so a same-named item elsewhere in the window
// cannot be picked up. Callers test the result for null.
QQuickItem* namedIn(QQuickItem* root, const QString& name) {
  return findItem(root, [&name](QQuickItem* item) { return item->objectName() == name; });
}

// Looks at the message the toast manager holds at this moment. A false answer tells that the
// notice is not up now, not that it was never shown.
bool toastStartsWith(AppComposition& app, const QString& start) {
  return app.toasts().message().startsWith(start);
}

}  // namespace

// All creates share one slot, one running app and one server process. Each block follows the same
// order: bring the page up, start watching toasts, freeze, act, wait for the notice, thaw, then
// count the records.
class FrozenServerCreatesWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The style has to be chosen before any Qt Quick Controls are loaded, and initTestCase runs
  // ahead of the test slots.
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void eachCreateIsMadeOnceAndShown() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    AppComposition& app = *running.composition;
    NoteService& notes = app.notes().store();
    // Wait for the first load of the notes to end, so that the first freeze does not catch it
    // halfway.
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
    MainWindowController& window = app.window();
    // Read once and used for every freeze below, so the server must stay the same process through
    // the whole slot.
    const qint64 server = app.selfHost().controller().processId();
    V2DynamicAPI& dynamic = running.app->dynamicAPI();
    V2ProfileDataAPI profile(dynamic, running.app->api());
    // Asks through the API instead of reading a page's model, and waits for the reply. Call it
    // only while the server runs: frozen, it has nothing to answer with. The limit of 500 leaves
    // room for the few records made here.
    const auto serverAnswer = [&dynamic](const QString& path) {
      V2QueryItems query{{QStringLiteral("limit"), QStringLiteral("500")}};
      return await(dynamic.get(path, query));
    };

    // Ctrl+N: the new note opens once it is made.
    {
      // The baseline has to be read before the freeze, since it needs an answer from the server.
      const std::size_t before = await(profile.notes(100, true)).size();
      // Start from home, so that a selected key beginning with "note:" can only come from the note
      // made here.
      window.selectFromSidebar(QStringLiteral("home"));
      QVERIFY(waitForIdleWindow(running.window));
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      pressWithCtrl(running.window, Qt::Key_N);
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("The note is not made yet: ")), 20000);
      QCOMPARE(said.startingWith(QStringLiteral("The note is not made yet: "))->style, ToastStyle::warning);
      // While the server is frozen no note may be opened, as there is no made record to show yet.
      QVERIFY(!window.selectedSidebarKey().startsWith(QLatin1String("note:")));
      saveSettledScreenshot(running.window, QStringLiteral("app-frozen-create-note.png"));
      frozen.thaw();
      QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")), 30000);
      // "note:" is five characters long, so a key "note:abc" leaves the id "abc".
      const QString id = window.selectedSidebarKey().mid(5);
      QVERIFY(!toastStartsWith(app, QStringLiteral("The note is not made yet")));
      const std::vector<Note> after = await(profile.notes(100, true));
      // An exact count catches both failures: a lost request leaves the old number, and a request
      // sent twice adds two. The next check ties the one added to the note on screen.
      QCOMPARE(after.size(), before + 1);
      QVERIFY(std::any_of(after.begin(), after.end(), [&id](const Note& n) { return n.id() == id; }));
    }

    // A new canvas: kept in the outbox and opened at once, said so until the server answers, then
    // on the server once.
    {
      CanvasService& canvases = app.canvases();
      window.selectFromSidebar(QStringLiteral("canvases"));
      QQuickItem* button = nullptr;
      // The macro evaluates this expression again until it holds, so the button is looked up anew
      // each time and stays null until the page has built it.
      QTRY_VERIFY_WITH_TIMEOUT(
          (button = named(running.window, QStringLiteral("newCanvasButton"))) && button->isVisible(), 15000);
      QVERIFY(waitForIdleWindow(running.window));
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      click(running.window, button);
      QTRY_VERIFY_WITH_TIMEOUT(said.said(PendingCreates::keptText(QStringLiteral("canvas"))), 20000);
      // Unlike the note, the canvas opens before the thaw. Its id is therefore known already, and
      // the same id is looked for after the server has answered.
      QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("canvas:")), 15000);
      const QString id = window.selectedSidebarKey().mid(7);
      saveSettledScreenshot(running.window, QStringLiteral("app-frozen-create-canvas.png"));
      frozen.thaw();
      QTRY_VERIFY_WITH_TIMEOUT(app.toasts().message() != PendingCreates::keptText(QStringLiteral("canvas")),
                               30000);
      // The outbox is counted per account, so the account's id is needed first; it is asked for
      // after the thaw.
      const std::optional<QString> owner = await(running.app->api().currentAccount());
      QVERIFY(owner);
      // Wait for an empty outbox before refreshing: with the create still pending, the list could
      // be read before the server has the canvas.
      QTRY_COMPARE_WITH_TIMEOUT(
          running.app->cores().sharedCoreClient()->outboxPendingCount(owner->toStdString()), 0u, 30000);
      canvases.refresh(true);
      QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
      QVERIFY(canvases.canvasById(id));
      QCOMPARE(std::count_if(canvases.canvases().begin(), canvases.canvases().end(),
                             [](const MivoCanvas& c) { return c.title == QStringLiteral("New Canvas"); }),
               1);
    }

    // A new collection: the sheet closes and the page selects it once it is made.
    {
      CollectionsOverviewModel* overview = nullptr;
      openCollectionsOverview(running, overview);
      // A failed check inside the helper returns only from the helper, so the null pointer is what
      // ends this slot.
      if (!overview) return;
      QQuickItem* button = nullptr;
      QTRY_VERIFY((button = named(running.window, QStringLiteral("newButton"))) && button->isVisible());
      QVERIFY(waitForIdleWindow(running.window));
      click(running.window, button);
      QQuickItem* name = nullptr;
      QTRY_VERIFY((name = named(running.window, QStringLiteral("nameField"))) && name->isVisible());
      QVERIFY(waitForIdleWindow(running.window));
      click(running.window, name);
      // Typed keys go to the item with focus, so typing sooner could lose the first letters of the
      // name.
      QTRY_VERIFY(name->hasActiveFocus());
      typeText(running.window, QStringLiteral("Trips"));
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      click(running.window, named(running.window, QStringLiteral("createButton")));
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("The collection is not made yet: ")), 20000);
      saveSettledScreenshot(running.window, QStringLiteral("app-frozen-create-collection.png"));
      frozen.thaw();
      // The name field belongs to the sheet, so its absence from the window shows that the sheet
      // has closed.
      QTRY_VERIFY_WITH_TIMEOUT(!named(running.window, QStringLiteral("nameField")), 30000);
      QTRY_VERIFY(!overview->selectedCollectionId().isEmpty());
      QCOMPARE(countObjects(serverAnswer(QStringLiteral("custom-collections")), QStringLiteral("name"),
                            QStringLiteral("Trips")),
               1);
      // The count by name has shown that there is a single record; this one shows that the page
      // selected an id the server knows.
      QVERIFY(countObjects(serverAnswer(QStringLiteral("custom-collections")), QStringLiteral("id"),
                           overview->selectedCollectionId()) >= 1);
    }

    // A new pick: the sheet closes and the page lists it first once it is made.
    {
      PicksService& picks = app.picks();
      window.selectFromSidebar(QStringLiteral("picks"));
      QQuickItem* button = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT(
          (button = named(running.window, QStringLiteral("newPickButton"))) && button->isVisible(), 15000);
      QVERIFY(waitForIdleWindow(running.window));
      click(running.window, button);
      QQuickItem* title = nullptr;
      QTRY_VERIFY((title = named(running.window, QStringLiteral("titleField"))) && title->isVisible());
      click(running.window, title);
      QTRY_VERIFY(title->hasActiveFocus());
      typeText(running.window, QStringLiteral("Lisbon"));
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      click(running.window, named(running.window, QStringLiteral("createButton")));
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("The pick is not made yet: ")), 20000);
      saveSettledScreenshot(running.window, QStringLiteral("app-frozen-create-pick.png"));
      frozen.thaw();
      QTRY_VERIFY_WITH_TIMEOUT(!named(running.window, QStringLiteral("titleField")), 30000);
      // This list comes through the API, so it shows what the server holds; the row check below
      // reads the page's own model.
      const std::vector<VornPick> listed = await(profile.picks(100));
      QCOMPARE(std::count_if(listed.begin(), listed.end(),
                             [](const VornPick& p) { return p.title == QStringLiteral("Lisbon"); }),
               1);
      // First in the page's list, as a new pick is.
      QCOMPARE(picks.model()->data(picks.model()->index(0, 0), PicksListModel::TitleRole).toString(),
               QStringLiteral("Lisbon"));
    }

    // Quick Save of the tab the browser extension reported.
    {
      BrowserBridgeServer& bridge = app.browserBridge();
      const std::optional<QString> key = running.app->secrets().browserBridgeKey();
      QVERIFY(key);
      BrowserExtension extension;
      extension.connect(bridge, key.value_or(QString()));
      // Failed checks in connect return only from connect, so the slot has to stop itself here.
      if (QTest::currentTestFailed()) return;
      const QString tab = QStringLiteral("https://example.org/frozen/reading");
      extension.reportTab(tab, QStringLiteral("Reading"));
      // The bridge must hold the reported tab before the freeze, because that tab is what Quick
      // Save saves.
      QTRY_VERIFY_WITH_TIMEOUT(bridge.currentTab().has_value(), 10000);
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      pressWithCtrl(running.window, Qt::Key_O, Qt::ShiftModifier);
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("The save is not made yet: ")), 20000);
      frozen.thaw();
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("Saved to Mivo")), 30000);
      QVERIFY(std::any_of(app.bookmarks().bookmarks().begin(), app.bookmarks().bookmarks().end(),
                          [&tab](const Bookmark& b) { return b.originalUrl == tab; }));
      // The check above finds the bookmark in the app's own list; this one counts it on the
      // server, where a repeated request would show as two.
      QCOMPARE(countObjects(serverAnswer(QStringLiteral("bookmarks")),
                            QStringLiteral("sourceOriginalSharedUrl"), tab),
               1);
    }

    // An import: the run waits for the server, says so, and goes on; each link saved once.
    {
      const QStringList links{QStringLiteral("https://example.com/frozen/tea"),
                              QStringLiteral("https://example.com/frozen/trains"),
                              QStringLiteral("https://example.com/frozen/maps")};
      QFile file(running.dir.filePath(QStringLiteral("frozen.csv")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("id,title,note,excerpt,url,folder,tags,created\n");
      for (int i = 0; i < links.size(); ++i)
        file.write(QStringLiteral("%1,Link %1,,,%2,,,2024-01-01\n").arg(i).arg(links[i]).toUtf8());
      // Closing writes out what is still buffered, so the sheet reads the whole file.
      file.close();
      Q_EMIT running.shell->commands().showImport();
      QQuickItem* view = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((view = named(running.window, QStringLiteral("importView"))), 15000);
      ImportSheet& sheet = app.importSheet();
      auto load = sheet.loadFile(file.fileName(), ImportSource::raindrop);
      QTRY_COMPARE(sheet.count(), 3);
      QQuickItem* importAll = nullptr;
      QTRY_VERIFY((importAll = namedIn(view, QStringLiteral("importAll"))) && importAll->isVisible());
      ShownToasts said(app.toasts());
      FrozenServer frozen(server);
      click(running.window, importAll);
      QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("The import is not finished yet: ")), 20000);
      // The run is still open after the notice: it is waiting for the server and has not given up.
      QVERIFY(sheet.isImporting());
      saveSettledScreenshot(running.window, QStringLiteral("app-frozen-import.png"));
      frozen.thaw();
      QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported 3 bookmarks"), 30000);
      QVERIFY(!toastStartsWith(app, QStringLiteral("The import is not finished yet")));
      const QVariant saved = serverAnswer(QStringLiteral("bookmarks"));
      // Each link is counted by itself, since a total of three could hide one saved twice and
      // another missing.
      for (const QString& link : links)
        QCOMPARE(countObjects(saved, QStringLiteral("sourceOriginalSharedUrl"), link), 1);
    }
    // The inner QVERIFY leaves only the lambda; the outer one fails the slot when runUntilQuit
    // does not report success.
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }
};

QTEST_MAIN(FrozenServerCreatesWindowTest)
#include "FrozenServerCreatesWindowTest.moc"
