// The dot sphere's geometry: four fixed point layouts on the unit sphere (y the vertical axis of
// rotation, growing downward on screen; z toward the viewer), the rotation angle of a moment, and
// the projection of one frame into dots with radius and opacity and, for the constellation,
// the lines between near dots. Pure; the layouts are built once, thread-safely.
#pragma once

#include <utility>
#include <vector>

namespace mivo {

enum class SphereStyle { scattered, banded, constellation, ring };

struct SpherePoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct SphereDot {
  double x = 0;
  double y = 0;
  double radius = 0;
  double opacity = 0;
};

struct SphereFrame {
  double radius = 0;  // R
  std::vector<SphereDot> dots;
  std::vector<std::pair<int, int>> lines;  // constellation only, indices into dots
};

const std::vector<SpherePoint>& spherePoints(SphereStyle style);
// t·speed·2π for `secondsSince2001`; always 0.6 with reduced motion.
double sphereAngle(double secondsSince2001, double speed, bool reduceMotion);
SphereFrame projectSphere(SphereStyle style, double angle, double width, double height, double level);

}  // namespace mivo
