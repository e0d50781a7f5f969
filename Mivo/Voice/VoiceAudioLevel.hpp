// The input level meter of a voice command: one estimate per audio buffer from every 16th
// sample, shown at once on a peak and falling by 18 % per buffer after it. Pure; any thread
// (the recorder calls it per buffer).
#pragma once

#include <cstdint>
#include <span>

namespace mivo {

// The level after a buffer of samples in -1...1, given the level before it; in 0...1.
float nextAudioLevel(float previous, std::span<const float> samples);
// The same for 16-bit samples.
float nextAudioLevel(float previous, std::span<const std::int16_t> samples);

}  // namespace mivo
