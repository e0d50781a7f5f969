// Local AI in the application as main.cpp composes it, over the real mivo-zuvaduv that the
// self-host supervisor starts: an installed agent (a fake script on the extra search folders) is
// detected, the server is relaunched with the loopback bridge as its AI endpoint, and Ask on the
// server is answered by the agent through the bridge; the "Local AI" settings section is opened
// from the settings sidebar's place. Screenshots go to <build>/screenshots/app-settings-localai*.png.
#include <QQuickStyle>
#include <QRegularExpression>

#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Design/Theme.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

using namespace mivo;
using namespace mivo::testing;

class LocalAIWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    qputenv("MIVO_AI_BRIDGE_PORT", "0");
  }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void askIsAnsweredByTheAgentThroughTheBridge() {
    QTemporaryDir tools;
    const QString agent = tools.filePath(QStringLiteral("claude"));
    QFile file(agent);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "#!/bin/sh\n"
        "if [ \"$1\" = --version ]; then echo '2.0.0 (Claude Code)'; exit 0; fi\n"
        "cat > /dev/null\n"
        "echo '{\"type\":\"system\",\"subtype\":\"init\"}'\n"
        "echo '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":"
        "\"{\\\"answer\\\":\\\"Answered on this computer by the agent.\\\"}\"}]}}'\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ComposedProfile profile;
    profile.configure = [&tools](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kCompanionEnabledKey), QStringLiteral("true"));
      defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("selectedCLI"));
      defaults.setString(QStringLiteral("localCLI.extraPathEntries"), tools.path());
    };
    RunningApp running(profile);
    SelfHostServerController& server = running.composition->selfHost().controller();
    // Detection finds the agent and chooses it; the server is relaunched with the bridge.
    QVERIFY(waitUntil(
        [&] {
          if (!server.isRunning()) return false;
          QFile environ(QStringLiteral("/proc/%1/environ").arg(server.processId()));
          return environ.open(QIODevice::ReadOnly) &&
                 environ.readAll().contains("MIVO_AI_ENDPOINT=http://127.0.0.1:");
        },
        60000));
    QVERIFY(server.aiAvailability().startsWith(QLatin1String("Claude Code")));
    const AskMivoV2Response answer =
        await(running.composition->bookmarks().ask(QStringLiteral("Who answers?")));
    QCOMPARE(answer.response, QStringLiteral("Answered on this computer by the agent."));

    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    window.openSettings(QStringLiteral("aiCLI"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "LocalAISettingsPane"));
    QQuickItem* pane = findByType(running.window->contentItem(), "LocalAISettingsPane");
    auto* status = findObject(pane, QStringLiteral("providerStatus"));
    QVERIFY(status);
    // The background service's fresh probe finds the agent ready.
    QTRY_COMPARE(pane->property("healthSymbol").toString(), QStringLiteral("checkmark.circle.fill"));
    QVERIFY(!status->property("text").toString().isEmpty());
    QVERIFY(status->property("text").toString() != QStringLiteral("Checking connection\u2026"));
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-localai.png")));
    running.composition->theme().setDark(true);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-localai-dark.png")));
    running.composition->theme().setDark(false);

    // LM Studio's group replaces the agent's when the provider changes.
    LocalAISettingsModel* settings = qmlForeignInstance<LocalAISettingsModel>(&running.engine);
    QVERIFY(settings);
    settings->setProvider(QStringLiteral("lmStudio"));
    QTRY_VERIFY(findObject(pane, QStringLiteral("serverURL")) &&
                findObject(pane, QStringLiteral("serverURL"))->property("visible").toBool());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-settings-localai-lmstudio.png")));
  }
};

QTEST_MAIN(LocalAIWindowTest)
#include "LocalAIWindowTest.moc"
