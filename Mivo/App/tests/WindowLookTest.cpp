// How the composed window lays out what the user sees, at 1280 x 800 (settings also at a wide
// 1600 x 1000): the pairing nudge above the page (and only while the server runs), the settings
// pages at most 840 wide and centred with uncut sub-tabs and the backend switch in the design's
// dialog, the About greeting's symbol, the engine menu inside the window, the drawn microphone,
// and the age gate's controls; at the default 1060 x 680, the clipboard prompt below the page (Ask,
// the Ingestion tab), the collection preview pane inside the window and a toast clear of the
// page's title; and on the canvases, collections and two settings pages, at 1280 x 800 and at
// 800 x 500, every outlined box drawn on its four edges.
// Screenshots go to <build>/screenshots/app-look-*.png.
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/OutlineEdges.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Design/Theme.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostSettingsModel.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {}  // namespace

class WindowLookTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  // Each outlined box of a page (a card, a field, a settings group) is drawn on its four edges, at
  // the window's large and its narrowest size: an outline never draws thinner than a pixel.
  void outlinesAreDrawnOnEveryEdge_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QSize>("size");
    for (const QSize size : {QSize(1280, 800), QSize(800, 500)}) {
      const QString at = QStringLiteral(" at %1 x %2").arg(size.width()).arg(size.height());
      QTest::newRow(qPrintable(QStringLiteral("the canvases") + at))
          << QStringLiteral("canvases") << QStringLiteral("CanvasListPage") << size;
      QTest::newRow(qPrintable(QStringLiteral("the Appearance settings") + at))
          << QStringLiteral("settings.appearance") << QStringLiteral("AppearanceSection") << size;
      QTest::newRow(qPrintable(QStringLiteral("the General settings") + at))
          << QStringLiteral("settings.general") << QStringLiteral("GeneralSection") << size;
      QTest::newRow(qPrintable(QStringLiteral("the collections") + at))
          << QStringLiteral("collections") << QStringLiteral("CollectionsOverview") << size;
    }
  }
  void outlinesAreDrawnOnEveryEdge() {
    QFETCH(QString, place);
    QFETCH(QString, page);
    QFETCH(QSize, size);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, size);
    MainWindowController& window = running.composition->window();
    if (place.startsWith(u"settings."))
      window.openSettings(place.mid(9));
    else
      window.selectFromSidebar(place);
    QQuickItem* shownPage = nullptr;
    const QByteArray type = page.toLatin1();
    QTRY_VERIFY((shownPage = findItem(running.window->contentItem(), [&type](QQuickItem* item) {
                   return shown(item) && QByteArray(item->metaObject()->className()).startsWith(type);
                 })));
    shoot(running.window, QStringLiteral("app-look-outlines-%1-%2x%3.png")
                              .arg(QString(place).replace(u'.', u'-'))
                              .arg(size.width())
                              .arg(size.height()));
    const QStringList missing = outlinesMissingEdges(running.window, shownPage);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
  }

  void thePairingNudgeSitsAboveThePageWhileTheServerRuns() {
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("false"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, {1280, 800});
    QQuickItem* nudge = named(running.window, QStringLiteral("pairingNudge"));
    QQuickItem* detail = named(running.window, QStringLiteral("detailColumn"));
    QVERIFY(nudge && detail);
    MainWindowController& window = running.composition->window();
    for (const char* place : {"allSaves", "canvases"}) {
      window.selectFromSidebar(QString::fromLatin1(place));
      QTRY_VERIFY(shown(nudge));
      QTRY_COMPARE(nudge->opacity(), 1.0);
      // The page starts below the card: its title and buttons stay uncovered.
      QTRY_VERIFY(sceneRect(detail).top() >= sceneRect(nudge).bottom());
      shoot(running.window, QStringLiteral("app-look-pairing-nudge-%1.png").arg(QString::fromLatin1(place)));
    }
    // A server that is not running is nothing to pair with: no nudge, the page back at the top.
    running.composition->selfHost().controller().terminateForQuit();
    QTRY_VERIFY(!shown(nudge));
    QTRY_COMPARE(sceneRect(detail).top(), sceneRect(nudge->parentItem()).top());
  }

  void settingsPagesAreCentredAndWhole() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    resize(running.window, {1600, 1000});
    for (const char* section : {"selfHosting", "general"}) {
      window.openSettings(QString::fromLatin1(section));
      QQuickItem* header = nullptr;
      QTRY_VERIFY((header = findItem(running.window->contentItem(), [](QQuickItem* item) {
                     return shown(item) &&
                            QByteArray(item->metaObject()->className()).startsWith("SettingsSectionHeader");
                   })));
      QQuickItem* page = named(running.window, QStringLiteral("detailColumn"));
      QVERIFY(page);
      // At most 840 wide with 34 at each side, centred in the page.
      const QRectF block = sceneRect(header);
      QVERIFY2(block.width() <= 840 - 68 + 0.5, qPrintable(QString::number(block.width())));
      QVERIFY(qAbs(block.center().x() - sceneRect(page).center().x()) < 1);
      shoot(running.window,
            QStringLiteral("app-look-settings-wide-%1.png").arg(QString::fromLatin1(section)));
    }
    resize(running.window, {1280, 800});
    // Every sub-tab title of General whole, also the chosen one in its bold face.
    QQuickItem* shortcuts = named(running.window, QStringLiteral("subTab:Keyboard shortcuts"));
    QVERIFY(shortcuts);
    QTest::mouseClick(running.window, Qt::LeftButton, {}, sceneRect(shortcuts).center().toPoint());
    QTRY_COMPARE(shortcuts->property("font").value<QFont>().weight(), QFont::DemiBold);
    QTRY_VERIFY2(shortcuts->property("implicitContentWidth").toReal() <=
                     shortcuts->property("availableWidth").toReal(),
                 qPrintable(QStringLiteral("%1 in %2")
                                .arg(shortcuts->property("implicitContentWidth").toReal())
                                .arg(shortcuts->property("availableWidth").toReal())));
    shoot(running.window, QStringLiteral("app-look-settings-subtab.png"));

    // A section's tooltip opens beside its row, clear of the rows below.
    QQuickItem* cacheRow = named(running.window, QStringLiteral("section:cache"));
    QVERIFY(cacheRow);
    QObject* tip = findObject(cacheRow, QStringLiteral("sectionTip"));
    QVERIFY(tip);
    QTest::mouseMove(running.window, QPoint(running.window->width() - 4, running.window->height() - 4));
    QTest::mouseMove(running.window, sceneRect(cacheRow).center().toPoint());
    QTRY_VERIFY(tip->property("opened").toBool());
    QQuickItem* tipContent = tip->property("contentItem").value<QQuickItem*>();
    QVERIFY(tipContent && sceneRect(tipContent).left() >= sceneRect(cacheRow).right());
    shoot(running.window, QStringLiteral("app-look-settings-tooltip.png"));
    QTest::mouseMove(running.window, QPoint(running.window->width() - 4, running.window->height() - 4));
    QTRY_VERIFY(!tip->property("visible").toBool());

    // The About greeting shows.
    window.openSettings(QStringLiteral("about"));
    QTRY_VERIFY(named(running.window, QStringLiteral("aboutGreeting")));
    shoot(running.window, QStringLiteral("app-look-settings-about.png"));

    // Switching backends asks in the design's dialog, not across the page.
    window.openSettings(QStringLiteral("selfHosting"));
    running.composition->selfHost().settings().requestBackendSwitch(false);
    QObject* dialog = findObject(running.window, QStringLiteral("switchBackendDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("width").toReal(), 340.0);
    shoot(running.window, QStringLiteral("app-look-switch-dialog.png"));
    running.composition->selfHost().settings().cancelBackendSwitch();
    QTRY_VERIFY(!dialog->property("visible").toBool());
  }

  void homeComposerMenuAndMicrophone() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, {1280, 800});
    running.composition->window().selectFromSidebar(QStringLiteral("home"));
    QQuickItem* microphone = nullptr;
    QTRY_VERIFY((microphone = findItem(running.window->contentItem(), [](QQuickItem* item) {
                   return item->objectName() == QLatin1String("microphoneSymbol") && shown(item);
                 })));
    QVERIFY(microphone->width() > 4 && microphone->height() > 4);
    const QRect around = sceneRect(microphone).adjusted(-8, -8, 8, 8).toAlignedRect();
    QVERIFY(saveScreenshot(settledFrame(running.window).copy(around).scaled(around.size() * 8),
                           QStringLiteral("app-look-microphone.png")));
    QQuickItem* menuButton = findItem(running.window->contentItem(), [](QQuickItem* item) {
      return QByteArray(item->metaObject()->className()).startsWith("ComposerAgentMenu") && shown(item);
    });
    QVERIFY(menuButton);
    QObject* menu = findObject(menuButton, QStringLiteral("agentMenu"));
    QVERIFY(menu);
    QMetaObject::invokeMethod(menu, "open");
    QTRY_VERIFY(menu->property("opened").toBool());
    QQuickItem* content = menu->property("contentItem").value<QQuickItem*>();
    QVERIFY(content);
    const QRectF inWindow = sceneRect(content);
    QVERIFY2(inWindow.right() <= running.window->width() && inWindow.left() >= 0,
             qPrintable(QStringLiteral("%1..%2").arg(inWindow.left()).arg(inWindow.right())));
    shoot(running.window, QStringLiteral("app-look-engine-menu.png"));
  }

  // The copied-link prompt takes its strip below the page, which ends above it: on the Ask page
  // (its suggestions and composer) and on the self-hosting Ingestion tab, at the default size.
  void theClipboardPromptCoversNoPage() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    QQuickItem* column = named(running.window, QStringLiteral("detailColumn"));
    QQuickItem* card = named(running.window, QStringLiteral("clipboardPrompt"));
    QVERIFY(column && card);
    running.composition->clipboardPrompt().setCaptured(QStringLiteral("https://example.com/copied"), true);
    QTRY_COMPARE(card->opacity(), 1.0);
    const auto clearOfTheCard = [&](QQuickItem* item, const char* what) {
      QTRY_VERIFY2(sceneRect(item).bottom() <= sceneRect(card).top() + 0.5,
                   qPrintable(QStringLiteral("%1 ends at %2, the prompt starts at %3")
                                  .arg(QLatin1String(what))
                                  .arg(sceneRect(item).bottom())
                                  .arg(sceneRect(card).top())));
    };
    clearOfTheCard(column, "the page");

    window.selectFromSidebar(QStringLiteral("askMivo"));
    QQuickItem* field = nullptr;
    QTRY_VERIFY((field = findItem(running.window->contentItem(), [](QQuickItem* item) {
                   return item->objectName() == QLatin1String("composerField") && shown(item);
                 })));
    QQuickItem* composer = field;
    while (composer && !QByteArray(composer->metaObject()->className()).startsWith("MivoChatComposer"))
      composer = composer->parentItem();
    QVERIFY(composer);
    clearOfTheCard(composer, "the composer");
    QQuickItem* suggestion = nullptr;
    QTRY_VERIFY((suggestion = findItem(running.window->contentItem(), [](QQuickItem* item) {
                   return QByteArray(item->metaObject()->className()).startsWith("SuggestionCard") &&
                          shown(item);
                 })));
    clearOfTheCard(suggestion, "a suggestion");
    shoot(running.window, QStringLiteral("app-look-clipboard-ask.png"));

    window.openSettings(QStringLiteral("selfHosting"));
    QQuickItem* tab = nullptr;
    QTRY_VERIFY((tab = named(running.window, QStringLiteral("tab:Ingestion"))) && shown(tab));
    click(running.window, tab);
    QQuickItem* content = nullptr;
    QTRY_VERIFY((content = findByType(running.window->contentItem(), "SelfHostIngestionTab")) &&
                shown(content));
    // The tab's scrolling view, whose visible part is the page's text.
    QQuickItem* view = content;
    while (view && !view->inherits("QQuickFlickable")) view = view->parentItem();
    QVERIFY(view);
    clearOfTheCard(view, "the Ingestion tab");
    shoot(running.window, QStringLiteral("app-look-clipboard-ingestion.png"));
  }

  void theAgeGate() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    resize(running.window, {1280, 800});
    // After the launch's own account check, which clears the gate for a local account.
    QTRY_VERIFY_WITH_TIMEOUT(findByType(running.window->contentItem(), "LibraryBrowserView"), 15000);
    QTest::qWait(1500);  // nothing tells the end of that check (a local account's leaves the gate as it was)
    running.composition->window().windowGate().setNeedsAgeGate(true);
    QQuickItem* button = nullptr;
    QTRY_VERIFY((button = named(running.window, QStringLiteral("continueButton"))));
    QTRY_VERIFY(shown(button));
    // The controls are drawn as controls: their fill stands apart from the page.
    const QColor page = running.composition->theme().textBackground();
    // The analytics choice is the design's switch, and Continue is filled with the accent.
    QQuickItem* analytics = named(running.window, QStringLiteral("analyticsToggle"));
    QVERIFY(analytics && QByteArray(analytics->metaObject()->className()).startsWith("SettingsSwitch"));
    QCOMPARE(named(running.window, QStringLiteral("continueButton"))
                 ->property("background")
                 .value<QQuickItem*>()
                 ->property("color")
                 .value<QColor>(),
             running.composition->theme().accent());
    for (const char* name : {"continueButton", "yearPicker"}) {
      QQuickItem* control = named(running.window, QString::fromLatin1(name));
      QVERIFY(control);
      QQuickItem* background = control->property("background").value<QQuickItem*>();
      QVERIFY(background);
      QVERIFY2(background->property("color").value<QColor>() != page, name);
    }
    shoot(running.window, QStringLiteral("app-look-age-gate.png"));
    QVERIFY(running.composition->window().windowGate().needsAgeGate());
  }

  void theCollectionPaneAndToastsAtTheDefaultSize() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    await(running.app->dynamicAPI().post(
        QStringLiteral("custom-collections"),
        QVariantMap{{"name", QStringLiteral("Weekend trips")},
                    {"description", QStringLiteral("Places within two hours")}}));
    QVERIFY(running.show());
    QCOMPARE(running.window->size(), QSize(1060, 680));
    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("collections"));
    QQuickItem* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = findByType(running.window->contentItem(), "CollectionsOverviewPage")),
                             15000);
    auto* overview = page->property("overview").value<CollectionsOverviewModel*>();
    QVERIFY(overview);
    QTRY_VERIFY_WITH_TIMEOUT(overview->rowCount() == 1 && !overview->isRefreshing(), 15000);
    QQuickItem* pane = named(running.window, QStringLiteral("previewPane"));
    QTRY_VERIFY(pane && shown(pane));
    // Within the window and at least 290 wide once the page's layout has settled.
    QTRY_VERIFY2(
        sceneRect(pane).right() <= running.window->width() + 0.5 && sceneRect(pane).width() >= 290 - 0.5,
        qPrintable(QStringLiteral("pane %1..%2").arg(sceneRect(pane).left()).arg(sceneRect(pane).right())));
    shoot(running.window, QStringLiteral("app-look-collections-default-size.png"));

    // A toast stays clear of the page's title.
    QQuickItem* header = findItem(page, [](QQuickItem* item) {
      return shown(item) && item->property("text").toString() == QLatin1String("Collections") &&
             QByteArray(item->metaObject()->className()).startsWith("QQuickText");
    });
    QVERIFY(header);
    running.composition->toasts().show(ToastStyle::warning,
                                       QStringLiteral("Some Mivo content could not be refreshed: The network "
                                                      "connection was lost."),
                                       30);
    QQuickItem* toast = named(running.window, QStringLiteral("toast"));
    QVERIFY(toast);
    QTRY_COMPARE(toast->opacity(), 1.0);
    QTRY_VERIFY(qAbs(toast->y() - toast->parentItem()->property("restingY").toReal()) < 0.5);
    QVERIFY2(!sceneRect(toast).intersects(sceneRect(header)),
             qPrintable(QStringLiteral("toast %1..%2, header %3..%4")
                            .arg(sceneRect(toast).top())
                            .arg(sceneRect(toast).bottom())
                            .arg(sceneRect(header).top())
                            .arg(sceneRect(header).bottom())));
    QVERIFY(QRectF(0, 0, running.window->width(), running.window->height()).contains(sceneRect(toast)));
    shoot(running.window, QStringLiteral("app-look-toast.png"));
  }
};

QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
