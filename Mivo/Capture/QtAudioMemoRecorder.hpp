// QtAudioMemoRecorder: the microphone recorded through Qt Multimedia's capture session and media
// recorder (AAC through the media backend's encoder). The audio system is reached only when a
// memo is first asked for. The media recorder writes a name ending in its container's own
// suffix (".m4a" becomes ".m4a.mp4"); once it has closed that file, the file is moved to the
// name asked for. The capture session lives from a memo's start until it has stopped, so the
// microphone is held only while a memo records. Main thread.
#pragma once

#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <memory>

#include "Capture/AudioMemoRecorder.hpp"

namespace mivo {

class QtAudioMemoRecorder : public AudioMemoRecorder {
  Q_OBJECT
 public:
  using AudioMemoRecorder::AudioMemoRecorder;
  // MPEG-4 with AAC audio; a start fails where the media backend cannot encode it.
  static QMediaFormat memoFormat();

  bool microphoneAvailable() const override;
  bool start(const QString& path) override;
  void stop() override;
  bool isRecording() const override;
  double recordedSeconds() const override;
  qint64 recordedBytes() const override;

 private:
  void prepare();
  // Where the media recorder writes the running recording.
  QString writtenPath() const;
  void recorderStopped();
  // Ends the capture session of a finished memo, which lets go of the microphone.
  void release();

  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QAudioInput> input_;
  std::unique_ptr<QMediaRecorder> recorder_;
  QString path_;  // the name asked for
};

}  // namespace mivo
