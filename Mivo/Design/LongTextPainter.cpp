#include "Design/LongTextPainter.hpp"

#include <QAbstractTextDocumentLayout>
#include <QMetaProperty>
#include <QPainter>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextCursor>
#include <cmath>

namespace mivo {

namespace {

// The text item's properties whose change changes what is drawn or where.
constexpr const char* kDrawnProperties[] = {"color",          "selectionColor", "selectedTextColor",
                                            "selectionStart", "selectionEnd",   "leftPadding",
                                            "topPadding",     "width",          "height"};

}  // namespace

LongTextPainter::LongTextPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setVisible(false);
  setZ(-1);  // beneath the text item's caret and other children
  setOpaquePainting(false);
  setAntialiasing(true);
}

LongTextPainter::~LongTextPainter() { detach(); }

void LongTextPainter::setThreshold(int characters) {
  if (characters == threshold_) return;
  threshold_ = characters;
  polish();
  Q_EMIT thresholdChanged();
}

void LongTextPainter::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemParentHasChanged) {
    detach();
    attach();
  } else if (change == ItemSceneChange) {
    watchViewport();
    polish();
  }
}

// Once a frame, before it is drawn: a paste or a whole new text is judged by its outcome.
void LongTextPainter::updatePolish() {
  decide();
  refresh();
}

void LongTextPainter::schedule() { polish(); }

void LongTextPainter::attach() {
  target_ = parentItem();
  if (!target_) return;
  auto* quickDocument = target_->property("textDocument").value<QQuickTextDocument*>();
  document_ = quickDocument ? quickDocument->textDocument() : nullptr;
  const QMetaMethod scheduleSlot = metaObject()->method(metaObject()->indexOfSlot("schedule()"));
  const QMetaObject* targetMeta = target_->metaObject();
  for (const char* name : kDrawnProperties) {
    const int index = targetMeta->indexOfProperty(name);
    if (index < 0 || !targetMeta->property(index).hasNotifySignal()) continue;
    targetConnections_.push_back(
        connect(target_, targetMeta->property(index).notifySignal(), this, scheduleSlot));
  }
  if (document_) {
    targetConnections_.push_back(
        connect(document_, &QTextDocument::contentsChange, this, &LongTextPainter::schedule));
    const QAbstractTextDocumentLayout* layout = document_->documentLayout();
    targetConnections_.push_back(connect(layout, &QAbstractTextDocumentLayout::update, this, [this] {
      if (active_) polish();
    }));
    targetConnections_.push_back(connect(layout, &QAbstractTextDocumentLayout::updateBlock, this, [this] {
      if (active_) polish();
    }));
  }
  watchViewport();
  polish();
}

void LongTextPainter::detach() {
  for (const QMetaObject::Connection& connection : targetConnections_) disconnect(connection);
  targetConnections_.clear();
  for (const QMetaObject::Connection& connection : viewportConnections_) disconnect(connection);
  viewportConnections_.clear();
  // Only the item's own flag and update: the item may be in its destructor.
  if (active_ && target_) {
    target_->setFlag(ItemHasContents, true);
    target_->update();
  }
  active_ = false;
  target_.clear();
  document_.clear();
}

// The visible area moves when the text item or an item between it and its clipping ancestor moves,
// when that ancestor is resized, or when one of them is given another parent.
void LongTextPainter::watchViewport() {
  for (const QMetaObject::Connection& connection : viewportConnections_) disconnect(connection);
  viewportConnections_.clear();
  if (!target_) return;
  const auto follow = [this] { polish(); };
  QQuickItem* item = target_;
  while (item) {
    viewportConnections_.push_back(connect(item, &QQuickItem::xChanged, this, follow));
    viewportConnections_.push_back(connect(item, &QQuickItem::yChanged, this, follow));
    viewportConnections_.push_back(connect(item, &QQuickItem::parentChanged, this, [this] {
      watchViewport();
      polish();
    }));
    QQuickItem* parent = item->parentItem();
    if (!parent || parent->clip() || !parent->parentItem()) {
      if (parent) {
        viewportConnections_.push_back(connect(parent, &QQuickItem::widthChanged, this, follow));
        viewportConnections_.push_back(connect(parent, &QQuickItem::heightChanged, this, follow));
      }
      break;
    }
    item = parent;
  }
}

void LongTextPainter::decide() {
  // The text's characters, without the paragraph separator every document ends with.
  const int characters = document_ ? document_->characterCount() - 1 : 0;
  if (!active_ && characters > threshold_)
    setActive(true);
  else if (active_ && characters < threshold_ / 2)
    setActive(false);
}

void LongTextPainter::setActive(bool active) {
  if (active == active_ || !target_) return;
  active_ = active;
  if (active) {
    target_->update();  // marks its content dirty, so that its nodes go with the flag
    target_->setFlag(ItemHasContents, false);
  } else {
    target_->setFlag(ItemHasContents, true);
    target_->update();
  }
  setVisible(active);
  Q_EMIT activeChanged();
}

void LongTextPainter::refresh() {
  if (!active_ || !target_) return;
  documentOffset_ =
      QPointF(target_->property("leftPadding").toReal(), target_->property("topPadding").toReal());
  // The item and its document (lines may reach past the item, as the item draws them), within the
  // clipping ancestor's rectangle and the window's, in the text item's coordinates.
  QRectF visible = target_->boundingRect();
  if (document_) visible |= QRectF(documentOffset_, document_->size());
  QQuickItem* clipper = target_->parentItem();
  while (clipper && !clipper->clip() && clipper->parentItem()) clipper = clipper->parentItem();
  if (clipper) visible &= target_->mapRectFromItem(clipper, clipper->boundingRect());
  if (QQuickWindow* window = target_->window())
    visible &= target_->mapRectFromScene(QRectF(QPointF(), window->size()));
  if (visible.isEmpty()) {
    setSize(QSizeF());
    return;
  }
  const QPointF topLeft(std::floor(visible.left()), std::floor(visible.top()));
  const QPointF bottomRight(std::ceil(visible.right()), std::ceil(visible.bottom()));
  setPosition(topLeft);
  setSize(QSizeF(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
  color_ = target_->property("color").value<QColor>();
  selectionColor_ = target_->property("selectionColor").value<QColor>();
  selectedTextColor_ = target_->property("selectedTextColor").value<QColor>();
  selectionStart_ = target_->property("selectionStart").toInt();
  selectionEnd_ = target_->property("selectionEnd").toInt();
  update();
}

void LongTextPainter::paint(QPainter* painter) {
  if (!active_ || !document_) return;
  // This item's top-left in the document's coordinates.
  const QPointF origin = position() - documentOffset_;
  painter->translate(-origin);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(origin, size());
  context.palette.setColor(QPalette::Text, color_);
  if (selectionStart_ != selectionEnd_) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(document_);
    selection.cursor.setPosition(selectionStart_);
    selection.cursor.setPosition(selectionEnd_, QTextCursor::KeepAnchor);
    selection.format.setBackground(selectionColor_);
    selection.format.setForeground(selectedTextColor_);
    context.selections.append(selection);
  }
  painter->setClipRect(context.clip);
  document_->documentLayout()->draw(painter, context);
}

}  // namespace mivo
