// The tray popover of the composed application, against the real mivo-zuvaduv: a click on the
// tray icon opens it with the capture face (the self-host server runs), a link dropped on it
// enters the library and its result shows in the status row, Settings brings the main window
// forward on its settings page and closes the popover, and a second click closes it. Where it
// opens beside the icon. Screenshots go to <build>/screenshots/.
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "Shell/AppCommands.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* objectNamed(QQuickWindow* window, const QString& name) {
  return qobject_cast<QQuickItem*>(findObject(window->contentItem(), name));
}

QByteArray environmentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  return file.open(QIODevice::ReadOnly) ? QByteArray(1, '\0') + file.readAll() : QByteArray();
}

// The server runs with `endpoint` as its AI endpoint (none: without one).
bool serving(SelfHostServerController& server, const std::optional<QString>& endpoint) {
  if (!server.isRunning()) return false;
  const QByteArray environment = environmentOf(server.processId());
  const QByteArray named = QByteArrayLiteral("\0MIVO_AI_ENDPOINT=");
  return endpoint ? environment.contains(named + endpoint->toUtf8() + '\0') : !environment.contains(named);
}

// Clicks the row of an open picker's list.
void clickRow(QQuickWindow* window, QObject* picker, int index) {
  auto* popup = picker->property("popup").value<QObject*>();
  QVERIFY(popup);
  auto* list = popup->property("contentItem").value<QQuickItem*>();
  QVERIFY(list);
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
  QVERIFY(row && row->isVisible() && row->height() > 0);
  click(window, row);
}

bool inLibrary(AppComposition& app, const QString& url) {
  for (const Bookmark& save : app.bookmarks().bookmarks())
    if (save.originalUrl == url) return true;
  return false;
}

}  // namespace

class MenuBarPopoverWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The phone row follows the connection of the companion host.
  void phoneRow_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("stopped, access on") << "stopped" << true << "Not paired"
                                        << "iphone.slash";
    QTest::newRow("stopped, access off") << "stopped" << false << "Background off"
                                         << "iphone.slash";
    QTest::newRow("needs pairing") << "needsPairing" << true << "Pair in Settings"
                                   << "qrcode";
    QTest::newRow("connecting") << "connecting" << true << "Connecting…"
                                << "arrow.triangle.2.circlepath";
    QTest::newRow("waiting") << "waitingForPeer" << true << "Waiting for paired iPhone"
                             << "iphone.badge.play";
    QTest::newRow("connected") << "connected" << true << "Connected"
                               << "iphone.and.arrow.forward";
    QTest::newRow("failed") << "failed" << true << "Connection unavailable"
                            << "exclamationmark.triangle.fill";
  }
  void phoneRow() {
    QFETCH(QString, state);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QCOMPARE(phoneStatusText(state, enabled), text);
    QCOMPARE(phoneStatusSymbol(state), symbol);
  }

  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void placement_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("origin");
    // A 340 x 400 popover on a 1920 x 1080 desktop.
    QTest::newRow("top bar, middle") << QRect(900, 0, 24, 24) << QPoint(741, 28);
    QTest::newRow("top bar, right corner") << QRect(1890, 0, 24, 24) << QPoint(1580, 28);
    QTest::newRow("bottom panel, left corner") << QRect(4, 1050, 24, 30) << QPoint(0, 646);
    QTest::newRow("no icon geometry") << QRect() << QPoint(1576, 4);
  }
  void placement() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, origin);
    QCOMPARE(popoverOrigin(icon, QSize(340, 400), QRect(0, 0, 1920, 1080)), origin);
  }

  void theTrayPopoverCapturesAndOpensTheWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    int activations = 0;
    TrayStatusItem tray(running.engine, QIcon(), [&activations] { ++activations; }, [] {});
    tray.togglePopover();
    QQuickWindow* popover = tray.popover();
    QVERIFY(popover);
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    QCOMPARE(popover->width(), 340);
    QQuickItem* face = objectNamed(popover, QStringLiteral("menuBarSignedIn"));
    QVERIFY(face && face->isVisible());
    QVERIFY(!objectNamed(popover, QStringLiteral("menuBarSignedOut"))->isVisible());
    // The composed voice-memo recorder enables its button.
    QVERIFY(running.composition->menuBar().voiceMemosAvailable());
    QVERIFY(objectNamed(popover, QStringLiteral("menuBarVoiceMemo"))->isEnabled());
    // Background AI access: off until switched on, then the provider's verdict is sought.
    MenuBarPopover& menuBar = running.composition->menuBar();
    // The server takes the provider's address at its launch: a change of it restarts the server (now,
    // not after the settings' pause); the popover keeps its face meanwhile.
    SelfHostServerController& server = running.composition->selfHost().controller();
    const auto settled = [&server, face] {
      server.restartIfSettingsChanged();
      return waitUntil([&] { return server.isRunning() && face->isVisible(); }, 30000);
    };
    QVERIFY(menuBar.aiAccessAvailable());
    QVERIFY(objectNamed(popover, QStringLiteral("menuBarAIAccessSwitch"))->isVisible());
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIAccessSubtitle"))->property("text").toString(),
             QStringLiteral("Off"));
    QCOMPARE(menuBar.aiHealthText(), QStringLiteral("Background off"));
    menuBar.setAIAccessEnabled(true);
    QCOMPARE(selfhost::readBool(running.app->defaults(), QStringLiteral("localAI.companionEnabled")),
             std::optional<bool>(true));
    QTRY_VERIFY(QStringList({"Checking", "Ready", "Unavailable"}).contains(menuBar.aiHealthText()));
    // On: the provider and the phone's status; the verdict is the pill's.
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIAccessSubtitle"))->property("text").toString(),
             QStringLiteral("LM Studio · Not paired"));
    QTRY_VERIFY_WITH_TIMEOUT(menuBar.aiHealthText() != QStringLiteral("Checking"), 20000);
    QVERIFY(settled());

    QVERIFY(running.composition->menuBar().dropURLs({QUrl(QStringLiteral("https://example.com/harbour"))}));
    QTRY_VERIFY_WITH_TIMEOUT(inLibrary(*running.composition, QStringLiteral("https://example.com/harbour")),
                             20000);
    QQuickItem* status = objectNamed(popover, QStringLiteral("menuBarStatusText"));
    QTRY_COMPARE(status->property("text").toString(), QStringLiteral("Added to Bookmarks"));
    QVERIFY(objectNamed(popover, QStringLiteral("menuBarStatusRow"))->isVisible());
    QVERIFY(saveSettledScreenshot(popover, QStringLiteral("app-tray-popover.png")));

    // The detail rows: closed at first, open across launches once opened.
    QVERIFY(!menuBar.aiAccessExpanded());
    QQuickItem* providerRow = objectNamed(popover, QStringLiteral("menuBarAIProviderRow"));
    QVERIFY(!providerRow->isVisible());
    click(popover, objectNamed(popover, QStringLiteral("menuBarAIAccessDisclosure")));
    QTRY_VERIFY(providerRow->isVisible());
    QCOMPARE(running.app->defaults().string(QStringLiteral("menubar.ai-access.expanded")),
             std::optional<QString>(QStringLiteral("true")));
    QVERIFY(!menuBar.aiHealthDetail().isEmpty());
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIProviderHealth"))->property("text").toString(),
             menuBar.aiHealthDetail());
    // Nothing paired: the phone row and the subtitle say so.
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIPhoneStatus"))->property("text").toString(),
             QStringLiteral("Not paired"));
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIAccessSubtitle"))->property("text").toString(),
             QStringLiteral("LM Studio · Not paired"));
    QQuickItem* agentRow = objectNamed(popover, QStringLiteral("menuBarAIAgentRow"));
    QVERIFY(!agentRow->isVisible());
    // A command-line agent as the provider brings its row; LM Studio again takes it away.
    menuBar.setAIProvider(QStringLiteral("selectedCLI"));
    QVERIFY(settled());
    QTRY_VERIFY(agentRow->isVisible());
    QCOMPARE(objectNamed(popover, QStringLiteral("menuBarAIAccessSubtitle"))->property("text").toString(),
             QStringLiteral("Selected CLI · Not paired"));
    QCOMPARE(
        objectNamed(popover, QStringLiteral("menuBarAIProviderPicker"))->property("currentText").toString(),
        QStringLiteral("Selected CLI"));
    QVERIFY(!menuBar.aiAgents().isEmpty());
    const QVariantMap lastAgent = menuBar.aiAgents().last().toMap();
    menuBar.setAIAgent(lastAgent.value(QStringLiteral("id")).toString());
    QTRY_COMPARE(
        objectNamed(popover, QStringLiteral("menuBarAIAgentPicker"))->property("currentText").toString(),
        lastAgent.value(QStringLiteral("name")).toString());
    QVERIFY(settled());
    QVERIFY(saveSettledScreenshot(popover, QStringLiteral("app-tray-popover-ai-access.png")));
    menuBar.setAIProvider(QStringLiteral("lmStudio"));
    QVERIFY(settled());
    QTRY_VERIFY(!agentRow->isVisible());

    QSignalSpy settings(&running.shell->commands(), &AppCommands::openSettingsInMainWindow);
    QQuickItem* button = objectNamed(popover, QStringLiteral("menuBarSettings"));
    QTest::mouseClick(popover, Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QCOMPARE(settings.count(), 1);
    QTRY_VERIFY(!popover->isVisible());

    // Each opening asks the background AI provider afresh.
    QStringList healthTexts;
    QObject listening;  // ends before the list it fills, so the teardown's changes reach neither
    connect(&menuBar, &MenuBarPopover::changed, &listening, [&] { healthTexts << menuBar.aiHealthText(); });
    tray.togglePopover();
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    QVERIFY(healthTexts.contains(QStringLiteral("Checking")));
    tray.togglePopover();
    QVERIFY(!popover->isVisible());
    menuBar.setAIAccessEnabled(false);
    QCOMPARE(menuBar.aiHealthText(), QStringLiteral("Background off"));
  }

  // The provider chosen with the mouse from the popover's list. The server takes the provider's
  // AI endpoint at its launch, so it restarts when that endpoint changes, and only then; in
  // self-host mode the popover keeps its capture face in every frame meanwhile.
  void aProviderChosenInThePopover() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    TrayStatusItem tray(running.engine, QIcon(), [] {}, [] {});
    tray.togglePopover();
    QQuickWindow* popover = tray.popover();
    QVERIFY(popover && QTest::qWaitForWindowExposed(popover));
    MenuBarPopover& menuBar = running.composition->menuBar();
    SelfHostServerController& server = running.composition->selfHost().controller();
    SelfHostLaunchSettings& launch = running.composition->selfHost().launchSettings();
    QQuickItem* face = objectNamed(popover, QStringLiteral("menuBarSignedIn"));
    QQuickItem* signIn = objectNamed(popover, QStringLiteral("menuBarSignedOut"));
    QVERIFY(face && signIn && face->isVisible());
    int frames = 0;
    int signInFrames = 0;
    QObject watching;
    connect(popover, &QQuickWindow::frameSwapped, &watching, [&] {
      ++frames;
      if (signIn->isVisible() || !face->isVisible()) ++signInFrames;
    });
    connect(&menuBar, &MenuBarPopover::signedInChanged, &watching, [&] {
      if (!menuBar.signedIn()) ++signInFrames;
    });
    const auto settle = [&](std::optional<QString> endpoint) {
      server.restartIfSettingsChanged();
      return waitUntil([&] { return serving(server, endpoint); }, 30000);
    };

    menuBar.setAIAccessEnabled(true);
    const std::optional<QString> lmStudio = launch.daemonAIEndpoint();
    QVERIFY(lmStudio);
    QVERIFY(settle(lmStudio));
    click(popover, objectNamed(popover, QStringLiteral("menuBarAIAccessDisclosure")));
    QQuickItem* picker = objectNamed(popover, QStringLiteral("menuBarAIProviderPicker"));
    QTRY_VERIFY(picker->isVisible());

    struct Choice {
      int row;
      QString provider;
    };
    for (const Choice& choice :
         {Choice{1, QStringLiteral("selectedCLI")}, Choice{2, QStringLiteral("onDevice")},
          Choice{0, QStringLiteral("lmStudio")}}) {
      const std::optional<QString> before = launch.daemonAIEndpoint();
      const qint64 pid = server.processId();
      click(popover, picker);
      auto* list = picker->property("popup").value<QObject*>();
      QTRY_VERIFY(list->property("opened").toBool());
      if (choice.row == 1)
        QVERIFY(saveSettledScreenshot(popover, QStringLiteral("app-tray-popover-providers.png")));
      clickRow(popover, picker, choice.row);
      QTRY_COMPARE(menuBar.aiProvider(), choice.provider);
      QTRY_VERIFY(!list->property("visible").toBool());
      QCOMPARE(picker->property("currentIndex").toInt(), choice.row);
      const std::optional<QString> after = launch.daemonAIEndpoint();
      QVERIFY(settle(after));
      QCOMPARE(server.processId() != pid, after != before);
    }
    QCOMPARE(launch.daemonAIEndpoint(), lmStudio);
    QVERIFY(frames > 0);
    QCOMPARE(signInFrames, 0);
  }
};

QTEST_MAIN(MenuBarPopoverWindowTest)
#include "MenuBarPopoverWindowTest.moc"
