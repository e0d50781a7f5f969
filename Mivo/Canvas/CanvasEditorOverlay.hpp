// CanvasEditorOverlay: what lies over the canvas editor's painted plane: each node and each
// connection's chip as assistive technology reads them, the summary it hears, the thumbnails of
// saved cards and the tooltip of the painted control under the pointer. Each property notifies on
// its own signal: the summary and the tooltip only when they changed, the lists after a change of
// what they show (the graph, reported by refresh(); the selection; the view for the thumbnails).
// QML reaches it as the editor's `overlay`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasEditorSelection.hpp"
#include "Canvas/CanvasEditorViewport.hpp"

namespace mivo {

class CanvasEditorOverlay : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The canvas editor owns its overlay.")
  Q_PROPERTY(QString accessibilitySummary READ accessibilitySummary NOTIFY accessibilitySummaryChanged)
  // Each node as assistive technology reads it: its box in canvas units, spoken label and value.
  Q_PROPERTY(QVariantList accessibleNodes READ accessibleNodes NOTIFY accessibleNodesChanged)
  // Each connection's chip for assistive technology: the plane midpoint and, around it in
  // window points, the label part and the remove part.
  Q_PROPERTY(
      QVariantList accessibleConnections READ accessibleConnections NOTIFY accessibleConnectionsChanged)
  Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY thumbnailsChanged)
  // The tooltip of the painted control under the pointer and where that control lies; the text is
  // empty when the pointer is over none.
  Q_PROPERTY(QString hoverTipText READ hoverTipText NOTIFY hoverTipTextChanged)
  Q_PROPERTY(QRectF hoverTipRect READ hoverTipRect NOTIFY hoverTipRectChanged)

 public:
  // `graph`, `selection` and `viewport` outlive the overlay.
  CanvasEditorOverlay(const CanvasEditorGraph& graph, const CanvasEditorSelection& selection,
                      const CanvasEditorViewport& viewport, QObject* parent = nullptr);

  QString accessibilitySummary() const { return summary_; }
  QVariantList accessibleNodes() const;
  QVariantList accessibleConnections() const;
  QVariantList thumbnails() const;
  QString hoverTipText() const { return hoverTipText_; }
  QRectF hoverTipRect() const { return hoverTipRect_; }
  void setHoverTip(const QString& text, QRectF rect);

  // The graph changed: every list reads it again; the summary notifies when it changed.
  void refresh();
  // A drag moved nodes: the summary and the thumbnails read the graph again (the accessible
  // nodes and chips wait for the drag's end).
  void refreshDuringDrag();

 Q_SIGNALS:
  void accessibilitySummaryChanged();
  void accessibleNodesChanged();
  void accessibleConnectionsChanged();
  void thumbnailsChanged();
  void hoverTipTextChanged();
  void hoverTipRectChanged();

 private:
  void refreshSummary();

  const CanvasEditorGraph& graph_;
  const CanvasEditorSelection& selection_;
  const CanvasEditorViewport& viewport_;
  QString summary_;
  QString hoverTipText_;
  QRectF hoverTipRect_;
};

// The tooltip of a connection's label part.
QString canvasChipLabelHelp(const CanvasConnection& connection);

}  // namespace mivo
