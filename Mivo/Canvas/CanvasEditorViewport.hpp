// CanvasEditorViewport: where the canvas editor's plane shows the canvas: the plane's size, the
// pan and the zoom (with what a pan drag and a pinch started from), the zoom buttons, re-centring
// on the content and the animated moves between views. `zoom` and its readout notify on
// zoomChanged; the other properties each on their own signal, only when they changed; moved()
// follows every change of the view. QML reaches it as the editor's `viewport`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantAnimation>
#include <utility>

#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasGeometry.hpp"

namespace mivo {

class CanvasEditorViewport : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its viewport.")
  Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
  Q_PROPERTY(QString zoomText READ zoomText NOTIFY zoomChanged)
  Q_PROPERTY(QSizeF planeSize READ planeSize WRITE setPlaneSize NOTIFY planeSizeChanged)
  Q_PROPERTY(QPointF originPoint READ originPoint NOTIFY originPointChanged)
  // How long the view's moves take, in milliseconds, as the view's design gives them (0 under
  // reduced motion: the change is made at once): zooming by a step, re-centring, and the cards
  // moving to where auto-arrange put them.
  Q_PROPERTY(int zoomAnimationMs READ zoomAnimationMs WRITE setZoomAnimationMs NOTIFY zoomAnimationMsChanged)
  Q_PROPERTY(int recenterAnimationMs READ recenterAnimationMs WRITE setRecenterAnimationMs NOTIFY
                 recenterAnimationMsChanged)
  Q_PROPERTY(int arrangeAnimationMs READ arrangeAnimationMs WRITE setArrangeAnimationMs NOTIFY
                 arrangeAnimationMsChanged)

 public:
  // `graph` is the content that re-centring holds; it outlives the viewport.
  explicit CanvasEditorViewport(const CanvasEditorGraph& graph, QObject* parent = nullptr);

  canvasgeo::Viewport geometry() const { return {planeSize_, pan_, zoom_}; }
  double zoom() const { return zoom_; }
  QString zoomText() const { return canvasgeo::zoomReadout(zoom_); }
  QPointF pan() const { return pan_; }
  QSizeF planeSize() const { return planeSize_; }
  void setPlaneSize(QSizeF size);
  QPointF originPoint() const { return geometry().screenPoint({0, 0}); }
  int zoomAnimationMs() const { return zoomAnimationMs_; }
  void setZoomAnimationMs(int ms);
  int recenterAnimationMs() const { return recenterAnimationMs_; }
  void setRecenterAnimationMs(int ms);
  int arrangeAnimationMs() const { return arrangeAnimationMs_; }
  void setArrangeAnimationMs(int ms);

  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void recenter();
  // Sets the zoom and its accumulator as given (the buttons clamp).
  void setZoom(double zoom);
  Q_INVOKABLE void pinchChanged(double scale);
  Q_INVOKABLE void pinchEnded();
  // A pan drag: the pan where the drag began moved by `translation`; panEnded() keeps it.
  void panBy(QPointF translation);
  void panEnded();

  // The view that shows every node: the origin at 100 % when they all lie inside the plane there,
  // else the middle of their box at the largest zoom (at most 100 %, within the zoom range) that
  // holds it.
  std::pair<QPointF, double> viewHoldingContent() const;
  // Shows that view at once; gestures start from it.
  void jumpTo(QPointF pan, double zoom) { setView(pan, zoom); }
  // A gesture takes the viewport over from a running move.
  void stopAnimation();

 Q_SIGNALS:
  void zoomChanged();
  void planeSizeChanged();
  void originPointChanged();
  void zoomAnimationMsChanged();
  void recenterAnimationMsChanged();
  void arrangeAnimationMsChanged();
  // The pan, the zoom or the plane's size changed.
  void moved();

 private:
  // Sets pan and zoom (and what the gestures start from) and notifies what changed.
  void setView(QPointF pan, double zoom);
  // Sets pan and zoom without touching what the gestures start from.
  void showView(QPointF pan, double zoom);
  // Moves the viewport there over `durationMs` (at once for 0).
  void animateTo(QPointF pan, double zoom, int durationMs);
  bool isAnimating() const;

  const CanvasEditorGraph& graph_;
  QSizeF planeSize_{800, 600};
  QPointF pan_, panAccumulator_;
  double zoom_ = 1, zoomAccumulator_ = 1;
  int zoomAnimationMs_ = 0, recenterAnimationMs_ = 0, arrangeAnimationMs_ = 0;
  QVariantAnimation* animation_ = nullptr;
  QPointF targetPan_;
  double targetZoom_ = 1;
};

}  // namespace mivo
