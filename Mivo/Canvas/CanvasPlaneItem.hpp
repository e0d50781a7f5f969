// CanvasPlaneItem: the canvas plane of the editor as one painted item: it draws its model with
// CanvasPainter in the colours of the engine's theme, tells the model its size, and hands it the
// pointer (press, move, release, double click, hover). `gridOnly` draws only the dot grid. Main
// thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickPaintedItem>

#include "Canvas/CanvasEditorModel.hpp"
#include "Design/Theme.hpp"

namespace mivo {

class CanvasPlaneItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasEditorModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool gridOnly READ gridOnly WRITE setGridOnly NOTIFY gridOnlyChanged)

 public:
  explicit CanvasPlaneItem(QQuickItem* parent = nullptr);

  CanvasEditorModel* model() const { return model_; }
  void setModel(CanvasEditorModel* model);
  // The engine's theme is taken when the item is complete; tests without an engine set one.
  void setTheme(Theme* theme);
  bool gridOnly() const { return gridOnly_; }
  void setGridOnly(bool gridOnly);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void modelChanged();
  void gridOnlyChanged();
  // A right click on a card, for its context menu.
  void contextMenuRequested(const QString& nodeId, double x, double y);

 protected:
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;

 private:
  QPointer<CanvasEditorModel> model_;
  QPointer<Theme> theme_;
  bool gridOnly_ = false;
};

}  // namespace mivo
