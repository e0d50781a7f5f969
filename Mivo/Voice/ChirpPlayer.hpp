// ChirpPlayer: plays the voice command chirps on the default audio output through QAudioSink,
// each rendered afresh with its own random vibrato rates; a new chirp interrupts the one still
// playing. Silent when no output device opens; nothing is reported. Main thread.
#pragma once

#include <QAudioSink>
#include <QBuffer>
#include <memory>
#include <random>

#include "Voice/ChirpSynthesis.hpp"

namespace mivo {

class ChirpPlayer {
 public:
  ChirpPlayer();
  ~ChirpPlayer();
  void play(Chirp chirp);
  void stop();

 private:
  std::mt19937 random_;
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<QBuffer> buffer_;
};

}  // namespace mivo
