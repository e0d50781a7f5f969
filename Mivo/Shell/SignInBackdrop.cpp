/*
 * Builds the star list from a linear congruential generator whose state is local to each call.
 */
#include "Shell/SignInBackdrop.hpp"

#include <cstdint>

namespace mivo {

QList<BackdropStar> backdropStars() {
  std::uint64_t state = 0x5DEECE66DULL;
  auto draw = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 31 bits divided by 2^31 give [0, 1).
    return static_cast<double>(state >> 33) / static_cast<double>(1ULL << 31);
  };
  QList<BackdropStar> stars;
  stars.reserve(90);
  for (int i = 0; i < 90; ++i) {
    // Reordering these four draws would change the whole sky.
    const double x = draw();
    const double y = draw() * 0.8;
    const double diameter = draw() * 1.1 + 0.5;
    const double opacity = draw() * 0.5 + 0.12;
    stars.append({x, y, diameter, opacity});
  }
  return stars;
}

}  // namespace mivo
