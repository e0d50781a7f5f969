/*
 * Takes the root mean square of a thinned-out buffer, scales it by five, caps it at 1 and keeps
 * the larger of that and the decayed previous level.
 */
#include "Voice/VoiceAudioLevel.hpp"

#include <algorithm>
#include <cmath>

namespace mivo {

namespace {
template <class Sample, class ToFloat>
float level(float previous, std::span<const Sample> samples, ToFloat toFloat) {
  double sum = 0;
  for (std::size_t i = 0; i < samples.size(); i += 16) {
    const double value = toFloat(samples[i]);
    sum += value * value;
  }
  // At least 1, so an empty buffer divides zero by one and the level just decays: 0.5 becomes
  // 0.41.
  const std::size_t count = std::max<std::size_t>(1, samples.size() / 16);
  const auto now = static_cast<float>(std::min(1.0, 5.0 * std::sqrt(sum / static_cast<double>(count))));
  return std::max(now, previous * 0.82f);
}
}  // namespace

float nextAudioLevel(float previous, std::span<const float> samples) {
  return level(previous, samples, [](float s) { return static_cast<double>(s); });
}

float nextAudioLevel(float previous, std::span<const std::int16_t> samples) {
  return level(previous, samples, [](std::int16_t s) { return static_cast<double>(s) / 32768.0; });
}

}  // namespace mivo
