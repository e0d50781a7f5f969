// The secure random source behind nonces, padding and message ids. The default reads the
// operating system's generator; tests substitute a failing one. Implementations must be safe to
// call from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace mivo_crypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` with unpredictable bytes; false when no randomness could be had.
  [[nodiscard]] virtual bool fill(std::span<uint8_t> out) = 0;
};

// The operating system's secure generator (shared, stateless).
std::shared_ptr<RandomSource> system_random();

}  // namespace mivo_crypto
