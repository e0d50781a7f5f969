// Spoken test audio: a sentence spoken by espeak-ng as 16 kHz mono 16-bit samples with a second
// of silence after it, and a device that hands audio over piece by piece as a microphone does.
// Main thread.
#pragma once

#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>

#include "LocalAI/PocketSphinxDecoder.hpp"

namespace mivo::testing {

// Audio handed over piece by piece, as a microphone delivers it.
class PushedAudio final : public QIODevice {
 public:
  PushedAudio() { open(QIODevice::ReadOnly); }
  void push(const QByteArray& bytes) {
    data_ += bytes;
    Q_EMIT readyRead();
  }
  qint64 bytesAvailable() const override { return data_.size() + QIODevice::bytesAvailable(); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 n = std::min<qint64>(max, data_.size());
    std::memcpy(out, data_.constData(), static_cast<std::size_t>(n));
    data_.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
};

// 16 kHz mono samples of a sentence spoken by espeak-ng (22.05 kHz), with a second of silence.
inline QByteArray spoken(const QString& sentence, QTemporaryDir& dir) {
  const QString wav = dir.filePath("sample.wav");
  if (QProcess::execute(QStandardPaths::findExecutable("espeak-ng"),
                        {"-v", "en-us", "-s", "140", "-w", wav, sentence}) != 0)
    return {};
  QFile file(wav);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const auto rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
  const qsizetype at = bytes.indexOf("data");
  if (at < 0 || rate == 0) return {};
  const auto* in = reinterpret_cast<const std::int16_t*>(bytes.constData() + at + 8);
  const qsizetype frames = (bytes.size() - at - 8) / 2;
  QByteArray out;
  const double step = double(rate) / PocketSphinxDecoder::kSampleRate;
  for (double t = 0; t + 1 < double(frames); t += step) {
    const auto i = static_cast<qsizetype>(t);
    const double f = t - double(i);
    const auto s = static_cast<std::int16_t>(in[i] * (1 - f) + in[i + 1] * f);
    out.append(reinterpret_cast<const char*>(&s), 2);
  }
  out.append(QByteArray(qsizetype{PocketSphinxDecoder::kSampleRate} * 2, '\0'));
  return out;
}

}  // namespace mivo::testing
