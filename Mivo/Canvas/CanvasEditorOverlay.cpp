/*
 * Builds, from the graph, the selection and the viewport, what QML lays over the painted canvas.
 * The three list getters keep no copy: a read walks the graph again, so their signals are what
 * makes QML see a change. Selection changes and viewport moves arrive through the constructor's
 * connections, while a graph change is taken up through refresh() or refreshDuringDrag(). The
 * summary and the tooltip are stored and compared before they notify.
 */
#include "Canvas/CanvasEditorOverlay.hpp"

#include "Canvas/CanvasChrome.hpp"
#include "Data/CountText.hpp"

namespace mivo {

namespace {

QVariantMap rectMap(const QRectF& r) {
  return {{QStringLiteral("x"), r.x()},
          {QStringLiteral("y"), r.y()},
          {QStringLiteral("width"), r.width()},
          {QStringLiteral("height"), r.height()}};
}

}  // namespace

// A label that is present but empty counts as none and offers to add one.
QString canvasChipLabelHelp(const CanvasConnection& connection) {
  return connection.label && !connection.label->isEmpty() ? QStringLiteral("Edit connection label")
                                                          : QStringLiteral("Add connection label");
}

CanvasEditorOverlay::CanvasEditorOverlay(const CanvasEditorGraph& graph,
                                         const CanvasEditorSelection& selection,
                                         const CanvasEditorViewport& viewport, QObject* parent)
    : QObject(parent), graph_(graph), selection_(selection), viewport_(viewport) {
  refreshSummary();
  // A new selection alters the summary's count and the nodes' spoken values; the chips and
  // thumbnails do not depend on it.
  connect(&selection, &CanvasEditorSelection::changed, this, [this] {
    refreshSummary();
    Q_EMIT accessibleNodesChanged();
  });
  // Only the thumbnails are placed through the viewport; the two accessible lists do not read it,
  // so a pan or zoom leaves them valid.
  connect(&viewport, &CanvasEditorViewport::moved, this, &CanvasEditorOverlay::thumbnailsChanged);
}

void CanvasEditorOverlay::refreshSummary() {
  QString summary = QStringLiteral("%1 nodes, %2 selected")
                        .arg(countText(std::ssize(graph_.nodes())), countText(selection_.ids().size()));
  // Moving the selection from one node to another keeps both counts, so the text is equal and
  // nothing is emitted.
  if (summary == summary_) return;
  summary_ = std::move(summary);
  Q_EMIT accessibilitySummaryChanged();
}

void CanvasEditorOverlay::refreshDuringDrag() {
  refreshSummary();
  Q_EMIT thumbnailsChanged();
}

// The drag's refresh leaves out the nodes and chips, so this has to follow once a drag ends, or
// they keep their old places.
void CanvasEditorOverlay::refresh() {
  refreshDuringDrag();
  Q_EMIT accessibleNodesChanged();
  Q_EMIT accessibleConnectionsChanged();
}

void CanvasEditorOverlay::setHoverTip(const QString& text, QRectF rect) {
  // Both comparisons come before the fields are overwritten, and both fields are stored before
  // either signal, so a handler of the text signal already reads the new rectangle.
  const bool newText = hoverTipText_ != text, newRect = hoverTipRect_ != rect;
  hoverTipText_ = text;
  hoverTipRect_ = rect;
  if (newText) Q_EMIT hoverTipTextChanged();
  if (newRect) Q_EMIT hoverTipRectChanged();
}

QVariantList CanvasEditorOverlay::accessibleNodes() const {
  QVariantList out;
  const auto& connections = graph_.connections();
  for (const CanvasNode& n : graph_.nodes()) {
    const canvastext::Resolved r = graph_.resolve(n);
    const bool selected = selection_.isSelected(n.id);
    const bool highlighted = selected || selection_.draggedId() == n.id;
    // A card's value is composed from its content, its selection and its connections. Another node
    // says only "Selected", and says it also while it is dragged without being in the selection.
    const QString value = canvaschrome::isCard(n)
                              ? canvastext::accessibilityValue(n, r, selected, connections)
                              : (highlighted ? QStringLiteral("Selected") : QString());
    // A node's x and y are its centre, while the box starts at its top left corner: x 100 with
    // width 40 gives 80.
    out.append(QVariantMap{{QStringLiteral("id"), n.id},
                           {QStringLiteral("x"), n.x - n.width / 2},
                           {QStringLiteral("y"), n.y - n.height / 2},
                           {QStringLiteral("width"), n.width},
                           {QStringLiteral("height"), n.height},
                           {QStringLiteral("label"), canvastext::accessibilityLabel(n, r)},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("opens"), !canvaschrome::isDrawing(n)},
                           {QStringLiteral("card"), canvaschrome::isCard(n)}});
  }
  return out;
}

QVariantList CanvasEditorOverlay::accessibleConnections() const {
  QVariantList out;
  for (const CanvasConnection& c : graph_.connections()) {
    const CanvasNode* from = graph_.node(c.fromNodeId);
    const CanvasNode* to = graph_.node(c.toNodeId);
    // A connection with an end that is not in the graph has no midpoint, so it gets no chip.
    if (!from || !to) continue;
    const QPointF mid = canvasgeo::connectionMidpoint(*from, *to);
    // Laid out around (0, 0), so both rectangles are offsets from the midpoint and do not depend
    // on where it lies.
    const canvaschrome::ChipLayout chip = canvaschrome::chipLayout(c.label, {0, 0});
    out.append(QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("x"), mid.x()},
                           {QStringLiteral("y"), mid.y()},
                           {QStringLiteral("labelHelp"), canvasChipLabelHelp(c)},
                           {QStringLiteral("label"), rectMap(chip.label)},
                           {QStringLiteral("remove"), rectMap(chip.remove)}});
  }
  return out;
}

QVariantList CanvasEditorOverlay::thumbnails() const {
  QVariantList out;
  const canvasgeo::Viewport view = viewport_.geometry();
  for (const CanvasNode& n : graph_.nodes()) {
    if (n.kind != CanvasNode::Kind::bookmark) continue;
    const canvastext::Resolved r = graph_.resolve(n);
    // One source is enough; the other is then handed over as an empty string.
    if (!r.thumbnailUrl && !r.thumbnailMediaObjectId) continue;
    const QRectF card = canvaschrome::screenRect(n, view);
    // A card too small on screen keeps its entry with `visible` false, so zooming never changes
    // the list's length. Were the padding 10, both sides would have to exceed 2 * 10 + 18 = 38.
    out.append(
        QVariantMap{{QStringLiteral("id"), n.id},
                    {QStringLiteral("x"), card.left() + canvaschrome::kCardPadding},
                    {QStringLiteral("y"), card.top() + canvaschrome::kCardPadding},
                    {QStringLiteral("visible"), card.width() > 2 * canvaschrome::kCardPadding + 18 &&
                                                    card.height() > 2 * canvaschrome::kCardPadding + 18},
                    {QStringLiteral("mediaObjectId"), r.thumbnailMediaObjectId.value_or(QString())},
                    {QStringLiteral("url"), r.thumbnailUrl.value_or(QString())}});
  }
  return out;
}

}  // namespace mivo
