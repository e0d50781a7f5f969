/*
 * Keeps the state of two independent in-place edits, a node's text and a connection's label: what
 * is being edited, its draft, and where the field belongs. The ids and drafts are set by the
 * methods; kind and rectangles are derived from the graph and viewport by refresh, which signals
 * only values that differ. The constructor connects to neither source, so refresh has to be called
 * again after they change.
 */
#include "Canvas/CanvasEditorEditing.hpp"

#include <algorithm>

#include "Canvas/CanvasChrome.hpp"

namespace mivo {

// Graph and viewport are held by reference and must outlive this object.
CanvasEditorEditing::CanvasEditorEditing(const CanvasEditorGraph& graph, const CanvasEditorViewport& viewport,
                                         QObject* parent)
    : QObject(parent), graph_(graph), viewport_(viewport) {}

void CanvasEditorEditing::setEditing(const QString& id, const QString& draft) {
  // Both comparisons come before the assignments, and both members are set before the first
  // signal, so a listener sees an id and draft that belong together. changed follows only a new
  // id, not a new draft.
  const bool newNode = nodeId_ != id, newDraft = draft_ != draft;
  if (!newNode && !newDraft) return;
  nodeId_ = id;
  draft_ = draft;
  if (newNode) Q_EMIT editingTextNodeIdChanged();
  if (newDraft) Q_EMIT editingTextDraftChanged();
  refresh();
  if (newNode) Q_EMIT changed();
}

void CanvasEditorEditing::setEditingTextDraft(const QString& text) {
  if (draft_ == text) return;
  draft_ = text;
  Q_EMIT editingTextDraftChanged();
}

void CanvasEditorEditing::beginTextEdit(const QString& id) {
  const CanvasNode* node = graph_.node(id);
  // An unknown id leaves the current edit as it is.
  if (!node) return;
  setEditing(id, node->text.value_or(QString()));
}

void CanvasEditorEditing::beginChipEdit(const QString& connectionId) {
  const auto& connections = graph_.connections();
  const auto it = std::find_if(connections.begin(), connections.end(),
                               [&connectionId](const CanvasConnection& c) { return c.id == connectionId; });
  if (it == connections.end()) return;
  const QString draft = it->label.value_or(QString());
  // Beginning again on the same connection resets the draft to the stored label, without emitting
  // changed.
  const bool newConnection = connectionId_ != connectionId, newDraft = chipDraft_ != draft;
  connectionId_ = connectionId;
  chipDraft_ = draft;
  if (newConnection) Q_EMIT editingConnectionIdChanged();
  if (newDraft) Q_EMIT chipDraftChanged();
  refresh();
  if (newConnection) Q_EMIT changed();
}

void CanvasEditorEditing::setChipDraft(const QString& text) {
  if (chipDraft_ == text) return;
  chipDraft_ = text;
  Q_EMIT chipDraftChanged();
}

// The draft is kept here; the next beginChipEdit replaces it with that connection's label.
void CanvasEditorEditing::endChipEdit() {
  if (connectionId_.isEmpty()) return;
  connectionId_.clear();
  Q_EMIT editingConnectionIdChanged();
  refresh();
  Q_EMIT changed();
}

// Nothing has to be undone, since typing changes only chipDraft_ and not the graph.
void CanvasEditorEditing::cancelChipEdit() { endChipEdit(); }

void CanvasEditorEditing::refresh() {
  if (QString kind = readKind(); kind != kind_) {
    kind_ = std::move(kind);
    Q_EMIT editingKindChanged();
  }
  if (const QRectF rect = readRect(); rect != rect_) {
    rect_ = rect;
    Q_EMIT editingRectChanged();
  }
  if (const QRectF rect = readChipRect(); rect != chipRect_) {
    chipRect_ = rect;
    Q_EMIT chipEditRectChanged();
  }
}

QString CanvasEditorEditing::readKind() const {
  const CanvasNode* node = graph_.node(nodeId_);
  if (!node) return {};
  if (node->kind == CanvasNode::Kind::text) return QStringLiteral("text");
  if (node->kind == CanvasNode::Kind::label) return QStringLiteral("label");
  return {};
}

QRectF CanvasEditorEditing::readRect() const {
  const CanvasNode* node = graph_.node(nodeId_);
  return node ? canvaschrome::screenRect(*node, viewport_.geometry()) : QRectF();
}

// The field is 110 by 22 at any zoom and centred on the connection's midpoint: a midpoint at (200,
// 100) on screen puts its corner at (145, 89). If the connection or one of its end nodes is not in
// the graph, the rectangle is empty.
QRectF CanvasEditorEditing::readChipRect() const {
  for (const CanvasConnection& c : graph_.connections()) {
    if (c.id != connectionId_) continue;
    const CanvasNode* from = graph_.node(c.fromNodeId);
    const CanvasNode* to = graph_.node(c.toNodeId);
    if (!from || !to) return {};
    const QPointF center = viewport_.geometry().screenPoint(canvasgeo::connectionMidpoint(*from, *to));
    return {center.x() - 55, center.y() - 11, 110, 22};
  }
  return {};
}

}  // namespace mivo
