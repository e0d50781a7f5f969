// LocalSpeechTranscriber: a voice note's words through the whisper command-line tool and its
// model when both are found (the audio converted to 16 kHz mono WAV with ffmpeg first), else
// through PocketSphinx with its English model. Every run works in a private temporary folder.
// Blocking; any thread. `defaults` must outlive every transcription handed out (the pool that
// runs them waits for them before the defaults go).
#pragma once

#include <QThreadPool>

#include "Enrichment/EnrichmentPipeline.hpp"
#include "Enrichment/SpeechTranscriber.hpp"
#include "Platform/SelfHostTools.hpp"

namespace mivo {

class UserDefaults;

// The prefix of a transcription's private folder.
inline constexpr const char* kSpeechFolderPrefix = "mivo-speech";

class LocalSpeechTranscriber : public SpeechTranscriber {
 public:
  LocalSpeechTranscriber(const SelfHostToolSearch& tools, UserDefaults& defaults);
  QString engineName() const override;
  // Throws ToolRunStopped once stopped.
  std::function<QString()> transcription(QString audioPath) const override;
  // Ends the transcriptions under way (their programs, or the decoding between two pieces of
  // audio) and refuses new ones: the quit. Any thread.
  void stop() { stop_->request(); }

 private:
  using Resolver = std::function<std::optional<SelfHostToolLocation>()>;
  Resolver ffmpeg_;
  Resolver whisper_;
  UserDefaults& defaults_;
  std::shared_ptr<ToolRunStop> stop_ = std::make_shared<ToolRunStop>();
};

// The pipeline's voice-note port over a SpeechTranscriber, run on the pool.
class PooledVoiceNoteTranscriber : public VoiceNoteTranscriber {
 public:
  PooledVoiceNoteTranscriber(QThreadPool& pool, SpeechTranscriber& transcriber);
  QCoro::Task<QString> transcribe(QString audioPath) override;
  QString engineName() const override { return transcriber_.engineName(); }

 private:
  QThreadPool& pool_;
  SpeechTranscriber& transcriber_;
};

}  // namespace mivo
