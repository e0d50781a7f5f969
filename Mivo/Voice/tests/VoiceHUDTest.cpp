// The floating panel of voice commands, made by VoiceCommandHUD over a controller with scripted
// parts, in each phase: what it says, which parts show, its window flags, where it sits on the
// screen under the pointer, how it grows upward and when it takes clicks; with a screenshot per
// phase under <build>/screenshots/. The angular gradient's direction, and the springs that a
// change of phase sets off, or not while motion is reduced.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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
#include "Voice/VoiceGradientShape.hpp"
#include "VoiceFakes.hpp"

using namespace mivo;
using namespace mivo::testing;
using Phase = VoiceCommandController::Phase;

namespace {

// One complete HUD set-up for a test. The controller's callbacks capture this and read call,
// outcome and holdRoute when they run, so a test may change these between commands, and the
// fixture must stay where it was built. The panel is first made when listening begins, so the item
// helpers are for use after that.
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
          // Holds the command in its thinking phase until the dictation emits release.
          // FakeDictation::cancel() emits the same signal, so a cancel lets the route go on too.
          // call is read after the wait, so the value at release time is the one returned.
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
    // Both objects are given to the engine before the HUD that uses this engine is built.
    provideToQml(engine, theme);
    provideToQml(engine, *controller);
    // The fixed point stands in for the pointer position; the placement test looks up the screen
    // from the same (5, 5).
    hud = std::make_unique<VoiceCommandHUD>(engine, *controller, [] { return QPoint(5, 5); });
  }
  QQuickWindow* window() const { return hud->panel(); }
  QQuickItem* item(const char* name) const { return window()->findChild<QQuickItem*>(name); }
  QString text(const char* name) const { return item(name)->property("text").toString(); }
  // A missing item counts as not shown. text() has no such check and needs an item that exists.
  bool shows(const char* name) const { return item(name) && item(name)->isVisible(); }
  // Waits for the animated values to reach their end before grabbing, so the picture does not
  // depend on how far a spring has come. A failed check in here returns from snap() only: the test
  // is marked failed, but its function runs on.
  void snap(const QString& name) {
    QVERIFY(window()->isVisible());
    // The springs of the phase come to rest first.
    const Phase phase = controller->phaseValue();
    QTRY_COMPARE(item("voiceBorder")->opacity(), phase == Phase::listening ? 0.8 : 0.0);
    QTRY_COMPARE(item("voiceHeadline")->opacity(), 1.0);
    if (phase == Phase::finished) {
      QTRY_COMPARE(item("voiceBadge")->scale(), 1.0);
      QTRY_COMPARE(item("voiceBadge")->parentItem()->scale(), 1.0);
    }
    QVERIFY(saveScreenshot(window()->grabWindow(), name));
  }
  // Brings the panel to the listening phase with words heard. The live words and the final text
  // are set separately because finish() returns finalText and not what say() showed. Moving the
  // clock by a second fires the timers due within it; the caller then ends the listening.
  void listen(const QString& words) {
    controller->beginListening();
    dictation.say(words);
    dictation.finalText = words;
    clock.advance(std::chrono::seconds(1));
  }

  // The order of the members matters, as they are destroyed from the last to the first: the HUD
  // goes before the controller it refers to, and both go before the engine, theme, dictation and
  // clock. dir comes before defaults because the settings file's path is built from it.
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

// Each test builds its own Panel, or none for the gradient, so no phase, setting or window carries
// over. QCOMPARE right after a call demands that the change is immediate; QTRY_COMPARE runs the
// event loop until the value arrives or time runs out.
class VoiceHUDTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listeningAndThinking() {
    Panel p;
    p.controller->beginListening();
    QVERIFY(p.window());
    QVERIFY(p.window()->isVisible());
    // While listening the panel floats above other windows, takes no focus and lets clicks
    // through. The confirming phase and a result with cards drop the last of these flags.
    const Qt::WindowFlags flags = p.window()->flags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
      QVERIFY(flags.testFlag(flag));
    const QRect available = QGuiApplication::screenAt(QPoint(5, 5))->availableGeometry();
    // QRect::right() is left + width - 1, but both sides use it, so the margin is exactly 24. With
    // an available area 1920 wide from 0, the two values are 1895 and 1919 - 24.
    QCOMPARE(p.window()->geometry().right(), available.right() - 24);
    QCOMPARE(p.window()->geometry().bottom(), available.bottom() - 24);
    QCOMPARE(p.window()->height(), 104);
    QCOMPARE(p.text("voiceHeadline"), QStringLiteral("Listening…"));
    QCOMPARE(p.text("voiceSecondLine"), QStringLiteral("Try “save this tab”, “take a note”, or “open Mail”"));
    QVERIFY(p.shows("voiceSphere"));
    QVERIFY(!p.shows("voiceBadge"));
    // The first words heard take the place of the hint on the second line.
    p.dictation.say("save this tab");
    QCOMPARE(p.text("voiceSecondLine"), QStringLiteral("save this tab"));
    p.snap("voice-listening.png");
    // Set before endListening(), or the route would answer without a pause and the thinking phase
    // could be over before it is looked at.
    p.holdRoute = true;
    p.dictation.finalText = "save this tab";
    p.clock.advance(std::chrono::seconds(1));
    p.controller->endListening();
    QTRY_COMPARE(p.text("voiceHeadline"), QStringLiteral("Working out what you meant…"));
    QCOMPARE(p.item("voiceSphere")->property("style").toInt(), 1);  // banded
    p.snap("voice-thinking.png");
    // holdFinish is false here, so the held route is what this signal wakes.
    Q_EMIT p.dictation.release();
    // The held route resumes after the signal; it reads the fixture, so it ends before the fixture.
    QTRY_COMPARE(p.controller->phaseValue(), Phase::finished);
  }

  void confirmingTakesClicksAndGrowsUpward() {
    Panel p;
    // runTask is the call that stops for a confirmation here; the fixture's saveNote goes on to a
    // result without asking.
    p.call = {VoiceTool::runTask, {{"task", "Find the cheapest flight to Lisbon next Friday"}}};
    p.listen("find me a flight to lisbon");
    // Taken while the panel is still listening. It then grows from 104 to 140, so with the bottom
    // edge unchanged the top has moved up by 36.
    const int bottom = p.window()->geometry().bottom();
    p.controller->endListening();
    QTRY_COMPARE(p.controller->phaseValue(), Phase::confirming);
    QCOMPARE(p.text("voiceHeadline"), QStringLiteral("Run this on your computer?"));
    QVERIFY(p.shows("voiceConfirmation"));
    QCOMPARE(p.window()->height(), 140);
    QCOMPARE(p.window()->geometry().bottom(), bottom);
    // The buttons need clicks, so input must no longer pass through the window.
    QVERIFY(!p.window()->flags().testFlag(Qt::WindowTransparentForInput));
    p.snap("voice-confirming.png");
    // Emits the item's clicked signal by name, without a mouse event, so the check covers the
    // handler and not the hit area. The phase and the window are compared at once: cancelling
    // takes effect within the call.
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
    // The third card leaves out the label that the other two carry, so the list is also shown with
    // a gap in its data.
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
    // 420 against 104 while listening: the extra 316 goes upward, since the bottom edge is
    // compared with the one taken before.
    QCOMPARE(p.window()->height(), 420);
    QCOMPARE(p.window()->geometry().bottom(), bottom);
    // Cards make a finished panel take clicks; a plain result lets them through, as
    // finishedPlainAndError() checks.
    QVERIFY(!p.window()->flags().testFlag(Qt::WindowTransparentForInput));
    p.snap("voice-finished-cards.png");
  }

  // Clockwise from the right-hand edge: the second stop lies below the centre, the third to the
  // left, the fourth above.
  void theGradientTurnsClockwiseFromTheRight() {
    // The shape is painted straight into an image, with no window or engine. A corner radius of 20
    // on a side of 40 makes the square a full circle.
    VoiceGradientShape disc;
    disc.setSize(QSizeF(40, 40));
    disc.setCornerRadius(20);
    disc.setColors(Theme::voiceGradient());
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    disc.paint(&painter);
    painter.end();
    const QVariantList stops = Theme::voiceGradient();
    // Image y grows downward, so (20, 35) lies below the centre. Each point is about 15 pixels
    // from the centre, inside the disc and clear of its soft edge.
    const struct {
      QPoint at;
      int stop;
    } cases[] = {{{20, 35}, 1}, {{5, 20}, 2}, {{20, 5}, 3}, {{35, 20}, 0}};
    for (const auto& c : cases) {
      const QColor seen = image.pixelColor(c.at);
      const QColor stop = stops[c.stop].value<QColor>();
      // The largest difference among the three colour channels is what counts. Some is expected:
      // the middle of pixel (20, 35) is (20.5, 35.5), about 2 degrees off the vertical through the
      // centre, so its colour is already slightly blended with the next stop.
      const int off = std::max({std::abs(seen.red() - stop.red()), std::abs(seen.green() - stop.green()),
                                std::abs(seen.blue() - stop.blue())});
      QVERIFY2(off <= 24, qPrintable(QStringLiteral("stop %1 at (%2, %3): %4 instead of %5")
                                         .arg(c.stop)
                                         .arg(c.at.x())
                                         .arg(c.at.y())
                                         .arg(seen.name(), stop.name())));
    }
    // A fresh image, because the filled disc would leave the centre opaque and hide whether the
    // outline is hollow.
    QImage ring(40, 40, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    disc.setLineWidth(1.5);
    QPainter outline(&ring);
    disc.paint(&outline);
    outline.end();
    QCOMPARE(ring.pixelColor(20, 20).alpha(), 0);  // a line only
    QVERIFY(ring.pixelColor(20, 0).alpha() > 0);
  }

  void phaseChangesSpringUnlessMotionIsReduced() {
    for (const bool reduced : {false, true}) {
      Panel p;
      // Set before the panel exists, so the first phase change already follows it.
      p.theme.setReduceMotion(reduced);
      p.controller->beginListening();  // the panel is made in this phase: nothing moves yet
      QQuickItem* border = p.item("voiceBorder");
      QVERIFY(border);
      QCOMPARE(border->opacity(), 0.8);
      p.outcome = VoiceCommandOutcome::error("I couldn't find an open browser tab.");
      p.dictation.finalText = "save this tab";
      p.clock.advance(std::chrono::seconds(1));
      // The badge's size as it comes into view, once its own handler has run.
      QQuickItem* badge = p.item("voiceBadge");
      // A scale is never -1 here, so if the badge does not come into view the comparison below
      // fails in both rounds.
      qreal shownAt = -1;
      // Qt runs slots in the order they were connected, so this one comes after the handler the
      // badge got when it was created, and it records the scale that handler has set: 0.6 as the
      // start of a spring, or 1.0 with reduced motion.
      connect(badge, &QQuickItem::visibleChanged, badge, [&] {
        if (badge->isVisible()) shownAt = badge->scale();
      });
      p.controller->endListening();
      // Before the next frame: gone at once when reduced, else still on its way out.
      if (reduced)
        QCOMPARE(border->opacity(), 0.0);
      else
        QVERIFY(border->opacity() > 0.0);
      QTRY_COMPARE(p.controller->phaseValue(), Phase::finished);
      QCOMPARE(shownAt, reduced ? 1.0 : 0.6);
      // Both rounds must end in the same state; reduced motion changes only the way there.
      QTRY_COMPARE(badge->scale(), 1.0);
      QTRY_COMPARE(border->opacity(), 0.0);
    }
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
    // The second command reuses the panel while it still shows the first result, so a colour or
    // badge left over from the success would show up here.
    p.outcome = VoiceCommandOutcome::error("I couldn't find an open browser tab.");
    p.listen("save this tab");
    p.controller->endListening();
    // Waits for the text and not just the phase, since finished was also the phase of the command
    // before.
    QTRY_COMPARE(p.text("voiceHeadline"), QStringLiteral("I couldn't find an open browser tab."));
    QCOMPARE(p.item("voiceHeadline")->property("color").value<QColor>(), p.theme.systemRed());
    QCOMPARE(p.item("voiceBadge")->property("isError").toBool(), true);
    p.snap("voice-finished-error.png");
  }
};

// This main gives the tests a GUI application, which the windows and screen lookups need. The moc
// include after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(VoiceHUDTest)
#include "VoiceHUDTest.moc"
