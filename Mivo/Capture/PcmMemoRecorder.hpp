// PcmMemoRecorder: the voice-memo recorder over a microphone's PCM stream: the samples go to an
// AudioMemoEncoder as they come, in the format the stream states, so the memo's file lasts as
// long as what was recorded. `stop` encodes what is left, completes the file and says `stopped`
// before it returns; a stream that breaks or a file that cannot be written says `failed` and
// ends the recording, its file complete up to there. Main thread.
#pragma once

#include <QPointer>
#include <memory>

#include "Capture/AudioMemoRecorder.hpp"

class QIODevice;

namespace mivo {

class AudioMemoEncoder;
class MicrophoneSource;

class PcmMemoRecorder : public AudioMemoRecorder {
  Q_OBJECT
 public:
  explicit PcmMemoRecorder(MicrophoneSource& microphone, QObject* parent = nullptr);
  ~PcmMemoRecorder() override;

  bool microphoneAvailable() const override;
  bool start(const QString& path) override;
  void stop() override;
  bool isRecording() const override { return encoder_ != nullptr; }
  double recordedSeconds() const override;
  qint64 recordedBytes() const override;

 private:
  void readAvailable();
  // Ends the stream and the file; the reason of a failure, if one came.
  void end(const QString& failure);

  MicrophoneSource& microphone_;
  QPointer<QIODevice> stream_;
  std::unique_ptr<AudioMemoEncoder> encoder_;
  QString path_;
  double seconds_ = 0;
};

}  // namespace mivo
