// Voice commands in the composed application against a real mivo-zuvaduv: the hot-key launch
// steps, then push-to-talk as its handler calls it, heard from an espeak-ng recording through
// PocketSphinx, routed by a stub LM Studio and carried out by the real services: a note saved on
// the server, and a task that waits for Run. The panel is shown from the composed window's
// engine and photographed listening, finished and confirming.
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "App/VoiceComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/HotKeyManager.hpp"
#include "SpokenAudio.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandHUD.hpp"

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
    ComposedProfile profile;
    profile.configure = [&lmStudio](UserDefaults& d) {
      d.setString("localAI.companionEnabled", "true");
      d.setString("localAI.companionProvider", "lmStudio");
      d.setString("localAI.lmStudioBaseURL", lmStudio.baseURL().replace("/v2", "/v1"));
      d.setString("localAI.lmStudioModel", "router");
      d.setString(kVoiceChirpsKey, "false");
    };
    profile.compose = [&audio](AppComposition::Options& options) {
      options.voiceInput = [&audio] {
        auto device = std::make_unique<PushedAudio>();
        audio = device.get();
        return std::unique_ptr<QIODevice>(std::move(device));
      };
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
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
    for (qsizetype i = 0; i < sentence.size() && audio; i += 2048) audio->push(sentence.mid(i, 2048));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.transcript().isEmpty(), 20000);
    QVERIFY(saveScreenshot(panel->grabWindow(), "voice-app-listening.png"));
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
    QVERIFY(saveScreenshot(panel->grabWindow(), "voice-app-finished.png"));

    // An open-ended task is never run before the user confirms it.
    answer = toolCall("run_task", "{\"task\":\"Find the cheapest flight to Lisbon\"}");
    audio = nullptr;  // the last command's input is gone; a new one opens with the next listen
    voice.hotKeys().onPushToTalkBegan();
    QTRY_VERIFY_WITH_TIMEOUT(!audio.isNull(), 10000);
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::listening);
    for (qsizetype i = 0; i < sentence.size() && audio; i += 2048) audio->push(sentence.mid(i, 2048));
    QTRY_VERIFY_WITH_TIMEOUT(controller.transcript().startsWith("what is"), 20000);
    voice.hotKeys().onPushToTalkEnded();
    QTRY_VERIFY_WITH_TIMEOUT(controller.phaseValue() == VoiceCommandController::Phase::confirming, 30000);
    QVERIFY(!panel->flags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(saveScreenshot(panel->grabWindow(), "voice-app-confirming.png"));
    QVERIFY(voice.hotKeys().onEscape());
    QCOMPARE(controller.phaseValue(), VoiceCommandController::Phase::idle);
    QVERIFY(!panel->isVisible());
  }
};

QTEST_MAIN(VoiceWindowTest)
#include "VoiceWindowTest.moc"
