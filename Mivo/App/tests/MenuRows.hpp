// What the window tests read of the composed window's menu bar: the bar of the shown and active
// window, a title's or a row's centre, a row by its index, and whether every row is laid out
// inside an open menu. Main thread.
#pragma once

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace mivo::testing {

// The menu bar of `window` once it is shown and active; null when it is not.
inline QQuickItem* activeWindowMenuBar(QQuickWindow* window) {
  if (!window || !QTest::qWaitForWindowExposed(window)) return nullptr;
  window->requestActivate();
  if (!QTest::qWaitForWindowActive(window)) return nullptr;
  return window->property("menuBar").value<QQuickItem*>();
}

inline QPoint centre(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline QQuickItem* rowAt(QObject* menu, int index) {
  QQuickItem* item = nullptr;
  QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
  return item;
}

// Why the open menu's rows are not all shown inside it; empty when they are.
inline QString rowsShown(QObject* menu) {
  auto* list = menu->property("contentItem").value<QQuickItem*>();
  if (!list || list->height() <= 0) return QStringLiteral("the menu's list has no height");
  const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
  const int count = menu->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QQuickItem* row = rowAt(menu, i);
    if (!row || !row->isVisible() || row->height() <= 0)
      return QStringLiteral("row %1 is not laid out").arg(i);
    const QRectF at = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    if (!shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
      return QStringLiteral("row %1 lies outside the menu").arg(i);
  }
  return {};
}

}  // namespace mivo::testing
