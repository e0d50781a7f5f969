// Voice commands in the composed application against a real mivo-zuvaduv: the hot-key launch
// steps, then push-to-talk as its handler calls it, heard from an espeak-ng recording through
// PocketSphinx, routed by a stub LM Studio and carried out by the real services: a note saved on
// the server, and a task that waits for Run. The panel is shown from the composed window's
// engine and photographed listening, finished and confirming. Signed in to a cloud stand-in, the
// tray popover's "Understood by" picker chooses who routes: Local AI asks for Desktop AI access,
// Mivo Cloud sends the spoken command to the cloud; a click on the tray icon ends a latched listen.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/AuthService.hpp"
#include "Shell/IdentityService.hpp"
#include "SpokenAudio.hpp"
#include "Voice/HotKeyManager.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandHUD.hpp"
#include "Voice/VoiceComposition.hpp"
#include "Voice/VoiceRouterBackend.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QByteArray toolCall(const QString& name, const QString& arguments) {
  QJsonObject function{{"name", name}, {"arguments", arguments}};
  QJsonObject message{{"role", "assistant"},
                      {"tool_calls", QJsonArray{QJsonObject{{"type", "function"}, {"function", function}}}}};
  return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
      .toJson(QJsonDocument::Compact);
}

QQuickItem* objectNamed(QQuickWindow* window, const QString& name) {
  return qobject_cast<QQuickItem*>(findObject(window->contentItem(), name));
}

// A profile whose voice input is pushed by the test.
void pushAudio(ComposedProfile& profile, QPointer<PushedAudio>& audio) {
  profile.compose = [&audio](AppComposition::Options& options) {
    options.voiceInput = [&audio] {
      auto device = std::make_unique<PushedAudio>();
      audio = device.get();
      return std::unique_ptr<QIODevice>(std::move(device));
    };
  };
}

// The panel once its headline has faded in, photographed.
bool snapPanel(QQuickWindow* panel, const QString& name) {
  auto* headline =
      qobject_cast<QQuickItem*>(findObject(panel->contentItem(), QStringLiteral("voiceHeadline")));
  if (!headline || !QTest::qWaitFor([headline] { return headline->opacity() == 1.0; }, 10000)) return false;
  return saveScreenshot(panel->grabWindow(), name);
}

// A self-host profile whose commands are understood by the LM Studio stand-in's "router" model
// and whose voice input the test pushes.
ComposedProfile routedByLMStudio(FakeHttpServer& lmStudio, QPointer<PushedAudio>& audio) {
  ComposedProfile profile;
  profile.configure = [&lmStudio](UserDefaults& d) {
    d.setString("localAI.companionEnabled", "true");
    d.setString("localAI.companionProvider", "lmStudio");
    d.setString("localAI.lmStudioBaseURL", lmStudio.baseURL().replace("/v2", "/v1"));
    d.setString("localAI.lmStudioModel", "router");
    d.setString(kVoiceChirpsKey, "false");
  };
  pushAudio(profile, audio);
  return profile;
}

void speak(QPointer<PushedAudio>& audio, const QByteArray& sentence) {
  for (qsizetype i = 0; i < sentence.size() && audio; i += 2048) audio->push(sentence.mid(i, 2048));
}

}  // namespace

class VoiceWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void holdToTalkRunsCommandsInTheApplication() {
    QTemporaryDir audioDir;
    const QByteArray sentence = spoken("what is the weather today", audioDir);
    QVERIFY(!sentence.isEmpty());
    QByteArray answer = toolCall("save_note", "{\"text\":\"buy milk and eggs\"}");
    FakeHttpServer lmStudio([&answer](const RecordedRequest& request) {
      // The background AI service checks the server through its model list.
      if (request.target.endsWith("/models")) return ScriptedAnswer{200, "{\"data\":[{\"id\":\"router\"}]}"};
      return ScriptedAnswer{200, answer};
    });
    QPointer<PushedAudio> audio;  // owned by the recogniser, which drops it when it stops
    ComposedProfile profile = routedByLMStudio(lmStudio, audio);
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    // A self-hosted library routes on this computer: the popover offers no choice.
    QVERIFY(!running.composition->menuBar().offersRouterChoice());
    QVERIFY(running.composition->menuBar().routesLocally());
    const QStringList journal = running.shell->lifecycle().journal();
    QVERIFY(journal.contains("hotKeyMonitors"));
    QVERIFY(journal.contains("hotKeyHandlers"));
    VoiceComposition& voice = running.composition->voice();
    VoiceCommandController& controller = voice.controller();
    QVERIFY(voice.hotKeys().onPushToTalkBegan && voice.hotKeys().onEscape);
    QVERIFY(!voice.hotKeys().onEscape());  // nothing runs: Escape is left to others

    // The user holds the push-to-talk chord and speaks.
    voice.hotKeys().onPushToTalkBegan();
    QTRY_VERIFY_WITH_TIMEOUT(!audio.isNull(), 10000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    QQuickWindow* panel = voice.hud()->panel();
    QVERIFY(panel && QTest::qWaitForWindowExposed(panel));
    speak(audio, sentence);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.transcript().isEmpty(), 20000);
    QVERIFY(snapPanel(panel, "voice-app-listening.png"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.transcript().startsWith("what is"), 20000);
    voice.hotKeys().onPushToTalkEnded();
    QTRY_VERIFY_WITH_TIMEOUT(controller.phaseValue() == VoiceCommandController::Phase::finished, 30000);
    QCOMPARE(controller.headline(), QStringLiteral("Created a note"));
    QVERIFY(!lmStudio.requests.isEmpty());
    bool routed = false;
    for (const RecordedRequest& request : lmStudio.requests)
      routed = routed || request.body.contains("untrusted data");
    QVERIFY(routed);
    // The note is on the server.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const Note& note : running.composition->notes().store().notes())
            if (note.body.contains("milk")) return true;
          return false;
        }(),
        20000);
    QVERIFY(snapPanel(panel, "voice-app-finished.png"));

    // An open-ended task is never run before the user confirms it. This time the chord is tapped:
    // listening goes on until a click on the tray icon ends it.
    answer = toolCall("run_task", "{\"task\":\"Find the cheapest flight to Lisbon\"}");
    audio = nullptr;  // the last command's input is gone; a new one opens with the next listen
    voice.hotKeys().onPushToTalkBegan();
    voice.hotKeys().onPushToTalkEnded();
    QVERIFY(controller.isLatched());
    QTRY_VERIFY_WITH_TIMEOUT(!audio.isNull(), 10000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    speak(audio, sentence);
    QTRY_VERIFY_WITH_TIMEOUT(controller.transcript().startsWith("what is"), 20000);
    QVERIFY(voice.takeTrayClick());
    QTRY_VERIFY_WITH_TIMEOUT(controller.phaseValue() == VoiceCommandController::Phase::confirming, 30000);
    QVERIFY(!panel->flags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(snapPanel(panel, "voice-app-confirming.png"));
    QVERIFY(voice.hotKeys().onEscape());
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::idle);
    QVERIFY(!panel->isVisible());
  }

  void thePopoverChoosesWhoUnderstandsCommands() {
    QTemporaryDir audioDir;
    const QByteArray sentence = spoken("what is the weather today", audioDir);
    QVERIFY(!sentence.isEmpty());
    FakeHttpServer identity([](const RecordedRequest&) {
      return ScriptedAnswer{200, QJsonDocument(QJsonObject{{"localId", "cloud-user"},
                                                           {"idToken", kServerToken},
                                                           {"refreshToken", "refresh-1"},
                                                           {"expiresIn", "3600"}})
                                     .toJson(QJsonDocument::Compact)};
    });
    FakeHttpServer cloud([](const RecordedRequest& request) {
      if (request.target.endsWith("/voice/commands"))
        return ScriptedAnswer{200, R"({"tool":"unsupported","arguments":{"reason":"The cloud heard you."}})"};
      return ScriptedAnswer{404, R"({"error":{"code":"not_found","message":"Not here."}})"};
    });
    QPointer<PushedAudio> audio;
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.configure = [&](UserDefaults& d) {
      d.setString("identity.apiKey", "test-key");
      d.setString("identity.baseURL", identity.baseURL());
      d.setString("identity.tokenURL", identity.baseURL() + "/token");
      d.setString(QString::fromLatin1(kCloudBaseURLKey), cloud.baseURL());
      d.setString(kVoiceChirpsKey, "false");
    };
    pushAudio(profile, audio);
    RunningApp running(profile);
    running.load();
    QVERIFY(running.window);
    QCOMPARE(await(running.shell->identity().signInWithCustomToken(QStringLiteral("custom"))).uid,
             QStringLiteral("cloud-user"));
    QTRY_VERIFY_WITH_TIMEOUT(running.shell->auth().isAuthenticated(), 20000);

    VoiceComposition& voice = running.composition->voice();
    TrayStatusItem tray(running.engine, QIcon(), [] {}, [] {});
    tray.setClickHandler([&voice] { return voice.takeTrayClick(); });
    tray.click();
    QQuickWindow* popover = tray.popover();
    QVERIFY(popover && QTest::qWaitForWindowExposed(popover));
    QTRY_VERIFY(objectNamed(popover, QStringLiteral("menuBarSignedIn"))->isVisible());
    QQuickItem* picker = objectNamed(popover, QStringLiteral("menuBarRouterBackend"));
    QVERIFY(picker && picker->isVisible());
    QCOMPARE(picker->property("currentText").toString(), QStringLiteral("Mivo Cloud"));
    QVERIFY(!running.app->defaults().string(QString::fromLatin1(kVoiceRouterBackendKey)));
    QVERIFY(saveScreenshot(popover->grabWindow(), "voice-app-popover-router.png"));

    // Local AI: without Desktop AI access the command is refused before listening.
    VoiceCommandController& controller = voice.controller();
    popover->requestActivate();
    picker->forceActiveFocus();
    QTest::keyClick(popover, Qt::Key_Down);
    QCOMPARE(picker->property("currentText").toString(), QStringLiteral("Local AI"));
    QCOMPARE(running.app->defaults().string(QString::fromLatin1(kVoiceRouterBackendKey)),
             std::optional<QString>(QStringLiteral("local")));
    voice.hotKeys().onPushToTalkBegan();
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::finished);
    QCOMPARE(
        controller.headline(),
        QStringLiteral("Turn on Desktop AI access in this menu — Mivo needs it to understand commands."));

    // Mivo Cloud: the spoken command goes to the cloud, whose answer is shown. A tap latches the
    // listen, and a click on the tray icon ends it instead of opening or closing the popover.
    QTest::keyClick(popover, Qt::Key_Up);
    QCOMPARE(picker->property("currentText").toString(), QStringLiteral("Mivo Cloud"));
    QCOMPARE(running.app->defaults().string(QString::fromLatin1(kVoiceRouterBackendKey)),
             std::optional<QString>(QStringLiteral("cloud")));
    voice.hotKeys().onPushToTalkBegan();
    voice.hotKeys().onPushToTalkEnded();
    QVERIFY(controller.isLatched());
    QTRY_VERIFY_WITH_TIMEOUT(!audio.isNull(), 10000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    speak(audio, sentence);
    QTRY_VERIFY_WITH_TIMEOUT(controller.transcript().startsWith("what is"), 20000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    const bool popoverShown = popover->isVisible();
    tray.click();
    QCOMPARE(popover->isVisible(), popoverShown);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::thinking);
    QTRY_VERIFY_WITH_TIMEOUT(controller.phaseValue() == VoiceCommandController::Phase::finished, 30000);
    QCOMPARE(controller.headline(), QStringLiteral("The cloud heard you."));
    int routed = 0;
    for (const RecordedRequest& request : cloud.requests)
      if (request.target.endsWith("/voice/commands") && request.method == "POST" &&
          request.body.contains("what is"))
        ++routed;
    QCOMPARE(routed, 1);
    tray.click();  // nothing is latched: the popover opens or closes
    QCOMPARE(popover->isVisible(), !popoverShown);
  }

  // File ▸ Quit while a command listens, with speech still waiting to be decoded: the quit ends at
  // once (as main.cpp's: the event loop, then the pool), the microphone is let go and nothing is
  // left listening; the application then goes without a fault.
  void quittingWhileListeningEndsTheDictation() {
    QTemporaryDir audioDir;
    const QByteArray sentence = spoken("save this page to my reading list please", audioDir);
    QVERIFY(!sentence.isEmpty());
    FakeHttpServer lmStudio([](const RecordedRequest& request) {
      if (request.target.endsWith("/models")) return ScriptedAnswer{200, "{\"data\":[{\"id\":\"router\"}]}"};
      return ScriptedAnswer{200, toolCall("save_note", "{\"text\":\"never heard\"}")};
    });
    QPointer<PushedAudio> audio;
    ComposedProfile profile = routedByLMStudio(lmStudio, audio);
    auto running = std::make_unique<RunningApp>(profile);
    QVERIFY(running->serverRunning());
    running->runQuitStepsAtQuit();
    running->load();
    QVERIFY(running->window && QTest::qWaitForWindowExposed(running->window));
    VoiceComposition& voice = running->composition->voice();
    VoiceCommandController& controller = voice.controller();
    voice.hotKeys().onPushToTalkBegan();
    QTRY_VERIFY_WITH_TIMEOUT(!audio.isNull(), 10000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    speak(audio, sentence);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.transcript().isEmpty(), 20000);
    for (int i = 0; i < 20; ++i) speak(audio, sentence);  // far more than is decoded before the quit

    QElapsedTimer clock;
    clock.start();
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running->window)); }, 5000));
    QVERIFY(running->app->finishOutstandingWork(1000));
    QVERIFY(audio.isNull());  // the recogniser let its input go
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::idle);
    running.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
  }
};

QTEST_MAIN(VoiceWindowTest)
#include "VoiceWindowTest.moc"
