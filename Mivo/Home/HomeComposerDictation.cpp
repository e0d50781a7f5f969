/*
 * A press begins a merge over the composer's current text, then a coroutine asks for both
 * permissions, connects the recogniser's signals and starts it. Each transcript passes through the
 * merge and leaves as promptReady. Every ending of a running dictation goes through stop(), which
 * drops the connections before it touches the recogniser.
 */
#include "Home/HomeComposerDictation.hpp"

#include "Data/FailureSentence.hpp"
#include "Home/SpeechRecognizer.hpp"

namespace mivo {

void DictationMerge::begin(const QString& prompt) {
  prefix_ = prompt.trimmed();
  consumed_ = 0;
  last_.clear();
}

// Example: after the transcript "buy milk" (8 characters) the user changes the text to "Buy oat
// milk", so consumed_ becomes 8. The next transcript "buy milk and eggs" then yields "Buy oat milk
// and eggs".
void DictationMerge::edited(const QString& prompt) {
  prefix_ = prompt.trimmed();
  consumed_ = last_.size();
}

std::optional<QString> DictationMerge::apply(const QString& transcript) {
  const QString said = transcript.mid(consumed_).trimmed();
  if (said.isEmpty()) return std::nullopt;
  last_ = transcript;
  return prefix_.isEmpty() ? said : prefix_ + QLatin1Char(' ') + said;
}

HomeComposerDictation::HomeComposerDictation(QObject* parent) : QObject(parent) {}

HomeComposerDictation::~HomeComposerDictation() { stop(); }

void HomeComposerDictation::setServices(HomeServices* services) {
  if (services_ == services) return;
  stop();
  services_ = services;
  Q_EMIT servicesChanged();
}

SpeechRecognizer* HomeComposerDictation::recognizer() const {
  return services_ ? services_->speech() : nullptr;
}

void HomeComposerDictation::setError(const char* text) {
  errorMessage_ = QString::fromUtf8(text);
  Q_EMIT stateChanged();
}

void HomeComposerDictation::toggle(const QString& prompt) {
  if (isListening_) {
    stop();
    return;
  }
  if (starting_) return;  // a start already waits for its answers
  merge_.begin(prompt);
  auto task = start(this);
}

// Static, with a QPointer instead of `this`, because the object can be destroyed while a
// permission answer is awaited; self and the recogniser are checked again after each await.
QCoro::Task<void> HomeComposerDictation::start(QPointer<HomeComposerDictation> self) {
  self->starting_ = true;
  self->errorMessage_.reset();
  Q_EMIT self->stateChanged();
  SpeechRecognizer* speech = self->recognizer();
  const auto end = [&self](const char* error) {
    if (!self) return;
    self->starting_ = false;
    if (error)
      self->setError(error);
    else
      Q_EMIT self->stateChanged();
  };
  if (!speech) {
    end(kUnavailable);
    co_return;
  }
  QPointer<SpeechRecognizer> alive = speech;
  const bool speechAllowed = co_await speech->requestSpeechPermission();
  if (!self || !alive) co_return;
  if (!speechAllowed) {
    end(kSpeechDenied);
    co_return;
  }
  const bool microphone = co_await speech->requestMicrophonePermission();
  if (!self || !alive) co_return;
  if (!microphone) {
    end(kMicrophoneDenied);
    co_return;
  }
  if (!speech->isAvailable()) {
    end(kUnavailable);
    co_return;
  }
  // Connected before speech->start(), so a result or failure reported during the start isn't lost.
  self->resultConnection_ =
      connect(speech, &SpeechRecognizer::result, self, &HomeComposerDictation::received);
  self->failedConnection_ = connect(speech, &SpeechRecognizer::failed, self, [self] {
    if (self) self->stop();
  });
  try {
    speech->start();
  } catch (const std::exception& error) {
    // isListening_ is still false here, so this stop() only removes the two connections.
    self->stop();
    self->starting_ = false;
    self->errorMessage_ = failureSentence(error);
    Q_EMIT self->stateChanged();
    co_return;
  }
  self->starting_ = false;
  self->isListening_ = true;
  Q_EMIT self->stateChanged();
}

void HomeComposerDictation::received(const QString& transcript, bool isFinal) {
  if (const auto prompt = merge_.apply(transcript)) Q_EMIT promptReady(*prompt);
  if (isFinal) stop();
}

void HomeComposerDictation::edited(const QString& prompt) {
  if (isListening_) merge_.edited(prompt);
}

// Harmless when nothing is running: the recogniser is stopped and stateChanged emitted only if
// dictation was listening. Disconnecting first keeps a late result of speech->stop() out of the
// composer.
void HomeComposerDictation::stop() {
  disconnect(resultConnection_);
  disconnect(failedConnection_);
  const bool wasListening = isListening_;
  isListening_ = false;
  if (SpeechRecognizer* speech = recognizer(); speech && wasListening) speech->stop();
  if (wasListening) Q_EMIT stateChanged();
}

}  // namespace mivo
