// VoiceCommandController: the one state machine behind hold-to-talk voice commands. A press
// begins listening (after the preflight); a release within 0.35 s latches the listen until the
// next press, a click on the tray or 60 s; otherwise the release routes what was heard (a route
// of the live transcript starts early and is reused when the final text agrees), the routed call
// runs, and the result shows until it is dismissed (30 s with cards, 8 s with a detail, 6 s for
// an error, 3 s otherwise). Open-ended tasks and the desktop actions that open applications or
// press menu items wait for the user's Run (45 s at most). A question the command asked back is
// combined with the next answer given within 60 s. The panel reads the published state here; the
// texts, sphere and size it shows are derived here too. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "Voice/ChirpSynthesis.hpp"
#include "Voice/VoiceClock.hpp"
#include "Voice/VoiceCommandContext.hpp"
#include "Voice/VoiceCommandOutcome.hpp"
#include "Voice/VoiceTools.hpp"

namespace mivo {

struct Bookmark;
class UserDefaults;
class VoiceDictationSource;
template <class T>
class SharedRun;

inline constexpr const char* kVoiceChirpsKey = "voiceCommand.chirpsEnabled";

// Why a command cannot start: the text for the user and the line for the log.
struct VoicePreflightBlock {
  QString message;
  QString reason;
};

class VoiceCommandController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(VoiceCommands)
  QML_SINGLETON
  QML_UNCREATABLE("built by the application")
  Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
  Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
  Q_PROPERTY(bool isLatched READ isLatched NOTIFY isLatchedChanged)
  Q_PROPERTY(QString progressText READ progressTextValue NOTIFY progressTextChanged)
  Q_PROPERTY(bool playsChirps READ playsChirps WRITE setPlaysChirps NOTIFY playsChirpsChanged)
  Q_PROPERTY(bool isError READ isError NOTIFY isErrorChanged)
  Q_PROPERTY(QString headline READ headline NOTIFY headlineChanged)
  Q_PROPERTY(QString secondLine READ secondLine NOTIFY secondLineChanged)
  Q_PROPERTY(QVariantList cards READ cardList NOTIFY cardsChanged)
  Q_PROPERTY(int sphereStyle READ sphereStyle NOTIFY sphereStyleChanged)
  Q_PROPERTY(double sphereSpeed READ sphereSpeed NOTIFY sphereSpeedChanged)
  Q_PROPERTY(int panelHeight READ panelHeight NOTIFY panelHeightChanged)
  Q_PROPERTY(bool clickThrough READ clickThrough NOTIFY clickThroughChanged)
  Q_PROPERTY(double level READ level NOTIFY levelChanged)
  // Per card id of the shown result: {"state": "loading" | "loaded" | "failed", "sections",
  // "hasExtractedDetail"} once the card was opened.
  Q_PROPERTY(QVariantMap cardDetails READ cardDetails NOTIFY cardDetailsChanged)

 public:
  enum class Phase { idle, listening, thinking, working, confirming, finished };

  struct Dependencies {
    VoiceClock& clock;
    VoiceDictationSource& dictation;
    UserDefaults& defaults;
    std::function<std::optional<VoicePreflightBlock>()> preflight;
    std::function<VoiceCommandContext()> captureContext;
    std::function<QCoro::Task<VoiceToolCall>(QString transcript, std::optional<VoiceCommandContext>)> route;
    std::function<QCoro::Task<VoiceCommandOutcome>(VoiceToolCall, std::optional<QString> transcript)> execute;
    // The text to confirm before the call runs, when it needs confirmation.
    std::function<std::optional<QString>(const VoiceToolCall&)> needsConfirmation;
    std::function<QCoro::Task<VoiceCommandOutcome>(VoiceToolCall)> executeConfirmed;
    std::function<QCoro::Task<VoiceCommandOutcome>(QString task, std::function<void(QString)> progress)>
        runConfirmedTask;
    std::function<void(Chirp)> playChirp;
    std::function<void()> stopChirps;
    // The saved item behind a card, fetched afresh.
    std::function<QCoro::Task<Bookmark>(QString id)> loadCard = nullptr;
  };

  explicit VoiceCommandController(Dependencies deps, QObject* parent = nullptr);
  ~VoiceCommandController() override;
  static VoiceCommandController* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<VoiceCommandController>(engine);
  }

  Q_INVOKABLE void beginListening();
  Q_INVOKABLE void endListening();
  Q_INVOKABLE bool stopLatchedListening();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void confirmPendingTask();
  // Cancel only while a confirmation still waits (the panel's Cancel button).
  Q_INVOKABLE void cancelConfirmation();
  // Loads an opened card's saved item, unless it is loaded or loading.
  Q_INVOKABLE void loadCardDetail(const QString& id);

  Phase phaseValue() const { return phase_; }
  QString phaseName() const;
  const std::optional<VoiceCommandOutcome>& outcome() const { return outcome_; }
  const QString& confirmationText() const { return confirmation_; }
  QString transcript() const { return transcript_; }
  bool isLatched() const { return isLatched_; }
  QString progressTextValue() const { return progressText_.value_or(QString()); }
  bool playsChirps() const;
  void setPlaysChirps(bool on);
  bool isError() const { return phase_ == Phase::finished && outcome_ && outcome_->isError; }
  QString headline() const;
  QString secondLine() const;
  QVariantList cardList() const;
  int sphereStyle() const;
  double sphereSpeed() const;
  int panelHeight() const;
  bool clickThrough() const;
  double level() const;
  QVariantMap cardDetails() const { return cardDetails_; }

  static constexpr std::chrono::milliseconds kTapLimit{350};
  static constexpr std::chrono::milliseconds kLatchLimit{60'000};
  static constexpr std::chrono::milliseconds kClarificationLimit{60'000};
  static constexpr std::chrono::milliseconds kConfirmationLimit{45'000};

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void phaseChanged();
  void transcriptChanged();
  void isLatchedChanged();
  void progressTextChanged();
  void playsChirpsChanged();
  void isErrorChanged();
  void headlineChanged();
  void secondLineChanged();
  void cardsChanged();
  void sphereStyleChanged();
  void sphereSpeedChanged();
  void panelHeightChanged();
  void clickThroughChanged();
  void cardDetailsChanged();
  void levelChanged();
  void panelShowRequested();
  void panelHideRequested();

 private:
  struct PendingClarification {
    QString question;
    QString originalTranscript;
    std::chrono::milliseconds askedAt;
  };
  struct PendingConfirmation {
    QString text;
    std::optional<VoiceToolCall> desktopCall;  // none: an open-ended task for the agent
  };

  void setPhase(Phase phase);
  void finishListening();
  QCoro::Task<void> runCommand(quint64 epoch);
  QCoro::Task<void> startDictation(quint64 epoch);
  QCoro::Task<void> runConfirmed(quint64 epoch, PendingConfirmation confirmation);
  void fail(const QString& message);
  void finish(VoiceCommandOutcome outcome, std::optional<QString> routedText);
  void askConfirmation(PendingConfirmation confirmation);
  void scheduleDismiss(std::chrono::milliseconds delay);
  std::optional<PendingClarification> takeFreshClarification();
  void play(Chirp chirp);

  Dependencies deps_;
  Phase phase_ = Phase::idle;
  std::optional<VoiceCommandOutcome> outcome_;
  QString confirmation_;
  std::optional<PendingConfirmation> pendingConfirmation_;
  QString transcript_;
  bool isLatched_ = false;
  std::optional<QString> progressText_;
  bool observingTranscript_ = false;
  // Each run and each start is tied to the epoch it began in; cancelling moves the epoch on.
  quint64 runEpoch_ = 0;
  quint64 startEpoch_ = 0;
  std::shared_ptr<SharedRun<int>> startRun_;
  std::unique_ptr<VoiceTimer> dismissTimer_;
  std::unique_ptr<VoiceTimer> latchTimer_;
  std::optional<std::chrono::milliseconds> listeningSince_;
  std::optional<VoiceCommandContext> pendingContext_;
  std::optional<PendingClarification> pendingClarification_;
  QVariantMap cardDetails_;
  quint64 cardsEpoch_ = 0;
  PropertyNotifier notifier_{*this};
};

// The preflight of a command, from what it depends on; none when the command may start.
struct VoicePreflightInputs {
  bool speechAllowed = true;
  bool microphoneAllowed = true;
  bool localRouter = false;
  bool backgroundAIEnabled = false;
  std::optional<QString> providerUnavailable;  // the provider's message when it is unavailable
  QString providerName;
};
std::optional<VoicePreflightBlock> voicePreflight(const VoicePreflightInputs& inputs);

// Lower case, outer white space and outer ".,!?" removed.
QString normalizedVoiceTranscript(const QString& text);

}  // namespace mivo
