// The capture roads in the composed window, against the real mivo-zuvaduv: the copied-link prompt
// slides in at the bottom, its Save puts the link into the library, a save that fails is told
// in a toast, and its dismiss mark hides it; File ▸ Quick Save saves the tab the browser
// extension reported over the bridge, and says so when there is none; File ▸ Import Bookmarks...
// opens the Import section, whose preview lists a CSV export and whose Import All puts it into
// the library with the folders as notes; a bookmark file dropped on the Import page's drop zone
// fills its preview, while a file dropped anywhere else on the window is refused as a link the
// library cannot take; two profiles' browser bridges listen at the ports their starts name.
// Screenshots go to <build>/screenshots/.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMimeData>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <optional>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/ShownToasts.hpp"
#include "Capture/BrowserBridgeToken.hpp"
#include "Capture/ImportSheet.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* named(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name; });
}

// Drags `data` onto the middle of `item` and drops it there as the platform does (enter, move,
// drop), the drop carrying `atDrop` when given (under X11 a drag from another application carries
// no data at the drop itself).
void dropOn(QQuickItem* item, const QMimeData& data, const QMimeData* atDrop = nullptr) {
  QQuickWindow* window = item->window();
  const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  QDropEvent drop(at, Qt::CopyAction, atDrop ? atDrop : &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
}

std::unique_ptr<QMimeData> urlsData(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

bool inLibrary(AppComposition& app, const QString& url) {
  for (const Bookmark& save : app.bookmarks().bookmarks())
    if (save.originalUrl == url) return true;
  return false;
}

}  // namespace

class CaptureWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void theCopiedLinkPrompt() {
    RunningApp running;
    ShownToasts said(running.composition->toasts());
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window);
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    ClipboardLinkWatcher& prompt = running.composition->clipboardPrompt();
    QQuickItem* card = named(running.window->contentItem(), QStringLiteral("clipboardPrompt"));
    QVERIFY(card);
    QVERIFY(!card->isVisible());

    const QString link = QStringLiteral("https://example.com/copied/article");
    prompt.setCaptured(link, true);
    QTRY_COMPARE(card->opacity(), 1.0);
    QTRY_VERIFY(card->mapToScene({0, card->height()}).y() <= running.window->height());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-clipboard-prompt.png")));
    click(running.window, named(card, QStringLiteral("clipboardSave")));
    QTRY_VERIFY(!card->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(inLibrary(*running.composition, link), 20000);

    // A link the library cannot take: the prompt leaves and a toast says why.
    prompt.setCaptured(QStringLiteral("https://"), true);
    QTRY_COMPARE(card->opacity(), 1.0);  // slid in: a card still below the page's edge takes no click
    click(running.window, named(card, QStringLiteral("clipboardSave")));
    QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("Couldn't save the copied link: ")), 20000);
    QTRY_VERIFY(!card->isVisible());

    // Dismissing forgets the link.
    prompt.setCaptured(QStringLiteral("https://example.com/other"), true);
    QTRY_COMPARE(card->opacity(), 1.0);
    click(running.window, named(card, QStringLiteral("clipboardDismiss")));
    QTRY_VERIFY(!card->isVisible());
    QCOMPARE(prompt.lastCapturedURL(), std::nullopt);
  }

  void quickSaveSavesTheBrowsersTab() {
    RunningApp running;
    ShownToasts said(running.composition->toasts());
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QObject* menuBar = running.window->property("menuBar").value<QObject*>();
    QVERIFY(menuBar);

    // No extension is connected: Ctrl+Shift+O of the menu bar says so.
    QTest::keyClick(running.window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(
        said.said(QStringLiteral("No browser tab to save: connect the Mivo browser extension first.")));
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-quick-save-no-extension.png")));
    running.composition->toasts().dismiss();

    BrowserBridgeServer& bridge = running.composition->browserBridge();
    QTRY_VERIFY(bridge.port() != 0);
    const std::optional<QString> key = running.app->secrets().browserBridgeKey();
    QVERIFY(key);
    QWebSocket extension;
    extension.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(bridge.port())));
    QTRY_COMPARE_WITH_TIMEOUT(extension.state(), QAbstractSocket::ConnectedState, 10000);
    const auto send = [&](const QJsonObject& message) {
      extension.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    };
    const QString tab = QStringLiteral("https://example.org/reading/now");
    send({{"type", "hello"}, {"token", bridgetoken::keyToken(*key)}});
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isAuthorized(), 10000);
    // Connected, but no tab reported yet.
    QVERIFY(QMetaObject::invokeMethod(menuBar, "quickSave"));
    QTRY_VERIFY(said.said(
        QStringLiteral("No browser tab to save: the Mivo browser extension has not reported one yet.")));
    send({{"type", "tab"}, {"url", tab}, {"title", "Reading"}});
    QTRY_VERIFY_WITH_TIMEOUT(bridge.currentTab().has_value(), 10000);
    QVERIFY(QMetaObject::invokeMethod(menuBar, "quickSave"));
    QTRY_VERIFY_WITH_TIMEOUT(inLibrary(*running.composition, tab), 20000);
    QTRY_VERIFY(said.said(QStringLiteral("Saved to Mivo")));
  }

  // Two profiles on one computer, each started with MIVO_BROWSER_BRIDGE_PORT: each bridge listens
  // where its own start says, off the ladder both would share, and takes its own extension there. A
  // port that is taken leaves the bridge off, and the line the Browser tab shows names the setting.
  void bridgesOfTwoProfilesListenWhereTheirStartSays() {
    ComposedProfile asMainComposes;
    asMainComposes.compose = [](AppComposition::Options& parts) { parts.browserBridge = {}; };
    const auto startedWith = [&asMainComposes](const QByteArray& port) {
      qputenv(BrowserBridgeServer::kPortVariable, port);
      auto running = std::make_unique<RunningApp>(asMainComposes);
      qunsetenv(BrowserBridgeServer::kPortVariable);
      running->load();
      return running;
    };
    const std::vector<quint16> ladder = BrowserBridgeServer::Options{}.ports;
    const auto onLadder = [&ladder](quint16 port) { return std::ranges::find(ladder, port) != ladder.end(); };
    {
      const auto first = startedWith("0");
      const auto second = startedWith("0");
      BrowserBridgeServer& one = first->composition->browserBridge();
      BrowserBridgeServer& other = second->composition->browserBridge();
      QTRY_VERIFY(one.port() != 0 && other.port() != 0);
      QVERIFY(!onLadder(one.port()));
      QVERIFY(!onLadder(other.port()));
      QVERIFY(one.port() != other.port());
      QVERIFY(one.statusLine().contains(QString::number(one.port())));

      const std::optional<QString> key = first->app->secrets().browserBridgeKey();
      QVERIFY(key);
      QWebSocket extension;
      extension.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(one.port())));
      QTRY_COMPARE_WITH_TIMEOUT(extension.state(), QAbstractSocket::ConnectedState, 10000);
      extension.sendTextMessage(QString::fromUtf8(
          QJsonDocument(QJsonObject{{"type", "hello"}, {"token", bridgetoken::keyToken(*key)}})
              .toJson(QJsonDocument::Compact)));
      QTRY_VERIFY_WITH_TIMEOUT(one.isAuthorized(), 10000);
      QVERIFY(!other.isAuthorized());
    }
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const auto refused = startedWith(QByteArray::number(taken.serverPort()));
    BrowserBridgeServer& bridge = refused->composition->browserBridge();
    QTRY_VERIFY(bridge.failed());
    QVERIFY(bridge.statusLine().contains(QLatin1String(BrowserBridgeServer::kPortVariable)));
  }

  void importingACSVExport() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    Q_EMIT running.shell->commands().showImport();
    QTRY_COMPARE(running.composition->window().selectedSettingsSection(), QStringLiteral("importData"));
    QQuickItem* view = nullptr;
    QTRY_VERIFY((view = named(running.window->contentItem(), QStringLiteral("importView"))));
    QTRY_VERIFY(named(view, QStringLiteral("importEmpty"))->isVisible());

    QFile file(running.dir.filePath(QStringLiteral("raindrop.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "id,title,note,excerpt,url,folder,tags,created\n"
        "1,Tea guide,,,https://example.com/tea,Kitchen,\"tea, guide\",2024-01-01\n"
        "2,A script,,,javascript:alert(1),Kitchen,,2024-01-01\n"
        "3,Trains,,,https://example.com/trains,,,2024-01-01\n");
    file.close();
    ImportSheet& sheet = running.composition->importSheet();
    auto load = sheet.loadFile(file.fileName(), ImportSource::raindrop);
    QTRY_COMPARE(sheet.count(), 3);
    QQuickItem* importAll = nullptr;
    QTRY_VERIFY((importAll = named(view, QStringLiteral("importAll"))) && importAll->isVisible());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-import-preview.png")));
    click(running.window, importAll);
    QTRY_COMPARE_WITH_TIMEOUT(sheet.result(),
                              QStringLiteral("Imported 2 of 3; some items could not be saved"), 20000);
    QVERIFY(named(view, QStringLiteral("importFinish"))->isVisible());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-import-result.png")));
    QTRY_VERIFY(inLibrary(*running.composition, QStringLiteral("https://example.com/tea")));
    QVERIFY(inLibrary(*running.composition, QStringLiteral("https://example.com/trains")));
    // The folder went up as the save's note. The detail's wait may publish a new list: the id is
    // taken first.
    QString tea;
    for (const Bookmark& save : running.composition->bookmarks().bookmarks())
      if (save.originalUrl == QStringLiteral("https://example.com/tea")) tea = save.id();
    QVERIFY(!tea.isEmpty());
    QCOMPARE(await(running.composition->bookmarks().refreshBookmarkDetail(tea)).userNote(),
             std::optional(QStringLiteral("Kitchen")));
    click(running.window, named(view, QStringLiteral("importFinish")));
    QTRY_VERIFY(named(view, QStringLiteral("importEmpty"))->isVisible());
  }

  // The Import page's drop zone takes the bookmark files dropped on it: an HTML or CSV export
  // (also when the drop itself carries nothing, as under X11) fills the preview and nothing is
  // saved as a link. The window's own rule keeps the rest: a web link dropped on the zone is
  // saved, and a file dropped beside the zone is refused as a link as on any other page.
  void aBookmarkFileDroppedOnTheImportDropZone() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 20000);
    Q_EMIT running.shell->commands().showImport();
    QQuickItem* view = nullptr;
    QTRY_VERIFY((view = named(running.window->contentItem(), QStringLiteral("importView"))));
    QQuickItem* zone = named(view, QStringLiteral("importDropZone"));
    QVERIFY(zone);
    QTRY_VERIFY(zone->isVisible() && named(view, QStringLiteral("importEmpty"))->isVisible());
    ImportSheet& sheet = running.composition->importSheet();
    ToastManager& toasts = running.composition->toasts();

    const auto write = [&](const QString& name, const QByteArray& text) {
      QFile file(running.dir.filePath(name));
      if (!file.open(QIODevice::WriteOnly)) return QUrl();
      file.write(text);
      return QUrl::fromLocalFile(file.fileName());
    };
    const QUrl html = write(QStringLiteral("bookmarks.html"),
                            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                            "<DT><A HREF=\"https://example.com/dropped/one\">One</A>\n"
                            "<DT><A HREF=\"https://example.com/dropped/two\">Two</A>\n</DL><p>\n");
    const QUrl csv =
        write(QStringLiteral("export.csv"),
              "title,url\nTea,https://example.com/dropped/tea\n"
              "Trains,https://example.com/dropped/trains\nMaps,https://example.com/dropped/maps\n");
    QVERIFY(!html.isEmpty() && !csv.isEmpty());
    const size_t before = running.composition->bookmarks().bookmarks().size();

    struct Case {
      const char* name;
      QUrl file;
      bool emptyAtDrop;
      int links;
    };
    for (const Case& c : {Case{"html", html, false, 2}, Case{"csv", csv, false, 3},
                          Case{"html, no data at the drop", html, true, 2}}) {
      sheet.startOver();
      QTRY_VERIFY(named(view, QStringLiteral("importEmpty"))->isVisible());
      const QMimeData none;
      dropOn(zone, *urlsData({c.file}), c.emptyAtDrop ? &none : nullptr);
      QTRY_COMPARE_WITH_TIMEOUT(sheet.count(), c.links, 10000);
      QVERIFY2(named(view, QStringLiteral("importAll"))->isVisible(), c.name);
      QVERIFY2(toasts.message().isEmpty(), qPrintable(toasts.message()));
    }
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-import-dropped-file.png")));
    QCOMPARE(running.composition->bookmarks().bookmarks().size(), before);

    // A web link dropped on the zone goes on to the window, which saves it.
    const QString link = QStringLiteral("https://example.com/dropped/on-the-zone");
    dropOn(zone, *urlsData({QUrl(link)}));
    QTRY_VERIFY_WITH_TIMEOUT(inLibrary(*running.composition, link), 20000);
    QCOMPARE(sheet.count(), 2);

    // Beside the zone the window's rule holds: a file is not a link.
    toasts.dismiss();
    dropOn(named(view, QStringLiteral("importQueue")), *urlsData({html}));
    QTRY_COMPARE_WITH_TIMEOUT(
        toasts.message(), QStringLiteral("Couldn't save the dropped link: Enter a valid HTTP or HTTPS URL."),
        20000);
    QCOMPARE(sheet.count(), 2);
  }

  // An import of many links stopped midway (the application ends while a batch is on its way)
  // keeps what it saved; the next start says so on the Import page, and "Continue Import" saves
  // the rest, each link once on the server.
  void anImportStoppedMidwayGoesOnAtTheNextStart() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    constexpr int kLinks = 4 * ImportSheet::kBatch + 40;
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < kLinks; ++i)
      html += "<DT><A HREF=\"https://example.com/stopped/" + QByteArray::number(i) + "\">Link " +
              QByteArray::number(i) + "</A>\n";
    html += "</DL><p>\n";
    const QString file = QDir(folder.path()).filePath(QStringLiteral("bookmarks.html"));
    {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(html);
    }
    int stoppedAt = 0;
    {
      RunningApp running(profile);
      QVERIFY(running.serverRunning());
      QVERIFY(running.show());
      ImportSheet& sheet = running.composition->importSheet();
      auto load = sheet.loadFile(file, ImportSource::html);
      QTRY_COMPARE(sheet.count(), kLinks);
      // The server is frozen as the first batch is counted: the next one stays on its way however
      // fast the server would have taken the rest.
      const qint64 serverPid = running.composition->selfHost().controller().processId();
      QVERIFY(serverPid > 0);
      std::optional<FrozenServer> frozen;
      QObject watch;  // ends before the server it froze thaws
      connect(&sheet, &ImportSheet::doneChanged, &watch, [&] {
        if (!frozen && sheet.done() >= ImportSheet::kBatch) frozen.emplace(serverPid);
      });
      sheet.startImport();
      QTRY_VERIFY_WITH_TIMEOUT(frozen.has_value(), 20000);
      stoppedAt = sheet.done();
      frozen->thaw();  // stopped by the application's end, in this same turn
    }  // the application ends with the run halfway
    QVERIFY(stoppedAt < kLinks);

    RunningApp restarted(profile);
    QVERIFY(restarted.serverRunning());
    restarted.load();
    QVERIFY(restarted.window && QTest::qWaitForWindowExposed(restarted.window));
    ImportSheet& sheet = restarted.composition->importSheet();
    QVERIFY(sheet.interruptedSaved() >= stoppedAt);
    QCOMPARE(sheet.interruptedTotal(), kLinks);
    Q_EMIT restarted.shell->commands().showImport();
    QQuickItem* view = nullptr;
    QTRY_VERIFY((view = named(restarted.window->contentItem(), QStringLiteral("importView"))));
    QQuickItem* notice = nullptr;
    QTRY_VERIFY((notice = named(view, QStringLiteral("importInterrupted"))) && notice->isVisible());
    QVERIFY(named(view, QStringLiteral("importInterruptedText"))
                ->property("text")
                .toString()
                .contains(QStringLiteral(" of %1 bookmarks were saved").arg(kLinks)));
    QVERIFY(saveSettledScreenshot(restarted.window, QStringLiteral("app-import-interrupted.png")));
    click(restarted.window, named(view, QStringLiteral("importContinue")));
    QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported %1 bookmarks").arg(kLinks), 60000);
    QVERIFY(!notice->isVisible());

    V2BookmarkAPI api(restarted.app->api());
    const auto onServer = await(
        api.loadBookmarks(2 * kLinks, 100, 100,
                          [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
    QMap<QString, int> copies;
    for (const V2BookmarkPreviewDTO& save : onServer)
      ++copies[save.sourceOriginalSharedUrl.value_or(QString())];
    QCOMPARE(copies.size(), kLinks);
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
      QVERIFY2(it.value() == 1, qPrintable(it.key()));

    QVERIFY(runUntilQuit([&restarted] { QVERIFY(chooseQuit(restarted.window)); }, 20000));
  }

  // A file other than a Markdown note dropped on the window is offered to the library as a link,
  // which takes web links only: the refusal is told and nothing is saved.
  void aDroppedFileIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("text") << "shopping list.txt";
    QTest::newRow("picture") << "harbour.png";
  }
  void aDroppedFileIsRefused() {
    QFETCH(QString, name);
    RunningApp running;
    ShownToasts said(running.composition->toasts());
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 20000);
    const size_t before = running.composition->bookmarks().bookmarks().size();
    const QString path = running.dir.filePath(name);
    if (name.endsWith(QLatin1String(".png"))) {
      QImage picture(32, 24, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      QVERIFY(picture.save(path));
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("Milk\nBread\n");
    }
    running.composition->window().handleDrop({QUrl::fromLocalFile(path)}, {});
    QTRY_VERIFY_WITH_TIMEOUT(
        said.said(QStringLiteral("Couldn't save the dropped link: Enter a valid HTTP or HTTPS URL.")), 20000);
    QCOMPARE(said.startingWith(QStringLiteral("Couldn't save the dropped link: "))->style, ToastStyle::error);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-dropped-file-refused.png")));
    QCOMPARE(running.composition->bookmarks().bookmarks().size(), before);
  }
};

QTEST_MAIN(CaptureWindowTest)
#include "CaptureWindowTest.moc"
