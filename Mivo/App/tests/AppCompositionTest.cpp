// The application as main.cpp composes it, against the real mivo-zuvaduv that the self-host
// supervisor starts: the window loads and its library browser shows the server's saves, a
// dropped link is saved and appears, a click selects the save in the window controller, a
// confirmed delete removes it on the server; a signed-out cloud user sees sign-in, and choosing
// self-hosting there switches the mode and starts the server. Screenshots of the running window
// go to <build>/screenshots/app-*.png.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>

#include "App/AppComposition.hpp"
#include "App/NoteAgentRunner.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/UserNoteEdit.hpp"
#include "Capture/AppIntents.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Data/BackendMode.hpp"
#include "Data/OffMain.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Design/Theme.hpp"
#include "Enrichment/EnrichmentServerClient.hpp"
#include "Enrichment/EnrichmentWriteBack.hpp"
#include "Enrichment/MediaIngestionQueue.hpp"
#include "Library/LibraryBrowser.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteCLIComposer.hpp"
#include "Notes/NoteEditorViewModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Notes/QueryBlocksModel.hpp"
#include "Notes/TagPageModel.hpp"
#include "Picks/PlacePins.hpp"
#include "Picks/PlacesService.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"
#include "mivo_base/mutex.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* findByName(QQuickItem* root, const QString& name) {
  return findItem(root, [&](QQuickItem* item) { return item->objectName() == name; });
}

// The QML files an engine reads, by file name; any thread (the engine's loader thread reads most).
class ReadQmlFiles : public QQmlAbstractUrlInterceptor {
 public:
  QUrl intercept(const QUrl& url, DataType type) override {
    if (type == QmlFile) {
      const mivo_base::MutexLock lock(mutex_);
      names_.insert(url.fileName());
    }
    return url;
  }
  bool read(const QString& name) const {
    const mivo_base::MutexLock lock(mutex_);
    return names_.contains(name);
  }

 private:
  mutable mivo_base::Mutex mutex_;
  QSet<QString> names_ GUARDED_BY(mutex_);
};

void saveScreenshot(QQuickWindow* window, const QString& name) {
  QVERIFY(mivo::testing::saveSettledScreenshot(window, name));
}

// Drops the data on the middle of the window as the platform does (enter, move, drop), the drop
// carrying `atDrop` when given; answers the action the window took.
Qt::DropAction dropOnWindow(QQuickWindow* window, const QMimeData& data, const QMimeData* atDrop = nullptr) {
  const QPoint at(window->width() / 2, window->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  QDropEvent drop(at, Qt::CopyAction, atDrop ? atDrop : &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// Runs a note agent's job to its end and records how it ended: the note editor's view of it.
QCoro::Task<void> recordEnd(NoteAgentPort& agents, NoteAgentRun job, QString* ended) {
  try {
    co_await agents.run(std::move(job), [](const QString&) {}, nullptr);
    *ended = QStringLiteral("returned");
  } catch (const Cancelled&) {
    *ended = QStringLiteral("cancelled");
  } catch (...) {
    *ended = QStringLiteral("failed");
  }
}

// A short video whose sound is the spoken `words` (espeak-ng), without captions (ffmpeg).
QByteArray makeSpokenClip(const QDir& dir, const QString& words) {
  const QString speech = dir.filePath(QStringLiteral("speech.wav"));
  const QString clip = dir.filePath(QStringLiteral("spoken.mp4"));
  QProcess espeak;
  espeak.start(QStringLiteral("espeak-ng"),
               {QStringLiteral("-s"), QStringLiteral("140"), QStringLiteral("-w"), speech, words});
  espeak.waitForFinished(60000);
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=white:s=320x240:d=6", "-i", speech, "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
  ffmpeg.waitForFinished(120000);
  QFile file(clip);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processAlive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

}  // namespace

class AppCompositionTest : public QObject {
  Q_OBJECT
  QTemporaryDir fixtures_;

 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  // Every view of the running window loads and binds without a QML warning.
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  // The finder looks at each object once: items that are both children and visual children of
  // their parents, nested deeply, end the walk at once when nothing matches; an object reached only
  // as a visual child or only as a child is found.
  void findObjectLooksAtEachObjectOnce() {
    QQuickItem root;
    QQuickItem* parent = &root;
    for (int depth = 0; depth < 64; ++depth) {
      auto* child = new QQuickItem(parent);  // owned by `parent`
      child->setParentItem(parent);
      parent = child;
    }
    QVERIFY(!findObject(&root, QStringLiteral("absent")));
    const auto visualOnly = std::make_unique<QQuickItem>();
    visualOnly->setObjectName(QStringLiteral("visualOnly"));
    visualOnly->setParentItem(parent);
    QObject* objectOnly = new QObject(parent);  // owned by `parent`
    objectOnly->setObjectName(QStringLiteral("objectOnly"));
    QCOMPARE(findObject(&root, QStringLiteral("visualOnly")), visualOnly.get());
    QCOMPARE(findObject(&root, QStringLiteral("objectOnly")), objectOnly);
  }

  // The root walks the areas lowest first, as the build lists them: each area's own turn comes in
  // that order, and a turn taken ahead of its place comes before its area's own turn.
  void walksTheAreasInTheirBuildOrder() {
    const QStringList areas = QString::fromLatin1(MIVO_AREAS_IN_ORDER).split(QLatin1Char(','));
    QStringList own;
    QStringList ahead;
    qsizetype last = -1;
    for (const AppComposition::AreaTurn& turn : AppComposition::walk()) {
      const qsizetype place = areas.indexOf(turn.area);
      QVERIFY2(place >= 0, qPrintable(turn.area + QStringLiteral(" is not an area of the build")));
      QVERIFY2(!own.contains(turn.area), qPrintable(turn.area + QStringLiteral(" has a turn after its own")));
      if (turn.ahead) {
        ahead << turn.area;
        continue;
      }
      QVERIFY2(place > last, qPrintable(turn.area + QStringLiteral(" comes after an area above it")));
      last = place;
      own << turn.area;
    }
    for (const QString& area : ahead)
      QVERIFY2(own.contains(area),
               qPrintable(area + QStringLiteral(" has a turn ahead but none of its own")));
    QCOMPARE(own.first(), areas.first());
    QCOMPARE(own.last(), areas.last());
  }

  void selfHostedLibraryInTheWindow() {
    // The window is looked at while idle: no enrichment writes back into the library meanwhile.
    ComposedProfile profile;
    profile.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    for (const char* link : {"https://example.com/recipes/tomato-pasta", "https://example.org/travel/kyoto",
                             "https://example.net/design/calm-interfaces"}) {
      await(api.createBookmark(QString::fromLatin1(link), std::nullopt));
    }
    running.load();
    QVERIFY(running.window);
    QCOMPARE(running.window->title(), QStringLiteral("Mivo"));
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    LibraryBrowser& browser = running.composition->library();
    MainWindowController& window = running.composition->window();
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::Main);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 3, 15000);
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));
    // Idle: nothing animates or repaints while nothing changes.
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 15000);
    waitForIdleWindow(running.window);  // the launch's drawing ends; what goes on shows in the count
    int frames = 0;
    const auto counter =
        connect(running.window, &QQuickWindow::frameSwapped, running.window, [&frames] { ++frames; });
    QTest::qWait(1500);  // the span in which an idle window draws nothing
    disconnect(counter);
    QVERIFY2(frames <= 1, qPrintable(QStringLiteral("%1 frames while idle").arg(frames)));

    window.handleDrop({QUrl(QStringLiteral("https://example.com/dropped/notes.md"))}, {});
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 4, 15000);
    // A Markdown file that cannot be read is left out without a message.
    window.handleDrop({QUrl::fromLocalFile(running.dir.filePath(QStringLiteral("notes.md")))}, {});
    QVERIFY(!running.composition->toasts().hasToast());

    browser.selection()->handleBookmarkClick(1, LibrarySelection::NoModifier);
    QVERIFY(!browser.selection()->selectedBookmarkId().isEmpty());
    QCOMPARE(window.selectedBookmarkId(), browser.selection()->selectedBookmarkId());
    saveScreenshot(running.window, QStringLiteral("app-library-light.png"));
    running.composition->theme().setDark(true);
    saveScreenshot(running.window, QStringLiteral("app-library-dark.png"));
    running.composition->theme().setDark(false);

    const QString opened = browser.model()->idAt(2);
    running.shell->commands().post(QStringLiteral("openBookmark"), opened);
    QTRY_COMPARE(window.selectedBookmarkId(), opened);
    QCOMPARE(browser.selection()->selectedBookmarkId(), opened);
    browser.presentation()->setShowBookmarkFilters(true);  // any later change of the library keeps it open
    browser.presentation()->setShowBookmarkFilters(false);
    QCOMPARE(window.selectedBookmarkId(), opened);
    browser.selection()->handleBookmarkClick(1, LibrarySelection::NoModifier);
    QCOMPARE(window.selectedBookmarkId(), browser.selection()->selectedBookmarkId());
    const QString beforeSettings = window.selectedBookmarkId();

    window.windowSheets().presentSheet(QStringLiteral("selfHostPairing"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "SelfHostPairingSheet"));
    saveScreenshot(running.window, QStringLiteral("app-pairing-sheet.png"));
    window.windowSheets().dismissSheet();
    window.openPairingSettings();
    QTRY_VERIFY(findByType(running.window->contentItem(), "SelfHostingSettings"));
    saveScreenshot(running.window, QStringLiteral("app-settings-selfhosting.png"));
    running.composition->theme().setDark(true);
    saveScreenshot(running.window, QStringLiteral("app-settings-selfhosting-dark.png"));
    running.composition->theme().setDark(false);
    window.closeSettings();
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));

    // The save the settings page closed comes back with its inspector, and the keys go on from it.
    QCOMPARE(window.selectedBookmarkId(), beforeSettings);
    QCOMPARE(browser.selection()->selectedBookmarkId(), beforeSettings);
    QVERIFY(window.isInspectorPresented());
    running.window->requestActivate();
    QTest::keyClick(running.window, Qt::Key_Down);
    QCOMPARE(window.selectedBookmarkId(), browser.model()->idAt(2));
    browser.selection()->handleBookmarkClick(1, LibrarySelection::NoModifier);
    const QString doomed = browser.selection()->selectedBookmarkId();
    // Escape cancels the confirmation and leaves the selection behind it alone.
    browser.operations()->requestDelete(1);
    QTRY_VERIFY(openPopup(running.window, QStringLiteral("Delete this save?")));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_COMPARE(browser.operations()->pendingBookmarkDeleteID(), QString());
    QCOMPARE(browser.selection()->selectedBookmarkId(), doomed);
    browser.operations()->requestDelete(1);
    QCOMPARE(browser.operations()->pendingBookmarkDeleteID(), doomed);
    QCOMPARE(browser.listing()->visibleCount(), 4);  // nothing goes before the confirmation
    browser.operations()->confirmDelete();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 3, 15000);
    const auto onServer = await(api.loadBookmarks(
        100, 100, 30, [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
    QCOMPARE(onServer.size(), size_t(3));
    for (const V2BookmarkPreviewDTO& save : onServer) QVERIFY(save.id != doomed);
    QVERIFY(window.selectedBookmarkId().isEmpty());

    browser.selection()->handleBookmarkClick(0, LibrarySelection::NoModifier);
    running.window->requestActivate();
    QTest::keyClick(running.window, Qt::Key_Down);
    QCOMPARE(browser.selection()->selectedBookmarkId(), browser.model()->idAt(1));
    QCOMPARE(window.selectedBookmarkId(), browser.selection()->selectedBookmarkId());
  }

  // What a user drops on the window: a link as a URI list or as text becomes a save, a Markdown
  // file a note that opens, another file is refused with a word.
  void dropsOnTheComposedWindow() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    LibraryBrowser& browser = running.composition->library();
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 15000);
    QCOMPARE(browser.listing()->visibleCount(), 0);

    QMimeData uriList;
    uriList.setUrls({QUrl(QStringLiteral("https://example.com/dropped/as-uri-list"))});
    QCOMPARE(dropOnWindow(running.window, uriList), Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    QMimeData text;
    text.setText(QStringLiteral("https://example.com/dropped/as-text"));
    QCOMPARE(dropOnWindow(running.window, text), Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 2, 15000);
    // As from another application under X11: the data comes while the drag is over the window,
    // none with the drop.
    QMimeData overWindow;
    overWindow.setUrls({QUrl(QStringLiteral("https://example.com/dropped/from-another-app"))});
    QMimeData emptyAtDrop;
    emptyAtDrop.setData(QStringLiteral("text/uri-list"), QByteArray());
    emptyAtDrop.setData(QStringLiteral("text/plain"), QByteArray());
    QCOMPARE(dropOnWindow(running.window, overWindow, &emptyAtDrop), Qt::CopyAction);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 3, 15000);

    QFile markdown(running.dir.filePath(QStringLiteral("Packing list.md")));
    QVERIFY(markdown.open(QIODevice::WriteOnly));
    markdown.write("# Packing list\n\nPassport, charger.\n");
    markdown.close();
    QMimeData note;
    note.setUrls({QUrl::fromLocalFile(markdown.fileName())});
    QCOMPARE(dropOnWindow(running.window, note), Qt::CopyAction);
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")), 15000);
    QCOMPARE(store.note(window.selectedSidebarKey().mid(5))->title, QStringLiteral("Packing list"));

    QFile plain(running.dir.filePath(QStringLiteral("todo.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("call the bank\n");
    plain.close();
    QMimeData refused;
    refused.setUrls({QUrl::fromLocalFile(plain.fileName())});
    QCOMPARE(dropOnWindow(running.window, refused), Qt::CopyAction);
    QTRY_VERIFY(running.composition->toasts().hasToast());
    QCOMPARE(browser.listing()->visibleCount(), 3);
  }

  // The notes part in the running window over the real server: notes created, archived and
  // imported from a dropped Markdown file, today's note, "New Note", the notes page, the archive
  // and the backlinks of a save on its detail page; a note opened in the editor (links,
  // properties, typing and Vim keys saved to the server), a tag's page and a note made from a
  // template.
  // An agent command from the editor's "/" completion, run by a scripted agent found at the
  // path the settings name: the panel opens with the command's instruction, the agent gets the
  // note on its input in a fresh private folder under the runtime directory, and its answer is
  // inserted at the caret and saved.
  void noteAgentInTheComposedWindow() {
    QTemporaryDir scratch;
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const QString record = scratch.filePath(QStringLiteral("record"));
    const QString agent = scratch.filePath(QStringLiteral("agent"));
    QFile script(agent);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\n"
        "pwd > '" +
        record.toUtf8() +
        ".cwd'\n"
        "stat -c %a . > '" +
        record.toUtf8() +
        ".mode'\n"
        "cat > '" +
        record.toUtf8() +
        ".prompt'\n"
        "echo 'Soup on Sunday.'\n"
        "echo 'Then salad.'\n");
    script.close();
    QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ComposedProfile profile;
    profile.configure = [&agent](UserDefaults& defaults) {
      defaults.setString(
          QStringLiteral("localCLI.customExecutablePaths"),
          QString::fromUtf8(
              QJsonDocument(QJsonObject{{QStringLiteral("claude"), agent}}).toJson(QJsonDocument::Compact)));
      defaults.setString(QStringLiteral("localCLI.selectedProviderID"), QStringLiteral("claude"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString plan = await(store.create(QStringLiteral("Soup plan"), QStringLiteral("Make soup")));
    running.composition->window().selectFromSidebar(QStringLiteral("note:") + plan);
    QQuickItem* body = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((body = qobject_cast<QQuickItem*>(findObject(
                                  running.window->contentItem(), QStringLiteral("noteBodyEditor")))) &&
                                 body->isVisible() &&
                                 body->property("text").toString() == QStringLiteral("Make soup"),
                             15000);
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    for (const char typed : std::string_view(" /summ")) QTest::keyClick(running.window, typed);
    QObject* popup = findObject(running.window->contentItem(), QStringLiteral("completionPopup"));
    QVERIFY(popup);
    auto* editor = qvariant_cast<NoteEditorViewModel*>(popup->property("model"));
    QVERIFY(editor);
    QTRY_VERIFY(popup->property("visible").toBool());
    QCOMPARE(editor->completionKind(), QStringLiteral("command"));
    QCOMPARE(editor->completion()->count(), 1);
    saveScreenshot(running.window, QStringLiteral("app-note-command-completion.png"));
    editor->chooseCompletion(0);
    QCOMPARE(body->property("text").toString(), QStringLiteral("Make soup "));
    QObject* panel = findObject(running.window->contentItem(), QStringLiteral("noteCLIComposer"));
    QVERIFY(panel && panel->property("visible").toBool());
    NoteCLIComposer* cli = editor->cli();
    QVERIFY(cli->prompt().startsWith(QStringLiteral("Summarize this note concisely.")));
    QTRY_VERIFY_WITH_TIMEOUT(!cli->agents().isEmpty(), 15000);  // the scripted agent is detected
    QCOMPARE(cli->agentName(), QStringLiteral("Claude Code"));
    // Run sits inside the panel, the panel's 12 margin around it.
    auto* panelItem = qobject_cast<QQuickItem*>(panel);
    auto* runButton = qobject_cast<QQuickItem*>(findObject(panel, QStringLiteral("cliRunButton")));
    QVERIFY(panelItem && runButton);
    QTRY_VERIFY(runButton->isVisible() && runButton->width() > 0);
    const QRectF runRect =
        runButton->mapRectToItem(panelItem, QRectF(0, 0, runButton->width(), runButton->height()));
    QVERIFY2(runRect.right() <= panelItem->width() - 12 + 0.5 &&
                 runRect.bottom() <= panelItem->height() - 12 + 0.5,
             qPrintable(QStringLiteral("Run ends at %1,%2 in %3x%4")
                            .arg(runRect.right())
                            .arg(runRect.bottom())
                            .arg(panelItem->width())
                            .arg(panelItem->height())));
    saveScreenshot(running.window, QStringLiteral("app-note-agent-ready.png"));
    cli->run();
    QTRY_VERIFY_WITH_TIMEOUT(!cli->running(), 15000);
    QCOMPARE(cli->error(), QString());
    QCOMPARE(cli->output(), QStringLiteral("Soup on Sunday.\nThen salad.\n"));
    saveScreenshot(running.window, QStringLiteral("app-note-agent-answer.png"));
    const auto read = [&record](const char* suffix) {
      QFile file(record + QLatin1String(suffix));
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
    QVERIFY(read(".prompt").contains(
        QStringLiteral("\n\nNOTE TITLE\nSoup plan\n\nNOTE BODY\nMake soup \nEND NOTE")));
    const QString folder = read(".cwd");
    QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(runtime).absoluteFilePath());
    QCOMPARE(read(".mode"), QStringLiteral("700"));
    QVERIFY(!QFileInfo::exists(folder));
    cli->insert();
    QTRY_VERIFY(!panel->property("visible").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(store.note(plan)->body,
                              QStringLiteral("Make soup \n\nSoup on Sunday.\nThen salad.\n"), 15000);
    qunsetenv("XDG_RUNTIME_DIR");
  }

  // A note agent still answering when the application goes: its tool is stopped and the note
  // editor's run resumes with Cancelled there and then (no event loop), so that its private
  // folder goes with it.
  void noteAgentRunsEndWithTheApplication() {
    QTemporaryDir home;
    const QString h = home.path();
    QVERIFY(QDir().mkpath(h + "/bin"));
    QFile script(h + "/bin/claude");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\necho $$ > '" + h.toUtf8() +
                 "/tool.pid'\nwhile :; do echo 'still answering'; sleep 0.05; done\n");
    script.close();
    QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserDefaults defaults(h + "/settings.ini");
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kExtraPathEntriesKey), h + "/bin");
    defaults.setString(QStringLiteral("localCLI.selectedProviderID"), QStringLiteral("claude"));
    SystemLocalCLIService::Options options;
    options.home = h;
    options.environment = {{"PATH", "/usr/bin:/bin"}};
    SystemLocalCLIService service(defaults, options);
    QVERIFY(waitUntil([&] { return service.status("claude") && service.status("claude")->available; }));
    QString ended;  // outlives the runner, which resumes the run when it goes
    auto agents = std::make_unique<NoteAgentRunner>(service);
    auto running =
        recordEnd(*agents, NoteAgentRun{QStringLiteral("q"), h, QStringLiteral("claude"), true, 600}, &ended);
    const auto toolPid = [&] {
      QFile file(h + "/tool.pid");
      return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    QVERIFY(waitUntil([&] { return processAlive(toolPid()); }));
    agents.reset();
    QCOMPARE(ended, QStringLiteral("cancelled"));
    QVERIFY(!processAlive(toolPid()));
  }

  // Work on the shared pool under way when the application goes, as at the end of a run that
  // the next start follows in the same process: its caller resumes as the composition goes, while
  // the services it goes on in are there, and nothing of it is left for a later event loop.
  void poolWorkInFlightEndsWhileTheServicesAreThere() {
    QTemporaryDir folder;
    auto composition = std::make_unique<AppComposition>(composedParts({}, QDir(folder.path())));
    QSemaphore gate;
    std::optional<bool> servicesThere;  // set when the caller goes on
    const auto caller = [](QThreadPool& pool, QSemaphore& gate, QPointer<BookmarkService> saves,
                           std::optional<bool>& there) -> QCoro::Task<void> {
      co_await offMain(pool, [&gate] { gate.acquire(); });
      there = !saves.isNull();
    };
    QCoro::Task<void> awaiting = caller(composition->data().pool(), gate,
                                        QPointer<BookmarkService>(&composition->bookmarks()), servicesThere);
    QVERIFY(!awaiting.isReady());
    gate.release();  // the work ends as the application goes, its finish not delivered yet
    composition.reset();
    QCoreApplication::sendPostedEvents();  // as the next start's event loop would
    QVERIFY(awaiting.isReady());
    QCOMPARE(servicesThere, std::optional<bool>(true));
  }

  // Query blocks in a note: their cards beside the body, evaluated over the server's notes and
  // saves, a new block shown before the note is saved, and rows that open their note or save.
  void queryBlocksInTheComposedWindow() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const QString soup =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->library().listing()->visibleCount(), 1, 15000);
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    const QString reading =
        await(store.create(QStringLiteral("Reading list"), QStringLiteral("- The Overstory")));
    const QString garden = await(store.create(QStringLiteral("Garden"), QStringLiteral("Tomatoes")));
    for (const auto& [id, status] : {std::pair{reading, "planned"}, std::pair{garden, "done"}}) {
      NotePatch marked;
      marked.properties = QMap<QString, QString>{{QStringLiteral("status"), QString::fromLatin1(status)}};
      await(store.patch(id, marked));
    }
    const QString board = await(store.create(
        QStringLiteral("Dashboard"),
        QStringLiteral("What is on.\n{{query TABLE title, status FROM notes WHERE status = \"planned\"}}\n"
                       "{{query LIST FROM bookmarks}}\n{{query COUNT FROM notes}}\n{{query FIND x}}\n")));

    window.selectFromSidebar(QStringLiteral("note:") + board);
    QQuickItem* section = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((section = findItem(running.window->contentItem(),
                                                 [](QQuickItem* item) {
                                                   return item->objectName() ==
                                                              QLatin1String("queriesSection") &&
                                                          item->isVisible();
                                                 })) != nullptr,
                             15000);
    QObject* popup = findObject(running.window->contentItem(), QStringLiteral("completionPopup"));
    auto* editor = qvariant_cast<NoteEditorViewModel*>(popup->property("model"));
    QVERIFY(editor);
    QueryBlocksModel& cards = *editor->queries();
    QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 4, 15000);
    const auto role = [&cards](int card, int which) { return cards.data(cards.index(card), which); };
    QCOMPARE(role(0, QueryBlocksModel::ColumnsRole).toStringList(), (QStringList{"TITLE", "STATUS"}));
    QCOMPARE(role(0, QueryBlocksModel::TotalRole).toInt(), 1);
    QCOMPARE(role(1, QueryBlocksModel::TotalRole).toInt(), 1);
    QCOMPARE(role(2, QueryBlocksModel::TotalRole).toInt(), 3);
    QVERIFY(role(3, QueryBlocksModel::FailedRole).toBool());
    QCOMPARE(role(3, QueryBlocksModel::MessageRole).toString(),
             QStringLiteral("MivoQuery must start with TABLE, LIST, or COUNT."));

    // A block typed at the end shows before the note is saved.
    QQuickItem* body = qobject_cast<QQuickItem*>(
        findObject(running.window->contentItem(), QStringLiteral("noteBodyEditor")));
    QVERIFY(body);
    body->forceActiveFocus();
    body->setProperty("cursorPosition", body->property("length"));
    for (const char typed : std::string_view("{{query LIST FROM all LIMIT 2}}"))
      QTest::keyClick(running.window, typed);
    QTRY_COMPARE_WITH_TIMEOUT(cards.count(), 5, 15000);
    QVERIFY(store.note(board)->body.indexOf(QLatin1String("LIMIT 2")) < 0 || editor->savePending());
    QTRY_VERIFY_WITH_TIMEOUT(!editor->savePending(), 15000);
    saveScreenshot(running.window, QStringLiteral("app-note-query-blocks.png"));

    // Rows open what they stand for: the table's note, then the list's save.
    const auto clickRow = [&running](const QString& title) {
      QQuickItem* row = findItem(running.window->contentItem(), [&title](QQuickItem* item) {
        return item->objectName() == QLatin1String("queryRow") && item->isVisible() &&
               item->property("title").toString() == title;
      });
      QVERIFY2(row, qPrintable(title));
      QTest::mouseClick(running.window, Qt::LeftButton, Qt::NoModifier,
                        row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    };
    clickRow(QStringLiteral("Reading list"));
    QTRY_COMPARE_WITH_TIMEOUT(window.selectedSidebarKey(), QStringLiteral("note:") + reading, 15000);
    window.selectFromSidebar(QStringLiteral("note:") + board);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(running.window->contentItem(),
                                      [](QQuickItem* item) {
                                        return item->objectName() == QLatin1String("queryRow") &&
                                               item->isVisible();
                                      }),
                             15000);
    const QString soupTitle = running.composition->bookmarks().bookmarks().front().displayTitle();
    clickRow(soupTitle);
    QTRY_COMPARE_WITH_TIMEOUT(window.selectedBookmarkId(), soup, 15000);
  }

  void notesInTheComposedWindow() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const QString soup =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    LibraryBrowser& browser = running.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    NoteService& store = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);

    const QString plan = await(store.create(
        QStringLiteral("Weekly plan"), QStringLiteral("Groceries for the week\nMake [[bookmark:") + soup +
                                           QStringLiteral("|tomato soup]] on Sunday\nSee [[Reading list]]")));
    const QString reading = await(store.create(QStringLiteral("Reading list"),
                                               QStringLiteral("- The Overstory\n- Braiding Sweetgrass")));
    QCOMPARE(store.note(plan)->outgoingLinks.at(1).targetId, reading);  // repaired after the creation
    NotePatch planned;
    planned.tags = QStringList{QStringLiteral("home")};
    planned.properties = QMap<QString, QString>{{QStringLiteral("status"), QStringLiteral("planned")},
                                                {QStringLiteral("week"), QStringLiteral("51")}};
    await(store.patch(plan, planned));

    // The note in the editor: its body as text, its links and properties beside it; typing is saved.
    window.selectFromSidebar(QStringLiteral("note:") + plan);
    QQuickItem* body = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((body = qobject_cast<QQuickItem*>(findObject(
                                  running.window->contentItem(), QStringLiteral("noteBodyEditor")))) &&
                                 body->isVisible(),
                             15000);
    QCOMPARE(body->property("text").toString(), store.note(plan)->body);
    auto* context = qobject_cast<QQuickItem*>(
        findObject(running.window->contentItem(), QStringLiteral("noteContextPanel")));
    QVERIFY(context && context->isVisible());
    body->forceActiveFocus();
    // Ctrl+I, which the menu bar's Toggle Inspector owns, hides the note's side panel and shows it again.
    QTest::keyClick(running.window, Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(!context->isVisible());
    QTest::keyClick(running.window, Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(context->isVisible());
    QVERIFY(body->hasActiveFocus());
    body->setProperty("cursorPosition", body->property("length"));
    for (const char typed : std::string_view(" Soon.")) QTest::keyClick(running.window, typed);
    QVERIFY2(body->property("text").toString().endsWith(QStringLiteral(" Soon.")),
             qPrintable(body->property("text").toString()));
    QTRY_VERIFY_WITH_TIMEOUT(store.note(plan)->body.endsWith(QStringLiteral("See [[Reading list]] Soon.")),
                             15000);
    QCOMPARE(store.note(plan)->outgoingLinks.size(), 2u);
    // Vim keys (File ▸ Enable Vim Mode): Escape, "0" and "x" delete the line's first character.
    running.shell->toggleVimMode();
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTest::keyClick(running.window, '0');
    QTest::keyClick(running.window, 'x');
    QTRY_VERIFY_WITH_TIMEOUT(store.note(plan)->body.endsWith(QStringLiteral("\nee [[Reading list]] Soon.")),
                             15000);
    QCOMPARE(
        findObject(running.window->contentItem(), QStringLiteral("vimKeys"))->property("mode").toString(),
        QStringLiteral("normal"));
    // NORMAL mode draws a block caret over the character, insert mode a line.
    auto* caret = qobject_cast<QQuickItem*>(findObject(body, QStringLiteral("bodyCaret")));
    QVERIFY(caret);
    QVERIFY2(caret->width() >= 4, qPrintable(QString::number(caret->width())));
    QTest::keyClick(running.window, 'i');
    QTRY_VERIFY(caret->width() < 2);
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(caret->width() >= 4);
    saveScreenshot(running.window, QStringLiteral("app-note-editor.png"));
    const QString old =
        await(store.create(QStringLiteral("Old garden notes"), QStringLiteral("Tomatoes by the fence.")));
    await(store.archive(old));
    QVERIFY(store.note(old)->archivedAt);

    QFile file(running.dir.filePath(QStringLiteral("Trip ideas.md")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("---\ntags: [travel, lisbon]\n---\n# Lisbon trip ideas\n\nTram 28 and a day in Sintra.\n");
    file.close();
    window.handleDrop({QUrl::fromLocalFile(file.fileName())}, {});
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")) &&
                                 window.selectedSidebarKey() != QStringLiteral("note:") + plan,
                             15000);
    const auto imported = store.note(window.selectedSidebarKey().mid(5));
    QVERIFY(imported);
    QCOMPARE(imported->title, QStringLiteral("Lisbon trip ideas"));
    QCOMPARE(imported->tags, (QStringList{"travel", "lisbon"}));

    // A tag's page: the notes that carry it.
    running.shell->commands().post(QStringLiteral("openTag"), QStringLiteral("#Travel"));
    QTRY_COMPARE_WITH_TIMEOUT(window.selectedSidebarKey(), QStringLiteral("tag:travel"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(running.window->contentItem(),
                                      [](QQuickItem* item) {
                                        return item->objectName() == QLatin1String("taggedNotes") &&
                                               item->isVisible();
                                      }),
                             15000);
    QCOMPARE(running.composition->notes().tagPage()->total(), 1);
    // Its map of content comes from the reflection area's generator.
    QTRY_VERIFY(findItem(running.window->contentItem(), [](QQuickItem* item) {
      return item->objectName() == QLatin1String("generateMOC") && item->isVisible();
    }));
    saveScreenshot(running.window, QStringLiteral("app-tag-page.png"));
    TagPageModel& tagPage = *running.composition->notes().tagPage();
    tagPage.generate();
    QVERIFY(tagPage.generating());
    QTRY_VERIFY_WITH_TIMEOUT(!tagPage.generating(), 30000);
    QVERIFY(!tagPage.mocError().isEmpty() || window.selectedSidebarKey().startsWith(QLatin1String("note:")));
    tagPage.dismissError();

    // Today: the day's note is created from its template and opened; asked again, it is found.
    running.shell->commands().post(QStringLiteral("openToday"));
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")) &&
                                 window.selectedSidebarKey() != QStringLiteral("note:") + imported->id(),
                             15000);
    const QString today = window.selectedSidebarKey().mid(5);
    QVERIFY(store.note(today));
    QCOMPARE(store.note(today)->properties.value(QStringLiteral("dailyNote")),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(store.note(today)->tags, QStringList{QStringLiteral("daily")});

    running.composition->notes().newNote();
    QTRY_COMPARE_WITH_TIMEOUT(store.notes().size(), size_t(6), 15000);

    // File ▸ New from Template…: the second template (Down, Return) becomes a note with its tags,
    // opened in the editor.
    running.shell->commands().post(QStringLiteral("showTemplatePicker"));
    QQuickItem* templates = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((templates = qobject_cast<QQuickItem*>(findObject(
                                  running.window->contentItem(), QStringLiteral("templateList")))) ||
                                 (templates = qobject_cast<QQuickItem*>(
                                      findObject(running.window, QStringLiteral("templateList")))),
                             15000);
    saveScreenshot(running.window, QStringLiteral("app-template-picker.png"));
    QTest::keyClick(running.window, Qt::Key_Down);
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(store.notes().size(), size_t(7), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(store.note(window.selectedSidebarKey().mid(5)) &&
                                 store.note(window.selectedSidebarKey().mid(5))->tags == QStringList{"book"},
                             15000);

    window.selectFromSidebar(QStringLiteral("notes"));
    QCOMPARE(window.contentPlace(), QStringLiteral("notes"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "NotesList"));
    saveScreenshot(running.window, QStringLiteral("app-notes-list.png"));
    window.selectFromSidebar(QStringLiteral("archivedNotes"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "ArchivedNotes"));
    saveScreenshot(running.window, QStringLiteral("app-notes-archive.png"));

    window.selectFromSidebar(QStringLiteral("allBookmarks"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));
    browser.selection()->handleBookmarkClick(0, LibrarySelection::NoModifier);
    QTRY_COMPARE(window.selectedBookmarkId(), soup);
    QTRY_VERIFY(findItem(running.window->contentItem(), [](QQuickItem* item) {
      return item->objectName() == QLatin1String("detailBacklinks") && item->isVisible() &&
             item->height() > 0;
    }));
    saveScreenshot(running.window, QStringLiteral("app-bookmark-backlinks.png"));
  }

  // The map asks the server for its places; markers, the list and the inspector follow the selection.
  void placesMapInTheComposedWindow() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const QString hall =
        await(api.createBookmark(QStringLiteral("https://example.com/harbour-hall"), std::nullopt)).id;
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    PlacesService& places = running.composition->places();
    QTRY_COMPARE_WITH_TIMEOUT(running.composition->library().listing()->visibleCount(), 1, 15000);
    window.selectFromSidebar(QStringLiteral("map"));
    QCOMPARE(window.contentPlace(), QStringLiteral("map"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "PlacesMapPage"));
    QTRY_VERIFY_WITH_TIMEOUT(!places.isLoading(), 15000);
    QCOMPARE(places.loadError(), QString());
    QCOMPARE(places.count(), 0);
    saveScreenshot(running.window, QStringLiteral("app-map-empty.png"));

    const QString pinsJson = QStringLiteral(R"([
      {"id":"a","name":"Harbour Hall","city":"San Francisco","latitude":37.8080,"longitude":-122.4177,
       "placeType":"museum","sourceBookmarkIds":["%1"]},
      {"id":"b","name":"Corner Coffee House","city":"Oakland","latitude":37.8044,"longitude":-122.2712},
      {"id":"c","name":"Golden Gate Park","latitude":37.7694,"longitude":-122.4862,"placeType":"park"},
      {"name":"No coordinates","latitude":null,"longitude":null}])");
    const PlacePinsAnswer answer =
        PlacePins::read(QJsonDocument::fromJson(pinsJson.arg(hall).toUtf8()).toVariant());
    places.applyLoaded(answer.pins, answer.entryCount);
    QCOMPARE(places.skippedCount(), 1);
    QCOMPARE(places.selectedId(), QStringLiteral("a"));  // the first place after a load
    QCOMPARE(places.linkedBookmark().value(QStringLiteral("id")), QVariant(hall));
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("relatedSaveCard")));
    QQuickItem* marker = nullptr;
    QTRY_VERIFY((marker = findByName(running.window->contentItem(), QStringLiteral("marker:b"))));
    QQuickItem* map = findByName(running.window->contentItem(), QStringLiteral("placesMap"));
    QVERIFY(map);
    QTRY_VERIFY(map->width() > 0);
    // Every marker lies inside the fitted map.
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
      QQuickItem* m = findByName(running.window->contentItem(), QStringLiteral("marker:") + id);
      QVERIFY(m);
      const QPointF centre = m->mapToItem(map, QPointF(m->width() / 2, m->height() - 12));
      QVERIFY2(QRectF(0, 0, map->width(), map->height()).contains(centre), qPrintable(id));
    }
    saveScreenshot(running.window, QStringLiteral("app-map-places.png"));

    // Clicking a marker selects it and flies there; clicking the map clears the selection.
    QTest::mouseClick(running.window, Qt::LeftButton, {},
                      marker->mapToScene(QPointF(marker->width() / 2, marker->height() - 8)).toPoint());
    QTRY_COMPARE(places.selectedId(), QStringLiteral("b"));
    QTRY_COMPARE(places.camera()->latitudeSpan(), 0.02);  // the camera flies there
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("inspectorName")));
    QCOMPARE(findByName(running.window->contentItem(), QStringLiteral("inspectorName"))->property("text"),
             QVariant(QStringLiteral("Corner Coffee House")));
    saveScreenshot(running.window, QStringLiteral("app-map-selected.png"));
    QTest::mouseClick(running.window, Qt::LeftButton, {}, map->mapToScene(QPointF(20, 20)).toPoint());
    QTRY_COMPARE(places.selectedId(), QString());

    // A list row selects its place and moves the camera there; the zoom buttons stop at their limits.
    auto click = [&running](const QString& name) {
      QQuickItem* item = findByName(running.window->contentItem(), name);
      QVERIFY2(item, qPrintable(name));
      QTest::mouseClick(running.window, Qt::LeftButton, {},
                        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    click(QStringLiteral("placeRow:c"));
    QTRY_COMPARE(places.selectedId(), QStringLiteral("c"));
    QTRY_COMPARE(places.camera()->centreLatitude(), 37.7694);
    QTRY_COMPARE(places.camera()->centreLongitude(), -122.4862);
    for (int i = 0; i < 6; ++i) click(QStringLiteral("mapControl:plus"));
    QTRY_COMPARE(places.camera()->latitudeSpan(), 0.002);
    for (int i = 0; i < 25; ++i) click(QStringLiteral("mapControl:minus"));
    QTRY_COMPARE(places.camera()->latitudeSpan(), 170.0);
    QTRY_COMPARE(places.camera()->longitudeSpan(), 350.0);
    click(QStringLiteral("mapControl:viewfinder"));
    QTRY_COMPARE(
        places.camera()->region(),
        *PlacesCamera::fitRegion({{37.8080, -122.4177}, {37.8044, -122.2712}, {37.7694, -122.4862}}));

    // The inspector's related-save card opens the save in a sheet over the map.
    places.select(QStringLiteral("a"));
    QQuickItem* open = findByName(running.window->contentItem(), QStringLiteral("relatedSaveCard"));
    QTRY_VERIFY(open && open->isVisible());
    QVERIFY(waitForIdleWindow(running.window));  // the inspector lays out again once shown
    QTest::mouseClick(running.window, Qt::LeftButton, {},
                      open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
    QTRY_VERIFY(findByType(running.window->contentItem(), "MapBookmarkDetailSheet"));
    QCOMPARE(window.contentPlace(), QStringLiteral("map"));
  }

  // Picks and media saves reach the server through the bookmark service's neighbours.
  // A video without captions: the composed ingestion downloads it with yt-dlp, extracts its sound
  // with ffmpeg and hears the speech with PocketSphinx.
  void aCaptionlessVideoIsTranscribedFromItsSpeech() {
    const QByteArray clip =
        makeSpokenClip(QDir(fixtures_.path()), QStringLiteral("hello world. the weather is good today."));
    QVERIFY2(clip.size() > 1000, "espeak-ng and ffmpeg made no spoken clip");
    FakeHttpServer site([&clip](const RecordedRequest& r) {
      if (r.target.startsWith("/spoken.mp4")) return ScriptedAnswer{200, clip, "video/mp4"};
      return ScriptedAnswer{404, "", "text/plain"};
    });
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) { defaults.remove(QStringLiteral("selfHost.ytdlpPath")); };
    // The clip is served from this machine, which the downloader may reach here only.
    profile.compose = [](AppComposition::Options& parts) {
      parts.ingest.reachable = [](const mivo_base::address::Address& a) {
        return a == mivo_base::address::Address::v4(127, 0, 0, 1) || mivo_base::address::is_public(a);
      };
    };
    RunningApp running(profile);
    const QUrl link(QString(site.baseURL()).replace(QStringLiteral("/v2"), QStringLiteral("/spoken.mp4")));
    const SelfHostIngestOutcome outcome = await(running.composition->ingestion().ingest(link));
    const auto* payload = std::get_if<SelfHostIngestPayload>(&outcome);
    QVERIFY2(payload, payload ? "" : qPrintable(std::get<SelfHostIngestFailure>(outcome).userMessage));
    QCOMPARE(payload->transcriptEngine, std::optional<QString>(QStringLiteral("pocketsphinx")));
    // The recogniser's reading of synthetic speech is rough; its distinctive word comes through.
    const QString heard = payload->transcript.value_or(QString());
    QVERIFY2(heard.contains(QLatin1String("weather")) && heard.split(u' ').size() >= 4, qPrintable(heard));
    QDir(payload->directory).removeRecursively();
  }

  void picksAndMediaSavesOverTheServer() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const V2BookmarkPreviewDTO saved =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/soup"), std::nullopt));
    V2DynamicAPI dynamic(running.app->api());
    V2ProfileDataAPI profile(dynamic, running.app->api());
    await(profile.createPick(QStringLiteral("Weeknight dinners"), QStringLiteral("Quick ones"),
                             QStringLiteral("🍲"), std::nullopt, false, false, {saved.id}));
    BookmarkService& service = running.composition->bookmarks();
    await(service.fetchPicks());
    QCOMPARE(service.picks().size(), size_t(1));
    const VornPick& pick = service.picks().front();
    QCOMPARE(pick.title, QStringLiteral("Weeknight dinners"));
    QCOMPARE(pick.description, std::optional<QString>(QStringLiteral("Quick ones")));
    QCOMPARE(pick.emoji, QStringLiteral("🍲"));
    QCOMPARE(pick.bookmarkIds, QStringList{saved.id});
    QVERIFY(pick.firestoreId.has_value());
    await(service.fetchPlans());
    QVERIFY(service.plans().empty());

    await(service.refreshBookmarks(100, true));
    const QString id = await(service.uploadMediaBookmark(
        QByteArray("plain words"), QStringLiteral("notes.txt"), QStringLiteral("text/plain")));
    QVERIFY(!id.isEmpty());
    const auto onServer = await(api.loadBookmarks(
        100, 100, 30, [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
    QCOMPARE(onServer.size(), size_t(2));
    QVERIFY(std::any_of(service.bookmarks().cbegin(), service.bookmarks().cend(),
                        [&](const Bookmark& b) { return b.id() == id; }));
  }

  // A command-line save and search run on the composed bookmark service; the new save is in the
  // desktop search index at once.
  void intentsAndTheSearchIndexOverTheServer() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    AppIntents& intents = running.composition->intents();
    using Kind = AppIntentRequest::Kind;
    const QString saved =
        await(intents.perform({Kind::saveURL, QStringLiteral("https://example.com/tea/oolong"),
                               QStringLiteral("  steep twice \n")}));
    QVERIFY2(saved.startsWith(QStringLiteral("Saved! Bookmark ID: ")), qPrintable(saved));
    const QString id = saved.mid(QStringLiteral("Saved! Bookmark ID: ").size());
    const Bookmark detail = await(running.composition->bookmarks().refreshBookmarkDetail(id));
    QCOMPARE(detail.userNote(), std::optional<QString>(QStringLiteral("steep twice")));
    // Indexed beside the window, in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->searchIndex().item(QStringLiteral("bookmark:") + id),
                             15000);
    const auto indexed = running.composition->searchIndex().item(QStringLiteral("bookmark:") + id);
    QCOMPARE(indexed->url, QStringLiteral("https://example.com/tea/oolong"));
    QCOMPARE(await(intents.perform({Kind::search, QStringLiteral("zzyzx"), std::nullopt})),
             QStringLiteral("No bookmarks found for 'zzyzx'"));
    QVERIFY_THROWS_EXCEPTION(
        std::exception,
        await(intents.perform({Kind::saveURL, QStringLiteral("ftp://example.com/x"), std::nullopt})));
  }

  void libraryReconnectsWhenTheServerRestarts() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    await(api.createBookmark(QStringLiteral("https://example.org/before/restart"), std::nullopt));
    running.load();
    QVERIFY(running.window);
    LibraryBrowser& browser = running.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    SelfHostServerController& server = running.composition->selfHost().controller();
    const auto baseURL = [&] {
      return running.app->defaults().string(QString::fromLatin1(kSelfHostedBaseURLKey));
    };
    const auto firstURL = baseURL();
    const qint64 first = server.processId();
    QVERIFY(first > 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    QVERIFY(waitUntil([&] { return server.isRunning() && server.processId() != first; }, 30000));
    QVERIFY(baseURL() != firstURL);  // a new port
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    QVERIFY(!running.composition->toasts().hasToast());
    await(api.createBookmark(QStringLiteral("https://example.org/after/restart"), std::nullopt));
    // A refresh the restart set off may have read the list before that save existed, and a forced
    // refresh joins a running one: the forced refresh starts once none runs.
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 15000);
    browser.refresh(true);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 2, 30000);
  }

  // A delete made while the server is away leaves the list and says it waits in the outbox.
  void queuedDeleteSaysSoInTheWindow() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const QString id =
        await(api.createBookmark(QStringLiteral("https://example.org/offline/delete"), std::nullopt)).id;
    running.load();
    QVERIFY(running.window);
    LibraryBrowser& browser = running.composition->library();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    running.composition->selfHost().controller().terminateForQuit();
    QVERIFY(waitUntil([&] { return !running.composition->selfHost().controller().isRunning(); }, 15000));
    await(running.composition->bookmarks().deleteBookmark(id));
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 0, 15000);
    QCOMPARE(running.composition->toasts().message(), QString::fromLatin1(kChangeQueued));
    await(running.composition->bookmarks().updateUserNote(
        id, userNoteEdit(std::nullopt, QStringLiteral("written while away"))));
    // The save's enrichment writes its status meanwhile, queued behind the delete.
    EnrichmentServerClient enrichment(running.app->api());
    await(enrichment.patch(QStringLiteral("bookmarks/") + id, waitingStatusBody()));
    const std::optional<QString> account = await(running.app->api().currentAccount());
    QVERIFY(account);
    QSignalSpy drained(&running.app->api(), &V2ProductionAPIClient::outboxDrained);
    // The server comes back: the queued delete reaches it without a restart of the application,
    // and no refresh meanwhile brings the save back.
    running.composition->selfHost().controller().applyBackendMode();
    QVERIFY(running.serverRunning());
    QVERIFY(waitUntil(
        [&] {
          const auto onServer = await(api.loadBookmarks(
              100, 100, 30,
              [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; }));
          return onServer.empty();
        },
        20000));
    QCOMPARE(browser.listing()->visibleCount(), 0);
    // The note on the deleted save was refused for good: it alone is listed with the refused
    // changes, and the library header keeps saying so. The enrichment's status write, refused with
    // it, was no change of the user's.
    const auto wentWhole = [&drained] {
      return std::any_of(drained.begin(), drained.end(),
                         [](const QList<QVariant>& d) { return d.at(1).toUInt() == 0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(wentWhole(), 15000);
    const std::vector<RefusedMutation> listed =
        CoreRefusedMutations(running.app->cores()).refusedMutations(*account);
    QCOMPARE(listed.size(), std::size_t{1});
    QCOMPARE(listed.front().method, QStringLiteral("PATCH"));
    QCOMPARE(listed.front().path, QStringLiteral("bookmarks/") + id);
    RefusedMutationsModel& refused = running.app->refusedMutations();
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->statusNote(),
                              QStringLiteral("The server refused 1 queued change(s); they were not saved."),
                              15000);
    saveScreenshot(running.window, QStringLiteral("app-library-refused.png"));
    // Queued changes that a later drain finds refused for good are told, not only logged.
    Q_EMIT running.app->api().mutationsRefused(2);
    QCOMPARE(running.composition->toasts().message(),
             QStringLiteral("The server refused 2 queued change(s); they were not saved."));
  }

  // The menu bar's File menu holds the commands in their groups; a command whose screen is not
  // built is disabled and says so.
  void menuBarOfTheWindow() {
    RunningApp running(QStringLiteral("cloud"), true);
    running.load();
    QVERIFY(running.window);
    auto* bar = running.window->property("menuBar").value<QQuickItem*>();
    QVERIFY(bar);
    QStringList menus;
    const QQmlListReference menuList(bar, "menus");
    for (qsizetype i = 0; i < menuList.count(); ++i) menus << menuList.at(i)->property("title").toString();
    QCOMPARE(menus, QStringList({QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                 QStringLiteral("&Window")}));
    QObject* file = menuList.at(0);
    auto row = [file](int index) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(file, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
      return item;
    };
    // Each row: its title, its keys, and whether it is off; a disabled row keeps its name and
    // says why.
    QStringList rows;
    for (int i = 0; i < file->property("count").toInt(); ++i) {
      const QString text = row(i)->property("title").toString();
      if (text.isEmpty()) {
        rows << QStringLiteral("-");
        continue;
      }
      const QString keys = row(i)->property("shortcutText").toString();
      const bool active = row(i)->property("active").toBool();
      rows << text + (keys.isEmpty() ? QString() : QStringLiteral(" ") + keys) +
                  (active ? QString() : QStringLiteral(" [off]"));
      if (!active) QVERIFY(!row(i)->property("reason").toString().isEmpty());
    }
    // Quit takes the platform's own keys (none under some platform themes).
    const QString quitKeys = QKeySequence(QKeySequence::Quit).toString(QKeySequence::NativeText);
    QCOMPARE(rows,
             QStringList({QStringLiteral("Command Bar Ctrl+K"), QStringLiteral("Quick Save Ctrl+Shift+O"),
                          QStringLiteral("New Note Ctrl+N"), QStringLiteral("Today Ctrl+T"),
                          QStringLiteral("Enable Vim Mode Ctrl+Alt+Shift+V"),
                          QStringLiteral("New from Template\u2026 Ctrl+Shift+N"), QStringLiteral("-"),
                          QStringLiteral("Toggle Inspector Ctrl+I"), QStringLiteral("Ask Mivo Ctrl+Shift+A"),
                          QStringLiteral("-"), QStringLiteral("List View Ctrl+1"),
                          QStringLiteral("Grid View Ctrl+2"), QStringLiteral("-"),
                          QStringLiteral("Import Bookmarks... Ctrl+Shift+I"),
                          QStringLiteral("Import Notes from Markdown..."), QStringLiteral("-"),
                          QStringLiteral("Settings\u2026 Ctrl+,"), QStringLiteral("-"),
                          (QStringLiteral("Quit Mivo ") + quitKeys).trimmed()}));
    running.shell->toggleVimMode();
    QCOMPARE(row(4)->property("title").toString(), QStringLiteral("Disable Vim Mode"));
    running.shell->toggleVimMode();

    // Each menu opens with its rows, as wide as its widest row.
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    for (qsizetype m = 0; m < menuList.count(); ++m) {
      QObject* menu = menuList.at(m);
      QMetaObject::invokeMethod(menu, "open");
      QTRY_VERIFY(menu->property("opened").toBool());
      const int count = menu->property("count").toInt();
      QVERIFY(count >= 2);
      qreal widest = 0;
      for (int i = 0; i < count; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        widest = std::max(widest, item->implicitWidth());
        QVERIFY2(item->width() >= item->implicitWidth(), qPrintable(item->property("title").toString()));
      }
      QVERIFY(menu->property("width").toReal() >= widest);
      const QStringList names{QStringLiteral("file"), QStringLiteral("edit"), QStringLiteral("view"),
                              QStringLiteral("window")};
      saveScreenshot(running.window, QStringLiteral("app-menu-%1.png").arg(names.value(m)));
      if (m == 0) {
        // Every File row is available: the keyboard resting on one shows no reason.
        menu->setProperty("currentIndex", 5);
        QTest::qWait(500);  // past the delay after which a row tells why it is unavailable
        QVERIFY(!row(5)->property("explaining").toBool());
        saveScreenshot(running.window, QStringLiteral("app-menu-file-highlighted.png"));
        running.composition->theme().setDark(true);
        saveScreenshot(running.window, QStringLiteral("app-menu-file-dark.png"));
        running.composition->theme().setDark(false);
      }
      QMetaObject::invokeMethod(menu, "close");
      QTRY_VERIFY(!menu->property("visible").toBool());
    }
  }

  // The launch's work waits for the window's first frame, as main.cpp starts the application: the
  // window shows its background and the library's loading rows at once, not a blank surface while
  // the launch runs.
  void theLaunchWaitsForTheFirstFrame() {
    // Declared before the application, so that they outlive the slots that count into them.
    std::atomic<int> frames = 0;
    std::optional<int> framesAtLaunch;
    std::optional<QStringList> journalAtWindow;
    StartedApp running;
    AppLifecycle& lifecycle = running.composition->shell().lifecycle();
    QObject watch;  // the watchers' context, gone before the application ends
    connect(running.start.get(), &AppStart::windowMade, &watch, [&](QQuickWindow* window) {
      journalAtWindow = lifecycle.journal();
      if (window)
        connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);
    });
    connect(&lifecycle, &AppLifecycle::launchFinished, &lifecycle, [&] { framesAtLaunch = frames.load(); });
    QTRY_VERIFY_WITH_TIMEOUT(running.window(), 15000);
    // Nothing of the launch ran before the window was made.
    QCOMPARE(journalAtWindow, std::optional<QStringList>(QStringList()));
    const QImage first = running.window()->grabWindow();
    QCOMPARE(first.pixelColor(first.width() - 2, first.height() - 2),
             running.composition->theme().textBackground());
    QVERIFY(mivo::testing::saveScreenshot(first, QStringLiteral("app-first-frame.png")));
    QTRY_VERIFY_WITH_TIMEOUT(framesAtLaunch.has_value(), 15000);
    QVERIFY(*framesAtLaunch >= 1);
    QVERIFY(lifecycle.journal().contains(stepName(LaunchStep::selfHostController)));
  }

  // Quitting stops the self-host server before the single-instance lock is released.
  void quitStopsTheServerBeforeTheLockIsReleased() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    std::optional<bool> serverRanAtRelease;
    AppLifecycle& lifecycle = running.shell->lifecycle();
    lifecycle.registerStep(TerminationStep::instanceLock, [&] {
      serverRanAtRelease = running.composition->selfHost().controller().isRunning();
    });
    lifecycle.terminate();
    QCOMPARE(serverRanAtRelease, std::optional<bool>(false));
  }

  // The views a start opens past (the tour, the age check, the sign-in) and a save's detail page
  // are compiled when first shown: a start that opens to the library reads none of their files,
  // and each is read with its first showing and answers through the window.
  void rareViewsAreReadWhenFirstShown() {
    ComposedProfile profile;
    profile.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-pasta"), std::nullopt));
    ReadQmlFiles files;
    running.engine.addUrlInterceptor(&files);
    const auto removed = qScopeGuard([&] { running.engine.removeUrlInterceptor(&files); });
    running.load();
    QVERIFY(running.window);
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    LibraryBrowser& browser = running.composition->library();
    MainWindowController& window = running.composition->window();
    QTRY_COMPARE_WITH_TIMEOUT(browser.listing()->visibleCount(), 1, 15000);
    QVERIFY(files.read(QStringLiteral("MainWindowScaffold.qml")));  // the window's own files are seen
    const QStringList rare{QStringLiteral("OnboardingView.qml"), QStringLiteral("AgeConsentGateView.qml"),
                           QStringLiteral("SignInView.qml"), QStringLiteral("BackendChoiceView.qml"),
                           QStringLiteral("BookmarkDetailPage.qml")};
    for (const QString& name : rare)
      QVERIFY2(!files.read(name), qPrintable(name + QStringLiteral(" was read")));
    QQuickItem* root = running.window->contentItem();  // the overlay and its popups among its items

    // A save opened: the inspector's detail page shows it.
    const QString opened = browser.model()->idAt(0);
    running.shell->commands().post(QStringLiteral("openBookmark"), opened);
    QQuickItem* detail = nullptr;
    QTRY_VERIFY((detail = findByName(root, QStringLiteral("inspectorDetailPage"))));
    QVERIFY(files.read(QStringLiteral("BookmarkDetailPage.qml")));
    QCOMPARE(detail->property("bookmarkId").toString(), opened);
    QCOMPARE(detail->property("hostSelectsRelated").toBool(), true);

    // The tour, finished from its view, closes.
    WindowGate& gate = window.windowGate();
    gate.setShowOnboarding(true);
    QQuickItem* tour = nullptr;
    QTRY_VERIFY((tour = findByType(root, "OnboardingView")));
    QVERIFY(QMetaObject::invokeMethod(tour, "finished"));
    QVERIFY(!gate.showOnboarding());

    // The age check, completed from its view, goes.
    gate.setNeedsAgeGate(true);
    QQuickItem* age = nullptr;
    QTRY_VERIFY((age = findByType(root, "AgeConsentGateView")));
    QVERIFY(QMetaObject::invokeMethod(age, "completed"));
    QVERIFY(!gate.needsAgeGate());
    QTRY_VERIFY(!findByType(root, "AgeConsentGateView"));

    // Signed out: the sign-in view.
    running.shell->auth().signOutAndResetBackend();
    QCOMPARE(gate.gate(), WindowGate::Gate::SignIn);
    QTRY_VERIFY(findByType(root, "SignInView"));
    QVERIFY(files.read(QStringLiteral("SignInView.qml")));
  }

  void selfHostModeNeedsNoSignInAndShowsOnboarding() {
    RunningApp running(QStringLiteral("self_hosted"), true, false);
    running.load();
    QVERIFY(running.window);
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    QVERIFY(running.serverRunning());
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("primaryButton")));
    QVERIFY(!findByName(running.window->contentItem(), QStringLiteral("googleButton")));
  }

  void signedOutCloudUserSeesTheSignInScreen() {
    RunningApp running(QStringLiteral("cloud"), true);
    running.load();
    QVERIFY(running.window);
    QCOMPARE(running.window->size(), QSize(1060, 680));
    QCOMPARE(running.window->minimumSize(), QSize(800, 500));
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("googleButton")));
    QVERIFY(!running.composition->selfHost().controller().isRunning());
  }

  // A first start that the environment puts in self-host mode (as `make run` does) starts its
  // server after the first frame, as main.cpp does: no frame and no gate of that start is the
  // cloud sign-in.
  void aFirstStartInSelfHostModeNeverShowsTheCloudSignIn() {
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.chosen = false;
    profile.startsBackend = false;
    profile.compose = [](AppComposition::Options&) { qputenv("MIVO_BACKEND_MODE", "self_hosted"); };
    RunningApp running(profile);
    const auto unset = qScopeGuard([] { qunsetenv("MIVO_BACKEND_MODE"); });
    MainWindowController& window = running.composition->window();
    QList<WindowGate::Gate> gates{window.windowGate().gate()};
    QObject gatesWatch;  // the watch ends before the locals it writes
    connect(&window.windowGate(), &WindowGate::changed, &gatesWatch,
            [&] { gates.append(window.windowGate().gate()); });
    running.load();
    QVERIFY(running.window);
    int frames = 0;
    int signInFrames = 0;
    QObject framesWatch;  // the watch ends before the locals it writes
    connect(running.window, &QQuickWindow::frameSwapped, &framesWatch, [&] {
      ++frames;
      if (findByType(running.window->contentItem(), "SignInView")) ++signInFrames;
    });
    QVERIFY(QTest::qWaitForWindowExposed(running.window));
    QTRY_VERIFY(frames > 0);
    running.composition->startBackend();  // the launch step after the first frame
    qunsetenv("MIVO_BACKEND_MODE");
    QVERIFY(running.serverRunning());
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));
    QVERIFY(isSelfHostedBackend(running.app->defaults()));
    QCOMPARE(signInFrames, 0);
    QVERIFY2(!gates.contains(WindowGate::Gate::SignIn), "the gate passed through the cloud sign-in");
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::Main);
  }

  // A fresh cloud profile meets the sign-in screen, not the backend choice (that is for a signed-in
  // user who has not chosen); choosing self-hosting there switches the mode and starts the server,
  // and signing out of it leads back to sign-in.
  void choosingSelfHostingSwitchesTheMode() {
    RunningApp running(QStringLiteral("cloud"), false);
    running.load();
    QVERIFY(running.window);
    MainWindowController& window = running.composition->window();
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::SignIn);
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("googleButton")));
    QVERIFY(!findByType(running.window->contentItem(), "BackendChoiceView"));
    running.app->defaults().remove(QStringLiteral("selfHost.didShowPairingNudge"));
    window.windowGate().chooseSelfHostedBackend();
    QVERIFY(isSelfHostedBackend(running.app->defaults()));
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::Main);
    QVERIFY(running.serverRunning());
    QTRY_COMPARE_WITH_TIMEOUT(window.windowGate().backendModeRaw(), QStringLiteral("self_hosted"), 5000);
    QVERIFY(running.app->secrets().pairingToken().has_value());
    QTRY_VERIFY(findByType(running.window->contentItem(), "LibraryBrowserView"));
    // The new server's pairing nudge, with the phone symbol.
    QTRY_VERIFY(window.showPairingNudge());
    saveScreenshot(running.window, QStringLiteral("app-pairing-nudge.png"));
    // The local account is no cloud account: the account menu names none.
    QCOMPARE(window.windowGate().accountMenuTitle(), QString());

    running.shell->auth().signOutAndResetBackend();
    QCOMPARE(window.windowGate().gate(), WindowGate::Gate::SignIn);
    QTRY_VERIFY(findByName(running.window->contentItem(), QStringLiteral("googleButton")));
  }
};

QTEST_MAIN(AppCompositionTest)
#include "AppCompositionTest.moc"
