/*
 * Opens the default microphone and hands out a stream that belongs to the audio source. The caller
 * may read it only until `stop` or the next `start`, since both destroy that source. `format`
 * describes the samples while a source exists and is a default QAudioFormat otherwise, so it is
 * asked after a successful `start`.
 */
#include "Capture/QtMicrophoneSource.hpp"

#include <QAudioDevice>
#include <QMediaDevices>

namespace mivo {

QtMicrophoneSource::~QtMicrophoneSource() { QtMicrophoneSource::stop(); }

bool QtMicrophoneSource::available() const { return !QMediaDevices::audioInputs().isEmpty(); }

QIODevice* QtMicrophoneSource::start() {
  stop();
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) return nullptr;
  QAudioFormat format = device.preferredFormat();
  // The encoder takes any sample kind; these two every audio system delivers.
  if (format.sampleFormat() != QAudioFormat::Int16 && format.sampleFormat() != QAudioFormat::Float)
    format.setSampleFormat(QAudioFormat::Int16);
  source_ = std::make_unique<QAudioSource>(device, format);
  connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
    if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
      Q_EMIT failed(QStringLiteral("the microphone's stream stopped (error %1)").arg(int(source_->error())));
  });
  QIODevice* stream = source_->start();
  if (!stream || source_->error() != QAudio::NoError) {
    source_.reset();
    return nullptr;
  }
  return stream;
}

QAudioFormat QtMicrophoneSource::format() const { return source_ ? source_->format() : QAudioFormat(); }

void QtMicrophoneSource::stop() {
  if (!source_) return;
  // Disconnected first, so that a stop asked for here cannot be reported through `failed`.
  source_->disconnect(this);
  source_->stop();
  source_.reset();
}

}  // namespace mivo
