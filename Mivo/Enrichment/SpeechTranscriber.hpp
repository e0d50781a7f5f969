// SpeechTranscriber: the words of a recorded audio file, recognised on this computer. Blocking;
// any thread. Throws std::runtime_error with the user text when it cannot transcribe.
#pragma once

#include <QString>
#include <functional>

namespace mivo {

class SpeechTranscriber {
 public:
  virtual ~SpeechTranscriber() = default;
  // The engine that will do the work now ("whisper", "pocketsphinx"), empty when none can.
  virtual QString engineName() const = 0;
  // `transcribe(audioPath)` as a call of its own for a pool thread: it holds what it reads, so it
  // stays sound when the pool starts or ends it after this object is gone.
  virtual std::function<QString()> transcription(QString audioPath) const = 0;
  QString transcribe(const QString& audioPath) const { return transcription(audioPath)(); }
};

}  // namespace mivo
