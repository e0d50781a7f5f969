/*
 * Finds nodes by a linear scan over their ids and resolves a card through two hash indexes of raw
 * pointers. The pointers are good only as long as the rows they were taken from, so indexLibrary()
 * has to run again after a library change.
 */
#include "Canvas/CanvasEditorGraph.hpp"

#include <algorithm>

#include "Canvas/CanvasEditorStore.hpp"
#include "Canvas/CanvasGeometry.hpp"

namespace mivo {

CanvasNode* CanvasEditorGraph::node(const QString& id) {
  const auto it =
      std::find_if(nodes_.begin(), nodes_.end(), [&id](const CanvasNode& n) { return n.id == id; });
  return it == nodes_.end() ? nullptr : &*it;
}

const CanvasNode* CanvasEditorGraph::node(const QString& id) const { return canvasgeo::findNode(nodes_, id); }

void CanvasEditorGraph::indexLibrary(const CanvasEditorStore* store) {
  // The indexes empty first, before indexedSaves_ lets go of the rows that bookmarkIndex_ points
  // into.
  noteIndex_.clear();
  bookmarkIndex_.clear();
  indexedSaves_ = {};
  if (!store) return;
  for (const Note& note : store->notes()) noteIndex_.insert(note.id(), &note);
  indexedSaves_ = store->bookmarks();
  for (const Bookmark& bookmark : indexedSaves_) {
    const QString id = bookmark.id();
    if (!bookmarkIndex_.contains(id)) bookmarkIndex_.insert(id, &bookmark);  // the first match counts
  }
}

canvastext::Resolved CanvasEditorGraph::resolve(const CanvasNode& node) const {
  const QString ref = node.refId.value_or(QString());
  using Kind = CanvasNode::Kind;
  // An id that is not indexed passes null.
  return canvastext::resolve(node, node.kind == Kind::note ? noteIndex_.value(ref) : nullptr,
                             node.kind == Kind::bookmark ? bookmarkIndex_.value(ref) : nullptr);
}

}  // namespace mivo
