/*
 * Computes a wrapping row layout and applies it to a Qt Quick item. Changes of spacing, of width,
 * of the children or of a child's implicit size or visibility only call polish(), so several of
 * them before a frame lead to one updatePolish(). That pass measures the visible children, runs
 * flowArrangement over the sizes and writes the positions, sizes and the item's own implicit size
 * back.
 */
#include "Bookmarks/FlowLayout.hpp"

#include <algorithm>
#include <limits>

namespace mivo {

FlowArrangement flowArrangement(const std::vector<QSizeF>& childSizes, std::optional<double> proposedWidth,
                                double spacing) {
  const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
  double x = 0, y = 0, rowHeight = 0, maxX = 0;
  FlowArrangement arrangement;
  arrangement.positions.reserve(childSizes.size());
  for (const QSizeF& child : childSizes) {
    // The x > 0 test lets a child wider than the whole width stay on the row it opens, so no empty
    // row precedes it. With width 100, spacing 5 and children 60, 30 and 20 wide, the second ends
    // at 95 and stays; the third would start at 100 and wraps.
    if (x > 0 && x + child.width() > maxWidth) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    arrangement.positions.emplace_back(x, y);
    rowHeight = std::max(rowHeight, child.height());
    x += child.width() + spacing;
    // x already holds the gap after this child, so it is taken off to give the row's right edge.
    maxX = std::max(maxX, x - spacing);
  }
  arrangement.size = QSizeF(proposedWidth ? *proposedWidth : maxX, y + rowHeight);
  return arrangement;
}

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  polish();
  Q_EMIT spacingChanged();
}

void FlowLayout::watch(QQuickItem* child) {
  connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
  connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
  connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data) {
  if (change == ItemChildAddedChange) watch(data.item);
  if (change == ItemChildAddedChange || change == ItemChildRemovedChange) polish();
  QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.width() != oldGeometry.width()) polish();
}

void FlowLayout::updatePolish() {
  std::vector<QQuickItem*> children;
  std::vector<QSizeF> sizes;
  for (QQuickItem* child : childItems()) {
    if (!child->isVisible()) continue;
    children.push_back(child);
    sizes.emplace_back(child->implicitWidth(), child->implicitHeight());
  }
  // While no width was set and it is still 0, the children form one row; wrapping at 0 would give
  // each its own.
  const bool bounded = widthValid() || width() > 0;
  const FlowArrangement arrangement =
      flowArrangement(sizes, bounded ? std::optional<double>(width()) : std::nullopt, spacing_);
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->setPosition(arrangement.positions[i]);
    children[i]->setSize(sizes[i]);
  }
  setImplicitSize(arrangement.size.width(), arrangement.size.height());
}

}  // namespace mivo
