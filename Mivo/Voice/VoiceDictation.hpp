// VoiceDictation: one spoken command from the default audio input through a SpeechRecognizer:
// the live transcript, the input level and whether any audio arrived. With the whisper provider
// chosen and a whisper pass available, the audio is also written to a WAV file (owner-only, in
// a private temporary folder; an earlier capture is deleted when a new one starts) and, after
// release, transcribed again; whenever that pass yields nothing the recogniser's text stands.
// `finish` waits at most 0.7 s for the recogniser's final text. Main thread.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "Voice/VoiceDictationSource.hpp"

namespace mivo {

class SpeechRecognizer;

class VoiceDictation final : public VoiceDictationSource {
  Q_OBJECT
 public:
  static constexpr const char* kSpeechDenied =
      "Allow speech recognition in the desktop's privacy settings to use voice commands.";
  static constexpr const char* kMicrophoneDenied =
      "No microphone is connected — connect one to use voice commands.";
  static constexpr const char* kUnavailable = "Speech recognition is not available right now.";
  // The longest command: what the whisper pass can transcribe within its own 900 s run limit,
  // as 16 kHz mono 16-bit samples.
  static constexpr qint64 kLongestCommandBytes = qint64{900} * 16000 * 2;
  static constexpr const char* kTooLong =
      "Voice commands can be at most 15 minutes long, so Mivo stopped listening.";
  static constexpr const char* kNoInputDevice =
      "No microphone input is available — check your input device in Sound settings.";

  struct WhisperPass {
    // Whether the pass can run now (provider chosen, model and tool found); the tool search may
    // take a while, so it is awaited.
    std::function<QCoro::Task<bool>()> ready;
    // The text of a 16 kHz mono WAV file; none when it yields nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString wavPath)> transcribe;
  };

  explicit VoiceDictation(SpeechRecognizer& recognizer, WhisperPass whisper = {},
                          qint64 longestCommandBytes = kLongestCommandBytes, QObject* parent = nullptr);
  ~VoiceDictation() override;

  QCoro::Task<void> start() override;
  QCoro::Task<QString> finish() override;
  void cancel() override;
  QString transcript() const override { return transcript_; }
  bool didReceiveAudio() const override { return didReceiveAudio_; }
  float level() const override { return level_; }

  // The capture file of the current command, while there is one.
  std::optional<QString> capturePath() const;

 Q_SIGNALS:
  void finalResolved();

 private:
  void heard(const QString& text, bool isFinal);
  void audio(const QByteArray& samples);
  void openCapture();
  void closeCapture();
  void deleteCapture();
  void stopAudio();

  SpeechRecognizer& recognizer_;
  WhisperPass whisper_;
  bool running_ = false;
  bool finalArrived_ = false;
  quint64 epoch_ = 0;
  QString transcript_;
  bool didReceiveAudio_ = false;
  float level_ = 0;
  std::unique_ptr<QTemporaryDir> captureFolder_;
  std::unique_ptr<QFile> capture_;
  qint64 captureBytes_ = 0;
  qint64 longestCommandBytes_;
  qint64 heardBytes_ = 0;  // of the current command
};

}  // namespace mivo
