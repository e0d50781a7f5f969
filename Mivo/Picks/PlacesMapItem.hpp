// PlacesMapItem: the map surface of the places map, drawn in the window's own scene. It paints
// XYZ raster tiles for the camera's region from `tileUrlTemplate` ("{z}", "{x}", "{y}"; empty
// means no tiles), fetched through QNetworkAccessManager with a disk cache and kept in memory;
// where a tile is missing it paints `background` with a coordinate grid. Dragging pans the
// camera, the wheel zooms; a click without a drag emits `clicked`. Markers are QML children
// placed through the camera. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSet>

#include "Picks/PlacesMapModel.hpp"

namespace mivo {

class PlacesMapItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::PlacesMapModel* camera READ camera WRITE setCamera NOTIFY cameraChanged)
  Q_PROPERTY(QString tileUrlTemplate READ tileUrlTemplate WRITE setTileUrlTemplate NOTIFY tilesChanged)
  Q_PROPERTY(QColor background MEMBER background_ NOTIFY lookChanged)
  Q_PROPERTY(QColor gridColor MEMBER gridColor_ NOTIFY lookChanged)
  Q_PROPERTY(int tileRequests READ tileRequests NOTIFY tilesChanged)

 public:
  explicit PlacesMapItem(QQuickItem* parent = nullptr);

  PlacesMapModel* camera() const { return camera_; }
  void setCamera(PlacesMapModel* camera);
  QString tileUrlTemplate() const { return template_; }
  void setTileUrlTemplate(const QString& value);
  int tileRequests() const { return requests_; }
  // The address of one tile, or an empty URL without a template.
  static QUrl tileUrl(const QString& templ, int z, int x, int y);

  void paint(QPainter* painter) override;

 signals:
  void cameraChanged();
  void tilesChanged();
  void lookChanged();
  void clicked();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void paintGrid(QPainter* painter, const QRectF& area);
  void request(const MapTile& tile);

  QPointer<PlacesMapModel> camera_;
  QString template_;
  QColor background_{Qt::white};
  QColor gridColor_{Qt::lightGray};
  QNetworkAccessManager network_;
  QHash<QString, QImage> tiles_;
  QSet<QString> pending_;
  QSet<QString> failed_;
  int requests_ = 0;
  QPointF lastPointer_;
  bool dragged_ = false;
};

}  // namespace mivo
