// Every list the composed window shows follows what another device changes and a switch of the
// backend mode, against two real mivo-zuvaduv: the local one the application starts, and one
// standing in for the cloud (signed in through a stub of the identity service). Signed in to the
// cloud, the Server tab's Backend picker reads "Cloud"; "Switch to Self-hosted" there makes it read
// "Self-hosted on this computer" at once and the lists show the local server's records. A note, a
// canvas, a collection and a pick made through the local server's API (another device) reach the
// notes, the canvases, the sidebar and the picks once the window is activated, without ↻, and a
// save added to a collection shows on its open page. Then "Switch to Cloud": the picker reads
// "Cloud" again and the lists are the cloud's once more. A list of 200 collections reaches the
// sidebar and the Collections page whole.
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/CollectionDetailModel.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/SidebarModel.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/IdentityService.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kCloudUser = QStringLiteral("cloud-user");

// The identity service's REST calls: a custom-token sign-in and every refresh answer the cloud
// user, whose ID token is the token the cloud stand-in accepts.
ScriptedAnswer identityAnswer(const RecordedRequest& request) {
  const QByteArray answer = QJsonDocument(QJsonObject{{"localId", kCloudUser},
                                                      {"idToken", kServerToken},
                                                      {"refreshToken", "refresh-1"},
                                                      {"expiresIn", "3600"}})
                                .toJson(QJsonDocument::Compact);
  if (request.target.contains("/token?") || request.target.contains("accounts:signInWithCustomToken"))
    return ScriptedAnswer{200, answer};
  return ScriptedAnswer{404, R"({"error":{"message":"NOT_FOUND"}})"};
}

bool sidebarLists(MainWindowController& window, const QString& title) {
  const auto& rows = window.sidebarModel()->rows();
  return std::any_of(rows.begin(), rows.end(), [&](const SidebarRow& row) { return row.title == title; });
}

bool picksHold(BookmarkService& saves, const QString& title) {
  const auto& picks = saves.picks();
  return std::any_of(picks.begin(), picks.end(), [&](const VornPick& pick) { return pick.title == title; });
}

// The window comes to the front, as the platform tells it and main.cpp hands it on.
void activate(RunningApp& running) {
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  running.shell->lifecycle().becomeActive();
}

// In the Server tab's Backend picker, which reads `from`, chooses `to` and confirms the switch in
// its dialog; `picker` is the picker.
void switchBackend(RunningApp& running, QQuickItem*& picker, int from, int to, const QString& confirmText) {
  running.composition->window().openSettings(QStringLiteral("selfHosting"));
  QTRY_VERIFY((picker = named(running.window, QStringLiteral("backendPicker"))) && picker->isVisible());
  QTRY_COMPARE(picker->property("currentIndex").toInt(), from);
  // As a choice from its list does: the index changes, then the picker says it was activated.
  picker->setProperty("currentIndex", to);
  QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, to)));
  QObject* dialog = findObject(running.window, QStringLiteral("switchBackendDialog"));
  QVERIFY(dialog);
  QTRY_VERIFY(dialog->property("opened").toBool());
  // Until the switch is confirmed the picker reads the mode in force.
  QCOMPARE(picker->property("currentIndex").toInt(), from);
  QQuickItem* content = dialog->property("contentItem").value<QQuickItem*>();
  QQuickItem* confirm = findItem(content, [&](QQuickItem* item) {
    return item->inherits("QQuickButton") && item->property("text").toString() == confirmText;
  });
  QVERIFY(confirm);
  QVERIFY(QMetaObject::invokeMethod(confirm, "clicked"));  // as its click does
  QTRY_VERIFY(!dialog->property("visible").toBool());
}

}  // namespace

class ListsFollowWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void everyListUnderActivationAndModeSwitches() {
    ServerProcess cloud(kServerToken);
    cloud.extraArguments << QStringLiteral("--no-tls");
    QVERIFY2(cloud.start(), qPrintable(cloud.output()));
    FakeHttpServer identity(identityAnswer);
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.configure = [&](UserDefaults& defaults) {
      useCloudAt(defaults, identity.baseURL(), cloud.baseURL());
    };
    RunningApp running(profile);
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    NoteService& notes = running.composition->notes().store();
    CanvasService& canvases = running.composition->canvases();
    BookmarkService& saves = running.composition->bookmarks();
    SelfHostServerController& server = running.composition->selfHost().controller();
    QCOMPARE(await(running.shell->identity().signInWithCustomToken(QStringLiteral("custom"))).uid,
             kCloudUser);
    QTRY_COMPARE_WITH_TIMEOUT(running.shell->auth().activeOwnerID(), std::optional<QString>(kCloudUser),
                              20000);
    const QString cloudNote =
        await(notes.create(QStringLiteral("In the cloud"), QStringLiteral("Cloud text")));
    QVERIFY(notes.note(cloudNote));

    // Signed in to the cloud, the picker reads "Cloud"; the switch makes it read the new mode.
    QQuickItem* picker = nullptr;
    switchBackend(running, picker, 0, 1, QStringLiteral("Switch to Self-hosted"));
    QTRY_COMPARE(picker->property("currentIndex").toInt(), 1);
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Self-hosted on this computer"));
    QVERIFY(running.serverRunning());
    QTRY_VERIFY_WITH_TIMEOUT(running.shell->auth().activeOwnerID() != std::optional<QString>(kCloudUser),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(!notes.note(cloudNote) && !notes.isLoading() && notes.lastRefreshedAt(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(canvases.lastRefreshedAt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(sidebarLists(window, QStringLiteral("Collections")), 15000);
    shoot(running.window, QStringLiteral("app-lists-switched-to-self-hosted.png"));

    // Another device makes one record of each list on this computer's server.
    V2DynamicAPI& device = running.app->dynamicAPI();
    const QString noteId =
        await(device.post(QStringLiteral("notes"), {{"title", "From the phone"}, {"body", "Ferry times"}}))
            .toMap()
            .value("id")
            .toString();
    QVERIFY(!noteId.isEmpty());
    const QString canvasId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    await(device.post(QStringLiteral("collections/canvases/records"),
                      {{"documentId", canvasId},
                       {"title", "Phone board"},
                       {"data", QVariantMap{{"userId", "self-hosted"},
                                            {"title", "Phone board"},
                                            {"nodes", QVariantList{}},
                                            {"createdAt", "2026-12-01T10:00:00.000Z"},
                                            {"updatedAt", "2026-12-01T10:00:00.000Z"}}}}));
    const QString shelf = await(device.post(QStringLiteral("custom-collections"),
                                            {{"name", "Phone shelf"}, {"kind", "manual"}}))
                              .toMap()
                              .value("collection")
                              .toMap()
                              .value("id")
                              .toString();
    QVERIFY(!shelf.isEmpty());
    await(
        device.post(QStringLiteral("picks"), {{"title", "Phone weekend"}, {"bookmarkIds", QVariantList{}}}));

    // The window comes to the front: every list shows its new record.
    activate(running);
    QTRY_VERIFY_WITH_TIMEOUT(notes.note(noteId).has_value(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(canvases.canvasById(canvasId).has_value(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(sidebarLists(window, QStringLiteral("Phone shelf")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(picksHold(saves, QStringLiteral("Phone weekend")), 15000);
    window.selectFromSidebar(QStringLiteral("collections"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CollectionsOverviewPage"));
    shoot(running.window, QStringLiteral("app-lists-after-activation.png"));

    // The collection's page, open while the other device adds a save to it, shows the save.
    window.selectFromSidebar(QStringLiteral("customCollection:") + shelf);
    QQuickItem* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findByType(running.window->contentItem(), "CollectionDetailPage")),
                             15000);
    auto* detail = page->property("detail").value<CollectionDetailModel*>();
    QVERIFY(detail);
    QTRY_COMPARE(detail->contentState(), QStringLiteral("empty"));
    const QString ferry =
        await(V2BookmarkAPI(running.app->api())
                  .createBookmark(QStringLiteral("https://example.com/ferry"), std::nullopt))
            .id;
    await(device.post(QStringLiteral("custom-collections/%1/items:add").arg(shelf),
                      {{"bookmarkIds", QVariantList{ferry}}}));
    QTRY_COMPARE_WITH_TIMEOUT(detail->rowCount(), 1, 15000);

    // Back to the cloud: the picker reads "Cloud", and the lists are the cloud's again.
    switchBackend(running, picker, 1, 0, QStringLiteral("Switch to Cloud"));
    QTRY_COMPARE(picker->property("currentIndex").toInt(), 0);
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Cloud"));
    QTRY_VERIFY_WITH_TIMEOUT(!server.isRunning(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(running.shell->auth().activeOwnerID(), std::optional<QString>(kCloudUser),
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(notes.note(cloudNote).has_value() && !notes.note(noteId), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !canvases.canvasById(canvasId) && !sidebarLists(window, QStringLiteral("Phone shelf")), 15000);
    shoot(running.window, QStringLiteral("app-lists-switched-to-cloud.png"));
  }

  // 200 collections made through the server's API all reach the window: the sidebar's
  // Collections row counts 200 and lists the oldest too, and the Collections page says
  // "200 collections" with no note that it shows only the first ones.
  void everyCollectionOfALongList() {
    RunningApp running;
    QVERIFY(running.show());
    QVERIFY(running.serverRunning());
    MainWindowController& window = running.composition->window();
    QTRY_VERIFY_WITH_TIMEOUT(sidebarLists(window, QStringLiteral("Collections")), 15000);
    constexpr int kCollections = 200;
    V2DynamicAPI& device = running.app->dynamicAPI();
    for (int i = 1; i <= kCollections; ++i)
      await(device.post(
          QStringLiteral("custom-collections"),
          {{"name", QStringLiteral("Shelf %1").arg(i, 3, 10, QLatin1Char('0'))}, {"kind", "manual"}}));

    activate(running);
    const auto collectionsRow = [&]() -> const SidebarRow* {
      for (const SidebarRow& row : window.sidebarModel()->rows())
        if (row.title == QStringLiteral("Collections")) return &row;
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(collectionsRow() && collectionsRow()->count == kCollections, 20000);
    QVERIFY(sidebarLists(window, QStringLiteral("Shelf 001")));
    QVERIFY(sidebarLists(window, QStringLiteral("Shelf 200")));
    QQuickItem* drawn = nullptr;
    QTRY_VERIFY((drawn = findItem(running.window->contentItem(), [](QQuickItem* item) {
                   return item->property("title").toString() == QStringLiteral("Collections") &&
                          item->property("countText").isValid();
                 })));
    QTRY_COMPARE(drawn->property("countText").toString(), QStringLiteral("200"));

    window.selectFromSidebar(QStringLiteral("collections"));
    QQuickItem* page = nullptr;
    QTRY_VERIFY((page = findByType(running.window->contentItem(), "CollectionsOverviewPage")));
    const auto inPage = [page](const QString& name) {
      return findItem(page, [&name](QQuickItem* item) { return item->objectName() == name; });
    };
    QTRY_COMPARE(inPage(QStringLiteral("countText"))->property("text").toString(),
                 QStringLiteral("200 collections"));
    QVERIFY(!inPage(QStringLiteral("incompleteNote"))->isVisible());
    shoot(running.window, QStringLiteral("app-collections-two-hundred.png"));
  }
};

QTEST_MAIN(ListsFollowWindowTest)
#include "ListsFollowWindowTest.moc"
