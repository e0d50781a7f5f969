// SpeechTranscriber: the words of a recorded audio file, recognised on this computer. Blocking;
// any thread. Throws std::runtime_error with the user text when it cannot transcribe.
#pragma once

#include <QString>

namespace mivo {

class SpeechTranscriber {
 public:
  virtual ~SpeechTranscriber() = default;
  // The engine that will do the work now ("whisper", "pocketsphinx"), empty when none can.
  virtual QString engineName() const = 0;
  virtual QString transcribe(const QString& audioPath) = 0;
};

}  // namespace mivo
