// The settings page in the application as main.cpp composes it, self-hosted against the real
// mivo-zuvaduv: the Settings command opens General with the self-hosted list of sections, the
// section rows lead to each built section, a sub-tab stays chosen across sections until the page
// is closed, the appearance switch turns the window dark at once, Back returns to the library,
// and a refused account deletion keeps the user signed in. Clearing the cache removes the cached settings,
// keeps the others and loads the server's saves again. The whole AI & CLI pane shows a pairing
// code. Where the page leaves room beside a section's content, the section's help lies there.
// Screenshots go to
// <build>/screenshots/app-settings-*.png.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Data/BackendMode.hpp"
#include "Data/PendingChangeCollections.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Design/Theme.hpp"
#include "LocalAI/CompanionPairingSettings.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Settings/SettingsPage.hpp"
#include "SettledFrame.hpp"
#include "Shell/AppCommands.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* shownNamed(QQuickWindow* window, const QString& name) {
  return findItem(window->contentItem(),
                  [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

QStringList listedSections(QQuickWindow* window) {
  QStringList keys;
  findItem(window->contentItem(), [&](QQuickItem* item) {
    if (item->objectName().startsWith(QStringLiteral("section:")) && item->isVisible())
      keys << item->objectName().mid(8);
    return false;
  });
  return keys;
}

// A companion host that enrols at once.
class EnrollingHost final : public CompanionPairingHost {
 public:
  RemoteState remoteState() const override { return RemoteState::needsPairing; }
  QString remoteFailure() const override { return {}; }
  bool hasPairingKey() const override { return false; }
  bool hasVerifiedDevicePairing() const override { return false; }
  QString pairingStatus() const override {
    return QStringLiteral("Scan this code with Mivo on your iPhone. It expires in 5 minutes.");
  }
  QCoro::Task<MivoCompanionPairingPayload> createPairingPayload() override {
    co_return MivoCompanionPairingPayload{
        1,
        QStringLiteral("e1"),
        QStringLiteral("s"),
        QStringLiteral("k"),
        QStringLiteral("p1"),
        1767225600000,
        {QStringLiteral("d1"), QStringLiteral("k1"), QStringLiteral("Desk")}};
  }
  QCoro::Task<void> revokePairing() override { co_return; }
};

}  // namespace

class SettingsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void settingsInTheComposedWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    QQuickWindow* w = running.window;

    Q_EMIT running.shell->commands().openSettingsInMainWindow();
    QTRY_VERIFY(window.showSettings());
    QCOMPARE(window.selectedSettingsSection(), QStringLiteral("general"));
    QTRY_VERIFY(findByType(w->contentItem(), "GeneralSection"));
    QTRY_COMPARE(listedSections(w), QStringList({"general", "appearance", "aiCLI", "selfHosting", "cache",
                                                 "notifications", "importData", "about"}));
    QVERIFY(saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-general.png")));

    // A sub-tab chosen in General is still chosen after visiting another section.
    click(w, shownNamed(w, QStringLiteral("subTab:Behavior")));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("watchClipboard")));
    QVERIFY(saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-general-behavior.png")));

    click(w, shownNamed(w, QStringLiteral("section:appearance")));
    QTRY_VERIFY(findByType(w->contentItem(), "AppearanceSection"));
    QVERIFY(saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-appearance.png")));
    click(w, shownNamed(w, QStringLiteral("appearance:dark")));
    QTRY_VERIFY(running.composition->theme().dark());
    QCOMPARE(running.app->defaults().string(QStringLiteral("settings.appearance")), QStringLiteral("dark"));
    QVERIFY(saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-appearance-dark.png")));
    click(w, shownNamed(w, QStringLiteral("appearance:light")));
    QTRY_VERIFY(!running.composition->theme().dark());

    click(w, shownNamed(w, QStringLiteral("section:general")));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("watchClipboard")));

    // Every section of the self-hosted list, as the user reaches it.
    for (const auto& [key, type] : std::vector<std::pair<QString, const char*>>{
             {QStringLiteral("aiCLI"), "AICLISection"},
             {QStringLiteral("selfHosting"), "SelfHostingSection"},
             {QStringLiteral("cache"), "CacheSection"},
             {QStringLiteral("notifications"), "NotificationsSection"},
             {QStringLiteral("about"), "AboutSection"}}) {
      click(w, shownNamed(w, QStringLiteral("section:") + key));
      QTRY_VERIFY(findByType(w->contentItem(), type));
      QVERIFY(saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-selfhost-%1.png").arg(key)));
    }
    // The digest switch writes its setting at once.
    click(w, shownNamed(w, QStringLiteral("section:notifications")));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("digestToggle")));
    const bool digestWasOn = running.composition->settings().notifications()->digestEnabled();
    click(w, findItem(shownNamed(w, QStringLiteral("digestToggle")),
                      [](QQuickItem* item) { return item->objectName() == QLatin1String("toggle"); }));
    QTRY_COMPARE(running.app->defaults().string(QStringLiteral("digestNotificationsEnabled")),
                 digestWasOn ? QStringLiteral("false") : QStringLiteral("true"));
    // Integrations is not listed when self-hosted, but shown it ends with the browser key's tab.
    window.openSettings(QStringLiteral("integrations"));
    QTRY_VERIFY(findByType(w->contentItem(), "IntegrationsSection"));
    click(w, shownNamed(w, QStringLiteral("subTab:Browser")));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("browserKey")));
    QVERIFY(
        saveScreenshot(w->grabWindow(), QStringLiteral("app-settings-selfhost-integrations-browser.png")));
    // The Import section holds the import screen.
    click(w, shownNamed(w, QStringLiteral("section:importData")));
    QTRY_VERIFY(findByType(w->contentItem(), "ImportView"));

    // Back to the library; opened again, the page starts afresh at General's first sub-tab.
    click(w, shownNamed(w, QStringLiteral("settingsBack")));
    QTRY_VERIFY(!window.showSettings());
    window.openSettings(QStringLiteral("general"));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("launchAtLogin")));
    QVERIFY(!shownNamed(w, QStringLiteral("watchClipboard")));

    // A deletion the server refuses is shown, and nobody is signed out (which here would also
    // leave the self-hosted backend).
    PrivacySettings& privacy = *running.composition->settings().privacy();
    await(privacy.deleteAccountConfirmed());
    QVERIFY2(privacy.message().startsWith(QStringLiteral("Your account could not be deleted: ")),
             qPrintable(privacy.message()));
    QCOMPARE(running.app->defaults().string(QStringLiteral("backend.mode")), QStringLiteral("self_hosted"));
  }

  // Where the page leaves room beside its content, each section's help opens beside its row and
  // ends before the content of the section shown, wrapped to fit there.
  void sectionHelpLiesClearOfTheContent_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280 x 800") << QSize(1280, 800);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
  }
  void sectionHelpLiesClearOfTheContent() {
    QFETCH(QSize, size);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* w = running.window;
    resize(w, size);
    MainWindowController& window = running.composition->window();
    window.openSettings(QStringLiteral("general"));
    QTRY_VERIFY(shownNamed(w, QStringLiteral("section:general")));
    const QStringList sections = listedSections(w);
    QVERIFY(!sections.isEmpty());
    for (const QString& key : sections) {
      QQuickItem* row = shownNamed(w, QStringLiteral("section:") + key);
      QVERIFY2(row, qPrintable(key));
      click(w, row);
      QTRY_COMPARE(window.selectedSettingsSection(), key);
      QQuickItem* header = nullptr;
      QTRY_VERIFY2((header = findItem(w->contentItem(),
                                      [](QQuickItem* item) {
                                        return shown(item) && QByteArray(item->metaObject()->className())
                                                                  .startsWith("SettingsSectionHeader");
                                      })),
                   qPrintable(key));
      QObject* tip = findObject(row, QStringLiteral("sectionTip"));
      QVERIFY2(tip, qPrintable(key));
      QTest::mouseMove(w, QPoint(size.width() - 4, size.height() - 4));
      QTest::mouseMove(w, sceneRect(row).center().toPoint());
      QTRY_VERIFY2(tip->property("opened").toBool(), qPrintable(key));
      auto* content = tip->property("contentItem").value<QQuickItem*>();
      QVERIFY(content && content->parentItem());
      const QRectF box = sceneRect(content->parentItem());
      QVERIFY2(box.left() >= sceneRect(row).right() && box.right() < sceneRect(header).left(),
               qPrintable(QStringLiteral("%1: the help spans %2 to %3, the content begins at %4")
                              .arg(key)
                              .arg(box.left())
                              .arg(box.right())
                              .arg(sceneRect(header).left())));
      if (key == u"appearance")
        QVERIFY(saveScreenshot(
            w->grabWindow(),
            QStringLiteral("app-settings-appearance-help-%1x%2.png").arg(size.width()).arg(size.height())));
      QTest::mouseMove(w, QPoint(size.width() - 4, size.height() - 4));
      QTRY_VERIFY(!tip->property("visible").toBool());
    }
  }

  void clearingTheCacheReloadsFromTheServer() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt));
    QVERIFY(running.show());
    BookmarkService& bookmarks = running.composition->bookmarks();
    QTRY_COMPARE_WITH_TIMEOUT(bookmarks.bookmarks().size(), size_t{1}, 15000);
    UserDefaults& defaults = running.app->defaults();
    const QStringList cached{"mac.collection.cache.v1", "cachedWeeklyNarrative", "mac.reflect.insights.v1",
                             "mac.library.v2.recent.u1"};
    for (const QString& key : cached) defaults.setString(key, QStringLiteral("x"));
    defaults.setString(QStringLiteral("settings.appearance"), QStringLiteral("light"));
    defaults.setString(QStringLiteral("mac.libraryv2"), QStringLiteral("kept"));

    // Changes waiting for the server, kept in the cache beside its copies.
    auto& core = *running.app->cores().sharedCoreClient();
    const std::string account = kSelfHostedAccountID;
    const auto row = [](const std::string& id) {
      return MivoCore::FfiCachedRecord{id, MivoCore::Bytes{'{', '}'}, std::nullopt};
    };
    for (const char* collection : pending_changes::kCollections)
      core.cacheUpsertRecord(account, collection, row(std::string("pending-") + collection));
    core.cacheUpsertRecord(account, "notes", row("a-copy"));

    CacheSettings& cache = *running.composition->settings().cache();
    running.composition->window().openSettings(QStringLiteral("cache"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "CacheSection"));
    cache.clearLocalCache();
    QVERIFY(cache.isClearing());
    cache.clearLocalCache();  // a second request while one runs does nothing
    QTRY_VERIFY_WITH_TIMEOUT(!cache.isClearing(), 30000);
    QCOMPARE(cache.message(), QStringLiteral("Cache cleared and fresh data reloaded."));
    QVERIFY(!cache.messageIsError());
    for (const QString& key : cached) QVERIFY2(!defaults.string(key), qPrintable(key));
    QCOMPARE(defaults.string(QStringLiteral("settings.appearance")), QStringLiteral("light"));
    QCOMPARE(defaults.string(QStringLiteral("mac.libraryv2")), QStringLiteral("kept"));
    QCOMPARE(bookmarks.bookmarks().size(), size_t{1});
    for (const char* collection : pending_changes::kCollections) {
      // The reload sends the outbox first; finding it empty, it forgets the hidden deletes.
      if (collection == std::string_view(pending_changes::kQueuedBookmarkDeletes)) continue;
      const auto kept = core.cacheLoadRecords(account, collection, 10);
      QVERIFY2(kept == std::vector{row(std::string("pending-") + collection)}, collection);
    }
    for (const auto& note : core.cacheLoadRecords(account, "notes", 100)) QVERIFY(note.id != "a-copy");
    QTRY_VERIFY(shownNamed(running.window, QStringLiteral("cacheMessage")));
    QVERIFY(saveScreenshot(running.window->grabWindow(), QStringLiteral("app-settings-cache.png")));
  }

  // Cloud mode, nobody signed in: every section shown on its own over the composed services.
  void cloudSectionsOnTheirOwn() {
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    RunningApp running(profile);
    QQmlEngine engine;
    running.composition->exposeTo(engine);
    running.composition->settings().pageShown(QStringLiteral("general"));
    QCOMPARE(running.composition->settings().sections()->rowCount(), 12);
    for (const char* type : {"SettingsSidebarList", "GeneralSection", "AppearanceSection", "AccountSection",
                             "AICLISection", "SelfHostingSection", "CacheSection", "NotificationsSection",
                             "IntegrationsSection", "PrivacySection", "FeedbackSection", "AboutSection"}) {
      QQuickView view(&engine, nullptr);
      view.setResizeMode(QQuickView::SizeRootObjectToView);
      view.resize(QString::fromLatin1(type) == QLatin1String("SettingsSidebarList") ? QSize(220, 640)
                                                                                    : QSize(900, 640));
      view.setSource(qmlModuleView(QStringLiteral("Mivo.Settings"), QString::fromLatin1(type)));
      QVERIFY2(view.status() == QQuickView::Ready, type);
      view.show();
      QVERIFY(QTest::qWaitForWindowExposed(&view));
      if (QString::fromLatin1(type) == QLatin1String("FeedbackSection")) {
        // Signed out: Submit stays off.
        QQuickItem* submit = findItem(view.rootObject(), [](QQuickItem* item) {
          return item->objectName() == QLatin1String("submitFeedback");
        });
        QVERIFY(submit && !submit->isEnabled());
      }
      QVERIFY(saveScreenshot(view.grabWindow(),
                             QStringLiteral("app-settings-cloud-%1.png").arg(QString::fromLatin1(type))));
    }
  }

  // The whole AI & CLI pane in cloud mode, with a pairing code shown, in both appearances.
  void theWholeLocalAIPane() {
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    RunningApp running(profile);
    QQmlEngine engine;
    running.composition->exposeTo(engine);
    EnrollingHost host;
    CompanionPairingSettings pairing(host);
    provideToQml(engine, pairing);
    running.composition->settings().pageShown(QStringLiteral("aiCLI"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(QSize(900, 2300));
    view.setSource(qmlModuleView(QStringLiteral("Mivo.Settings"), QStringLiteral("AICLISection")));
    QVERIFY(view.status() == QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    pairing.generatePairingQR();
    QTRY_VERIFY(!pairing.qrSource().isEmpty());
    QTRY_VERIFY(findItem(view.rootObject(), [](QQuickItem* item) {
      return item->objectName() == QLatin1String("pairingQR") && item->isVisible() && item->width() == 156;
    }));
    QVERIFY(saveSettledScreenshot(&view, QStringLiteral("app-settings-cloud-aiCLI-whole.png")));
    running.composition->theme().setDark(true);
    QVERIFY(saveSettledScreenshot(&view, QStringLiteral("app-settings-cloud-aiCLI-whole-dark.png")));
    running.composition->theme().setDark(false);
  }

  // With the server gone the copies still go: the line says only the reload failed.
  void clearingWithTheServerGoneSaysOnlyTheReloadFailed() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().isLoading(), 15000);
    running.composition->selfHost().controller().terminateForQuit();
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->selfHost().controller().isRunning(), 15000);
    CacheSettings& cache = *running.composition->settings().cache();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Reload after the cache clear failed")));
    await(cache.clear());
    QVERIFY2(
        cache.message().startsWith(QStringLiteral("Cache cleared, but fresh data could not be loaded: ")),
        qPrintable(cache.message()));
    QVERIFY(cache.messageIsError());
  }

  // With nobody signed in every account's copies go and nothing is reloaded, which the line says.
  void clearingWithNobodySignedInSaysSo() {
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    RunningApp running(profile);
    CacheSettings& cache = *running.composition->settings().cache();
    await(cache.clear());
    QCOMPARE(cache.message(), QStringLiteral("Cache cleared."));
    QVERIFY(!cache.messageIsError());
  }
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
