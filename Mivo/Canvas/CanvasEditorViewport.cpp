/*
 * Keeps one pan and zoom pair and passes each change of it through showView(), which stores the
 * values and sends the signals. setView() also moves the two accumulators, the values a pan drag
 * or a pinch starts from. The gesture steps call showView() alone, so their starting point holds
 * still until pinchEnded() or panEnded() takes over what is shown. Animated moves feed setView()
 * frame by frame from a single reused animation, which each gesture step stops first.
 */
#include "Canvas/CanvasEditorViewport.hpp"

#include <algorithm>

namespace mivo {

CanvasEditorViewport::CanvasEditorViewport(const CanvasEditorGraph& graph, QObject* parent)
    : QObject(parent), graph_(graph) {}

// Both values are stored before the first signal, so a slot reads a matching pan and zoom. The
// canvas origin lies at half the plane's size plus the pan, so a change of zoom alone sends no
// originPointChanged.
void CanvasEditorViewport::showView(QPointF pan, double zoom) {
  const QPointF origin = originPoint();
  const bool zoomed = zoom_ != zoom;
  pan_ = pan;
  zoom_ = zoom;
  if (zoomed) Q_EMIT zoomChanged();
  if (originPoint() != origin) Q_EMIT originPointChanged();
  Q_EMIT moved();
}

void CanvasEditorViewport::setView(QPointF pan, double zoom) {
  panAccumulator_ = pan;
  zoomAccumulator_ = zoom;
  showView(pan, zoom);
}

void CanvasEditorViewport::setPlaneSize(QSizeF size) {
  if (planeSize_ == size) return;
  const QPointF origin = originPoint();
  planeSize_ = size;
  Q_EMIT planeSizeChanged();
  if (originPoint() != origin) Q_EMIT originPointChanged();
  Q_EMIT moved();
}

void CanvasEditorViewport::setZoomAnimationMs(int ms) {
  if (zoomAnimationMs_ == ms) return;
  zoomAnimationMs_ = ms;
  Q_EMIT zoomAnimationMsChanged();
}

void CanvasEditorViewport::setRecenterAnimationMs(int ms) {
  if (recenterAnimationMs_ == ms) return;
  recenterAnimationMs_ = ms;
  Q_EMIT recenterAnimationMsChanged();
}

void CanvasEditorViewport::setArrangeAnimationMs(int ms) {
  if (arrangeAnimationMs_ == ms) return;
  arrangeAnimationMs_ = ms;
  Q_EMIT arrangeAnimationMsChanged();
}

bool CanvasEditorViewport::isAnimating() const {
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void CanvasEditorViewport::animateTo(QPointF pan, double zoom, int durationMs) {
  stopAnimation();
  // The target is recorded for immediate moves too.
  targetPan_ = pan;
  targetZoom_ = zoom;
  if (durationMs <= 0) {
    setView(pan, zoom);
    return;
  }
  if (!animation_) {
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
  }
  // The old lambdas hold the previous move's start and target; left connected, they would write
  // their own view on each frame as well.
  animation_->disconnect(this);
  const QPointF fromPan = pan_;
  const double fromZoom = zoom_;
  connect(animation_, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
    const double t = value.toDouble();
    // Going through setView() keeps the accumulators in step, so a gesture that interrupts the
    // move starts from the frame on show.
    setView(fromPan + (pan - fromPan) * t, fromZoom + (zoom - fromZoom) * t);
  });
  // The last frame lands exactly on the target.
  connect(animation_, &QVariantAnimation::finished, this, [=, this] { setView(pan, zoom); });
  animation_->setDuration(durationMs);
  animation_->start();
}

void CanvasEditorViewport::stopAnimation() {
  if (animation_) animation_->stop();
}

// A step while a move runs goes on from where that move ends.
void CanvasEditorViewport::zoomIn() {
  // Read before animateTo() stops the running move. Two quick steps from zoom 1 aim at 1.1 and
  // then 1.2, however far the first one has come.
  const bool moving = isAnimating();
  animateTo(moving ? targetPan_ : pan_,
            canvasgeo::clampZoom((moving ? targetZoom_ : zoom_) + canvasgeo::kZoomStep), zoomAnimationMs_);
}

void CanvasEditorViewport::zoomOut() {
  const bool moving = isAnimating();
  animateTo(moving ? targetPan_ : pan_,
            canvasgeo::clampZoom((moving ? targetZoom_ : zoom_) - canvasgeo::kZoomStep), zoomAnimationMs_);
}

void CanvasEditorViewport::recenter() {
  const auto [pan, zoom] = viewHoldingContent();
  animateTo(pan, zoom, recenterAnimationMs_);
}

void CanvasEditorViewport::setZoom(double zoom) {
  stopAnimation();
  setView(pan_, zoom);
}

void CanvasEditorViewport::pinchChanged(double scale) {
  stopAnimation();
  // `scale` counts from the start of the pinch, not from the last step: begun at zoom 1, steps of
  // 1.2 and 1.5 show 1.2 and 1.5, not 1.8.
  showView(pan_, canvasgeo::pinchZoom(zoomAccumulator_, scale));
}

void CanvasEditorViewport::pinchEnded() { zoomAccumulator_ = zoom_; }

void CanvasEditorViewport::panBy(QPointF translation) {
  stopAnimation();
  showView(panAccumulator_ + translation, zoom_);
}

void CanvasEditorViewport::panEnded() { panAccumulator_ = pan_; }

std::pair<QPointF, double> CanvasEditorViewport::viewHoldingContent() const {
  constexpr double kMargin = 24;
  const std::vector<CanvasNode>& nodes = graph_.nodes();
  const QSizeF room(planeSize_.width() - 2 * kMargin, planeSize_.height() - 2 * kMargin);
  if (nodes.empty() || room.width() <= 0 || room.height() <= 0) return {{0, 0}, 1};
  // Starts null, and united() ignores a null rectangle. The minimum side of 1 below keeps a card
  // without size from being ignored the same way.
  QRectF box;
  for (const CanvasNode& n : nodes)
    box = box.united(
        QRectF(n.x - n.width / 2, n.y - n.height / 2, std::max(n.width, 1.0), std::max(n.height, 1.0)));
  const QRectF plane(QPointF(-room.width() / 2, -room.height() / 2), room);
  if (plane.contains(box)) return {{0, 0}, 1};
  const double zoom = canvasgeo::clampZoom(std::min(
      {1.0, room.width() / std::max(box.width(), 1.0), room.height() / std::max(box.height(), 1.0)}));
  // The pan is in plane points, so the box's centre is scaled before it is negated. An 800 by 600
  // plane leaves 752 by 552 inside the margins; a box 1504 wide and 500 high gives zoom 0.5, and a
  // centre at x 300 gives pan x -150.
  return {-box.center() * zoom, zoom};
}

}  // namespace mivo
