// CanvasEditorGraph: the editor's working copy of one canvas's graph (nodes in drawing order,
// connections) and the index of the notes and saves its cards show, so a card resolves to its
// title and thumbnail. A plain value the editor and its parts share; it notifies nothing. Main
// thread only.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "Bookmarks/BookmarkRows.hpp"
#include "Canvas/CanvasNodeText.hpp"
#include "Canvas/MivoCanvas.hpp"

namespace mivo {

class CanvasEditorStore;

class CanvasEditorGraph {
 public:
  std::vector<CanvasNode>& nodes() { return nodes_; }
  const std::vector<CanvasNode>& nodes() const { return nodes_; }
  std::vector<CanvasConnection>& connections() { return connections_; }
  const std::vector<CanvasConnection>& connections() const { return connections_; }

  CanvasNode* node(const QString& id);
  const CanvasNode* node(const QString& id) const;
  // Reads the notes and saves of `store` again (none without one).
  void indexLibrary(const CanvasEditorStore* store);
  canvastext::Resolved resolve(const CanvasNode& node) const;

 private:
  std::vector<CanvasNode> nodes_;
  std::vector<CanvasConnection> connections_;
  QHash<QString, const Note*> noteIndex_;
  // The saves the index points into, held as long as it does.
  BookmarkRows indexedSaves_;
  QHash<QString, const Bookmark*> bookmarkIndex_;
};

}  // namespace mivo
