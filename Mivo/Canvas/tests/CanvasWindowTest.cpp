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

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& matches) {
  if (matches(root)) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, matches)) return found;
  return nullptr;
}

QQuickItem* findByType(QQuickItem* root, const char* typePrefix) {
  return findItem(root, [&](QQuickItem* item) {
    return QByteArray(item->metaObject()->className()).startsWith(typePrefix);
  });
}

QObject* findObject(QObject* root, const QString& name) {
  if (root->objectName() == name) return root;
  for (QObject* child : root->children())
    if (QObject* found = findObject(child, name)) return found;
  if (auto* item = qobject_cast<QQuickItem*>(root))
    for (QQuickItem* child : item->childItems())
      if (QObject* found = findObject(child, name)) return found;
  return nullptr;
}

// The application over temporary settings and folders, self-hosted, with the server of this build.
struct RunningApp {
  QTemporaryDir dir;
  std::unique_ptr<AppComposition> composition;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;

  RunningApp() {
    qputenv("MIVO_PORT", "0");
    qunsetenv("MIVO_BACKEND_MODE");
    AppComposition::Options parts;
    DataServices::Options& options = parts.data;
    options.keychain = std::make_unique<InMemoryKeychain>();
    options.defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    UserDefaults& defaults = *options.defaults;
    defaults.setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    defaults.setString(QStringLiteral("backend.modeChosen"), QStringLiteral("true"));
    defaults.setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
    defaults.setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("saves"));
    defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("true"));
    defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
    selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), false);
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    parts.selfHost.hostInfo = std::make_unique<FakeHostInfo>();
    parts.selfHost.wifi = std::make_unique<FakeWiFi>();
    parts.selfHost.publisher = std::make_unique<RecordingPublisher>();
    parts.selfHost.applicationDirectory = dir.filePath(QStringLiteral("bin"));
    parts.selfHost.dataDirectory = dir.filePath(QStringLiteral("SelfHost"));
    composition = std::make_unique<AppComposition>(std::move(parts));
    composition->exposeTo(engine);
    composition->startBackend();
  }
  ~RunningApp() {
    composition->selfHost().controller().terminateForQuit();
    waitUntil([this] { return !composition->bookmarks().isLoading(); }, 10000);
    for (int round = 0; round < 5; ++round) {
      composition->data().pool().waitForDone();
      QTest::qWait(50);
    }
  }
  void load() {
    engine.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
    composition->shell().lifecycle().finishLaunching();
    if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  }
  void shoot(const QString& name) {
    QTest::qWait(400);
    QVERIFY(saveScreenshot(window->grabWindow(), name));
  }
};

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
    running.shoot(QStringLiteral("canvas-list.png"));

    // "New canvas": created on the server, then opened; its title titles the window.
    auto* button = qobject_cast<QQuickItem*>(findObject(running.window->contentItem(), "newCanvasButton"));
    QVERIFY(button);
    QMetaObject::invokeMethod(button, "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("canvas:")), 15000);
    const QString id = window.selectedSidebarKey().mid(7);
    QCOMPARE(canvases.canvases().size(), 4u);
    QCOMPARE(window.contentTitle(), QStringLiteral("New Canvas"));
    QCOMPARE(running.composition->library().libraryTitle(), QStringLiteral("New Canvas"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CanvasPage"));

    // The add-item sheet: the note and the save, each added once as a card.
    QObject* picker = findObject(running.window->contentItem(), "addItemPicker");
    if (!picker) picker = findObject(running.window, "addItemPicker");
    QVERIFY(picker);
    QMetaObject::invokeMethod(picker, "open");
    QTRY_VERIFY(picker->property("opened").toBool());
    running.shoot(QStringLiteral("canvas-add-item-picker.png"));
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
    running.shoot(QStringLiteral("canvas-page.png"));

    // The server holds the cards.
    canvases.refresh(true);
    await(canvases.waitForLoad());
    QCOMPARE(canvases.canvasById(id)->nodes.size(), 2u);
  }
};

QTEST_MAIN(CanvasWindowTest)
#include "CanvasWindowTest.moc"
