/*
 * Keeps the active tool, its colour and stroke width, and the snap setting, which is read from an
 * adopted store and written back when the user changes it.
 */
#include "Canvas/CanvasEditorTools.hpp"

namespace mivo {

void CanvasEditorTools::selectTool(int tool) {
  // The number is checked before the cast, which relies on Select being the first tool and Label
  // the last.
  if (tool < Select || tool > Label) return;
  const Tool chosen = static_cast<Tool>(tool);
  const bool changed = activeTool_ != chosen;
  activeTool_ = chosen;
  // Choosing the active tool again still emits this, but not activeToolChanged().
  Q_EMIT toolChosen(chosen);
  if (changed) Q_EMIT activeToolChanged();
}

void CanvasEditorTools::setToolColorHex(const QString& hex) {
  if (toolColorHex_ == hex) return;
  toolColorHex_ = hex;
  Q_EMIT toolColorHexChanged();
}

void CanvasEditorTools::setToolStrokeWidth(double width) {
  // Written as !(width > 0) so that NaN is refused along with zero and negative widths.
  if (toolStrokeWidth_ == width || !(width > 0)) return;
  toolStrokeWidth_ = width;
  Q_EMIT toolStrokeWidthChanged();
}

void CanvasEditorTools::setSnapToGrid(bool on) {
  if (snapToGrid_ == on) return;
  snapToGrid_ = on;
  if (store_) store_->setSnapToGrid(on);
  Q_EMIT snapToGridChanged();
}

void CanvasEditorTools::adoptStore(CanvasEditorStore* store) {
  store_ = store;
  // Without a store, snapping reads as off. The value is taken over without being written back.
  const bool on = store && store->snapToGrid();
  if (snapToGrid_ == on) return;
  snapToGrid_ = on;
  Q_EMIT snapToGridChanged();
}

}  // namespace mivo
