// Where a window's items are, for the window tests: whether an item is shown (it and every item
// above it visible and not transparent) and its rectangle in the window's coordinates. Main thread.
#pragma once

#include <QQuickItem>
#include <QRectF>

namespace mivo::testing {

inline bool shown(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible() || at->opacity() <= 0) return false;
  return true;
}

inline QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace mivo::testing
