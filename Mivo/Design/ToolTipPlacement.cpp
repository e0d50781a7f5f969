/*
 * Finds a spot for a tooltip by trying places around a control and measuring how much each one
 * covers. ToolTipLayout::place walks the window's item tree, gathers rectangles in scene
 * coordinates, hands them to placeToolTip and maps the chosen corner back into the control's
 * coordinates. The search takes the first place that covers nothing and remembers the least
 * covering one as a fallback. No state is kept between calls, so each answer reflects the items as
 * they are at that moment.
 */
#include "Design/ToolTipPlacement.hpp"

#include <QtQml/qqml.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <array>
#include <optional>

namespace mivo {
namespace {

Qt::Edge opposite(Qt::Edge edge) {
  switch (edge) {
    case Qt::TopEdge:
      return Qt::BottomEdge;
    case Qt::BottomEdge:
      return Qt::TopEdge;
    case Qt::LeftEdge:
      return Qt::RightEdge;
    case Qt::RightEdge:
      return Qt::LeftEdge;
  }
  return Qt::TopEdge;
}

// True for edges the tip sits above or below, where it slides horizontally; the left and right
// edges slide vertically.
bool vertical(Qt::Edge edge) { return edge == Qt::TopEdge || edge == Qt::BottomEdge; }

// The tip centred beside `edge`, before any slide.
QRectF besideEdge(const QRectF& control, const QSizeF& tip, Qt::Edge edge) {
  // For a control at (100, 100) sized 40 by 20 and a tip of 60 by 24, the bottom edge gives x =
  // 120 - 30 = 90 and y = 120 + 6 = 126.
  const QPointF centre = control.center();
  switch (edge) {
    case Qt::TopEdge:
      return {QPointF(centre.x() - tip.width() / 2, control.top() - kToolTipGap - tip.height()), tip};
    case Qt::BottomEdge:
      return {QPointF(centre.x() - tip.width() / 2, control.bottom() + kToolTipGap), tip};
    case Qt::LeftEdge:
      return {QPointF(control.left() - kToolTipGap - tip.width(), centre.y() - tip.height() / 2), tip};
    case Qt::RightEdge:
      return {QPointF(control.right() + kToolTipGap, centre.y() - tip.height() / 2), tip};
  }
  return {};
}

// Slides `rect` along the edge's direction into [low, high]; false when it is longer than that.
bool clampAlong(QRectF& rect, Qt::Edge edge, const QRectF& bounds) {
  // The length test must come first: qBound needs its lower limit no greater than its upper one.
  // With bounds starting at 8, a 60 wide tip centred on x = 10 starts at -20 and is moved to 8.
  if (vertical(edge)) {
    if (rect.width() > bounds.width()) return false;
    rect.moveLeft(qBound(bounds.left(), rect.left(), bounds.right() - rect.width()));
  } else {
    if (rect.height() > bounds.height()) return false;
    rect.moveTop(qBound(bounds.top(), rect.top(), bounds.bottom() - rect.height()));
  }
  return true;
}

// Tests the direction in which the tip is never moved, since a shift there would change its gap to
// the control.
bool acrossFits(const QRectF& rect, Qt::Edge edge, const QRectF& bounds) {
  return vertical(edge) ? rect.top() >= bounds.top() && rect.bottom() <= bounds.bottom()
                        : rect.left() >= bounds.left() && rect.right() <= bounds.right();
}

// Overlapping rectangles count more than once: a label inside a marked block adds its area on top
// of the block's. The sum serves to rank places and is zero only when nothing is covered.
qreal covered(const QRectF& rect, const QList<QRectF>& keepClear) {
  qreal area = 0;
  for (const QRectF& clear : keepClear) {
    const QRectF both = rect.intersected(clear);
    area += both.width() * both.height();
  }
  return area;
}

}  // namespace

QPointF placeToolTip(const QRectF& control, const QSizeF& tip, const QRectF& window, Qt::Edge preferred,
                     const QList<QRectF>& keepClear) {
  const QRectF bounds = window.adjusted(kToolTipMargin, kToolTipMargin, -kToolTipMargin, -kToolTipMargin);
  QList<QRectF> clear = keepClear;
  clear.append(control);
  // A preferred bottom edge tries bottom, top, right, left; a preferred left edge tries left,
  // right, bottom, top.
  const Qt::Edge across = vertical(preferred) ? Qt::RightEdge : Qt::BottomEdge;
  const std::array<Qt::Edge, 4> edges{preferred, opposite(preferred), across, opposite(across)};
  std::optional<QRectF> least;  // the fitting place that covers least, should none cover nothing
  qreal leastCovered = 0;
  for (const Qt::Edge edge : edges) {
    QRectF start = besideEdge(control, tip, edge);
    if (!acrossFits(start, edge, bounds) || !clampAlong(start, edge, bounds)) continue;
    // Outwards from the centred place, a step at a time, both ways.
    constexpr qreal step = 4;
    // Steps 0 to 60 reach 240 points each way. A clear place far along one edge still wins over a
    // centred place on the next edge.
    for (int steps = 0; steps * step <= kToolTipMaxSlide; ++steps) {
      const qreal slide = steps * step;
      for (const qreal sign : {1.0, -1.0}) {
        if (slide == 0 && sign < 0) continue;
        QRectF at = start;
        if (vertical(edge))
          at.translate(sign * slide, 0);
        else
          at.translate(0, sign * slide);
        // Skips just this place, because the slide the other way may still fit.
        if (!bounds.contains(at)) continue;
        const qreal over = covered(at, clear);
        if (over == 0) return at.topLeft();
        // The strict comparison keeps the earlier place on a tie, so the preferred edge and the
        // shorter slide win.
        if (!least || over < leastCovered) {
          least = at;
          leastCovered = over;
        }
      }
    }
  }
  // With no place recorded, no edge had room, which also happens to a small tip when the control
  // fills the window.
  if (least) return least->topLeft();
  // Larger than the window: at its top-left margin.
  return bounds.topLeft();
}

void TipClearanceAttached::setKeepClear(bool keep) {
  if (keep == keepClear_) return;
  keepClear_ = keep;
  Q_EMIT keepClearChanged();
}

TipClearanceAttached* TipClearance::qmlAttachedProperties(QObject* object) {
  return new TipClearanceAttached(object);  // owned by the marked object
}

namespace {

// Opacity is each item's own value and is not inherited, so a transparent ancestor is found only
// by climbing the parents.
bool shownInScene(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible() || at->opacity() <= 0) return false;
  return true;
}

QRectF sceneRect(const QQuickItem* item) {
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What a tip may not cover, under `item`: every shown text (of a label, a field, a title) as far as
// the clipping items around it show it, and the marked title blocks; nothing of `control` itself
// (its own label is its rectangle) nor of another tip.
void collectKeepClear(QQuickItem* item, const QQuickItem* control, QRectF clip, QList<QRectF>& rects) {
  // Returning here drops the whole subtree, so children of a hidden or transparent item are not
  // visited.
  if (!item->isVisible() || item->opacity() <= 0 || item == control) return;
  if (item->objectName() == QLatin1String("toolTipText")) return;
  const QRectF rect = sceneRect(item);
  // `clip` is passed by value, so narrowing it affects this item and its descendants but not its
  // siblings.
  if (item->clip()) clip = clip.intersected(rect);
  if (clip.isEmpty()) return;
  // Passing false looks up an existing mark without creating an attached object on every item
  // visited.
  auto* mark = qobject_cast<TipClearanceAttached*>(qmlAttachedPropertiesObject<TipClearance>(item, false));
  const bool label = item->inherits("QQuickText");
  // A field keeps its full rectangle even when empty, while a label counts only with text and only
  // where its lines are.
  const bool field = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
  QRectF kept;
  if ((mark && mark->keepClear()) || field)
    kept = rect;
  else if (label && !item->property("text").toString().isEmpty())
    kept = item->mapRectToScene(paintedText(item));
  if (!kept.isEmpty()) {
    const QRectF shown = kept.intersected(clip);
    if (!shown.isEmpty()) rects.append(shown);
  }
  for (QQuickItem* child : item->childItems()) collectKeepClear(child, control, clip, rects);
}

}  // namespace

QRectF paintedText(const QQuickItem* text) {
  const qreal width = text->property("contentWidth").toReal();
  const qreal height = text->property("contentHeight").toReal();
  // The effective alignment already accounts for mirrored layouts. A 50 wide text in a 200 wide
  // item starts at 150 when right aligned and at 75 when centred.
  const int horizontal = text->property("effectiveHorizontalAlignment").toInt();
  const int vertical = text->property("verticalAlignment").toInt();
  qreal x = 0;
  if (horizontal & Qt::AlignRight)
    x = text->width() - width;
  else if (horizontal & Qt::AlignHCenter)
    x = (text->width() - width) / 2;
  qreal y = 0;
  if (vertical & Qt::AlignBottom)
    y = text->height() - height;
  else if (vertical & Qt::AlignVCenter)
    y = (text->height() - height) / 2;
  return {x, y, width, height};
}

QPointF ToolTipLayout::place(QQuickItem* control, qreal width, qreal height, int edge,
                             const QVariantList& avoid) const {
  if (!control || !control->window()) return {};
  QQuickWindow* window = control->window();
  QList<QRectF> clear;
  const QRectF whole(0, 0, window->width(), window->height());
  // The popups' layer (menus, sheets, other tips) as well as the window's content.
  QQuickItem* root = window->contentItem();
  while (root->parentItem()) root = root->parentItem();
  collectKeepClear(root, control, whole, clear);
  for (const QVariant& entry : avoid) {
    const auto* item = qobject_cast<QQuickItem*>(entry.value<QObject*>());
    // These items get their own visibility check because they do not come from the tree walk;
    // entries that are not items are skipped.
    if (item && shownInScene(item)) clear.append(sceneRect(item));
  }
  // Any number other than the top, left or right edge becomes the bottom edge, so the cast only
  // sees valid values.
  const Qt::Edge preferred = edge == Qt::TopEdge || edge == Qt::LeftEdge || edge == Qt::RightEdge
                                 ? static_cast<Qt::Edge>(edge)
                                 : Qt::BottomEdge;
  const QPointF at = placeToolTip(sceneRect(control), QSizeF(width, height), whole, preferred, clear);
  return control->mapFromScene(at);
}

}  // namespace mivo
