// AudioMemoEncoder: writes a voice memo's file, an MPEG-4 file with AAC audio at 44.1 kHz, one
// channel, 96 kbit/s, from PCM in the format its source delivers (any rate, any number of
// channels, unsigned 8-bit, 16-bit, 32-bit or float samples): the samples are mixed down and
// resampled, so the file plays as long as the frames handed in. `finish` completes the file.
// Errors are told as text. One thread at a time.
#pragma once

#include <QAudioFormat>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace mivo {

class AudioMemoEncoder {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 1;
  static constexpr int kBitRate = 96000;

  // Opens `path` for PCM in `input`; the reason when the file cannot be written.
  static std::variant<std::unique_ptr<AudioMemoEncoder>, QString> open(const QString& path,
                                                                       const QAudioFormat& input);
  ~AudioMemoEncoder();
  AudioMemoEncoder(const AudioMemoEncoder&) = delete;
  AudioMemoEncoder& operator=(const AudioMemoEncoder&) = delete;

  // Whole frames of `pcm` are encoded; a partial frame waits for the rest.
  std::optional<QString> write(QByteArrayView pcm);
  // Encodes what is left and closes the file; further calls do nothing.
  std::optional<QString> finish();
  // The time of the frames handed in so far.
  double recordedSeconds() const;

  struct State;

 private:
  explicit AudioMemoEncoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mivo
