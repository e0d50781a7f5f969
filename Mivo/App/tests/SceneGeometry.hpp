// Where a window's items are, for the window tests: whether an item is shown (it and every item
// above it visible and not transparent), its rectangle in the window's coordinates, and the
// window brought to a size. Main thread.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSize>
#include <QTest>

namespace mivo::testing {

inline bool shown(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible() || at->opacity() <= 0) return false;
  return true;
}

inline QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Resizes `window` and waits until it has taken the size.
inline void resize(QQuickWindow* window, QSize size) {
  window->resize(size);
  QTRY_COMPARE(window->size(), size);
}

}  // namespace mivo::testing
