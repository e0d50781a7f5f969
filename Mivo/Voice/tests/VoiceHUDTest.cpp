// The floating panel of voice commands, made by VoiceCommandHUD over a controller with scripted
// parts, in each phase: what it says, which parts show, its window flags, where it sits on the
// screen under the pointer, how it grows upward and when it takes clicks; with a screenshot per
// phase under <build>/screenshots/.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "Data/QmlInstance.hpp"
#include "Design/Theme.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandHUD.hpp"
#include "VoiceFakes.hpp"

using namespace mivo;
using namespace mivo::testing;
using Phase = VoiceCommandController::Phase;

namespace {

struct Panel {
  Panel() : defaults(dir.filePath("d.ini")) {
    defaults.setString(kVoiceChirpsKey, "false");
    controller = std::make_unique<VoiceCommandController>(VoiceCommandController::Dependencies{
        clock,
        dictation,
        defaults,
        [] { return std::optional<VoicePreflightBlock>(); },
        [] { return VoiceCommandContext{}; },
        [this](QString, std::optional<VoiceCommandContext>) -> QCoro::Task<VoiceToolCall> {
          if (holdRoute) co_await nextSignal(&dictation, &FakeDictation::release);
          co_return call;
        },
        [this](VoiceToolCall, std::optional<QString>) -> QCoro::Task<VoiceCommandOutcome> {
          VoiceCommandOutcome out = outcome;
          co_return out;
        },
        [](const VoiceToolCall&) { return std::optional<QString>(); },
        [](VoiceToolCall) -> QCoro::Task<VoiceCommandOutcome> { co_return VoiceCommandOutcome{}; },
        [](QString, std::function<void(QString)>) -> QCoro::Task<VoiceCommandOutcome> {
          co_return VoiceCommandOutcome{};
        },
        {},
        {}});
    provideToQml(engine, theme);
    provideToQml(engine, *controller);
    hud = std::make_unique<VoiceCommandHUD>(engine, *controller, [] { return QPoint(5, 5); });
  }
  QQuickWindow* window() const { return hud->panel(); }
  QQuickItem* item(const char* name) const { return window()->findChild<QQuickItem*>(name); }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  bool shows(const char* name) const { return item(name) && item(name)->isVisible(); }
  void snap(const QString& name) {
    QVERIFY(window()->isVisible());
    QVERIFY(saveScreenshot(window()->grabWindow(), name));
  }
  void listen(const QString& words) {
    controller->beginListening();
    dictation.say(words);
    dictation.finalText = words;
    clock.advance(std::chrono::seconds(1));
  }

  QTemporaryDir dir;
  UserDefaults defaults;
  FakeVoiceClock clock;
  FakeDictation dictation;
  Theme theme{true};
  QQmlEngine engine;
  VoiceToolCall call{VoiceTool::saveNote, {}};
  VoiceCommandOutcome outcome;
  bool holdRoute = false;
  std::unique_ptr<VoiceCommandController> controller;
  std::unique_ptr<VoiceCommandHUD> hud;
};

}  // namespace

class VoiceHUDTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listeningAndThinking() {
    Panel p;
    p.controller->beginListening();
    QVERIFY(p.window());
    QVERIFY(p.window()->isVisible());
    const Qt::WindowFlags flags = p.window()->flags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
      QVERIFY(flags.testFlag(flag));
    const QRect available = QGuiApplication::screenAt(QPoint(5, 5))->availableGeometry();
    QCOMPARE(p.window()->geometry().right(), available.right() - 24);
    QCOMPARE(p.window()->geometry().bottom(), available.bottom() - 24);
    QCOMPARE(p.window()->height(), 104);
    QCOMPARE(p.text("voiceHeadline"), QStringLiteral("Listening…"));
    QCOMPARE(p.text("voiceSecondLine"), QStringLiteral("Try “save this tab”, “take a note”, or “open Mail”"));
    QVERIFY(p.shows("voiceSphere"));
    QVERIFY(!p.shows("voiceBadge"));
    p.dictation.say("save this tab");
    QCOMPARE(p.text("voiceSecondLine"), QStringLiteral("save this tab"));
    p.snap("voice-listening.png");
    p.holdRoute = true;
    p.dictation.finalText = "save this tab";
    p.clock.advance(std::chrono::seconds(1));
    p.controller->endListening();
    QTRY_COMPARE(p.text("voiceHeadline"), QStringLiteral("Working out what you meant…"));
    QCOMPARE(p.item("voiceSphere")->property("style").toInt(), 1);  // banded
    p.snap("voice-thinking.png");
    Q_EMIT p.dictation.release();
  }

  void confirmingTakesClicksAndGrowsUpward() {
    Panel p;
    p.call = {VoiceTool::runTask, {{"task", "Find the cheapest flight to Lisbon next Friday"}}};
    p.listen("find me a flight to lisbon");
    const int bottom = p.window()->geometry().bottom();
    p.controller->endListening();
    QTRY_COMPARE(p.controller->phaseValue(), Phase::confirming);
    QCOMPARE(p.text("voiceHeadline"), QStringLiteral("Run this on your Mac?"));
    QVERIFY(p.shows("voiceConfirmation"));
    QCOMPARE(p.window()->height(), 140);
    QCOMPARE(p.window()->geometry().bottom(), bottom);
    QVERIFY(!p.window()->flags().testFlag(Qt::WindowTransparentForInput));
    p.snap("voice-confirming.png");
    QMetaObject::invokeMethod(p.item("voiceCancel"), "clicked");
    QCOMPARE(p.controller->phaseValue(), Phase::idle);
    QVERIFY(!p.window()->isVisible());
  }

  void finishedWithCards() {
    Panel p;
    p.call = {VoiceTool::askMivo, {{"question", "pasta"}}};
    VoiceCommandOutcome answer = VoiceCommandOutcome::success(
        "From your saves",
        QStringLiteral("You saved three pasta recipes; the cacio e pepe one is the quickest."));
    answer.cards = {{"b1", "Cacio e pepe in 15 minutes", "Recipe", std::nullopt, std::nullopt},
                    {"b2", "Fresh pasta without a machine", "Video", std::nullopt, std::nullopt},
                    {"b3", "The best tomato sauce", std::nullopt, std::nullopt, std::nullopt}};
    p.outcome = answer;
    p.listen("what pasta recipes did i save");
    const int bottom = p.window()->geometry().bottom();
    p.controller->endListening();
    QTRY_COMPARE(p.controller->phaseValue(), Phase::finished);
    QCOMPARE(p.text("voiceHeadline"), QStringLiteral("From your saves"));
    QVERIFY(p.shows("voiceCards"));
    QVERIFY(p.shows("voiceBadge"));
    QCOMPARE(p.window()->height(), 420);
    QCOMPARE(p.window()->geometry().bottom(), bottom);
    QVERIFY(!p.window()->flags().testFlag(Qt::WindowTransparentForInput));
    p.snap("voice-finished-cards.png");
  }

  void finishedPlainAndError() {
    Panel p;
    p.outcome = VoiceCommandOutcome::success("Created a note", QStringLiteral("Created a note"));
    p.listen("note that buy milk");
    p.controller->endListening();
    QTRY_COMPARE(p.controller->phaseValue(), Phase::finished);
    QVERIFY(!p.shows("voiceSecondLine"));  // a detail equal to the headline shows once
    QVERIFY(p.window()->flags().testFlag(Qt::WindowTransparentForInput));
    QCOMPARE(p.window()->height(), 104);
    p.outcome = VoiceCommandOutcome::error("I couldn't find an open browser tab.");
    p.listen("save this tab");
    p.controller->endListening();
    QTRY_COMPARE(p.text("voiceHeadline"), QStringLiteral("I couldn't find an open browser tab."));
    QCOMPARE(p.item("voiceHeadline")->property("color").value<QColor>(), p.theme.systemRed());
    QCOMPARE(p.item("voiceBadge")->property("isError").toBool(), true);
    p.snap("voice-finished-error.png");
  }
};

QTEST_MAIN(VoiceHUDTest)
#include "VoiceHUDTest.moc"
