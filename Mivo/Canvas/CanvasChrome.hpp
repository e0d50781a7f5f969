// CanvasChrome: where the plane draws the controls on its nodes and connections, in plane
// points, so that drawing and hit testing agree: a card's box, remove button and connect
// handle, and a connection chip's label and remove parts. Main thread (font metrics).
#pragma once

#include <QFont>
#include <QRectF>
#include <optional>

#include "Canvas/CanvasGeometry.hpp"
#include "Canvas/MivoCanvas.hpp"

namespace mivo::canvaschrome {

inline constexpr double kCardPadding = 8;
inline constexpr double kRemoveButtonSize = 14;
inline constexpr double kHandleDiameter = 9;
inline constexpr double kHandleHitRadius = 8;
inline constexpr double kChipButtonSize = 14;

bool isCard(const CanvasNode& node);
// A pen stroke or a shape.
bool isDrawing(const CanvasNode& node);
// The node's box on the plane.
QRectF screenRect(const CanvasNode& node, const canvasgeo::Viewport& view);
QRectF cardRemoveButton(const QRectF& card);
QPointF connectHandleCenter(const QRectF& card);

QFont chipFont();
struct ChipLayout {
  QRectF label;   // the label (or the tag symbol) that starts editing
  QRectF remove;  // the remove button
  QRectF whole() const { return label.united(remove); }
};
// Around the chip's centre on the plane.
ChipLayout chipLayout(const std::optional<QString>& label, QPointF center);

}  // namespace mivo::canvaschrome
