#include "Bookmarks/PaintedVideoOutput.hpp"

#include <QPainter>

namespace mivo {

PaintedVideoOutput::PaintedVideoOutput(QQuickItem* parent) : QQuickPaintedItem(parent) {
  // Queued when the player feeds the sink from its own thread; each delivery shows the newest
  // frame, so a backlog costs no conversions.
  connect(&sink_, &QVideoSink::videoFrameChanged, this, &PaintedVideoOutput::showNewestFrame);
}

void PaintedVideoOutput::showNewestFrame() {
  const QVideoFrame newest = sink_.videoFrame();
  if (newest == shown_) return;
  shown_ = newest;
  const QSize before = image_.size();
  image_ = newest.isValid() ? newest.toImage() : QImage();
  if (image_.size() != before) emit frameSizeChanged();
  update();
}

void PaintedVideoOutput::paint(QPainter* painter) {
  if (image_.isNull() || width() <= 0 || height() <= 0) return;
  const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
  const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, image_);
}

}  // namespace mivo
