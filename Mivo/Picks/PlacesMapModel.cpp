/*
 * Holds the map's visible region and moves it, at once or by animation. region_ is what is shown
 * now, while from_ and target_ are the ends of the running move; each animation step blends them
 * and passes the result to show(). Jumps go through setRegion and animated moves through moveTo,
 * and both keep target_ current because zoomBy starts from it. Projection and tile selection are
 * worked out from region_ and the view size.
 */
#include "Picks/PlacesMapModel.hpp"

#include <QVariantMap>
#include <algorithm>

namespace mivo {

namespace PlacesCamera {

MapRegion defaultRegion() { return {{37.7749, -122.4194}, 30, 30}; }

// Centres on the middle of the extremes and widens their distance by half, leaving a quarter of it
// free on each side. Latitudes 10 and 14 give centre 12 and span 6, before the clamp. A single
// place has no extent and gets minFitSpan.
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

// The centre stays and each span is clamped on its own, so at a limit one may stop while the other
// still changes.
MapRegion zoomedRegion(const MapRegion& region, double factor) {
  return {region.centre, std::clamp(region.latitudeSpan * factor, minZoomSpan, maxLatitudeSpan),
          std::clamp(region.longitudeSpan * factor, minZoomSpan, maxLongitudeSpan)};
}

MapRegion focusRegion(GeoCoordinate place) { return {place, focusSpan, focusSpan}; }

}  // namespace PlacesCamera

PlacesMapModel::PlacesMapModel(QObject* parent)
    : QObject(parent), region_(PlacesCamera::defaultRegion()), target_(region_), from_(region_) {
  move_.setStartValue(0.0);
  move_.setEndValue(1.0);
  move_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double t = value.toDouble();
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    // Halfway, a move from a span of 30 to one of 24 shows 27.
    show({{mix(from_.centre.latitude, target_.centre.latitude),
           mix(from_.centre.longitude, target_.centre.longitude)},
          mix(from_.latitudeSpan, target_.latitudeSpan),
          mix(from_.longitudeSpan, target_.longitudeSpan)});
  });
  // Ends on the exact target, which the blend may miss by a rounding error. stop() doesn't emit
  // finished, so an interrupted move never jumps to its old target.
  connect(&move_, &QVariantAnimation::finished, this, [this] { show(target_); });
}

void PlacesMapModel::show(const MapRegion& region) {
  if (region == region_) return;
  region_ = region;
  emit regionChanged();
}

void PlacesMapModel::setRegion(const MapRegion& region) {
  // A move left running would overwrite the region at its next step.
  move_.stop();
  target_ = region;
  show(region);
}

void PlacesMapModel::setAnimated(bool animated) {
  if (animated == animated_) return;
  animated_ = animated;
  // Switching animation off in mid-move completes the move at once.
  if (!animated_ && move_.state() == QAbstractAnimation::Running) setRegion(target_);
  emit animatedChanged();
}

void PlacesMapModel::moveTo(const MapRegion& target, int durationMs) {
  if (!animated_ || view_.isEmpty()) {
    setRegion(target);
    return;
  }
  move_.stop();
  // Starts from what is shown, so a move that replaces another goes on from there without a jump.
  // Both ends must be set before start(), as the steps read them.
  from_ = region_;
  target_ = target;
  move_.setDuration(durationMs);
  move_.start();
}

double PlacesMapModel::zoom() const { return MapProjection::zoomForRegion(region_, view_); }

void PlacesMapModel::setViewSize(QSizeF size) {
  if (size == view_) return;
  view_ = size;
  // The region is the same, but zoom, view points and visible tiles depend on the size, so
  // listeners must read them again.
  emit regionChanged();
}

void PlacesMapModel::fit(const std::vector<GeoCoordinate>& places) {
  // No places means no region, and the camera stays where it is.
  if (auto r = PlacesCamera::fitRegion(places)) setRegion(*r);
}

void PlacesMapModel::fitAnimated(const std::vector<GeoCoordinate>& places) {
  if (auto r = PlacesCamera::fitRegion(places)) moveTo(*r, moveMs);
}

void PlacesMapModel::fitAll(const QVariantList& places) {
  std::vector<GeoCoordinate> coords;
  coords.reserve(static_cast<size_t>(places.size()));
  for (const QVariant& v : places) {
    const QVariantMap m = v.toMap();
    // Each entry needs both coordinates: a missing one reads as 0 and would stretch the fit to
    // that point.
    coords.push_back(
        {m.value(QStringLiteral("latitude")).toDouble(), m.value(QStringLiteral("longitude")).toDouble()});
  }
  fitAnimated(coords);
}

// Zooming again while a zoom runs multiplies where it is going.
void PlacesMapModel::zoomBy(double factor) { moveTo(PlacesCamera::zoomedRegion(target_, factor), zoomMs); }

void PlacesMapModel::focus(double latitude, double longitude) {
  moveTo(PlacesCamera::focusRegion({latitude, longitude}), moveMs);
}

// A pan during a move carries the move along: a pinch that pans while it zooms keeps zooming.
void PlacesMapModel::pan(double dx, double dy) {
  const MapRegion panned = MapProjection::panned(region_, {dx, dy}, view_);
  if (move_.state() != QAbstractAnimation::Running) {
    setRegion(panned);
    return;
  }
  const double dLat = panned.centre.latitude - region_.centre.latitude;
  const double dLon = panned.centre.longitude - region_.centre.longitude;
  // Shifting both ends by the same amount shifts every blend between them. At the halfway point
  // between latitudes 10 and 20 the map shows 15; a pan by 2 makes the ends 12 and 22, and the
  // blend gives 17, which is the panned centre.
  for (MapRegion* end : {&from_, &target_}) {
    end->centre.latitude += dLat;
    end->centre.longitude += dLon;
  }
  // Uses show() because setRegion() would stop the move.
  show(panned);
}

QPointF PlacesMapModel::viewPointOf(double latitude, double longitude) const {
  return MapProjection::viewPoint({latitude, longitude}, region_, view_);
}

std::vector<MapTile> PlacesMapModel::visibleTiles() const {
  return MapProjection::visibleTiles(region_, view_);
}

}  // namespace mivo
