/*
 * Builds one capture session with its input and recorder at the first start, then reuses them for
 * later memos. The recorder's state and error signals are passed on as stopped() and failed(), so
 * the end of a memo is learned from those and not from the return of stop().
 */
#include "Platform/QtAudioMemoRecorder.hpp"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QUrl>

namespace mivo {

void QtAudioMemoRecorder::prepare() {
  if (recorder_) return;
  session_ = std::make_unique<QMediaCaptureSession>();
  input_ = std::make_unique<QAudioInput>();
  recorder_ = std::make_unique<QMediaRecorder>();
  session_->setAudioInput(input_.get());
  session_->setRecorder(recorder_.get());
  QMediaFormat format(QMediaFormat::MPEG4);
  format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  recorder_->setMediaFormat(format);
  recorder_->setAudioSampleRate(44100);
  recorder_->setAudioChannelCount(1);
  recorder_->setQuality(QMediaRecorder::HighQuality);
  recorder_->setAudioBitRate(96000);
  connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, this,
          [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState) Q_EMIT stopped();
          });
  connect(recorder_.get(), &QMediaRecorder::errorOccurred, this, [this] { Q_EMIT failed(); });
}

bool QtAudioMemoRecorder::microphoneAvailable() const { return !QMediaDevices::audioInputs().isEmpty(); }

bool QtAudioMemoRecorder::start(const QString& path) {
  prepare();
  // A memo under way or paused refuses the second start before its device or output file is
  // touched.
  if (recorder_->recorderState() != QMediaRecorder::StoppedState) return false;
  // Read anew at each start, so a default microphone changed between memos is picked up.
  input_->setDevice(QMediaDevices::defaultAudioInput());
  recorder_->setOutputLocation(QUrl::fromLocalFile(path));
  recorder_->record();
  // record() returns nothing, so its failure has to be read from the error and the state.
  return recorder_->error() == QMediaRecorder::NoError &&
         recorder_->recorderState() != QMediaRecorder::StoppedState;
}

void QtAudioMemoRecorder::stop() {
  if (recorder_) recorder_->stop();
}

bool QtAudioMemoRecorder::isRecording() const {
  return recorder_ && recorder_->recorderState() != QMediaRecorder::StoppedState;
}

double QtAudioMemoRecorder::recordedSeconds() const {
  // duration() is in milliseconds: 2500 gives 2.5.
  return recorder_ ? static_cast<double>(recorder_->duration()) / 1000.0 : 0;
}

}  // namespace mivo
