/*
 * Records one memo at a time. `start` builds the session, input and recorder on demand and points
 * them at the default microphone and the path asked for, while `stop` only asks the recorder to
 * end. The recorder's change to StoppedState drives the rest: the file is moved to its name, the
 * release is queued and `stopped` is emitted. A null `recorder_` means that no session is held,
 * and the other methods answer accordingly.
 */
#include "Capture/QtAudioMemoRecorder.hpp"

#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QUrl>

namespace mivo {

QMediaFormat QtAudioMemoRecorder::memoFormat() {
  QMediaFormat format(QMediaFormat::MPEG4);
  format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
  return format;
}

// Does nothing while a recorder exists, so its signals are connected once.
void QtAudioMemoRecorder::prepare() {
  if (recorder_) return;
  session_ = std::make_unique<QMediaCaptureSession>();
  input_ = std::make_unique<QAudioInput>();
  recorder_ = std::make_unique<QMediaRecorder>();
  session_->setAudioInput(input_.get());
  session_->setRecorder(recorder_.get());
  recorder_->setMediaFormat(memoFormat());
  recorder_->setAudioSampleRate(44100);
  recorder_->setAudioChannelCount(1);
  recorder_->setQuality(QMediaRecorder::HighQuality);
  recorder_->setAudioBitRate(96000);
  connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, this,
          [this](QMediaRecorder::RecorderState state) {
            if (state == QMediaRecorder::StoppedState) recorderStopped();
          });
  connect(recorder_.get(), &QMediaRecorder::errorOccurred, this,
          [this](QMediaRecorder::Error, const QString& reason) { Q_EMIT failed(reason); });
}

QString QtAudioMemoRecorder::writtenPath() const {
  // Before the recorder has settled on a local file, and after `release`, the name asked for is
  // the answer.
  const QUrl actual = recorder_ ? recorder_->actualLocation() : QUrl();
  return actual.isLocalFile() ? actual.toLocalFile() : path_;
}

void QtAudioMemoRecorder::recorderStopped() {
  const QString written = writtenPath();
  // QFile::rename does not overwrite, so an older file is removed first: with "a.m4a.mp4" written
  // for "a.m4a", the old "a.m4a" goes and the new file takes its name.
  if (!path_.isEmpty() && written != path_ && QFileInfo::exists(written)) {
    QFile::remove(path_);
    if (!QFile::rename(written, path_))
      Q_EMIT failed(QStringLiteral("the recording could not be moved from %1 to %2").arg(written, path_));
  }
  // The microphone is let go once the memo is done: the capture session would hold it on.
  QMetaObject::invokeMethod(this, &QtAudioMemoRecorder::release, Qt::QueuedConnection);
  Q_EMIT stopped();
}

// Runs from the event loop, because the recorder must not be destroyed inside its own signal. If a
// new recording has begun in between, the state check leaves it running.
void QtAudioMemoRecorder::release() {
  if (!recorder_ || recorder_->recorderState() != QMediaRecorder::StoppedState) return;
  recorder_.reset();
  session_.reset();
  input_.reset();
}

bool QtAudioMemoRecorder::microphoneAvailable() const { return !QMediaDevices::audioInputs().isEmpty(); }

bool QtAudioMemoRecorder::start(const QString& path) {
  if (!memoFormat().isSupported(QMediaFormat::Encode)) return false;
  prepare();
  // Refused before `path_` changes: the running memo still needs it for its move.
  if (recorder_->recorderState() != QMediaRecorder::StoppedState) return false;
  input_->setDevice(QMediaDevices::defaultAudioInput());
  path_ = path;
  recorder_->setOutputLocation(QUrl::fromLocalFile(path));
  recorder_->record();
  return recorder_->error() == QMediaRecorder::NoError &&
         recorder_->recorderState() != QMediaRecorder::StoppedState;
}

void QtAudioMemoRecorder::stop() {
  if (recorder_) recorder_->stop();
}

bool QtAudioMemoRecorder::isRecording() const {
  return recorder_ && recorder_->recorderState() != QMediaRecorder::StoppedState;
}

qint64 QtAudioMemoRecorder::recordedBytes() const {
  const QFileInfo file(writtenPath());
  return file.exists() ? file.size() : 0;
}

double QtAudioMemoRecorder::recordedSeconds() const {
  // The duration is in milliseconds: 1500 gives 1.5.
  return recorder_ ? static_cast<double>(recorder_->duration()) / 1000.0 : 0;
}

}  // namespace mivo
