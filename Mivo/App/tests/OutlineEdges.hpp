// Whether the outlined boxes of a window are drawn whole, for the window tests: each shown
// rectangle with a border (a card, a field, a group's box) under a root, whole inside the window,
// is looked for in the window's picture along the middle of each of its four edges. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtMath>
#include <array>
#include <functional>
#include <utility>

#include "App/tests/SceneGeometry.hpp"

namespace mivo::testing {

// Whether the picture shows a line along `edge` of `rect` (window coordinates): over the middle
// half of the edge, nine in ten pixels of the device row or column a line one device pixel wide
// falls on (or the one inside it) differ from those four pixels further in.
inline bool edgeDrawn(const QImage& image, const QRectF& rect, Qt::Edge edge) {
  const qreal ratio = image.devicePixelRatio();
  const QRectF device(rect.topLeft() * ratio, rect.size() * ratio);
  const bool horizontal = edge == Qt::TopEdge || edge == Qt::BottomEdge;
  // The row or column the line's middle covers, and the direction inwards.
  int line = 0;
  int inwards = 1;
  switch (edge) {
    case Qt::TopEdge:
      line = qFloor(device.top() + 0.5);
      break;
    case Qt::BottomEdge:
      line = qFloor(device.bottom() - 0.5);
      inwards = -1;
      break;
    case Qt::LeftEdge:
      line = qFloor(device.left() + 0.5);
      break;
    case Qt::RightEdge:
      line = qFloor(device.right() - 0.5);
      inwards = -1;
      break;
  }
  const qreal from = horizontal ? device.left() + device.width() / 4 : device.top() + device.height() / 4;
  const qreal to = horizontal ? device.right() - device.width() / 4 : device.bottom() - device.height() / 4;
  for (const int at : {line, line + inwards}) {
    int samples = 0;
    int differing = 0;
    for (int along = qCeil(from); along < qFloor(to); ++along) {
      const QPoint onLine = horizontal ? QPoint(along, at) : QPoint(at, along);
      const QPoint inside = horizontal ? QPoint(along, at + 4 * inwards) : QPoint(at + 4 * inwards, along);
      if (!image.rect().contains(onLine) || !image.rect().contains(inside)) continue;
      ++samples;
      if (image.pixel(onLine) != image.pixel(inside)) ++differing;
    }
    if (samples > 0 && differing * 10 >= samples * 9) return true;
  }
  return false;
}

// The outlined boxes under `root` (shown, with a border set and visible, at least 16 pixels each
// way and whole inside the window) whose picture misses an edge, as "<type> in <parent's type> at
// x,y (w x h): bottom right".
inline QStringList outlinesMissingEdges(QQuickWindow* window, QQuickItem* root) {
  const QImage image = window->grabWindow();
  const QRectF inWindow(0, 0, window->width(), window->height());
  QStringList missing;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (!shown(item)) return;
    if (item->inherits("QQuickRectangle")) {
      QObject* border = item->property("border").value<QObject*>();
      const QRectF rect = sceneRect(item);
      // A border never set reads as one pixel of opaque black, and is not drawn.
      const QColor color = border ? border->property("color").value<QColor>() : QColor();
      if (border && border->property("width").toReal() > 0 && color.alpha() > 0 &&
          color != QColor(Qt::black) && rect.width() >= 16 && rect.height() >= 16 &&
          inWindow.contains(rect)) {
        QStringList edges;
        for (const auto& [edge, name] :
             std::array<std::pair<Qt::Edge, const char*>, 4>{{{Qt::TopEdge, "top"},
                                                              {Qt::LeftEdge, "left"},
                                                              {Qt::BottomEdge, "bottom"},
                                                              {Qt::RightEdge, "right"}}})
          if (!edgeDrawn(image, rect, edge)) edges << QString::fromLatin1(name);
        if (!edges.isEmpty())
          missing << QStringLiteral("%1 in %2 at %3,%4 (%5 x %6): %7")
                         .arg(QString::fromLatin1(item->metaObject()->className()),
                              QString::fromLatin1(item->parentItem()->metaObject()->className()))
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height())
                         .arg(edges.join(u' '));
      }
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(root);
  return missing;
}

}  // namespace mivo::testing
