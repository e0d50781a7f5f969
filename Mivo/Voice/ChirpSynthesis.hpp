// The four chirps of voice commands, synthesised as swept sine syllables at 44.1 kHz mono:
// each syllable glides exponentially between two frequencies with a vibrato of its own rate,
// a linear rise over its first tenth and fall over its last quarter, and a gap of silence after
// it. Pure; any thread.
#pragma once

#include <functional>
#include <vector>

namespace mivo {

enum class Chirp { listen, pending, success, failure };

struct ChirpSyllable {
  double startFrequency = 0;
  double endFrequency = 0;
  double duration = 0;
  double vibrato = 0;
  double gap = 0;
};

inline constexpr int kChirpSampleRate = 44100;

std::vector<ChirpSyllable> chirpSyllables(Chirp chirp);
// One syllable's tone; `vibratoRate` in Hz (drawn from 22...34 by the player).
std::vector<float> renderChirpSyllable(const ChirpSyllable& syllable, double vibratoRate);
// The whole chirp: each syllable followed by its gap; `vibratoRate` is asked once per syllable.
std::vector<float> chirpSamples(Chirp chirp, const std::function<double()>& vibratoRate);

}  // namespace mivo
