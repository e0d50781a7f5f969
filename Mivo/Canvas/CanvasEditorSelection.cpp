/*
 * Holds the ids of the selected nodes and announces their changes. select() builds a new set and
 * passes it to set(), the one place that replaces the ids. Nodes are looked up in the graph on
 * each read, so no node pointer is kept here.
 */
#include "Canvas/CanvasEditorSelection.hpp"

namespace mivo {

namespace {

using Kind = CanvasNode::Kind;

}  // namespace

CanvasEditorSelection::CanvasEditorSelection(const CanvasEditorGraph& graph, QObject* parent)
    : QObject(parent), graph_(graph) {}

const CanvasNode* CanvasEditorSelection::single() const {
  // The result is also null when the one selected id has no node in the graph, and inspector()
  // then reports `single` false.
  if (ids_.size() != 1) return nullptr;
  return graph_.node(*ids_.begin());
}

void CanvasEditorSelection::set(QSet<QString> ids) {
  if (ids_ == ids) return;
  // Taken before the old set is replaced. Swapping one selected node for another keeps the count
  // at 1, so only the inspector and changed() notify.
  const bool counted = ids_.size() != ids.size();
  ids_ = std::move(ids);
  if (counted) Q_EMIT selectionCountChanged();
  refresh();
  Q_EMIT changed();
}

void CanvasEditorSelection::select(const QString& id, bool extend) {
  QSet<QString> next = ids_;
  if (extend) {
    // remove() answers false when the id was not in the set, which makes this a toggle.
    if (!next.remove(id)) next.insert(id);
  } else {
    next = {id};
  }
  set(std::move(next));
  // Emitted even when set() found the same selection, so choosing a selected node again still
  // reports the choice.
  Q_EMIT chosen();
}

QVariantMap CanvasEditorSelection::inspector() const {
  const CanvasNode* n = single();
  if (!n) return {{QStringLiteral("single"), false}};
  const QString kind = rawValue(n->kind);
  QString action;
  // A kind named in neither line keeps an empty action.
  if (n->kind == Kind::note || n->kind == Kind::bookmark) action = QStringLiteral("open");
  if (n->kind == Kind::text || n->kind == Kind::label) action = QStringLiteral("edit");
  return {{QStringLiteral("single"), true},
          {QStringLiteral("id"), n->id},
          {QStringLiteral("title"), canvastext::layerTitle(*n, graph_.resolve(*n))},
          {QStringLiteral("type"), canvastext::capitalizedWords(kind)},
          {QStringLiteral("action"), action},
          {QStringLiteral("hasColor"),
           n->kind == Kind::stroke || n->kind == Kind::shape || n->kind == Kind::label},
          {QStringLiteral("colorHex"), n->colorHex.value_or(QString())},
          {QStringLiteral("x"), n->x},
          {QStringLiteral("y"), n->y},
          {QStringLiteral("width"), n->width},
          {QStringLiteral("height"), n->height}};
}

}  // namespace mivo
