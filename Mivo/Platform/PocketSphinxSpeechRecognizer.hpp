// PocketSphinxSpeechRecognizer: the Linux speech recogniser. The default audio input is recorded
// as 16 kHz mono 16-bit samples through Qt Multimedia and decoded by PocketSphinx on a thread of
// its own (the model loads there on the first dictation); each new hypothesis comes back as a
// `result`, the last one final once the speaker stopped. There are no permission prompts: speech
// is allowed, and the microphone step asks whether an audio input exists. Main thread.
#pragma once

#include <QAudioSource>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>

#include "Platform/SpeechRecognizer.hpp"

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
