/*
 * Computes boxes in screen points for cards and connection chips. A node's x and y are its centre,
 * so screenRect maps that point through the viewport and spreads the zoomed size around it. The
 * remove button and connect handle are placed from the resulting box with fixed offsets, so zoom
 * moves them but does not scale them.
 */
#include "Canvas/CanvasChrome.hpp"

#include <QFontMetricsF>
#include <algorithm>

namespace mivo::canvaschrome {

bool isCard(const CanvasNode& node) {
  return node.kind == CanvasNode::Kind::note || node.kind == CanvasNode::Kind::bookmark ||
         node.kind == CanvasNode::Kind::text;
}

bool isDrawing(const CanvasNode& node) {
  return node.kind == CanvasNode::Kind::stroke || node.kind == CanvasNode::Kind::shape;
}

QRectF screenRect(const CanvasNode& node, const canvasgeo::Viewport& view) {
  const QPointF c = view.screenPoint({node.x, node.y});
  return {c.x() - node.width * view.zoom / 2, c.y() - node.height * view.zoom / 2, node.width * view.zoom,
          node.height * view.zoom};
}

// Inset from the bottom right corner: a card box from (0, 0) to (220, 96) gets its button at (198,
// 74).
QRectF cardRemoveButton(const QRectF& card) {
  return {card.right() - kCardPadding - kRemoveButtonSize, card.bottom() - kCardPadding - kRemoveButtonSize,
          kRemoveButtonSize, kRemoveButtonSize};
}

QPointF connectHandleCenter(const QRectF& card) { return {card.right() + 5, card.center().y()}; }

QFont chipFont() {
  QFont font;
  font.setPixelSize(10);
  font.setWeight(QFont::Medium);
  return font;
}

// Label and remove button are centred as one unit with a gap of 4. Without a label, or with an
// empty one, the label part is a 14 by 14 square: the width is 14 + 4 + 14 = 32, so it starts 16
// left of the centre.
ChipLayout chipLayout(const std::optional<QString>& label, QPointF center) {
  QSizeF labelSize(kChipButtonSize, kChipButtonSize);
  if (label && !label->isEmpty()) {
    static const QFontMetricsF metrics(chipFont());  // main thread only
    labelSize = {metrics.horizontalAdvance(*label) + 12, metrics.height() + 4};
  }
  const double width = labelSize.width() + 4 + kChipButtonSize;
  const double left = center.x() - width / 2;
  return {{left, center.y() - labelSize.height() / 2, labelSize.width(), labelSize.height()},
          {left + labelSize.width() + 4, center.y() - kChipButtonSize / 2, kChipButtonSize, kChipButtonSize}};
}

}  // namespace mivo::canvaschrome
