// QtAudioMemoRecorder: the microphone recorded through Qt Multimedia's capture session and media
// recorder (AAC through the media backend's encoder). The audio system is reached only when a
// memo is first asked for. Main thread.
#pragma once

#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <memory>

#include "Platform/AudioMemoRecorder.hpp"

namespace mivo {

class QtAudioMemoRecorder : public AudioMemoRecorder {
  Q_OBJECT
 public:
  using AudioMemoRecorder::AudioMemoRecorder;

  bool microphoneAvailable() const override;
  bool start(const QString& path) override;
  void stop() override;
  bool isRecording() const override;
  double recordedSeconds() const override;

 private:
  void prepare();

  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QAudioInput> input_;
  std::unique_ptr<QMediaRecorder> recorder_;
};

}  // namespace mivo
