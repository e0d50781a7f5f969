// CanvasEditorSelection: the nodes selected in the canvas editor, the node being dragged, and the
// inspector's view of a single selected node (what it is, its place, size and colour).
// `selectionCount` notifies on its own signal, only when it changed; `inspector` on its own, after
// every change of the selection or the graph (so a field the user typed in shows the stored value
// again); changed() follows every change of the selected set. The editor calls refresh() after
// it changed the graph. QML reaches it as the editor's `selection`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "Canvas/CanvasEditorGraph.hpp"

namespace mivo {

class CanvasEditorSelection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its selection.")
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionCountChanged)
  Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY inspectorChanged)

 public:
  // `graph` holds the nodes selected; it outlives the selection.
  explicit CanvasEditorSelection(const CanvasEditorGraph& graph, QObject* parent = nullptr);

  const QSet<QString>& ids() const { return ids_; }
  int selectionCount() const { return static_cast<int>(ids_.size()); }
  Q_INVOKABLE bool isSelected(const QString& id) const { return ids_.contains(id); }
  // The one selected node, or null when there is not exactly one.
  const CanvasNode* single() const;
  QVariantMap inspector() const;

  void set(QSet<QString> ids);
  // Selects `id` alone, or with `extend` adds it to the selection or takes it out.
  Q_INVOKABLE void select(const QString& id, bool extend);
  Q_INVOKABLE void selectLayer(const QString& id, bool extend) { select(id, extend); }

  // The node under a drag, "" while none is dragged.
  const QString& draggedId() const { return draggedId_; }
  void setDraggedId(const QString& id) { draggedId_ = id; }

  // The graph changed: the inspector reads it again.
  void refresh() { Q_EMIT inspectorChanged(); }

 Q_SIGNALS:
  void selectionCountChanged();
  void inspectorChanged();
  void changed();
  // The user chose a node (the plane should take the focus).
  void chosen();

 private:
  const CanvasEditorGraph& graph_;
  QSet<QString> ids_;
  QString draggedId_;
};

}  // namespace mivo
