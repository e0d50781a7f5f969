// VoiceDictationSource: what the voice command controller needs of dictation. `start` begins a
// capture (throws ServiceError with the text to show); while it runs `transcriptChanged` carries
// the live text and `level` the input level; `finish` ends it and answers the final text (empty
// when cancelled meanwhile); `cancel` abandons everything at once. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

namespace mivo {

class VoiceDictationSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<QString> finish() = 0;
  virtual void cancel() = 0;
  virtual QString transcript() const = 0;
  // Whether any audio reached the capture since the last start.
  virtual bool didReceiveAudio() const = 0;
  // 0...1.
  virtual float level() const = 0;

 Q_SIGNALS:
  void transcriptChanged(const QString& transcript);
  void levelChanged();
  // The capture reached its longest length and stopped listening; `message` says so.
  void limitReached(const QString& message);
};

}  // namespace mivo
