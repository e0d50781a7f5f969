/*
 * Paints the camera's visible tiles over a background and grid, and turns mouse input into camera
 * moves. Painting drives the loading: a tile that isn't in memory is requested while it is being
 * painted, and its arrival schedules another paint. Three collections keyed by "z/x/y" hold the
 * loaded, pending and failed tiles and keep a repaint from repeating a request. Pans and zooms go
 * to the camera, whose regionChanged signal brings the repaint.
 */
#include "Picks/PlacesMapItem.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QStandardPaths>
#include <cmath>
#include <memory>

#include "Data/BoundedReplyBody.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

QString keyOf(int z, int x, int y) { return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y); }

}  // namespace

PlacesMapItem::PlacesMapItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemAcceptsInputMethod, false);
  auto* cache = new QNetworkDiskCache(&network_);
  cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/map-tiles"));
  network_.setCache(cache);
  connect(this, &PlacesMapItem::lookChanged, this, [this] { update(); });
}

void PlacesMapItem::setCamera(PlacesMapModel* camera) {
  if (camera_ == camera) return;
  // Without this the former camera's changes would go on repainting the item.
  if (camera_) disconnect(camera_, nullptr, this, nullptr);
  camera_ = camera;
  if (camera_) {
    // The camera needs the item's size to project; later sizes reach it through geometryChange.
    camera_->setViewSize(size());
    connect(camera_, &PlacesMapModel::regionChanged, this, [this] { update(); });
  }
  emit cameraChanged();
  update();
}

void PlacesMapItem::setTileUrlTemplate(const QString& value) {
  if (value == template_) return;
  template_ = value;
  // The keys don't name the template, so tiles and failures of the old one would otherwise pass
  // for the new one's.
  tiles_.clear();
  failed_.clear();
  emit tilesChanged();
  update();
}

QUrl PlacesMapItem::tileUrl(const QString& templ, int z, int x, int y) {
  if (templ.isEmpty()) return {};
  QString s = templ;
  s.replace(QStringLiteral("{z}"), QString::number(z))
      .replace(QStringLiteral("{x}"), QString::number(x))
      .replace(QStringLiteral("{y}"), QString::number(y));
  QUrl url(s);
  // Checked after the replacement, on the finished address; an empty result makes request() skip
  // the tile.
  if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) return {};
  return url;
}

void PlacesMapItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (camera_) camera_->setViewSize(newGeometry.size());
}

void PlacesMapItem::paint(QPainter* painter) {
  const QRectF all(QPointF(0, 0), size());
  painter->fillRect(all, background_);
  if (!camera_) return;
  paintGrid(painter, all);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  for (const MapTile& tile : camera_->visibleTiles()) {
    const auto it = tiles_.constFind(keyOf(tile.z, tile.x, tile.y));
    if (it != tiles_.constEnd())
      painter->drawImage(tile.rect, *it);
    else
      request(tile);
  }
}

// Draws lines at whole multiples of a step of 1, 2 or 5 times a power of ten. A widest span of 30
// degrees gives raw 5 and step 5; a span of 20 gives raw 3.33 and step 2.
void PlacesMapItem::paintGrid(QPainter* painter, const QRectF& area) {
  const MapRegion& r = camera_->region();
  // About six lines across the view, on round degree steps.
  const double raw = std::max(r.longitudeSpan, r.latitudeSpan) / 6;
  // The lower bound keeps log10 away from zero when the spans are tiny.
  double step = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-4))));
  if (raw / step >= 5)
    step *= 5;
  else if (raw / step >= 2)
    step *= 2;
  painter->setPen(QPen(gridColor_, 1));
  const QSizeF view = area.size();
  const GeoCoordinate topLeft = MapProjection::coordinateAt({0, 0}, r, view);
  const GeoCoordinate bottomRight = MapProjection::coordinateAt({view.width(), view.height()}, r, view);
  // Each line's degree is reckoned from its whole index, so no sum of steps drifts.
  const double westmost = std::floor(topLeft.longitude / step) * step;
  // Starts at or just left of the view's edge, so no line inside the view is missed.
  for (int i = 0; westmost + i * step <= bottomRight.longitude; ++i) {
    const double x = MapProjection::viewPoint({0, westmost + i * step}, r, view).x();
    painter->drawLine(QPointF(x, 0), QPointF(x, view.height()));
  }
  const double southmost = std::floor(bottomRight.latitude / step) * step;
  for (int i = 0; southmost + i * step <= topLeft.latitude; ++i) {
    const double y = MapProjection::viewPoint({southmost + i * step, r.centre.longitude}, r, view).y();
    painter->drawLine(QPointF(0, y), QPointF(view.width(), y));
  }
}

void PlacesMapItem::request(const MapTile& tile) {
  const QString key = keyOf(tile.z, tile.x, tile.y);
  const QUrl url = tileUrl(template_, tile.z, tile.x, tile.y);
  // A failed tile stays failed, or each repaint would ask for it again.
  if (url.isEmpty() || pending_.contains(key) || failed_.contains(key)) return;
  pending_.insert(key);
  ++requests_;
  QNetworkRequest req(url);
  req.setHeader(QNetworkRequest::UserAgentHeader,
                QStringLiteral("Mivo/%1 (places map)").arg(QCoreApplication::applicationVersion()));
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  QNetworkReply* reply = network_.get(req);
  // Kept to tell, when the answer arrives, whether the template has changed since.
  const QString templ = template_;
  auto body =
      std::make_shared<BoundedReplyBody>(*reply, static_cast<qint64>(mivo_base::answer_budget::kMapTile));
  // With this item as the context object, the handler is not called once the item is gone.
  connect(reply, &QNetworkReply::finished, this, [this, reply, key, templ, body]() mutable {
    reply->deleteLater();
    const bool tooLarge = body->tooLarge();
    const QByteArray bytes = body->take();
    body.reset();  // let go while the reply lives
    // Comes before the return below, so a dropped answer doesn't leave its key pending for good.
    pending_.remove(key);
    if (templ != template_) return;
    QImage image;
    if (!tooLarge && reply->error() == QNetworkReply::NoError && image.loadFromData(bytes)) {
      tiles_.insert(key, image);
      // A 513th tile empties the whole store, itself included; the repaint then requests what is
      // visible.
      if (tiles_.size() > 512) tiles_.clear();  // bounded; visible tiles come back from the disk cache
      update();
    } else {
      failed_.insert(key);  // drawn as background; asked again after the template changes
    }
    emit tilesChanged();
  });
}

void PlacesMapItem::mousePressEvent(QMouseEvent* event) {
  lastPointer_ = event->position();
  dragged_ = false;
  event->accept();
}

void PlacesMapItem::mouseMoveEvent(QMouseEvent* event) {
  const QPointF delta = event->position() - lastPointer_;
  // Until a drag begins lastPointer_ stays at the press point, so small moves add up. After a
  // press at x 100, a move to 102 does nothing, and a move to 104 starts the drag and pans by the
  // full 4. From then on every move pans, however short.
  if (!dragged_ && delta.manhattanLength() < 4) return;
  dragged_ = true;
  lastPointer_ = event->position();
  if (camera_) camera_->pan(delta.x(), delta.y());
}

void PlacesMapItem::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragged_) emit clicked();
  event->accept();
}

void PlacesMapItem::wheelEvent(QWheelEvent* event) {
  if (!camera_) return;
  // A usual wheel notch is 120 units. One notch forward gives the factor 0.8, which takes a span
  // of 30 degrees to 24; one back gives 1.25. A purely horizontal turn gives 0 and leaves the
  // camera alone.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) camera_->zoomBy(std::pow(0.8, steps));
  event->accept();
}

}  // namespace mivo
