// PocketSphinxSpeechRecognizer: the Linux speech recogniser. The default audio input is recorded
// as 16 kHz mono 16-bit samples through Qt Multimedia and decoded by PocketSphinx on a thread of
// its own (the model loads there on the first dictation); each new hypothesis comes back as a
// `result`, the last one final once the speaker stopped. There are no permission prompts: speech
// is allowed, and the microphone step asks whether an audio input exists. Audio the thread has not
// decoded yet when a dictation stops is dropped, not decoded. `shutDown` (the quit) stops for good
// without waiting for the thread. Main thread.
#pragma once

#include <QAudioSource>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "Home/SpeechRecognizer.hpp"

namespace mivo {

class PocketSphinxWorker;

class PocketSphinxSpeechRecognizer final : public SpeechRecognizer {
  Q_OBJECT
 public:
  // Opens the audio to decode instead of the default input (16 kHz mono 16-bit samples, read as
  // they become ready); for recordings and tests.
  using InputOpener = std::function<std::unique_ptr<QIODevice>()>;
  explicit PocketSphinxSpeechRecognizer(QString modelFolder, QObject* parent = nullptr);
  PocketSphinxSpeechRecognizer(QString modelFolder, InputOpener openInput, QObject* parent = nullptr);
  ~PocketSphinxSpeechRecognizer() override;

  QCoro::Task<bool> requestSpeechPermission() override;
  QCoro::Task<bool> requestMicrophonePermission() override;
  bool isAvailable() const override;
  void start() override;
  void stop() override;
  // Stops the dictation and the decoding thread; `start` fails from then on.
  void shutDown();

 Q_SIGNALS:
  // To the decoding thread.
  void beginRequested(quint64 session);
  void feedRequested(quint64 session, const QByteArray& samples);
  void finishRequested(quint64 session);

 private:
  void heard(quint64 session, const QString& text, bool ended);
  void failedToDecode(quint64 session, const QString& reason);

  QString modelFolder_;
  InputOpener openInput_;
  // The session the thread should decode; read there before each piece of work.
  std::shared_ptr<std::atomic<quint64>> live_ = std::make_shared<std::atomic<quint64>>(0);
  bool shutDown_ = false;
  QThread thread_;
  std::unique_ptr<PocketSphinxWorker> worker_;
  bool running() const { return source_ || ownInput_; }
  void listen(QIODevice* input);

  std::unique_ptr<QAudioSource> source_;
  std::unique_ptr<QIODevice> ownInput_;
  QPointer<QIODevice> input_;
  quint64 session_ = 0;
  QString last_;
};

}  // namespace mivo
