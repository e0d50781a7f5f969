// SpeechRecognizer: live dictation from the default audio input. The two permission steps stand
// for the system's speech and microphone permissions (on Linux there are no prompts: speech is
// always allowed and the microphone check asks whether an audio input exists). `start` begins
// one dictation and throws SpeechRecognizerError with the text to show when the audio cannot
// start; while it runs, `result` carries the whole transcript so far (final once the recogniser
// has finished the utterance), `audio` each buffer heard (16 kHz mono 16-bit samples) and
// `failed` ends it. `stop` ends it and releases the input;
// harmless when nothing runs. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include "Data/ServiceError.hpp"

namespace mivo {

class SpeechRecognizerError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

class SpeechRecognizer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QCoro::Task<bool> requestSpeechPermission() = 0;
  virtual QCoro::Task<bool> requestMicrophonePermission() = 0;
  // Whether a recogniser for the user's language is there now.
  virtual bool isAvailable() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;

 Q_SIGNALS:
  void result(const QString& transcript, bool isFinal);
  void failed(const QString& reason);
  void audio(const QByteArray& samples);
};

}  // namespace mivo
