// MapProjection: the Web-Mercator arithmetic of the places map. A region is a centre and a span
// in degrees; a view of a given pixel size shows it at the fractional zoom where both spans fit.
// Longitude and latitude map to world pixels (256 per tile at zoom 0), to XYZ tiles and to view
// points, and back. Latitudes are held inside the projection's limit (about ±85.05°). Pure; any
// thread.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace mivo {

struct GeoCoordinate {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const GeoCoordinate&, const GeoCoordinate&) = default;
};

struct MapRegion {
  GeoCoordinate centre;
  double latitudeSpan = 0;
  double longitudeSpan = 0;
  friend bool operator==(const MapRegion&, const MapRegion&) = default;
};

struct MapTile {
  int z = 0;
  int x = 0;  // wrapped into 0 ..< 2^z
  int y = 0;
  QRectF rect;  // where the tile lands in the view
  friend bool operator==(const MapTile&, const MapTile&) = default;
};

namespace MapProjection {

inline constexpr double tileSize = 256;
inline constexpr double maxLatitude = 85.05112878;
inline constexpr double minZoom = 0;
inline constexpr double maxZoom = 22;
inline constexpr int maxTileZoom = 19;

// World pixel of a coordinate at a (fractional) zoom.
QPointF worldPoint(GeoCoordinate c, double zoom);
GeoCoordinate coordinateOfWorldPoint(QPointF p, double zoom);

// The tile holding a coordinate at an integral zoom, clamped into the grid.
QPoint tileOf(GeoCoordinate c, int zoom);

// Largest zoom (within minZoom..maxZoom) at which the whole region fits into the view.
double zoomForRegion(const MapRegion& region, QSizeF view);

// View point of a coordinate, and the coordinate under a view point, for a region shown in a view.
QPointF viewPoint(GeoCoordinate c, const MapRegion& region, QSizeF view);
GeoCoordinate coordinateAt(QPointF point, const MapRegion& region, QSizeF view);

// The region after dragging the view content by `delta` pixels; spans stay.
MapRegion panned(const MapRegion& region, QPointF delta, QSizeF view);

// Tiles covering the view, at the integral zoom nearest below the view's zoom (at most
// maxTileZoom), scaled to the fractional zoom. Columns wrap around the antimeridian; rows
// outside the world are left out.
std::vector<MapTile> visibleTiles(const MapRegion& region, QSizeF view);

}  // namespace MapProjection
}  // namespace mivo
