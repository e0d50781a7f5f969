/*
 * Keeps the two panel switches and the layer search, and derives what the side panels show from
 * them, the graph and the selection. The inspector's presence depends on its switch and on the
 * selection count, so a change of either leads to noteInspectorShown(). The layer list is built
 * anew on each read.
 */
#include "Canvas/CanvasEditorPanels.hpp"

#include "Canvas/CanvasListModel.hpp"

namespace mivo {

namespace {

using Kind = CanvasNode::Kind;

}  // namespace

CanvasEditorPanels::CanvasEditorPanels(const CanvasEditorGraph& graph, const CanvasEditorSelection& selection,
                                       QObject* parent)
    : QObject(parent), graph_(graph), selection_(selection) {
  connect(&selection, &CanvasEditorSelection::changed, this, &CanvasEditorPanels::layersChanged);
  connect(&selection, &CanvasEditorSelection::selectionCountChanged, this,
          &CanvasEditorPanels::noteInspectorShown);
}

QString CanvasEditorPanels::inspectorToggleHelp() const {
  return inspectorShown() ? QStringLiteral("Hide inspector") : QStringLiteral("Show inspector");
}

// Compares with the state last reported. With the switch on, going from one selected node to two
// changes the count but emits nothing here; going from one to none does.
void CanvasEditorPanels::noteInspectorShown() {
  if (inspectorShown() == wasInspectorShown_) return;
  wasInspectorShown_ = inspectorShown();
  Q_EMIT inspectorShownChanged();
}

void CanvasEditorPanels::setShowsLayers(bool shown) {
  if (showsLayers_ == shown) return;
  showsLayers_ = shown;
  Q_EMIT showsLayersChanged();
}

void CanvasEditorPanels::setShowsInspector(bool shown) {
  if (showsInspector_ == shown) return;
  showsInspector_ = shown;
  Q_EMIT showsInspectorChanged();
  noteInspectorShown();
}

void CanvasEditorPanels::setLayerQuery(const QString& query) {
  if (layerQuery_ == query) return;
  layerQuery_ = query;
  Q_EMIT layerQueryChanged();
  Q_EMIT layersChanged();
}

// The pointers lead to the graph's own nodes, so they must not be kept past a change of the graph.
std::vector<const CanvasNode*> CanvasEditorPanels::filteredLayers() const {
  // A search of blanks alone lists every node, while the query itself stays as typed.
  const QString q = layerQuery_.trimmed();
  std::vector<const CanvasNode*> out;
  for (const CanvasNode& n : graph_.nodes()) {
    if (q.isEmpty()) {
      out.push_back(&n);
      continue;
    }
    const QString title = canvastext::layerTitle(n, graph_.resolve(n));
    // The kind's name matches too, so a node can be listed although its title lacks the search
    // text.
    if (CanvasListModel::containsFolded(title, q) || CanvasListModel::containsFolded(rawValue(n.kind), q))
      out.push_back(&n);
  }
  return out;
}

QVariantList CanvasEditorPanels::layers() const {
  QVariantList out;
  for (const CanvasNode* n : filteredLayers()) {
    // An empty stored colour counts as none, and the kind then picks a theme role.
    QString dot = n->colorHex.value_or(QString());
    if (dot.isEmpty())
      dot = n->kind == Kind::note       ? QStringLiteral("accent")
            : n->kind == Kind::bookmark ? QStringLiteral("blue")
                                        : QStringLiteral("tertiary");
    out.append(QVariantMap{{QStringLiteral("id"), n->id},
                           {QStringLiteral("title"), canvastext::layerTitle(*n, graph_.resolve(*n))},
                           {QStringLiteral("symbol"), canvastext::layerSymbol(*n)},
                           {QStringLiteral("dot"), dot},
                           {QStringLiteral("selected"), selection_.isSelected(n->id)}});
  }
  return out;
}

}  // namespace mivo
