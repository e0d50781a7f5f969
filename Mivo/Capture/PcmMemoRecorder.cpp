/*
 * Joins a microphone stream to an encoder, whose presence is what marks a recording as running.
 * Samples flow through readAvailable, and a stop, a write error and a broken stream all finish in
 * end.
 */
#include "Capture/PcmMemoRecorder.hpp"

#include <QFileInfo>
#include <QIODevice>

#include "Capture/AudioMemoEncoder.hpp"
#include "Capture/MicrophoneSource.hpp"

namespace mivo {

PcmMemoRecorder::PcmMemoRecorder(MicrophoneSource& microphone, QObject* parent)
    : AudioMemoRecorder(parent), microphone_(microphone) {
  connect(&microphone_, &MicrophoneSource::failed, this, [this](const QString& reason) {
    if (isRecording()) end(reason);
  });
}

PcmMemoRecorder::~PcmMemoRecorder() {
  if (stream_) stream_->disconnect(this);
  if (encoder_) microphone_.stop();
}

bool PcmMemoRecorder::microphoneAvailable() const { return microphone_.available(); }

bool PcmMemoRecorder::start(const QString& path) {
  if (isRecording()) return false;
  QIODevice* stream = microphone_.start();
  if (!stream) return false;
  // Opened after the microphone, because the format is that of the running stream.
  auto opened = AudioMemoEncoder::open(path, microphone_.format());
  if (auto* reason = std::get_if<QString>(&opened)) {
    microphone_.stop();
    Q_EMIT failed(*reason);
    return false;
  }
  encoder_ = std::move(std::get<std::unique_ptr<AudioMemoEncoder>>(opened));
  path_ = path;
  seconds_ = 0;
  stream_ = stream;
  connect(stream, &QIODevice::readyRead, this, &PcmMemoRecorder::readAvailable);
  return true;
}

void PcmMemoRecorder::readAvailable() {
  if (!encoder_ || !stream_) return;
  const QByteArray pcm = stream_->readAll();
  if (pcm.isEmpty()) return;
  if (const std::optional<QString> error = encoder_->write(pcm)) end(*error);
}

void PcmMemoRecorder::stop() {
  if (!isRecording()) return;
  readAvailable();
  // The last read may have failed to write and ended the recording already; a second end would use
  // a null encoder.
  if (isRecording()) end(QString());
}

void PcmMemoRecorder::end(const QString& failure) {
  if (stream_) stream_->disconnect(this);
  stream_.clear();
  microphone_.stop();
  // Taken out of the member first, so isRecording() is already false when the signals go out. A
  // failure is emitted before stopped, and the reason passed in wins over one from finishing the
  // file.
  std::unique_ptr<AudioMemoEncoder> encoder = std::move(encoder_);
  seconds_ = encoder->recordedSeconds();
  const std::optional<QString> unfinished = encoder->finish();
  encoder.reset();
  if (!failure.isEmpty())
    Q_EMIT failed(failure);
  else if (unfinished)
    Q_EMIT failed(*unfinished);
  Q_EMIT stopped();
}

double PcmMemoRecorder::recordedSeconds() const { return encoder_ ? encoder_->recordedSeconds() : seconds_; }

qint64 PcmMemoRecorder::recordedBytes() const {
  // Built anew on each call, since QFileInfo caches the size it has read.
  const QFileInfo file(path_);
  return file.exists() ? file.size() : 0;
}

}  // namespace mivo
