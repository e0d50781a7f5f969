/*
 * Turns a chirp into samples in three steps: a table gives its syllables, each is rendered on its
 * own, and the tones are joined with silence after each. Nothing is kept between calls, so the
 * same vibrato rates give the same samples.
 */
#include "Voice/ChirpSynthesis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mivo {

std::vector<ChirpSyllable> chirpSyllables(Chirp chirp) {
  switch (chirp) {
    case Chirp::listen:
      return {{620, 880, 0.07, 0.05, 0.012}, {900, 1180, 0.09, 0.05, 0.012}};
    case Chirp::pending: {
      std::vector<ChirpSyllable> blips;
      blips.reserve(3);
      // Three falling blips, each 20 Hz above the one before: 420 to 400, 440 to 420, 460 to 440.
      for (int k = 0; k < 3; ++k) blips.push_back({420.0 + 20 * k, 400.0 + 20 * k, 0.045, 0.02, 0.05});
      return blips;
    }
    case Chirp::success:
      return {{700, 1040, 0.06, 0.05, 0.012},
              {1040, 1320, 0.07, 0.05, 0.012},
              {1260, 980, 0.05, 0.05, 0.012},
              {1120, 1560, 0.11, 0.09, 0.012}};
    case Chirp::failure:
      return {{760, 560, 0.1, 0.05, 0.012}, {540, 400, 0.12, 0.05, 0.012}, {380, 240, 0.2, 0.12, 0.012}};
  }
  return {};
}

std::vector<float> renderChirpSyllable(const ChirpSyllable& s, double vibratoRate) {
  // At least one sample, even for a zero duration; 0.045 s gives 1984.
  const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(s.duration * kChirpSampleRate));
  std::vector<float> samples(n);
  constexpr double twoPi = 2 * std::numbers::pi;
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    // Equal steps of t multiply the frequency equally: 700 to 1040 Hz passes about 853 halfway.
    const double f = s.startFrequency * std::pow(s.endFrequency / s.startFrequency, t);
    // Summing the phase keeps the wave continuous while its frequency moves.
    phase += twoPi * f *
             (1 + s.vibrato * std::sin(twoPi * vibratoRate * static_cast<double>(i) / kChirpSampleRate)) /
             kChirpSampleRate;
    // Both t = 0.05 and t = 0.875 give half volume.
    const double envelope = t < 0.1 ? t / 0.1 : (t > 0.75 ? (1 - t) * 4 : 1.0);
    // The two sines sum to at most 1.28, so samples stay within about 0.282.
    samples[i] = static_cast<float>((std::sin(phase) + 0.28 * std::sin(2 * phase)) * envelope * 0.22);
  }
  return samples;
}

std::vector<float> chirpSamples(Chirp chirp, const std::function<double()>& vibratoRate) {
  std::vector<float> out;
  for (const ChirpSyllable& syllable : chirpSyllables(chirp)) {
    const std::vector<float> tone = renderChirpSyllable(syllable, vibratoRate());
    out.insert(out.end(), tone.begin(), tone.end());
    out.insert(out.end(), static_cast<std::size_t>(syllable.gap * kChirpSampleRate), 0.0f);
  }
  return out;
}

}  // namespace mivo
