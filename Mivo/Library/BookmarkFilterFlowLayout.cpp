/*
 * Measures and places chips in wrapping rows, and applies the result to the visible children of a
 * Quick item. Changes of spacing, width or children only ask for a polish, so several in one frame
 * lead to one layout pass. That pass first finds the size needed, then the positions at the same
 * width; both functions must break rows at the same chips, or the reported height would not fit
 * the placed rows.
 */
#include "Library/BookmarkFilterFlowLayout.hpp"

#include <algorithm>

namespace mivo {

QSizeF flowLayoutSize(const std::vector<QSizeF>& chips, std::optional<double> width, double spacing,
                      double rowSpacing) {
  const double available = width.value_or(kFlowDefaultWidth);
  std::vector<double> rows;
  double x = 0;
  double rowHeight = 0;
  for (const QSizeF& chip : chips) {
    // Here x is the right edge of the last chip, without spacing after it. With width 100 and
    // spacing 5, a chip of 40 after one of 60 would end at 105 and wraps; one of 35 ends at
    // exactly 100 and stays.
    if (x > 0 && x + spacing + chip.width() > available) {
      rows.push_back(rowHeight);
      x = chip.width();
      rowHeight = chip.height();
    } else {
      x = x == 0 ? chip.width() : x + spacing + chip.width();
      rowHeight = std::max(rowHeight, chip.height());
    }
  }
  // Closes the row still open. It also runs without chips, so rows is never empty and the
  // subtraction below cannot wrap around; the height is then 0.
  rows.push_back(rowHeight);
  double height = rowSpacing * static_cast<double>(rows.size() - 1);
  for (double row : rows) height += row;
  return {available, height};
}

std::vector<QPointF> flowLayoutPositions(const std::vector<QSizeF>& chips, double width, double spacing,
                                         double rowSpacing) {
  std::vector<QPointF> positions;
  positions.reserve(chips.size());
  double x = 0;
  double y = 0;
  double rowHeight = 0;
  for (const QSizeF& chip : chips) {
    // Here x already includes the spacing after the previous chip: 65 + 40 > 100 wraps like the
    // 105 in flowLayoutSize.
    if (x > 0 && x + chip.width() > width) {
      x = 0;
      y += rowHeight + rowSpacing;
      rowHeight = 0;
    }
    positions.emplace_back(x, y);
    x += chip.width() + spacing;
    rowHeight = std::max(rowHeight, chip.height());
  }
  return positions;
}

BookmarkFilterFlowLayout::BookmarkFilterFlowLayout(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, false);
}

void BookmarkFilterFlowLayout::setSpacing(double spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  Q_EMIT layoutParametersChanged();
  polish();
}

void BookmarkFilterFlowLayout::setRowSpacing(double rowSpacing) {
  if (rowSpacing == rowSpacing_) return;
  rowSpacing_ = rowSpacing;
  Q_EMIT layoutParametersChanged();
  polish();
}

std::vector<QQuickItem*> BookmarkFilterFlowLayout::chips() const {
  std::vector<QQuickItem*> items;
  for (QQuickItem* child : childItems()) {
    if (child->isVisible()) items.push_back(child);
  }
  return items;
}

void BookmarkFilterFlowLayout::watch(QQuickItem* child) {
  // The implicit size is watched because updatePolish reads it; the actual size is written there,
  // so watching that would have each layout ask for another.
  connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
  connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
  connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void BookmarkFilterFlowLayout::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemChildAddedChange) watch(value.item);
  if (change == ItemChildAddedChange || change == ItemChildRemovedChange) polish();
  QQuickItem::itemChange(change, value);
}

void BookmarkFilterFlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Height has no part in the wrapping, so a change of height alone needs no new layout.
  if (newGeometry.width() != oldGeometry.width()) polish();
}

void BookmarkFilterFlowLayout::updatePolish() {
  const auto items = chips();
  std::vector<QSizeF> sizes;
  sizes.reserve(items.size());
  for (QQuickItem* item : items) sizes.emplace_back(item->implicitWidth(), item->implicitHeight());
  // A width of 0 means none has been given yet; passing it on would put each chip on its own row.
  const std::optional<double> offered = width() > 0 ? std::optional<double>(width()) : std::nullopt;
  const QSizeF needed = flowLayoutSize(sizes, offered, spacing_, rowSpacing_);
  const auto positions = flowLayoutPositions(sizes, needed.width(), spacing_, rowSpacing_);
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->setPosition(positions[i]);
    items[i]->setSize(sizes[i]);
  }
  setImplicitSize(needed.width(), needed.height());
}

}  // namespace mivo
