// PlacesMapModel: the camera of the places map. It holds the region on show (centre and spans
// in degrees) and the view's pixel size, and moves the region by the map's rules: fit every
// place (1.5 times the extent, at least 0.05°, at most 170° × 350°, plain longitude
// comparison), zoom by a factor around the centre (spans held within 0.002° and 170° × 350°),
// focus on one place (0.02° × 0.02°) and pan by pixels. The rules are also pure functions.
// With `animated` set, zooming moves the camera over 0.18 s and fitting or focusing over 0.25 s
// (ease in and out); setting the region directly is immediate and ends a move, and a pan during
// a move shifts it along.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Picks/MapProjection.hpp"

namespace mivo {

namespace PlacesCamera {

inline constexpr double maxLatitudeSpan = 170;
inline constexpr double maxLongitudeSpan = 350;
inline constexpr double minFitSpan = 0.05;
inline constexpr double minZoomSpan = 0.002;
inline constexpr double focusSpan = 0.02;

MapRegion defaultRegion();
std::optional<MapRegion> fitRegion(const std::vector<GeoCoordinate>& places);
MapRegion zoomedRegion(const MapRegion& region, double factor);
MapRegion focusRegion(GeoCoordinate place);

}  // namespace PlacesCamera

class PlacesMapModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double centreLatitude READ centreLatitude NOTIFY regionChanged)
  Q_PROPERTY(double centreLongitude READ centreLongitude NOTIFY regionChanged)
  Q_PROPERTY(double latitudeSpan READ latitudeSpan NOTIFY regionChanged)
  Q_PROPERTY(double longitudeSpan READ longitudeSpan NOTIFY regionChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY regionChanged)
  Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY regionChanged)
  // Off while the user asks for reduced motion.
  Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)

 public:
  explicit PlacesMapModel(QObject* parent = nullptr);

  const MapRegion& region() const { return region_; }
  void setRegion(const MapRegion& region);
  double centreLatitude() const { return region_.centre.latitude; }
  double centreLongitude() const { return region_.centre.longitude; }
  double latitudeSpan() const { return region_.latitudeSpan; }
  double longitudeSpan() const { return region_.longitudeSpan; }
  double zoom() const;
  QSizeF viewSize() const { return view_; }
  void setViewSize(QSizeF size);

  bool animated() const { return animated_; }
  void setAnimated(bool animated);
  // Where the camera is going (the region itself when it is not moving).
  const MapRegion& targetRegion() const { return target_; }
  static constexpr int zoomMs = 180;
  static constexpr int moveMs = 250;

  // Fits every place at once (a load); fitAll() moves there.
  void fit(const std::vector<GeoCoordinate>& places);
  void fitAnimated(const std::vector<GeoCoordinate>& places);
  // `places`: a list of {latitude, longitude} maps.
  Q_INVOKABLE void fitAll(const QVariantList& places);
  Q_INVOKABLE void zoomBy(double factor);
  Q_INVOKABLE void focus(double latitude, double longitude);
  Q_INVOKABLE void pan(double dx, double dy);
  Q_INVOKABLE QPointF viewPointOf(double latitude, double longitude) const;
  std::vector<MapTile> visibleTiles() const;

 signals:
  void regionChanged();
  void animatedChanged();

 private:
  void moveTo(const MapRegion& target, int durationMs);
  void show(const MapRegion& region);

  MapRegion region_;
  MapRegion target_;
  MapRegion from_;
  QVariantAnimation move_;
  bool animated_ = false;
  QSizeF view_;
};

}  // namespace mivo
