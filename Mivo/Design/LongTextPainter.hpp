// LongTextPainter: draws the visible part of a long text item's document in place of the item's
// own drawing. Qt Quick's text item (TextEdit, TextArea) builds scene-graph nodes for every line of
// its document, on screen or not, which costs about a hundred bytes per character; once the
// document holds more than `threshold` characters the painter turns the item's own drawing off and
// paints, on a texture the size of the visible area, the lines within it: the document's formats (a
// highlighter's included), the selection in the item's colours and an input method's preedit text.
// Below half the threshold the item draws itself again. Editing, the caret (a cursor delegate), the
// placeholder and the item's other children stay the item's own.
//
// Place it as a child of a top-left aligned text item. The visible area is the item's rectangle
// clipped by its nearest clipping ancestor (a scroll view's flickable), or by the window.
// Main thread only; `paint` runs on the render thread while the main thread waits.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTextDocument>
#include <vector>

namespace mivo {

class LongTextPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int threshold READ threshold WRITE setThreshold NOTIFY thresholdChanged)
  // True while this paints in place of the text item.
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)

 public:
  static constexpr int kDefaultThreshold = 100'000;

  explicit LongTextPainter(QQuickItem* parent = nullptr);
  ~LongTextPainter() override;

  int threshold() const { return threshold_; }
  void setThreshold(int characters);
  bool active() const { return active_; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void thresholdChanged();
  void activeChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;

 private:
  // The text item and its document: connects to what moves the visible area or changes the drawing.
  void attach();
  void detach();
  void watchViewport();
  void decide();
  void setActive(bool active);
  // Reads the item's colours, selection and visible area (main thread) and asks for a paint.
  void refresh();

 private Q_SLOTS:
  // Judges the text and refreshes the drawing before the next frame.
  void schedule();

 private:
  QPointer<QQuickItem> target_;
  QPointer<QTextDocument> document_;
  std::vector<QMetaObject::Connection> targetConnections_;
  std::vector<QMetaObject::Connection> viewportConnections_;
  int threshold_ = kDefaultThreshold;
  bool active_ = false;
  // What `paint` draws, read on the main thread.
  QPointF documentOffset_;  // the document's origin in the text item
  QColor color_;
  QColor selectionColor_;
  QColor selectedTextColor_;
  int selectionStart_ = 0;
  int selectionEnd_ = 0;
};

}  // namespace mivo
