#include "Picks/PlacesMapModel.hpp"

#include <QVariantMap>
#include <algorithm>

namespace mivo {

namespace PlacesCamera {

MapRegion defaultRegion() { return {{37.7749, -122.4194}, 30, 30}; }

std::optional<MapRegion> fitRegion(const std::vector<GeoCoordinate>& places) {
  if (places.empty()) return std::nullopt;
  double minLat = places.front().latitude, maxLat = minLat;
  double minLon = places.front().longitude, maxLon = minLon;
  for (const GeoCoordinate& c : places) {
    minLat = std::min(minLat, c.latitude);
    maxLat = std::max(maxLat, c.latitude);
    minLon = std::min(minLon, c.longitude);
    maxLon = std::max(maxLon, c.longitude);
  }
  return MapRegion{{(minLat + maxLat) / 2, (minLon + maxLon) / 2},
                   std::clamp((maxLat - minLat) * 1.5, minFitSpan, maxLatitudeSpan),
                   std::clamp((maxLon - minLon) * 1.5, minFitSpan, maxLongitudeSpan)};
}

MapRegion zoomedRegion(const MapRegion& region, double factor) {
  return {region.centre, std::clamp(region.latitudeSpan * factor, minZoomSpan, maxLatitudeSpan),
          std::clamp(region.longitudeSpan * factor, minZoomSpan, maxLongitudeSpan)};
}

MapRegion focusRegion(GeoCoordinate place) { return {place, focusSpan, focusSpan}; }

}  // namespace PlacesCamera

PlacesMapModel::PlacesMapModel(QObject* parent) : QObject(parent), region_(PlacesCamera::defaultRegion()) {}

void PlacesMapModel::setRegion(const MapRegion& region) {
  if (region == region_) return;
  region_ = region;
  emit regionChanged();
}

double PlacesMapModel::zoom() const { return MapProjection::zoomForRegion(region_, view_); }

void PlacesMapModel::setViewSize(QSizeF size) {
  if (size == view_) return;
  view_ = size;
  emit regionChanged();
}

void PlacesMapModel::fit(const std::vector<GeoCoordinate>& places) {
  if (auto r = PlacesCamera::fitRegion(places)) setRegion(*r);
}

void PlacesMapModel::fitAll(const QVariantList& places) {
  std::vector<GeoCoordinate> coords;
  coords.reserve(static_cast<size_t>(places.size()));
  for (const QVariant& v : places) {
    const QVariantMap m = v.toMap();
    coords.push_back(
        {m.value(QStringLiteral("latitude")).toDouble(), m.value(QStringLiteral("longitude")).toDouble()});
  }
  fit(coords);
}

void PlacesMapModel::zoomBy(double factor) { setRegion(PlacesCamera::zoomedRegion(region_, factor)); }

void PlacesMapModel::focus(double latitude, double longitude) {
  setRegion(PlacesCamera::focusRegion({latitude, longitude}));
}

void PlacesMapModel::pan(double dx, double dy) { setRegion(MapProjection::panned(region_, {dx, dy}, view_)); }

QPointF PlacesMapModel::viewPointOf(double latitude, double longitude) const {
  return MapProjection::viewPoint({latitude, longitude}, region_, view_);
}

std::vector<MapTile> PlacesMapModel::visibleTiles() const {
  return MapProjection::visibleTiles(region_, view_);
}

}  // namespace mivo
