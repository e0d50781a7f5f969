// Custom collections in the application as main.cpp composes it, against the real mivo-zuvaduv
// that the self-host supervisor starts: the sidebar lists the server's collections with their
// counts, the overview shows them as a gallery, a table and a board with previews, and a
// collection's page lists its saves. Screenshots go to <build>/screenshots/collections-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppComposition.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Collections/CollectionDetailModel.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Design/MivoTheme.hpp"
#include "MainWindow/MainWindowController.hpp"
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

// The application over temporary settings, an in-memory keychain and temporary folders, in
// self-host mode with the server binary of this build.
struct RunningApp {
  QTemporaryDir dir;
  std::unique_ptr<AppComposition> composition;
  DataServices* app = nullptr;
  ShellEnvironment* shell = nullptr;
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
    app = &composition->data();
    shell = &composition->shell();
    composition->exposeTo(engine);
    composition->startBackend();
  }
  ~RunningApp() {
    composition->selfHost().controller().terminateForQuit();
    waitUntil([this] { return !composition->bookmarks().isLoading(); }, 10000);
    for (int round = 0; round < 5; ++round) {
      app->pool().waitForDone();
      QTest::qWait(50);
    }
  }

  void load() {
    engine.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
    shell->lifecycle().finishLaunching();
    if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  }
};

void screenshot(QQuickWindow* window, const QString& name) {
  QTest::qWait(400);
  QVERIFY(saveScreenshot(window->grabWindow(), name));
}

}  // namespace

class CollectionsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void collectionsInTheComposedWindow() {
    RunningApp running;
    QVERIFY(waitUntil([&] { return running.composition->selfHost().controller().isRunning(); }));
    V2BookmarkAPI saves(running.app->api());
    V2DynamicAPI& api = running.app->dynamicAPI();
    QStringList ids;
    for (const char* url : {"https://example.com/recipes/tomato-soup", "https://example.com/films/arrival",
                            "https://example.com/books/overstory", "https://example.com/travel/lisbon"})
      ids << await(saves.createBookmark(QString::fromLatin1(url), std::nullopt)).id;
    QStringList collectionIDs;
    const QList<std::pair<QString, QVariant>> made = {
        {QStringLiteral("Weeknight dinners"), QStringLiteral("Quick recipes to cook again")},
        {QStringLiteral("Films to watch"), QVariant::fromValue(nullptr)},
        {QStringLiteral("Reading"), QStringLiteral("Books and long reads")}};
    for (const auto& [name, description] : made) {
      const QVariantMap answer =
          await(api.post(QStringLiteral("custom-collections"), QVariantMap{{"name", name},
                                                                           {"description", description},
                                                                           {"kind", QStringLiteral("manual")},
                                                                           {"icon", QString::fromUtf8("🍳")}}))
              .toMap();
      collectionIDs << answer.value("collection").toMap().value("id").toString();
    }
    await(api.post(QStringLiteral("custom-collections/%1/items:add").arg(collectionIDs[0]),
                   QVariantMap{{"bookmarkIds", QVariantList{ids[0], ids[3]}}}));
    await(api.post(QStringLiteral("custom-collections/%1/items:add").arg(collectionIDs[1]),
                   QVariantMap{{"bookmarkIds", QVariantList{ids[1]}}}));

    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    MainWindowController& window = running.composition->window();
    QTRY_VERIFY_WITH_TIMEOUT(window.contentPlace() == QStringLiteral("library"), 15000);
    window.retryCollections();  // the sidebar's collections, forced

    window.selectFromSidebar(QStringLiteral("collections"));
    QCOMPARE(window.contentPlace(), QStringLiteral("collections"));
    QQuickItem* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findByType(running.window->contentItem(), "CollectionsOverviewPage")),
                             15000);
    auto* overview = page->property("overview").value<CollectionsOverviewModel*>();
    QVERIFY(overview);
    QTRY_COMPARE_WITH_TIMEOUT(overview->rowCount(), 3, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!overview->isRefreshing() && overview->previews().size() == 3, 15000);
    QCOMPARE(overview->countText(), QStringLiteral("3 collections"));
    screenshot(running.window, QStringLiteral("collections-gallery.png"));
    overview->setPresentation(CollectionsOverviewModel::Table);
    screenshot(running.window, QStringLiteral("collections-table.png"));
    overview->setPresentation(CollectionsOverviewModel::Board);
    screenshot(running.window, QStringLiteral("collections-board.png"));
    running.composition->theme().setDark(true);
    overview->setPresentation(CollectionsOverviewModel::Gallery);
    screenshot(running.window, QStringLiteral("collections-gallery-dark.png"));
    running.composition->theme().setDark(false);

    // A collection's page from the sidebar.
    window.selectFromSidebar(QStringLiteral("customCollection:") + collectionIDs[0]);
    QCOMPARE(window.contentPlace(), QStringLiteral("customCollection"));
    QCOMPARE(window.contentTitle(), QStringLiteral("Weeknight dinners"));
    QQuickItem* detailPage = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((detailPage = findByType(running.window->contentItem(), "CollectionDetailPage")),
                             15000);
    auto* detail = detailPage->property("detail").value<CollectionDetailModel*>();
    QVERIFY(detail);
    QTRY_COMPARE_WITH_TIMEOUT(detail->rowCount(), 2, 15000);
    QCOMPARE(detail->name(), QStringLiteral("Weeknight dinners"));
    // The first row's details load after the rows arrive; wait for that load, not for idleness.
    QTRY_COMPARE_WITH_TIMEOUT(detail->detailBookmarkId(), ids[0], 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoadingDetail(), 15000);
    screenshot(running.window, QStringLiteral("collections-detail.png"));
    detail->selectRow(1);
    detail->closeDetails();
    screenshot(running.window, QStringLiteral("collections-detail-closed.png"));
  }
};

QTEST_MAIN(CollectionsWindowTest)
#include "CollectionsWindowTest.moc"
