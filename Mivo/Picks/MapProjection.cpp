/*
 * Converts between degrees, world pixels and view pixels by way of a unit square that worldSize()
 * scales. The functions that take a region and a view each derive the zoom again through
 * zoomForRegion(), so their results agree only when given the same region and view. No state is
 * kept between calls.
 */
#include "Picks/MapProjection.hpp"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace mivo::MapProjection {

namespace {

double worldSize(double zoom) { return tileSize * std::exp2(zoom); }

double clampLatitude(double latitude) { return std::clamp(latitude, -maxLatitude, maxLatitude); }

// Mercator y in 0 ..< 1 from north to south.
double unitY(double latitude) {
  // Without the clamp the poles would break the next line: the tangent runs away towards 90° and
  // the logarithm meets zero at -90°.
  const double phi = qDegreesToRadians(clampLatitude(latitude));
  // Latitude 0 gives tan(π/4) = 1, whose logarithm is 0, so the equator lies at 0.5.
  return 0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI);
}

double latitudeOfUnitY(double y) {
  // Undoes unitY(): y = 0.5 gives n = 0 and latitude 0, while y = 0 gives n = π and about 85.05°.
  const double n = M_PI - 2 * M_PI * y;
  return qRadiansToDegrees(std::atan(std::sinh(n)));
}

}  // namespace

QPointF worldPoint(GeoCoordinate c, double zoom) {
  const double size = worldSize(zoom);
  return {(c.longitude + 180.0) / 360.0 * size, unitY(c.latitude) * size};
}

GeoCoordinate coordinateOfWorldPoint(QPointF p, double zoom) {
  const double size = worldSize(zoom);
  // Only y is clamped. An x beyond the world's edge gives a longitude outside ±180, which panned()
  // wraps itself.
  return {latitudeOfUnitY(std::clamp(p.y() / size, 0.0, 1.0)), p.x() / size * 360.0 - 180.0};
}

QPoint tileOf(GeoCoordinate c, int zoom) {
  const int last = (1 << zoom) - 1;
  const QPointF w = worldPoint(c, zoom);
  // Longitude 180 at zoom 3 falls on column 8, one past the last; the clamp brings it back to 7.
  return {std::clamp(static_cast<int>(std::floor(w.x() / tileSize)), 0, last),
          std::clamp(static_cast<int>(std::floor(w.y() / tileSize)), 0, last)};
}

double zoomForRegion(const MapRegion& region, QSizeF view) {
  if (view.width() <= 0 || view.height() <= 0) return minZoom;
  // The lower bounds here and on the height keep a zero span from dividing by zero; such a span
  // ends at maxZoom.
  const double lonSpan = std::max(region.longitudeSpan, 1e-9);
  const double zoomLon = std::log2(view.width() * 360.0 / (tileSize * lonSpan));
  const double north = unitY(region.centre.latitude + region.latitudeSpan / 2);
  const double south = unitY(region.centre.latitude - region.latitudeSpan / 2);
  const double height = std::max(south - north, 1e-12);
  const double zoomLat = std::log2(view.height() / (tileSize * height));
  // The smaller zoom wins so that neither span is cut off. A 512-pixel view of 360° of longitude
  // gives log2(2) = 1 for its width.
  return std::clamp(std::min(zoomLon, zoomLat), minZoom, maxZoom);
}

QPointF viewPoint(GeoCoordinate c, const MapRegion& region, QSizeF view) {
  const double zoom = zoomForRegion(region, view);
  const QPointF centre = worldPoint(region.centre, zoom);
  return worldPoint(c, zoom) - centre + QPointF(view.width() / 2, view.height() / 2);
}

GeoCoordinate coordinateAt(QPointF point, const MapRegion& region, QSizeF view) {
  const double zoom = zoomForRegion(region, view);
  const QPointF centre = worldPoint(region.centre, zoom);
  return coordinateOfWorldPoint(centre + point - QPointF(view.width() / 2, view.height() / 2), zoom);
}

MapRegion panned(const MapRegion& region, QPointF delta, QSizeF view) {
  // The zoom stays: the latitude span is re-solved so the region keeps its projected height.
  const double north = unitY(region.centre.latitude + region.latitudeSpan / 2);
  const double south = unitY(region.centre.latitude - region.latitudeSpan / 2);
  const double height = south - north;
  const double zoom = zoomForRegion(region, view);
  // Content dragged right moves the centre west, hence the minus.
  GeoCoordinate c = coordinateOfWorldPoint(worldPoint(region.centre, zoom) - delta, zoom);
  c.longitude = std::remainder(c.longitude, 360.0);
  // Projected height grows with the latitude span, so bisection finds the span that matches.
  // Eighty halvings of about 170° exhaust a double's precision.
  double low = 0, high = 2 * maxLatitude;
  for (int i = 0; i < 80; ++i) {
    const double mid = (low + high) / 2;
    (unitY(c.latitude - mid / 2) - unitY(c.latitude + mid / 2) < height ? low : high) = mid;
  }
  return {c, (low + high) / 2, region.longitudeSpan};
}

std::vector<MapTile> visibleTiles(const MapRegion& region, QSizeF view) {
  std::vector<MapTile> tiles;
  if (view.width() <= 0 || view.height() <= 0) return tiles;
  const double zoom = zoomForRegion(region, view);
  // Zoom 3.5 takes tiles of level 3 drawn about 362 pixels wide; zoom 22 takes level 19 at 2048
  // pixels.
  const int z = std::min(static_cast<int>(std::floor(zoom)), maxTileZoom);
  const double scale = std::exp2(zoom - z);
  const double side = tileSize * scale;
  const QPointF centre = worldPoint(region.centre, zoom);
  const QPointF origin = centre - QPointF(view.width() / 2, view.height() / 2);  // world px at view (0,0)
  const int count = 1 << z;
  const int firstX = static_cast<int>(std::floor(origin.x() / side));
  const int lastX = static_cast<int>(std::floor((origin.x() + view.width()) / side));
  const int firstY = std::max(0, static_cast<int>(std::floor(origin.y() / side)));
  const int lastY = std::min(count - 1, static_cast<int>(std::floor((origin.y() + view.height()) / side)));
  for (int ty = firstY; ty <= lastY; ++ty) {
    for (int tx = firstX; tx <= lastX; ++tx) {
      // The added count makes negative columns positive: with 8 columns, -1 becomes 7. The
      // rectangle uses the unwrapped column, so repeats of the world land side by side.
      const int wrapped = ((tx % count) + count) % count;
      tiles.push_back({z, wrapped, ty, QRectF(tx * side - origin.x(), ty * side - origin.y(), side, side)});
    }
  }
  return tiles;
}

}  // namespace mivo::MapProjection
