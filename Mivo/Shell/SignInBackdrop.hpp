// The star field of the sign-in backdrop: 90 stars from a fixed-seed generator, so every draw
// shows the same sky scaled to the area. Positions are fractions of the area (y within its
// upper 80 %), diameters in points (0.5-1.6), opacities 0.12-0.62. Pure; any thread may call.
#pragma once

#include <QList>

namespace mivo {

struct BackdropStar {
  double x, y;  // fractions of the width and height
  double diameter, opacity;
};

QList<BackdropStar> backdropStars();

}  // namespace mivo
