/*
 * Lays out points on a unit sphere, turns them by an angle and projects them into a rectangle. The
 * layouts are constant after their first use, so a frame depends only on the arguments of
 * projectSphere, and sphereAngle supplies the angle for a moment in time.
 */
#include "Voice/DotSphereGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mivo {

namespace {

constexpr double kGoldenAngle = 2.399963229728653;

// Steps evenly in height from y = 1 to y = -1 while turning by the golden angle, which spreads the
// points without visible columns. The count must be at least 2, because the step divides by count
// - 1.
std::vector<SpherePoint> spiral(int count) {
  std::vector<SpherePoint> points;
  for (int i = 0; i < count; ++i) {
    const double y = 1 - 2.0 * i / (count - 1);
    // Rounding could take the difference just below zero, and its root would then be NaN.
    const double r = std::sqrt(std::max(0.0, 1 - y * y));
    const double theta = i * kGoldenAngle;
    points.push_back({r * std::cos(theta), y, r * std::sin(theta)});
  }
  return points;
}

std::vector<SpherePoint> bands() {
  std::vector<SpherePoint> points;
  for (int k = 0; k < 9; ++k) {
    // The nine angles run from about 0.283 to 2.859, equally far from both poles, with k = 4 on
    // the equator; 22 points each make 198.
    const double a = k * 0.125 * std::numbers::pi * 0.82 + 0.2827433388230814;
    const double y = std::cos(a);
    const double r = std::sqrt(std::max(0.0, 1 - y * y));
    for (int l = 0; l < 22; ++l) {
      const double phi = 2 * std::numbers::pi * l / 22;
      points.push_back({r * std::cos(phi), y, r * std::sin(phi)});
    }
  }
  return points;
}

std::vector<SpherePoint> ring() {
  std::vector<SpherePoint> points;
  for (int m = 0; m < 12; ++m) {
    const double phi = 2 * std::numbers::pi * m / 12;
    points.push_back({std::cos(phi), 0, std::sin(phi)});
  }
  return points;
}

}  // namespace

const std::vector<SpherePoint>& spherePoints(SphereStyle style) {
  // All four layouts are built on the first call, whichever style is asked for.
  static const std::vector<SpherePoint> scattered = spiral(140);
  static const std::vector<SpherePoint> banded = bands();
  static const std::vector<SpherePoint> constellation = spiral(22);
  static const std::vector<SpherePoint> ringed = ring();
  switch (style) {
    case SphereStyle::scattered:
      return scattered;
    case SphereStyle::banded:
      return banded;
    case SphereStyle::constellation:
      return constellation;
    case SphereStyle::ring:
      return ringed;
  }
  return scattered;
}

double sphereAngle(double secondsSince2001, double speed, bool reduceMotion) {
  if (reduceMotion) return 0.6;
  // The speed is in turns per second: 0.2 gives one turn in five seconds.
  return secondsSince2001 * speed * 2 * std::numbers::pi;
}

SphereFrame projectSphere(SphereStyle style, double angle, double width, double height, double level) {
  SphereFrame frame;
  // In a 200 by 100 area R is 41 at level 0 and 49 at level 1.
  frame.radius = (level * 0.16 + 0.82) * std::min(width, height) * 0.5;
  const double R = frame.radius;
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  for (const SpherePoint& p : spherePoints(style)) {
    const double z = s * p.x + c * p.z;
    const double x = c * p.x - s * p.z;
    // The depth divisor runs from 1.0 at the front to 1.7 at the back, so far dots draw toward the
    // centre. Dots go from radius 0.45 and opacity 0.18 at the back to 1.5 and 1.0 at the front.
    const double d = 1.35 - 0.35 * z;
    const double b = (z + 1) / 2;
    frame.dots.push_back({x / d * R + width / 2, p.y / d * R + height / 2, b * 1.05 + 0.45, b * 0.82 + 0.18});
  }
  // Distance is measured on the screen, so a front and a back dot that appear close are joined
  // too. Starting j after i tests each pair once.
  if (style == SphereStyle::constellation) {
    for (std::size_t i = 0; i < frame.dots.size(); ++i)
      for (std::size_t j = i + 1; j < frame.dots.size(); ++j)
        if (std::hypot(frame.dots[i].x - frame.dots[j].x, frame.dots[i].y - frame.dots[j].y) < 0.62 * R)
          frame.lines.emplace_back(static_cast<int>(i), static_cast<int>(j));
  }
  return frame;
}

}  // namespace mivo
