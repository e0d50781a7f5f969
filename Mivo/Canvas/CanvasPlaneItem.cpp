/*
 * Connects a canvas model to the Qt Quick scene: model and theme signals schedule repaints, and
 * item events are passed on to the model in item coordinates. Painting does nothing until both a
 * model and a theme are set. The model's viewport learns the item's size when the model is
 * attached and again at each geometry change.
 */
#include "Canvas/CanvasPlaneItem.hpp"

#include <QMouseEvent>
#include <QQmlEngine>

#include "Canvas/CanvasPainter.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

CanvasPlaneItem::CanvasPlaneItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  // A Qt Quick item accepts no mouse buttons and no hover events by default, so without these two
  // calls the handlers below would not run.
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  setAcceptHoverEvents(true);
  setAntialiasing(true);
}

void CanvasPlaneItem::setModel(CanvasEditorModel* model) {
  if (model_ == model) return;
  if (model_) {
    // The model's parts are separate senders, so each needs its own disconnect; otherwise the old
    // model's viewport or tools would go on repainting this item.
    disconnect(model_, nullptr, this, nullptr);
    for (QObject* part :
         {static_cast<QObject*>(model_->viewport()), static_cast<QObject*>(model_->selection()),
          static_cast<QObject*>(model_->editing()), static_cast<QObject*>(model_->tools())})
      disconnect(part, nullptr, this, nullptr);
  }
  model_ = model;
  if (model_) {
    // update() only schedules a paint, so several signals before the next frame cost one repaint.
    const auto repaint = [this] { update(); };
    for (auto signal : {&CanvasEditorModel::graphChanged, &CanvasEditorModel::previewChanged})
      connect(model_, signal, this, repaint);
    connect(model_->viewport(), &CanvasEditorViewport::moved, this, repaint);
    connect(model_->selection(), &CanvasEditorSelection::changed, this, repaint);
    connect(model_->editing(), &CanvasEditorEditing::changed, this, repaint);
    for (auto signal : {&CanvasEditorTools::activeToolChanged, &CanvasEditorTools::toolColorHexChanged,
                        &CanvasEditorTools::toolStrokeWidthChanged, &CanvasEditorTools::snapToGridChanged})
      connect(model_->tools(), signal, this, repaint);
    // The item may have got its size before it had a model, and geometryChange() will not run
    // again for an unchanged size.
    model_->viewport()->setPlaneSize(size());
  }
  Q_EMIT modelChanged();
  update();
}

void CanvasPlaneItem::setTheme(Theme* theme) {
  if (theme_ == theme) return;
  if (theme_) disconnect(theme_, nullptr, this, nullptr);
  theme_ = theme;
  if (theme_) connect(theme_, &Theme::appearanceChanged, this, [this] { update(); });
  update();
}

void CanvasPlaneItem::componentComplete() {
  QQuickPaintedItem::componentComplete();
  // A theme set earlier wins over the engine's one.
  if (!theme_) setTheme(qmlInstance<Theme>(qmlEngine(this)));
}

void CanvasPlaneItem::setGridOnly(bool gridOnly) {
  if (gridOnly_ == gridOnly) return;
  gridOnly_ = gridOnly;
  Q_EMIT gridOnlyChanged();
  update();
}

void CanvasPlaneItem::paint(QPainter* painter) {
  if (!model_ || !theme_) return;
  const CanvasPainter canvas(*model_, *theme_);
  if (gridOnly_)
    canvas.paintGrid(*painter);
  else
    canvas.paint(*painter);
}

void CanvasPlaneItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  if (model_) model_->viewport()->setPlaneSize(newGeometry.size());
}

void CanvasPlaneItem::mousePressEvent(QMouseEvent* event) {
  if (!model_) return;
  forceActiveFocus(Qt::MouseFocusReason);
  // A right press never reaches pointerPressed(), so it starts no gesture in the model; over empty
  // plane it is accepted without a signal.
  if (event->button() == Qt::RightButton) {
    const QString id = model_->cardAt(event->position().x(), event->position().y());
    if (!id.isEmpty()) Q_EMIT contextMenuRequested(id, event->position().x(), event->position().y());
    event->accept();
    return;
  }
  model_->pointerPressed(event->position(), event->modifiers());
  // An accepted press makes the item the mouse grabber, which brings it the moves and the release
  // that follow.
  event->accept();
}

void CanvasPlaneItem::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no button of its own, so the held buttons are tested; a drag with only the
  // right button is dropped.
  if (!model_ || !(event->buttons() & Qt::LeftButton)) return;
  model_->pointerMoved(event->position(), event->modifiers());
}

void CanvasPlaneItem::mouseReleaseEvent(QMouseEvent* event) {
  if (!model_ || event->button() != Qt::LeftButton) return;
  model_->pointerReleased(event->position(), event->modifiers());
}

void CanvasPlaneItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!model_ || event->button() != Qt::LeftButton) return;
  model_->pointerDoubleClicked(event->position());
}

void CanvasPlaneItem::hoverMoveEvent(QHoverEvent* event) {
  if (model_) model_->pointerHovered(event->position());
}

void CanvasPlaneItem::hoverLeaveEvent(QHoverEvent*) {
  // Leaving is reported as a point far outside the item, so the model does not keep the last
  // position inside the plane as the hovered one.
  if (model_) model_->pointerHovered({-1e9, -1e9});
}

}  // namespace mivo
