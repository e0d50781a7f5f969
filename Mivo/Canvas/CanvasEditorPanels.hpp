// CanvasEditorPanels: the canvas editor's side panels: whether the layers panel and the inspector
// show, and the layers panel's list of nodes (in drawing order, filtered by its search). The
// inspector is allowed by `showsInspector` and on screen (`inspectorShown`) only with a selection;
// its header toggle says and does what a click changes on screen. Each
// property notifies on its own signal; `layers` after a change of the selection, of the search,
// or of the graph that the editor reports with refresh(). QML reaches it as the editor's
// `panels`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <vector>

#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasEditorSelection.hpp"

namespace mivo {

class CanvasEditorPanels : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its panels.")
  Q_PROPERTY(bool showsLayers READ showsLayers WRITE setShowsLayers NOTIFY showsLayersChanged)
  Q_PROPERTY(bool showsInspector READ showsInspector WRITE setShowsInspector NOTIFY showsInspectorChanged)
  Q_PROPERTY(bool inspectorShown READ inspectorShown NOTIFY inspectorShownChanged)
  // "Hide inspector" while it is on screen, else "Show inspector".
  Q_PROPERTY(QString inspectorToggleHelp READ inspectorToggleHelp NOTIFY inspectorShownChanged)
  Q_PROPERTY(QString layerQuery READ layerQuery WRITE setLayerQuery NOTIFY layerQueryChanged)
  // Each listed node: id, title, symbol, dot (its colour or a theme role) and whether it is selected.
  Q_PROPERTY(QVariantList layers READ layers NOTIFY layersChanged)

 public:
  // `graph` and `selection` outlive the panels.
  CanvasEditorPanels(const CanvasEditorGraph& graph, const CanvasEditorSelection& selection,
                     QObject* parent = nullptr);

  bool showsLayers() const { return showsLayers_; }
  void setShowsLayers(bool shown);
  bool showsInspector() const { return showsInspector_; }
  void setShowsInspector(bool shown);
  bool inspectorShown() const { return showsInspector_ && selection_.selectionCount() > 0; }
  QString inspectorToggleHelp() const;
  // The header's toggle: hides the inspector on screen, else lets it show (at once with a
  // selection, else with the next one).
  Q_INVOKABLE void toggleInspector() { setShowsInspector(!inspectorShown()); }
  QString layerQuery() const { return layerQuery_; }
  void setLayerQuery(const QString& query);
  std::vector<const CanvasNode*> filteredLayers() const;
  QVariantList layers() const;

  // The graph changed: the list reads it again.
  void refresh() { Q_EMIT layersChanged(); }

 Q_SIGNALS:
  void showsLayersChanged();
  void showsInspectorChanged();
  void inspectorShownChanged();
  void layerQueryChanged();
  void layersChanged();

 private:
  const CanvasEditorGraph& graph_;
  const CanvasEditorSelection& selection_;
  void noteInspectorShown();

  bool showsLayers_ = true, showsInspector_ = true;
  bool wasInspectorShown_ = false;
  QString layerQuery_;
};

}  // namespace mivo
