/*
 * Drives a voice command from listening to a finished outcome. beginListening() starts the
 * dictation; endListening() latches it or leads to runCommand(), which waits for the start, takes
 * the final text, routes it to a tool call and then executes it, asks for confirmation or reports
 * an error. Outcomes end in finish(), which arms the timer back to idle. The command coroutines
 * keep a QPointer and the runEpoch_ they began with and compare them after waiting, so cancel() or
 * a new run makes older ones stop without touching the state.
 */
#include "Voice/VoiceCommandController.hpp"

#include <QPointer>
#include <QVariantMap>

#include "Bookmarks/Bookmark.hpp"
#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SharedRun.hpp"
#include "Platform/UserDefaults.hpp"
#include "Voice/DotSphereGeometry.hpp"
#include "Voice/VoiceCardDetail.hpp"
#include "Voice/VoiceCommandRules.hpp"
#include "Voice/VoiceDictationSource.hpp"

namespace mivo {

namespace {

using namespace std::chrono_literals;

QString errorText(const std::exception& error) { return failureSentence(error); }

}  // namespace

// The first failing check decides the message, so speech and microphone come before the AI checks.
// Those apply when localRouter is set; without it nothing more is required.
std::optional<VoicePreflightBlock> voicePreflight(const VoicePreflightInputs& in) {
  if (!in.speechAllowed)
    return VoicePreflightBlock{
        QStringLiteral("Speech recognition is off for Mivo — turn it on in the desktop's privacy settings."),
        QStringLiteral("speech recognition authorization denied or restricted")};
  if (!in.microphoneAllowed)
    return VoicePreflightBlock{QStringLiteral("No microphone is available to Mivo — connect one, or allow it "
                                              "in the desktop's privacy settings."),
                               QStringLiteral("microphone authorization denied or restricted")};
  if (!in.localRouter) return std::nullopt;
  if (!in.backgroundAIEnabled)
    return VoicePreflightBlock{
        QStringLiteral("Turn on Desktop AI access in this menu — Mivo needs it to understand commands."),
        QStringLiteral("background AI disabled")};
  if (in.providerUnavailable)
    return VoicePreflightBlock{
        in.providerName + QStringLiteral(" isn't reachable — ") + *in.providerUnavailable,
        QStringLiteral("provider unavailable: ") + *in.providerUnavailable};
  return std::nullopt;
}

// Makes two transcripts comparable: "Save this tab." and "save this tab" become equal. Punctuation
// inside the text stays, and a text of nothing but these marks becomes empty.
QString normalizedVoiceTranscript(const QString& text) {
  const QString t = text.toLower().trimmed();
  const auto edge = [](QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('!') || c == QLatin1Char('?');
  };
  qsizetype begin = 0;
  qsizetype end = t.size();
  while (begin < end && edge(t.at(begin))) ++begin;
  while (end > begin && edge(t.at(end - 1))) --end;
  return t.mid(begin, end - begin);
}

VoiceCommandController::VoiceCommandController(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // Live words are taken over while observingTranscript_ is set, from the start of listening until
  // the final text is in; a late signal then cannot overwrite that text.
  connect(&deps_.dictation, &VoiceDictationSource::transcriptChanged, this, [this](const QString& text) {
    if (!observingTranscript_) return;
    transcript_ = text;
    Q_EMIT changed();
  });
  // The level has its own signal and is absent from the list below, so level updates do not
  // announce the other properties again.
  connect(&deps_.dictation, &VoiceDictationSource::levelChanged, this, &VoiceCommandController::levelChanged);
  connect(&deps_.dictation, &VoiceDictationSource::limitReached, this, [this](const QString& message) {
    if (phase_ == Phase::listening) fail(message);
  });
  notifier_.follow(
      &VoiceCommandController::changed,
      {"phase", "transcript", "isLatched", "progressText", "playsChirps", "isError", "headline", "secondLine",
       "cards", "sphereStyle", "sphereSpeed", "panelHeight", "clickThrough", "cardDetails"});
}

// A start or command still waiting for the dictation's start ends here, told nothing.
VoiceCommandController::~VoiceCommandController() { endWaitsOf(*this); }

QString VoiceCommandController::phaseName() const {
  switch (phase_) {
    case Phase::idle:
      return QStringLiteral("idle");
    case Phase::listening:
      return QStringLiteral("listening");
    case Phase::thinking:
      return QStringLiteral("thinking");
    case Phase::working:
      return QStringLiteral("working");
    case Phase::confirming:
      return QStringLiteral("confirming");
    case Phase::finished:
      return QStringLiteral("finished");
  }
  return {};
}

void VoiceCommandController::setPhase(Phase phase) {
  phase_ = phase;
  Q_EMIT changed();
}

bool VoiceCommandController::playsChirps() const {
  const auto stored = deps_.defaults.string(QString::fromLatin1(kVoiceChirpsKey));
  // Chirps are on unless "false" was stored, so a missing setting counts as on.
  return stored != u"false";
}

void VoiceCommandController::setPlaysChirps(bool on) {
  deps_.defaults.setString(QString::fromLatin1(kVoiceChirpsKey),
                           on ? QStringLiteral("true") : QStringLiteral("false"));
  Q_EMIT changed();
}

void VoiceCommandController::play(Chirp chirp) {
  if (deps_.playChirp && playsChirps()) deps_.playChirp(chirp);
}

void VoiceCommandController::beginListening() {
  qCInfo(AppLog::localAI).noquote() << "Voice: beginListening (phase:" << phaseName() << ")";
  // In latched mode the key was already released, so this second press ends the recording. The
  // release that follows finds another phase and is ignored.
  if (phase_ == Phase::listening && isLatched_) {
    finishListening();
    return;
  }
  // A new hold drops a confirmation still waiting for an answer, as Escape and Cancel do.
  if (phase_ == Phase::confirming) cancel();
  if (phase_ != Phase::idle && phase_ != Phase::finished) return;
  dismissTimer_.reset();
  // Raised here so that a coroutine left over from an earlier run sees itself as cancelled.
  ++runEpoch_;
  transcript_.clear();
  progressText_.reset();
  isLatched_ = false;
  if (const auto block = deps_.preflight ? deps_.preflight() : std::nullopt) {
    qCWarning(AppLog::localAI).noquote() << "Voice command blocked:" << block->reason;
    // The panel is opened in the listening phase so that fail() can put the block's message in it;
    // no dictation is started.
    setPhase(Phase::listening);
    Q_EMIT panelShowRequested();
    fail(block->message);
    return;
  }
  qCInfo(AppLog::localAI) << "Voice: preflight passed, listening";
  setPhase(Phase::listening);
  listeningSince_ = deps_.clock.now();
  // Taken at the press, because the front window or tab may change while the user speaks.
  pendingContext_ = deps_.captureContext ? deps_.captureContext() : VoiceCommandContext{};
  play(Chirp::listen);
  Q_EMIT panelShowRequested();
  observingTranscript_ = true;
  // Not awaited: the QCoro task begins at once and runs on by itself, and runCommand() later picks
  // up its result through startRun_.
  startDictation(++startEpoch_);
}

// The start is wrapped in a SharedRun so that this method and runCommand() can both wait for it.
// This one reports a failure, and startEpoch_ keeps the error of a cancelled start from failing a
// newer run.
QCoro::Task<void> VoiceCommandController::startDictation(quint64 epoch) {
  QPointer<VoiceCommandController> self(this);
  VoiceDictationSource* dictation = &deps_.dictation;
  auto run = SharedRun<int>::start([dictation](std::shared_ptr<SharedRun<int>>) -> QCoro::Task<int> {
    co_await dictation->start();
    co_return 0;
  });
  startRun_ = run;
  try {
    co_await run->wait(waitsOf(*this));
  } catch (const ServiceClosed&) {
    co_return;
  } catch (const std::exception& error) {
    if (self && epoch == startEpoch_) self->fail(errorText(error));
  }
}

// A hold ends the recording on release. A release sooner than kTapLimit after the press is a tap
// and latches it instead, so listening goes on until it is stopped or kLatchLimit passes.
void VoiceCommandController::endListening() {
  if (phase_ != Phase::listening) return;
  if (isLatched_ || !listeningSince_) {
    finishListening();
    return;
  }
  if (deps_.clock.now() - *listeningSince_ < kTapLimit) {
    isLatched_ = true;
    Q_EMIT changed();
    QPointer<VoiceCommandController> self(this);
    latchTimer_ = deps_.clock.after(kLatchLimit, [self] {
      if (self && self->phase_ == Phase::listening && self->isLatched_) self->finishListening();
    });
    return;
  }
  finishListening();
}

bool VoiceCommandController::stopLatchedListening() {
  if (phase_ != Phase::listening || !isLatched_) return false;
  finishListening();
  return true;
}

// The phase check lets one caller through when the latch timer, a press and a release come close
// together, so a recording is not run twice.
void VoiceCommandController::finishListening() {
  if (phase_ != Phase::listening) return;
  latchTimer_.reset();
  isLatched_ = false;
  setPhase(Phase::thinking);
  play(Chirp::pending);
  runCommand(runEpoch_);
}

QCoro::Task<void> VoiceCommandController::runCommand(quint64 epoch) {
  QPointer<VoiceCommandController> self(this);
  // self is tested first because runEpoch_ is a member. After a co_await the controller may be
  // gone, so this test has to come before its members are touched.
  const auto cancelled = [&self, epoch] { return !self || epoch != self->runEpoch_; };
  // After a short recording the start may still be under way, and the dictation is not asked to
  // finish before it has ended.
  if (auto start = startRun_) {
    try {
      co_await start->wait(waitsOf(*this));
    } catch (const ServiceClosed&) {
      co_return;
    } catch (const std::exception&) {
      // The start's own watcher reported it.
    }
    if (!self) co_return;
    // A cancel and a new press during the wait may have put another start here, which must stay.
    if (startRun_ == start) startRun_.reset();
  }
  // When the start's watcher has called fail(), the phase is finished and the command ends here.
  if (cancelled() || phase_ != Phase::thinking) co_return;

  // Route the live words while the recogniser finishes; reused when the final text agrees.
  const QString liveNormalized = normalizedVoiceTranscript(transcript_);
  std::shared_ptr<SharedRun<VoiceToolCall>> speculative;
  // No early routing while a clarification is pending, because the text to route may then also
  // hold the earlier command and the question.
  if (!liveNormalized.isEmpty() && !pendingClarification_) {
    auto route = deps_.route;
    const QString live = transcript_;
    const auto context = pendingContext_;
    speculative = SharedRun<VoiceToolCall>::start(
        [route, live, context](const std::shared_ptr<SharedRun<VoiceToolCall>>&) {
          return route(live, context);
        });
  }

  const QString final = co_await deps_.dictation.finish();
  if (cancelled()) {
    // The speculative run goes on by itself, so it is cancelled on the paths that do not use its
    // result.
    if (speculative) speculative->cancel();
    co_return;
  }
  observingTranscript_ = false;
  transcript_ = final;
  Q_EMIT changed();
  if (final.isEmpty()) {
    if (speculative) speculative->cancel();
    fail(deps_.dictation.didReceiveAudio()
             ? QStringLiteral("I didn't catch that — try holding a moment longer.")
             : QStringLiteral("No audio reached the microphone. Check your input device in Sound settings."));
    co_return;
  }

  // Taking the question also clears it, so it is answered at most once. The routed text then
  // carries command, question and answer together.
  const auto clarification = takeFreshClarification();
  const QString routedText = clarification
                                 ? QStringLiteral("Earlier command: ") + clarification->originalTranscript +
                                       QStringLiteral("\nYou asked: ") + clarification->question +
                                       QStringLiteral("\nThe user's answer: ") + final
                                 : final;
  std::optional<VoiceToolCall> call;
  try {
    // With live words "save this tab" and the final "Save this tab." both normalise alike, so the
    // route already under way is awaited. When they differ it is cancelled and the final text is
    // routed afresh.
    if (speculative && !clarification && normalizedVoiceTranscript(final) == liveNormalized) {
      call = co_await speculative->wait(waitsOf(*this));
    } else {
      if (speculative) speculative->cancel();
      QString text = routedText;
      auto context = pendingContext_;
      call = co_await deps_.route(std::move(text), std::move(context));
    }
  } catch (const Cancelled&) {
    co_return;
  } catch (const std::exception& error) {
    if (cancelled()) co_return;
    fail(errorText(error));
    co_return;
  }
  if (cancelled()) co_return;

  // A task does not go to execute() from here: the rules refuse it or it waits for the user's
  // confirmation. Without a "task" argument the call falls through to the general checks below.
  if (call->tool == VoiceTool::runTask) {
    if (const auto task = call->argument(QStringLiteral("task"))) {
      if (const auto refusal = voicerules::refusalForTask(*task)) {
        finish(VoiceCommandOutcome::error(*refusal), std::nullopt);
      } else {
        askConfirmation({*task, std::nullopt});
      }
      co_return;
    }
  }
  if (deps_.needsConfirmation) {
    if (const auto text = deps_.needsConfirmation(*call)) {
      askConfirmation({*text, call});
      co_return;
    }
  }
  setPhase(Phase::working);
  std::optional<QString> transcriptArgument;
  // After a clarification the final words are just the answer, not a full command, so no
  // transcript is handed over.
  if (!clarification) transcriptArgument = final;
  VoiceToolCall routed = *call;
  VoiceCommandOutcome outcome;
  try {
    outcome = co_await deps_.execute(std::move(routed), std::move(transcriptArgument));
  } catch (const Cancelled&) {
    co_return;  // stopped (the quit, or what the command waited on went): nothing to tell
  } catch (const std::exception& error) {
    if (cancelled()) co_return;
    outcome = VoiceCommandOutcome::error(errorText(error));
  }
  if (cancelled()) co_return;
  // The routed text goes along so that, if the outcome asks a question, the next answer is sent
  // with the whole exchange so far.
  finish(std::move(outcome), routedText);
}

// Moves the pending question out and clears it even when it is too old, so it cannot attach to a
// later command. At exactly kClarificationLimit it already counts as stale.
std::optional<VoiceCommandController::PendingClarification> VoiceCommandController::takeFreshClarification() {
  auto pending = std::move(pendingClarification_);
  pendingClarification_.reset();
  if (!pending || deps_.clock.now() - pending->askedAt >= kClarificationLimit) return std::nullopt;
  return pending;
}

// Stops taking live words and drops the dictation before finish(), so a late transcript cannot
// change what is shown. No routed text is passed, hence a failure here leaves no question to
// answer.
void VoiceCommandController::fail(const QString& message) {
  qCWarning(AppLog::localAI).noquote() << "Voice command failed:" << message;
  observingTranscript_ = false;
  deps_.dictation.cancel();
  finish(VoiceCommandOutcome::error(message), std::nullopt);
}

void VoiceCommandController::finish(VoiceCommandOutcome outcome, std::optional<QString> routedText) {
  outcome_ = std::move(outcome);
  cardDetails_.clear();
  // Detail loads begun for the earlier outcome compare this number and drop their result.
  ++cardsEpoch_;
  pendingConfirmation_.reset();
  confirmation_.clear();
  setPhase(Phase::finished);
  play(outcome_->isError ? Chirp::failure : Chirp::success);
  if (outcome_->clarificationQuestion && routedText)
    pendingClarification_ =
        PendingClarification{*outcome_->clarificationQuestion, *routedText, deps_.clock.now()};
  // The first match sets the time: cards 30 s, else a detail 8 s, else an error 6 s, else 3 s. An
  // error with a detail therefore stays for 8 s.
  scheduleDismiss(!outcome_->cards.empty() ? 30s : outcome_->detail ? 8s : outcome_->isError ? 6s : 3s);
}

void VoiceCommandController::scheduleDismiss(std::chrono::milliseconds delay) {
  QPointer<VoiceCommandController> self(this);
  dismissTimer_ = deps_.clock.after(delay, [self] {
    if (!self || self->phase_ != Phase::finished) return;
    self->transcript_.clear();
    self->setPhase(Phase::idle);
    Q_EMIT self->panelHideRequested();
  });
}

// Reuses dismissTimer_ as the time-out: without an answer within kConfirmationLimit the command is
// cancelled. confirmPendingTask() resets the timer so that it does not cut off the running task.
void VoiceCommandController::askConfirmation(PendingConfirmation confirmation) {
  confirmation_ = confirmation.text;
  pendingConfirmation_ = std::move(confirmation);
  setPhase(Phase::confirming);
  play(Chirp::pending);
  QPointer<VoiceCommandController> self(this);
  dismissTimer_ = deps_.clock.after(kConfirmationLimit, [self] {
    if (self && self->phase_ != Phase::finished) self->cancel();
  });
}

void VoiceCommandController::confirmPendingTask() {
  if (phase_ != Phase::confirming || !pendingConfirmation_) return;
  PendingConfirmation confirmation = *pendingConfirmation_;
  dismissTimer_.reset();
  setPhase(Phase::working);
  // Having progress text is what makes headline() say "Working on it…" instead of "Saving…".
  progressText_ = QStringLiteral("Starting…");
  Q_EMIT changed();
  runConfirmed(runEpoch_, std::move(confirmation));
}

void VoiceCommandController::cancelConfirmation() {
  if (phase_ == Phase::confirming) cancel();
}

QCoro::Task<void> VoiceCommandController::runConfirmed(quint64 epoch, PendingConfirmation confirmation) {
  QPointer<VoiceCommandController> self(this);
  VoiceCommandOutcome outcome;
  try {
    if (confirmation.desktopCall) {
      VoiceToolCall call = *confirmation.desktopCall;
      outcome = co_await deps_.executeConfirmed(std::move(call));
    } else {
      QString task = confirmation.text;
      std::function<void(QString)> progress = [self, epoch](QString line) {
        // Lines that arrive after cancel() or during a newer run are dropped, since the epoch has
        // moved on.
        if (!self || epoch != self->runEpoch_) return;
        self->progressText_ = std::move(line);
        Q_EMIT self->changed();
      };
      outcome = co_await deps_.runConfirmedTask(std::move(task), std::move(progress));
    }
  } catch (const Cancelled&) {
    co_return;
  } catch (const std::exception& error) {
    outcome = VoiceCommandOutcome::error(errorText(error));
  }
  if (!self || epoch != runEpoch_) co_return;
  progressText_.reset();
  finish(std::move(outcome), confirmation.text);
}

void VoiceCommandController::cancel() {
  // Both epochs are raised first, so that a coroutine resumed by the steps below already sees
  // itself as cancelled. A pending clarification is left alone and expires by its own limit.
  ++runEpoch_;
  ++startEpoch_;
  startRun_.reset();
  observingTranscript_ = false;
  latchTimer_.reset();
  deps_.dictation.cancel();
  if (deps_.stopChirps) deps_.stopChirps();
  transcript_.clear();
  progressText_.reset();
  isLatched_ = false;
  pendingConfirmation_.reset();
  confirmation_.clear();
  setPhase(Phase::idle);
  Q_EMIT panelHideRequested();
}

void VoiceCommandController::loadCardDetail(const QString& id) {
  if (!deps_.loadCard || id.isEmpty()) return;
  const QString state = cardDetails_.value(id).toMap().value(QStringLiteral("state")).toString();
  // A failed load passes this test, so asking again retries it.
  if (state == u"loaded" || state == u"loading") return;
  cardDetails_[id] = QVariantMap{{"state", "loading"}};
  Q_EMIT changed();
  // The lambda captures nothing and gets its data as parameters, because these are copied into the
  // coroutine's frame, while the lambda object itself is gone after this statement.
  [](QPointer<VoiceCommandController> self, QString card, quint64 epoch) -> QCoro::Task<void> {
    QVariantMap detail;
    try {
      const Bookmark bookmark = co_await self->deps_.loadCard(card);
      detail = voiceCardDetail(bookmark).toVariant();
      detail.insert(QStringLiteral("state"), QStringLiteral("loaded"));
    } catch (const std::exception&) {
      detail = QVariantMap{{"state", "failed"}};
    }
    if (!self || epoch != self->cardsEpoch_) co_return;
    self->cardDetails_[card] = detail;
    Q_EMIT self->changed();
  }(QPointer<VoiceCommandController>(this), id, cardsEpoch_);
}

QString VoiceCommandController::headline() const {
  switch (phase_) {
    case Phase::idle:
      return {};
    case Phase::listening:
      return isLatched_ ? QStringLiteral("Listening — tap again when you're done")
                        : QStringLiteral("Listening…");
    case Phase::thinking:
      return QStringLiteral("Working out what you meant…");
    case Phase::working:
      return progressText_ ? QStringLiteral("Working on it…") : QStringLiteral("Saving…");
    case Phase::confirming:
      return QStringLiteral("Run this on your computer?");
    case Phase::finished:
      return outcome_ ? outcome_->message : QString();
  }
  return {};
}

QString VoiceCommandController::secondLine() const {
  switch (phase_) {
    case Phase::idle:
      return {};
    case Phase::listening:
    case Phase::thinking:
      return transcript_.isEmpty() ? QStringLiteral("Try “save this tab”, “take a note”, or “open Mail”")
                                   : transcript_;
    case Phase::working:
      return progressText_ ? *progressText_ : transcript_;
    case Phase::confirming:
      return confirmation_;
    case Phase::finished:
      // The detail is left out when it repeats the message already shown as the headline.
      return outcome_ && outcome_->detail && *outcome_->detail != outcome_->message ? *outcome_->detail
                                                                                    : QString();
  }
  return {};
}

QVariantList VoiceCommandController::cardList() const {
  QVariantList list;
  if (phase_ != Phase::finished || !outcome_) return list;
  for (const VoiceCommandCard& card : outcome_->cards)
    list << QVariantMap{{"id", card.id},
                        {"title", card.title},
                        {"subtitle", card.subtitle.value_or(QString())},
                        {"thumbnailURL", card.thumbnailURL.value_or(QUrl())},
                        {"thumbnailMediaObjectId", card.thumbnailMediaObjectId.value_or(QString())}};
  return list;
}

int VoiceCommandController::sphereStyle() const {
  switch (phase_) {
    case Phase::listening:
      return static_cast<int>(SphereStyle::ring);
    case Phase::thinking:
      return static_cast<int>(SphereStyle::banded);
    case Phase::working:
      return static_cast<int>(SphereStyle::constellation);
    default:
      return static_cast<int>(SphereStyle::scattered);
  }
}

double VoiceCommandController::sphereSpeed() const {
  switch (phase_) {
    case Phase::listening:
      return 0.18;
    case Phase::thinking:
      return 0.3;
    case Phase::working:
      return 0.22;
    case Phase::confirming:
      return 0.12;
    default:
      return 0;
  }
}

int VoiceCommandController::panelHeight() const {
  if (phase_ == Phase::confirming) return 140;
  if (phase_ == Phase::finished && outcome_ && !outcome_->cards.empty()) return 420;
  return 104;
}

// Compares with the compact height that panelHeight() falls back to, so that number has to change
// in both methods.
bool VoiceCommandController::clickThrough() const { return panelHeight() == 104; }

double VoiceCommandController::level() const {
  // Outside listening the meter reads 0, whatever level the dictation last had.
  return phase_ == Phase::listening ? std::min(1.0f, deps_.dictation.level()) : 0.0;
}

}  // namespace mivo
