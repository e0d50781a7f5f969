// CanvasEditorTools: the canvas editor's drawing tools: the active tool, the colour and width of
// new drawings and snap-to-grid (a user setting written through the store, shared by every
// canvas). Each property notifies on its own signal, only when it changed. QML reaches it as the
// editor's `tools`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Canvas/CanvasEditorStore.hpp"
#include "Design/DesignColors.hpp"

namespace mivo {

class CanvasEditorTools : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its tools.")
  Q_PROPERTY(int activeTool READ activeTool WRITE selectTool NOTIFY activeToolChanged)
  Q_PROPERTY(QString toolColorHex READ toolColorHex WRITE setToolColorHex NOTIFY toolColorHexChanged)
  Q_PROPERTY(
      double toolStrokeWidth READ toolStrokeWidth WRITE setToolStrokeWidth NOTIFY toolStrokeWidthChanged)
  Q_PROPERTY(bool snapToGrid READ snapToGrid WRITE setSnapToGrid NOTIFY snapToGridChanged)

 public:
  enum Tool { Select, Pen, Rectangle, Ellipse, Line, Label };
  Q_ENUM(Tool)

  using QObject::QObject;

  Tool tool() const { return activeTool_; }
  int activeTool() const { return static_cast<int>(activeTool_); }
  // Out-of-range tools are ignored.
  Q_INVOKABLE void selectTool(int tool);
  QString toolColorHex() const { return toolColorHex_; }
  void setToolColorHex(const QString& hex);
  double toolStrokeWidth() const { return toolStrokeWidth_; }
  // Widths that are not positive are ignored.
  void setToolStrokeWidth(double width);
  bool snapToGrid() const { return snapToGrid_; }
  // The user's choice: written to the store.
  void setSnapToGrid(bool on);
  Q_INVOKABLE void toggleSnapToGrid() { setSnapToGrid(!snapToGrid_); }
  // Follows `store`'s setting without writing it back; writes go there from now on.
  void adoptStore(CanvasEditorStore* store);

 Q_SIGNALS:
  void activeToolChanged();
  void toolColorHexChanged();
  void toolStrokeWidthChanged();
  void snapToGridChanged();
  // A tool was chosen, also the one already active.
  void toolChosen(mivo::CanvasEditorTools::Tool tool);

 private:
  QPointer<CanvasEditorStore> store_;
  Tool activeTool_ = Select;
  QString toolColorHex_ = defaultCanvasStrokeHex();
  double toolStrokeWidth_ = 2.5;
  bool snapToGrid_ = false;
};

}  // namespace mivo
