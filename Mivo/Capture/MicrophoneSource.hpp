// MicrophoneSource: a stream of PCM from a microphone. `start` opens it and returns the device
// whose `readyRead` brings the samples, in `format()` (the rate, channels and sample kind the
// stream really delivers); `stop` closes it and lets go of the microphone. `failed` says that a
// running stream broke. Main thread.
#pragma once

#include <QAudioFormat>
#include <QIODevice>
#include <QObject>

namespace mivo {

class MicrophoneSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool available() const = 0;
  // None when no stream could be opened.
  virtual QIODevice* start() = 0;
  virtual QAudioFormat format() const = 0;
  virtual void stop() = 0;

 Q_SIGNALS:
  void failed(const QString& reason);
};

}  // namespace mivo
