// QtMicrophoneSource: the default microphone through Qt Multimedia's audio source, in the format
// the microphone prefers (16-bit or float samples). The audio system is reached only when a
// memo is first asked for; the stream lives from `start` to `stop`. Main thread.
#pragma once

#include <QAudioSource>
#include <memory>

#include "Capture/MicrophoneSource.hpp"

namespace mivo {

class QtMicrophoneSource : public MicrophoneSource {
  Q_OBJECT
 public:
  using MicrophoneSource::MicrophoneSource;
  ~QtMicrophoneSource() override;

  bool available() const override;
  QIODevice* start() override;
  QAudioFormat format() const override;
  void stop() override;

 private:
  std::unique_ptr<QAudioSource> source_;
};

}  // namespace mivo
