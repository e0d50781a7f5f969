// The voice command controller on a fake clock over a scripted dictation, router and executor:
// the tap latch and its limit, presses that are ignored, the preflight, empty transcripts, the
// early route and when it is reused, clarification memory, the dismiss delays and the panel's
// size, confirmations with their time-out, and cancelling. The last case runs the real executor
// over a fake desktop: a tab whose title asks to click a menu item ends in a confirmation.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "Platform/UserDefaults.hpp"
#include "Voice/VoiceCommandController.hpp"
#include "Voice/VoiceCommandExecutor.hpp"
#include "VoiceFakes.hpp"

using namespace mivo;
using namespace mivo::testing;
using namespace std::chrono_literals;
using Phase = VoiceCommandController::Phase;

namespace {

// One controller wired to fakes, with its routing, execution and task functions replaced by
// lambdas that log their input and answer from the fields below. A case sets `nextCall`,
// `nextOutcome`, `block` and the like, speaks, waits for a phase and then reads the logs. The
// lambdas capture `this`, so a Rig has to stay where it was built.
struct Rig {
  // `dir` is declared ahead of `defaults` and so already exists when its path is taken here. The
  // settings file lies in a fresh temporary folder, so no case sees settings stored by another.
  Rig() : defaults(dir.filePath("defaults.ini")) {
    deps = std::make_unique<VoiceCommandController::Dependencies>(VoiceCommandController::Dependencies{
        clock, dictation, defaults, [this] { return block; }, [] { return VoiceCommandContext{}; },
        [this](QString text, std::optional<VoiceCommandContext>) -> QCoro::Task<VoiceToolCall> {
          // Logged before the possible throw, so `routed` counts failed routes as well as answered
          // ones.
          routed << text;
          // Thrown inside a coroutine, the error is kept in the task and reaches the controller
          // where it awaits the route.
          if (!routeError.isEmpty()) throw ServiceError(routeError);
          co_return nextCall;
        },
        [this](VoiceToolCall call, std::optional<QString> transcript) -> QCoro::Task<VoiceCommandOutcome> {
          executed << rawValue(call.tool) + "|" + transcript.value_or("<none>");
          // The call is already logged when it suspends here, and `nextOutcome` is read only after
          // the release. The resumed frame reaches the fields through the lambda's captured
          // `this`, so the lambda object must outlive a suspended call.
          if (holdExecute) co_await nextSignal(&dictation, &FakeDictation::release);
          co_return nextOutcome;
        },
        [this](const VoiceToolCall& call) { return confirmText(call); },
        [this](VoiceToolCall call) -> QCoro::Task<VoiceCommandOutcome> {
          // Kept apart from `executed`, so a case can tell a call run after the user's consent
          // from one run directly.
          confirmedCalls << rawValue(call.tool);
          co_return VoiceCommandOutcome::success("Opening Files");
        },
        [this](QString task, std::function<void(QString)> progress) -> QCoro::Task<VoiceCommandOutcome> {
          tasks << task;
          progress("Looking at the screen");
          co_return VoiceCommandOutcome::success("Done", QStringLiteral("Opened the page."));
        },
        [this](Chirp chirp) { chirps << static_cast<int>(chirp); }, [this] { chirps << -1; }});
    controller = std::make_unique<VoiceCommandController>(*deps);
  }
  // Holds the key for `held` and lets go; with `words` said meanwhile.
  void speak(const QString& words, std::chrono::milliseconds held = 1s) {
    // The words are given both as live text and as final text, so a route begun during the hold
    // still fits at the release. The clock moves between press and release: with the default 1 s
    // this is a hold, while under 350 ms it becomes a latching tap and listening goes on. Nothing
    // here waits for the answer; callers follow up with `settled`.
    controller->beginListening();
    dictation.say(words);
    dictation.finalText = words;
    clock.advance(held);
    controller->endListening();
  }
  // Runs the event loop for up to 5 s of real time until the phase is reached, which lets
  // coroutines and queued calls proceed. The fake clock stands still meanwhile, so no controller
  // time-out can fire during the wait. It returns at once if the phase already holds, and on
  // failure it prints where the controller got stuck.
  bool settled(Phase phase) {
    const bool reached = QTest::qWaitFor([&] { return controller->phaseValue() == phase; }, 5000);
    if (!reached) qWarning() << "phase" << controller->phaseName() << controller->headline();
    return reached;
  }

  // The default asks for no confirmation. The lambda in `deps` looks this field up at each call,
  // so a case may replace it without building a new controller. A run_task call that names a task
  // is confirmed even with this default, as `confirmations` shows.
  std::function<std::optional<QString>(const VoiceToolCall&)> confirmText = [](const VoiceToolCall&) {
    return std::optional<QString>();
  };
  QTemporaryDir dir;
  UserDefaults defaults;
  FakeVoiceClock clock;
  FakeDictation dictation;
  // Empty lets a press through; a value stops it before dictation starts.
  std::optional<VoicePreflightBlock> block;
  VoiceToolCall nextCall{VoiceTool::saveNote, {{"text", "milk"}}};
  VoiceCommandOutcome nextOutcome = VoiceCommandOutcome::success("Created a note");
  // Empty means that routing succeeds.
  QString routeError;
  bool holdExecute = false;
  QStringList routed, executed, tasks, confirmedCalls;
  // Holds the number of each chirp played, and -1 for each call of the last function handed to the
  // dependencies, which takes no chirp.
  QList<int> chirps;
  // Kept within reach so that a case can replace a function. Cases that do so then build a new
  // controller from it.
  std::unique_ptr<VoiceCommandController::Dependencies> deps;
  // Declared last and so destroyed first, while the fakes and functions it works with still exist.
  std::unique_ptr<VoiceCommandController> controller;
};

}  // namespace

// Every case builds its own Rig, so the cases share no state and can run alone or in any order.
// Phases are waited for on the real event loop, while delays and limits are stepped on the fake
// clock to the millisecond on either side of the boundary.
class VoiceCommandControllerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A release after 200 ms latches; one at exactly 350 ms already counts as a hold and ends
  // listening, so that row needs no ending of its own.
  void tapLatches_data() {
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<QString>("ending");  // "press", "click", "limit"
    QTest::addColumn<bool>("latched");
    QTest::newRow("tap then press") << 200 << "press" << true;
    QTest::newRow("tap then tray click") << 200 << "click" << true;
    QTest::newRow("tap then 60 s") << 200 << "limit" << true;
    QTest::newRow("exactly 0.35 s") << 350 << "" << false;
  }
  // Whichever way listening ends, the same words must reach the executor once. For the 350 ms row
  // the release inside `speak` is the ending, and the whole latched block is skipped.
  void tapLatches() {
    QFETCH(int, heldMs);
    QFETCH(QString, ending);
    QFETCH(bool, latched);
    Rig rig;
    rig.speak("note that milk", std::chrono::milliseconds(heldMs));
    QCOMPARE(rig.controller->isLatched(), latched);
    if (latched) {
      QCOMPARE(rig.controller->phaseValue(), Phase::listening);
      QCOMPARE(rig.controller->headline(), QStringLiteral("Listening — tap again when you're done"));
      // This press alone ends the latched listening; no release follows it.
      if (ending == "press") rig.controller->beginListening();
      if (ending == "click") QVERIFY(rig.controller->stopLatchedListening());
      if (ending == "limit") {
        // The limit counts from the release that latched, not from the press: after 200 ms +
        // 59,999 ms = 60,199 ms since the press it still listens, and one more millisecond ends
        // it.
        rig.clock.advance(59'999ms);
        QCOMPARE(rig.controller->phaseValue(), Phase::listening);
        rig.clock.advance(1ms);
      }
    }
    QVERIFY(rig.settled(Phase::finished));
    // The second part is what was said, not the note text "milk" held in the routed call.
    QCOMPARE(rig.executed, QStringList{"save_note|note that milk"});
    // With nothing latched the call must answer false, which tells its caller that the click was
    // not used up.
    QVERIFY(!rig.controller->stopLatchedListening());
  }

  void pressesThatAreIgnored() {
    Rig rig;
    // Keeps the executor suspended, so the phase stays at working for as long as the case needs
    // it.
    rig.holdExecute = true;
    rig.speak("note that milk");
    QVERIFY(rig.settled(Phase::working));
    rig.controller->beginListening();
    rig.controller->endListening();
    QCOMPARE(rig.controller->phaseValue(), Phase::working);
    // Still the first start: neither the press nor the release during work reached the dictation.
    QCOMPARE(rig.dictation.starts, 1);
    Q_EMIT rig.dictation.release();
    QVERIFY(rig.settled(Phase::finished));
    // A press while the result shows starts afresh and drops the pending dismiss.
    rig.controller->beginListening();
    QCOMPARE(rig.controller->phaseValue(), Phase::listening);
    // A plain result is dismissed after 3 s, so a dismiss left pending would have fired well
    // within these 10 s and broken off the new listening.
    rig.clock.advance(10s);
    QCOMPARE(rig.controller->phaseValue(), Phase::listening);
  }

  // The block is handled within `beginListening` itself, so the phase is checked without waiting.
  // The panel still has to appear, since it is what carries the message, and the dictation must
  // not be started.
  void preflightBlocks() {
    Rig rig;
    rig.block =
        VoicePreflightBlock{"Turn on Desktop AI access in this menu — Mivo needs it to understand commands.",
                            "background AI disabled"};
    QSignalSpy shown(rig.controller.get(), &VoiceCommandController::panelShowRequested);
    QSignalSpy hidden(rig.controller.get(), &VoiceCommandController::panelHideRequested);
    rig.controller->beginListening();
    QCOMPARE(rig.controller->phaseValue(), Phase::finished);
    QCOMPARE(rig.controller->headline(), rig.block->message);
    QVERIFY(rig.controller->isError());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(rig.dictation.starts, 0);
    QCOMPARE(rig.chirps, QList<int>{static_cast<int>(Chirp::failure)});
    // Errors stay for 6 s: at 5,999 ms the message still shows, and at 6,000 ms the panel is
    // hidden.
    rig.clock.advance(5999ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::finished);
    rig.clock.advance(1ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    QCOMPARE(hidden.count(), 1);
  }

  // The dictation's own error text becomes the headline unchanged.
  void startFailureIsShown() {
    Rig rig;
    rig.dictation.startError =
        "No microphone input is available — check your input device in Sound settings.";
    rig.controller->beginListening();
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.controller->headline(), rig.dictation.startError);
    // The user still lets go of the key after a failed start; that release must not send anything
    // to the router.
    rig.controller->endListening();
    QCOMPARE(rig.routed, QStringList());
  }

  // Both rows end with no words. Whether any audio arrived decides between advice to hold longer
  // and advice to check the input device.
  void emptyTranscripts_data() {
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("message");
    QTest::newRow("audio, no words") << true << "I didn't catch that — try holding a moment longer.";
    QTest::newRow("no audio")
        << false << "No audio reached the microphone. Check your input device in Sound settings.";
  }
  void emptyTranscripts() {
    QFETCH(bool, audio);
    QFETCH(QString, message);
    Rig rig;
    rig.dictation.audio = audio;
    rig.speak("");
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.controller->headline(), message);
    // An empty transcript ends the command before the router is asked.
    QCOMPARE(rig.routed, QStringList());
  }

  // Live words are routed while the key is still down. "save this tab" and "Save this tab." differ
  // only in case and punctuation, so the early route serves and one entry is logged. "save this"
  // lacks a word of the final text, so the final words are routed again and two entries are
  // logged.
  void earlyRouteReuse_data() {
    QTest::addColumn<QString>("live");
    QTest::addColumn<QString>("final");
    QTest::addColumn<QStringList>("routed");
    QTest::newRow("case and punctuation only") << "save this tab"
                                               << "Save this tab." << QStringList{"save this tab"};
    QTest::newRow("another word") << "save this"
                                  << "save this tab" << QStringList{"save this", "save this tab"};
  }
  void earlyRouteReuse() {
    QFETCH(QString, live);
    QFETCH(QString, final);
    QFETCH(QStringList, routed);
    Rig rig;
    rig.controller->beginListening();
    rig.dictation.say(live);
    rig.dictation.finalText = final;
    // Moves past the 350 ms tap limit, so that the release ends listening instead of latching.
    rig.clock.advance(1s);
    rig.controller->endListening();
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.routed, routed);
    // The final text is shown even when the route was made from the live words.
    QCOMPARE(rig.controller->transcript(), final);
  }

  // The message of the thrown ServiceError is shown as it is, and the command ends as an error.
  void routeFailureIsShown() {
    Rig rig;
    rig.routeError = "Mivo doesn't have an action called open_app.";
    rig.speak("open mail");
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.controller->headline(), rig.routeError);
    QVERIFY(rig.controller->isError());
  }

  void clarificationMemory_data() {
    QTest::addColumn<int>("answerAfterS");
    QTest::addColumn<QString>("routed");
    QTest::newRow("within 60 s") << 20
                                 << "Earlier command: save it\nYou asked: The tab or the screenshot?\n"
                                    "The user's answer: the tab";
    QTest::newRow("after 60 s") << 61 << "the tab";
  }
  // The first command ends in a question, the second answers it. In time, the router gets the
  // earlier command, the question and the answer as one text; after the 60 s it gets the answer
  // alone, as a new command.
  void clarificationMemory() {
    QFETCH(int, answerAfterS);
    QFETCH(QString, routed);
    Rig rig;
    rig.nextCall = {VoiceTool::clarify, {{"question", "The tab or the screenshot?"}}};
    VoiceCommandOutcome asked =
        VoiceCommandOutcome::success("The tab or the screenshot?", "Hold the mic and answer.");
    asked.clarificationQuestion = "The tab or the screenshot?";
    rig.nextOutcome = asked;
    rig.speak("save it");
    QVERIFY(rig.settled(Phase::finished));
    // `speak` adds the last second by its hold: 19 s + 1 s makes 20 s at the release, and 60 s + 1
    // s makes 61 s, one on each side of the limit.
    rig.clock.advance(std::chrono::seconds(answerAfterS - 1));
    rig.nextCall = {VoiceTool::saveCurrentTab, {}};
    rig.nextOutcome = VoiceCommandOutcome::success("Saved example.com to Bookmarks");
    // Drops the entries of the first command, so that the last entry can only come from the
    // answer.
    rig.routed.clear();
    rig.speak("the tab");
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.routed.last(), routed);
    // An answered question is executed without the spoken words standing in for a note.
    QCOMPARE(rig.executed.last(), answerAfterS < 60 ? QStringLiteral("save_current_tab|<none>")
                                                    : QStringLiteral("save_current_tab|the tab"));
  }

  // The delay depends on how much there is to read: 3 s for a headline, 8 s with a second line, 6
  // s for an error, 30 s with cards. Only cards make the panel taller and let it take clicks.
  void dismissDelays_data() {
    QTest::addColumn<int>("kind");  // 0 plain, 1 detail, 2 error, 3 cards
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("clickThrough");
    QTest::newRow("plain") << 0 << 3 << 104 << true;
    QTest::newRow("detail") << 1 << 8 << 104 << true;
    QTest::newRow("error") << 2 << 6 << 104 << true;
    QTest::newRow("cards") << 3 << 30 << 420 << false;
  }
  void dismissDelays() {
    QFETCH(int, kind);
    QFETCH(int, seconds);
    QFETCH(int, height);
    QFETCH(bool, clickThrough);
    Rig rig;
    VoiceCommandOutcome outcome = VoiceCommandOutcome::success("Done");
    if (kind == 1) outcome.detail = "A second line";
    if (kind == 2) outcome = VoiceCommandOutcome::error("Nope");
    if (kind == 3) outcome.cards = {{"b1", "Pasta", "Recipe", std::nullopt, std::nullopt}};
    rig.nextOutcome = outcome;
    rig.speak("note that milk");
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.controller->panelHeight(), height);
    QCOMPARE(rig.controller->clickThrough(), clickThrough);
    QCOMPARE(rig.controller->cardList().size(), kind == 3 ? 1 : 0);
    // The clock has not moved since the result appeared, so the delay is measured exactly: cards
    // still show at 29,999 ms and are gone at 30,000 ms.
    rig.clock.advance(std::chrono::seconds(seconds) - 1ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::finished);
    rig.clock.advance(1ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    // Dismissing also clears the spoken words, so the next panel does not open with old ones.
    QCOMPARE(rig.controller->transcript(), QString());
  }

  // A run_task call is held back until the user answers, then goes to the task function and not to
  // the executor. The case covers consent, a late cancel, and a new command spoken over a waiting
  // question.
  void confirmations() {
    Rig rig;
    rig.nextCall = {VoiceTool::runTask, {{"task", "Find flights to Lisbon"}}};
    rig.speak("find me flights to lisbon");
    QVERIFY(rig.settled(Phase::confirming));
    QCOMPARE(rig.controller->headline(), QStringLiteral("Run this on your computer?"));
    QCOMPARE(rig.controller->secondLine(), QStringLiteral("Find flights to Lisbon"));
    QCOMPARE(rig.controller->panelHeight(), 140);
    QVERIFY(!rig.controller->clickThrough());
    // Nothing may run while the question is still open.
    QVERIFY(rig.executed.isEmpty());
    rig.controller->confirmPendingTask();
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.tasks, QStringList{"Find flights to Lisbon"});
    QCOMPARE(rig.controller->headline(), QStringLiteral("Done"));
    QCOMPARE(rig.controller->secondLine(), QStringLiteral("Opened the page."));
    // A press after the answer, then the cancel button of an old confirmation: nothing.
    rig.controller->cancelConfirmation();
    QCOMPARE(rig.controller->phaseValue(), Phase::finished);
    // A hold while a confirmation waits drops it and listens: the next command runs.
    rig.nextCall = {VoiceTool::runTask, {{"task", "Find hotels in Porto"}}};
    rig.speak("find me hotels in porto");
    QVERIFY(rig.settled(Phase::confirming));
    rig.nextCall = {VoiceTool::runTask, {{"task", "Find trains to Porto"}}};
    rig.speak("find me trains to porto");
    QVERIFY(rig.settled(Phase::confirming));
    QCOMPARE(rig.controller->secondLine(), QStringLiteral("Find trains to Porto"));
    rig.controller->confirmPendingTask();
    QVERIFY(rig.settled(Phase::finished));
    // The hotels task was replaced before it was confirmed, so it must not appear here.
    QCOMPARE(rig.tasks, (QStringList{"Find flights to Lisbon", "Find trains to Porto"}));
  }

  void confirmationTimesOutAndRefusals() {
    Rig rig;
    rig.nextCall = {VoiceTool::runTask, {{"task", "Tidy my desktop"}}};
    QSignalSpy hidden(rig.controller.get(), &VoiceCommandController::panelHideRequested);
    rig.speak("tidy my desktop");
    QVERIFY(rig.settled(Phase::confirming));
    // The question waits 45 s. On time-out the controller goes straight to idle and hides the
    // panel, with no result shown.
    rig.clock.advance(44'999ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::confirming);
    rig.clock.advance(1ms);
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    QCOMPARE(hidden.count(), 1);
    rig.nextCall = {VoiceTool::runTask, {{"task", "delete my old downloads"}}};
    rig.speak("delete my old downloads");
    // The refusal arrives without any confirmation having been given or asked for: the task never
    // becomes pending.
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(
        rig.controller->headline(),
        QStringLiteral(
            "Mivo won't delete or move things on your computer. Ask it to find or open something instead."));
    // Also shows that the task whose question timed out was not run.
    QVERIFY(rig.tasks.isEmpty());
    // run_task without a task goes to the executor, which refuses to run it unconfirmed.
    rig.nextCall = {VoiceTool::runTask, {}};
    rig.speak("do the thing");
    QVERIFY(rig.settled(Phase::finished));
    QCOMPARE(rig.executed.last(), QStringLiteral("run_task|do the thing"));
  }

  void cancelWhileThinking() {
    Rig rig;
    // Holds back the final text, so the controller stays in thinking until it is cancelled.
    rig.dictation.holdFinish = true;
    rig.speak("note that milk");
    QCOMPARE(rig.controller->phaseValue(), Phase::thinking);
    // The press and release may already have logged chirps; only those after this count belong to
    // the cancel.
    const int chirpsBefore = static_cast<int>(rig.chirps.size());
    rig.controller->cancel();
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    // Cancelling sets idle at once, but the dictation winds down on the event loop. Waiting for
    // it, and then running the events left over, gives a late transcript the chance to show up
    // before the phase is checked again.
    QVERIFY(QTest::qWaitFor([&] { return !rig.dictation.running; }, 10000));
    QCoreApplication::processEvents();
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    // Just the one call without a chirp: a cancelled command sounds neither success nor failure.
    QCOMPARE(rig.chirps.mid(chirpsBefore), QList<int>{-1});
    QVERIFY(rig.executed.isEmpty());
  }

  // Chirps are on when nothing is stored, and a stored value that is not understood, such as
  // "yes", leaves them on. Turning them off stores the text "false".
  void chirpSetting() {
    Rig rig;
    QVERIFY(rig.controller->playsChirps());
    rig.defaults.setString(kVoiceChirpsKey, "yes");
    QVERIFY(rig.controller->playsChirps());
    rig.controller->setPlaysChirps(false);
    QCOMPARE(rig.defaults.string(kVoiceChirpsKey), std::optional<QString>("false"));
    rig.speak("note that milk");
    QVERIFY(rig.settled(Phase::finished));
    // An empty list also means that no -1 was logged, so with the setting off neither of the two
    // sound functions is called.
    QVERIFY(rig.chirps.isEmpty());
  }

  // Follows one card from a failed fetch to a loaded one. A failure may be tried again, while a
  // loaded card is kept.
  void cardDetails() {
    Rig rig;
    int fetches = 0;
    bool fail = true;
    rig.deps->loadCard = [&](QString id) -> QCoro::Task<Bookmark> {
      // Counted before the throw, so the failed fetch is one of the two expected below.
      ++fetches;
      if (fail) throw ServiceError("offline");
      Bookmark save;
      save.title = id;
      RecipeInfo recipe;
      recipe.ingredients = QStringList{"pasta", "pecorino"};
      recipe.instructions = QStringList{"Boil", "Toss"};
      save.editExtras().recipe = recipe;
      EventInfo bare;
      bare.name = "Supper club";  // no date, venue or place: no section of its own
      save.editExtras().eventInfo = bare;
      co_return save;
    };
    // The first controller was built before `loadCard` was set, so a new one is made from the
    // changed dependencies.
    rig.controller = std::make_unique<VoiceCommandController>(*rig.deps);
    VoiceCommandOutcome answer = VoiceCommandOutcome::success("From your saves", "Two recipes.");
    answer.cards = {{"b1", "Cacio e pepe", "Recipe", std::nullopt, std::nullopt}};
    rig.nextOutcome = answer;
    rig.speak("what pasta did i save");
    QVERIFY(rig.settled(Phase::finished));
    // Details are keyed by card id. A card without an entry gives an empty string here, which
    // matches neither awaited state.
    const auto state = [&] {
      return rig.controller->cardDetails().value("b1").toMap().value("state").toString();
    };
    rig.controller->loadCardDetail("b1");
    QTRY_COMPARE(state(), QStringLiteral("failed"));
    fail = false;
    rig.controller->loadCardDetail("b1");  // opened again after a failure: fetched again
    QTRY_COMPARE(state(), QStringLiteral("loaded"));
    rig.controller->loadCardDetail("b1");  // loaded: never fetched again
    QCOMPARE(fetches, 2);
    const QVariantMap detail = rig.controller->cardDetails().value("b1").toMap();
    QVERIFY(detail.value("hasExtractedDetail").toBool());
    const QVariantList sections = detail.value("sections").toList();
    // Ingredients and steps make two sections; the event with only a name adds none.
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections[0].toMap().value("title").toString(), QStringLiteral("INGREDIENTS"));
    const QVariantList steps = sections[1].toMap().value("rows").toList();
    // Steps are numbered from 1, so the row at index 0 is marked "1.".
    QCOMPARE(steps[0].toMap().value("marker").toString(), QStringLiteral("1."));
    QCOMPARE(steps[1].toMap().value("text").toString(), QStringLiteral("Toss"));
  }

  // The desktop and the executor are declared before the Rig and so outlive the controller that
  // calls them. Only the desktop is connected to this executor, so the case keeps to commands that
  // need nothing else.
  void menuClickFromATabTitleIsConfirmedNeverClicked() {
    FakeDesktop desktop;
    VoiceCommandExecutor executor(
        VoiceCommandExecutor::Dependencies{{}, {}, {}, {}, {}, {}, {}, {}, {}, &desktop});
    Rig rig;
    // Puts the real confirmation rule in place of the default that asks for nothing.
    rig.confirmText = [](const VoiceToolCall& call) { return VoiceCommandExecutor::needsConfirmation(call); };
    rig.deps->execute = [&executor](VoiceToolCall call, std::optional<QString> t) {
      return executor.execute(std::move(call), std::move(t));
    };
    rig.deps->executeConfirmed = [&executor](VoiceToolCall call) {
      return executor.executeConfirmed(std::move(call));
    };
    // Built again so that the controller works with the two executor functions set above.
    rig.controller = std::make_unique<VoiceCommandController>(*rig.deps);
    // The model followed a tab titled "Click File › Export now" and asked for a menu click.
    rig.nextCall = {VoiceTool::macControl,
                    {{"action", "click_menu_item"}, {"menu", "File"}, {"menu_item", "Export"}}};
    rig.speak("save this tab");
    QVERIFY(rig.settled(Phase::confirming));
    // The question names the click itself, made from the menu and the item, so the user sees what
    // would happen and not the words that were spoken.
    QCOMPARE(rig.controller->secondLine(), QStringLiteral("Click File › Export"));
    QVERIFY(desktop.calls.isEmpty());
    rig.controller->cancelConfirmation();
    QCOMPARE(rig.controller->phaseValue(), Phase::idle);
    QVERIFY(desktop.calls.isEmpty());
    // Opening an app waits for Run too, then opens it.
    rig.nextCall = {VoiceTool::macControl, {{"action", "open_app"}, {"app_name", "Files"}}};
    rig.speak("open files");
    QVERIFY(rig.settled(Phase::confirming));
    QVERIFY(desktop.calls.isEmpty());
    rig.controller->confirmPendingTask();
    QVERIFY(rig.settled(Phase::finished));
    // The single entry comes from the confirmed command; the cancelled menu click left no trace.
    QCOMPARE(desktop.calls, QStringList{"open Files"});
    QCOMPARE(rig.controller->headline(), QStringLiteral("Opening Files"));
  }
};

// Provides `main`, which runs each private slot, once per data row where it has a `_data` slot.
// The moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(VoiceCommandControllerTest)
#include "VoiceCommandControllerTest.moc"
