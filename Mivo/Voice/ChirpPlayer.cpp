/*
 * Renders a chirp to samples in memory and lets an audio sink read them through a buffer. Sink and
 * buffer are members because the sound goes on after play has returned.
 */
#include "Voice/ChirpPlayer.hpp"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>

namespace mivo {

ChirpPlayer::ChirpPlayer() : random_(std::random_device{}()) {}

// Left to themselves the members would go in reverse order of declaration, the buffer before the
// sink that reads it.
ChirpPlayer::~ChirpPlayer() { stop(); }

void ChirpPlayer::play(Chirp chirp) {
  stop();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  QAudioFormat format;
  format.setSampleRate(kChirpSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Float);
  if (!device.isFormatSupported(format)) return;
  std::uniform_real_distribution<double> rate(22.0, 34.0);
  const std::vector<float> samples = chirpSamples(chirp, [&] { return rate(random_); });
  if (samples.empty()) return;
  buffer_ = std::make_unique<QBuffer>();
  buffer_->setData(QByteArray(reinterpret_cast<const char*>(samples.data()),
                              static_cast<qsizetype>(samples.size() * sizeof(float))));
  if (!buffer_->open(QIODevice::ReadOnly)) return;
  sink_ = std::make_unique<QAudioSink>(device, format);
  sink_->start(buffer_.get());
}

void ChirpPlayer::stop() {
  // The sink holds a plain pointer to the buffer, so it is stopped and destroyed first.
  if (sink_) sink_->stop();
  sink_.reset();
  buffer_.reset();
}

}  // namespace mivo
