// CanvasPainter: draws an editor's plane with a QPainter, bottom to top: the dot grid, the origin
// marker, the connections with their arrowheads and the one being dragged, the nodes in list
// order (cards, strokes, shapes, labels), the connection chips and the live previews (stroke,
// shape, selection rectangle). Every colour and glyph comes from the theme. Main thread.
#pragma once

#include <QPainter>

#include "Canvas/CanvasEditorModel.hpp"
#include "Design/Theme.hpp"

namespace mivo {

class CanvasPainter {
 public:
  CanvasPainter(const CanvasEditorModel& model, const Theme& theme);

  void paint(QPainter& painter) const;
  // Only the dot grid: the floor the plane's frame time is measured against.
  void paintGrid(QPainter& painter) const;

 private:
  void paintOrigin(QPainter& painter) const;
  void paintConnections(QPainter& painter) const;
  void paintNodes(QPainter& painter) const;
  void paintCard(QPainter& painter, const CanvasNode& node) const;
  void paintStroke(QPainter& painter, const CanvasNode& node) const;
  void paintShape(QPainter& painter, const CanvasNode& node) const;
  void paintLabel(QPainter& painter, const CanvasNode& node) const;
  void paintChips(QPainter& painter) const;
  void paintPreviews(QPainter& painter) const;
  QColor nodeColor(const CanvasNode& node) const;
  bool highlighted(const CanvasNode& node) const;

  const CanvasEditorModel& model_;
  const Theme& theme_;
  // The card's fonts, made once a frame.
  QFont iconFont_, titleFont_, subtitleFont_, kindFont_, removeFont_;
};

}  // namespace mivo
