// ToolTipPlacement: where the application's tooltip goes. `placeToolTip` is the rule itself, over
// rectangles in window coordinates: beside the preferred edge of the control, else the opposite
// one, else the other two, slid along that edge as far as needed, so that the tip stays inside the
// window's margins and covers neither the control nor any keep-clear rectangle (the control's own
// menu or rows, the page titles). Pure; any thread.
//
// ToolTipLayout (QML singleton, main thread) applies the rule to an item: it gathers the keep-clear
// rectangles (the given items, every text the window shows but the control's own, and every shown
// item marked TipClearance.keepClear) and answers the tip's position in the control's coordinates.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

class QQuickItem;

namespace mivo {

inline constexpr qreal kToolTipGap = 6;         // between the control and its tip
inline constexpr qreal kToolTipMargin = 8;      // between the tip and the window's edges
inline constexpr qreal kToolTipMaxSlide = 240;  // how far the tip may slide along the chosen edge

// The top-left corner of the tip, in the coordinates of `control`, `window` and `keepClear`.
QPointF placeToolTip(const QRectF& control, const QSizeF& tip, const QRectF& window, Qt::Edge preferred,
                     const QList<QRectF>& keepClear);

// The part of a Text item its lines take, in the item's coordinates: a label stretched across a
// row draws only its words, and one squeezed below its lines' height (a row's padding larger than
// the row) still draws them whole, around its alignment. Main thread.
QRectF paintedText(const QQuickItem* text);

// Marks an item (a page's title block) that no tooltip may cover.
class TipClearanceAttached : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool keepClear READ keepClear WRITE setKeepClear NOTIFY keepClearChanged)

 public:
  using QObject::QObject;
  bool keepClear() const { return keepClear_; }
  void setKeepClear(bool keep);

 Q_SIGNALS:
  void keepClearChanged();

 private:
  bool keepClear_ = false;
};

class TipClearance : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("TipClearance only marks items")
  QML_ATTACHED(mivo::TipClearanceAttached)

 public:
  static TipClearanceAttached* qmlAttachedProperties(QObject* object);
};

class ToolTipLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The tip's position in `control`'s coordinates, for a tip of `width` by `height` beside `edge`
  // (a Qt.Edge) keeping clear of the items in `avoid` and the window's marked titles.
  Q_INVOKABLE QPointF place(QQuickItem* control, qreal width, qreal height, int edge,
                            const QVariantList& avoid) const;
};

}  // namespace mivo
