// AudioMemoRecorder: records the default microphone into an MPEG-4 file with AAC audio (44.1 kHz,
// one channel, 96 kbit/s). `start` begins one recording; `stop` ends it, and `stopped` follows
// once the file is complete at the path `start` was given (also when the recording ended by
// itself); `failed` says that the recording did not finish successfully, and why. Main thread.
#pragma once

#include <QObject>
#include <QString>

namespace mivo {

class AudioMemoRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Whether a microphone may be recorded now (this desktop asks no permission: whether one exists).
  virtual bool microphoneAvailable() const = 0;
  // False when the recording cannot start.
  virtual bool start(const QString& path) = 0;
  virtual void stop() = 0;
  virtual bool isRecording() const = 0;
  virtual double recordedSeconds() const = 0;
  // The size of what the running recording has written so far.
  virtual qint64 recordedBytes() const = 0;

 Q_SIGNALS:
  void stopped();
  void failed(const QString& reason);
};

}  // namespace mivo
