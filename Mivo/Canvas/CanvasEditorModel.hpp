// CanvasEditorModel: the whole state of the editor of one canvas and every operation on it: a
// working copy of the graph (nodes in drawing order, connections), the viewport (pan and zoom),
// the tools, the selection, drags, the text being edited, the panels, the undo and redo history
// (50 snapshots, cleared when the canvas changes) and the debounced save (0.4 s after the last
// edit, flushed when the canvas changes, the editor closes or the application quits). Changes of
// the stored canvas are adopted by full comparison unless a drag or a save of this editor is
// pending. QML makes one per editor with `service` and `canvasId`; the plane item draws it and
// hands it the pointer. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QVariantAnimation>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "Canvas/CanvasDropPayload.hpp"
#include "Canvas/CanvasEditorStore.hpp"
#include "Canvas/CanvasGeometry.hpp"
#include "Canvas/CanvasNodeText.hpp"
#include "Canvas/MivoCanvas.hpp"
#include "Design/DesignColors.hpp"

namespace mivo {

class CanvasEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasService* service READ service WRITE setService NOTIFY serviceChanged)
  // The canvas's id, or a sidebar key "canvas:<id>".
  Q_PROPERTY(QString canvasId READ canvasId WRITE setCanvasId NOTIFY canvasChanged)
  Q_PROPERTY(bool exists READ exists NOTIFY canvasChanged)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY canvasChanged)
  Q_PROPERTY(QString titleDraft READ titleDraft WRITE setTitleDraft NOTIFY titleDraftChanged)
  Q_PROPERTY(int nodeCount READ nodeCount NOTIFY graphChanged)
  Q_PROPERTY(int connectionCount READ connectionCount NOTIFY graphChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY graphChanged)
  Q_PROPERTY(QString accessibilitySummary READ accessibilitySummary NOTIFY overlayChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY viewChanged)
  Q_PROPERTY(QString zoomText READ zoomText NOTIFY viewChanged)
  Q_PROPERTY(QSizeF planeSize READ planeSize WRITE setPlaneSize NOTIFY viewChanged)
  Q_PROPERTY(QPointF originPoint READ originPoint NOTIFY viewChanged)
  Q_PROPERTY(int activeTool READ activeTool WRITE selectTool NOTIFY toolChanged)
  Q_PROPERTY(QString toolColorHex READ toolColorHex WRITE setToolColorHex NOTIFY toolChanged)
  Q_PROPERTY(double toolStrokeWidth READ toolStrokeWidth WRITE setToolStrokeWidth NOTIFY toolChanged)
  Q_PROPERTY(bool snapToGrid READ snapToGrid WRITE setSnapToGrid NOTIFY toolChanged)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
  Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY overlayChanged)
  Q_PROPERTY(QVariantList layers READ layers NOTIFY layersChanged)
  // Each node as assistive technology reads it: its box in canvas units, spoken label and value.
  Q_PROPERTY(QVariantList accessibleNodes READ accessibleNodes NOTIFY layersChanged)
  // Each connection's chip for assistive technology: the plane midpoint and, around it in
  // window points, the label part and the remove part.
  Q_PROPERTY(QVariantList accessibleConnections READ accessibleConnections NOTIFY layersChanged)
  // The tooltip of the painted control under the pointer and where that control lies; the text is
  // empty when the pointer is over none.
  Q_PROPERTY(QString hoverTipText READ hoverTipText NOTIFY hoverTipChanged)
  Q_PROPERTY(QRectF hoverTipRect READ hoverTipRect NOTIFY hoverTipChanged)
  Q_PROPERTY(QString layerQuery READ layerQuery WRITE setLayerQuery NOTIFY layersChanged)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
  Q_PROPERTY(bool arranging READ arranging NOTIFY stateChanged)
  Q_PROPERTY(QString arrangeError READ arrangeError NOTIFY stateChanged)
  Q_PROPERTY(bool showsLayers READ showsLayers WRITE setShowsLayers NOTIFY stateChanged)
  Q_PROPERTY(bool showsInspector READ showsInspector WRITE setShowsInspector NOTIFY stateChanged)
  Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY stateChanged)
  Q_PROPERTY(QString editingTextNodeId READ editingTextNodeId NOTIFY editingChanged)
  // "text" (the text card editor), "label" (the inline label field) or "" while nothing is edited.
  Q_PROPERTY(QString editingKind READ editingKind NOTIFY editingChanged)
  Q_PROPERTY(QString editingTextDraft READ editingTextDraft WRITE setEditingTextDraft NOTIFY editingChanged)
  // Plane rectangle of the node being edited, or of the chip whose label is edited.
  Q_PROPERTY(QRectF editingRect READ editingRect NOTIFY overlayChanged)
  Q_PROPERTY(QString editingConnectionId READ editingConnectionId NOTIFY editingChanged)
  Q_PROPERTY(QString chipDraft READ chipDraft WRITE setChipDraft NOTIFY editingChanged)
  Q_PROPERTY(QRectF chipEditRect READ chipEditRect NOTIFY overlayChanged)
  Q_PROPERTY(QVariantList thumbnails READ thumbnails NOTIFY overlayChanged)
  // How long the view's moves take, in milliseconds, as the view's design gives them (0 under
  // reduced motion: the change is made at once): zooming by a step, re-centring, and the cards
  // moving to where auto-arrange put them.
  Q_PROPERTY(int zoomAnimationMs MEMBER zoomAnimationMs_ NOTIFY animationChanged)
  Q_PROPERTY(int recenterAnimationMs MEMBER recenterAnimationMs_ NOTIFY animationChanged)
  Q_PROPERTY(int arrangeAnimationMs MEMBER arrangeAnimationMs_ NOTIFY animationChanged)

 public:
  enum Tool { Select, Pen, Rectangle, Ellipse, Line, Label };
  Q_ENUM(Tool)

  struct GraphSnapshot {
    std::vector<CanvasNode> nodes;
    std::vector<CanvasConnection> connections;
  };
  struct PendingConnection {
    QString fromNodeId;
    QPointF start, current;
    friend bool operator==(const PendingConnection&, const PendingConnection&) = default;
  };

  static constexpr int kUndoLimit = 50;
  static constexpr int kSaveDelayMs = 400;
  static constexpr double kCardWidth = 220;
  static constexpr double kCardHeight = 96;

  explicit CanvasEditorModel(QObject* parent = nullptr);
  ~CanvasEditorModel() override;

  // Tests hand a fake store and timer; `service` makes the application's.
  void setStore(std::shared_ptr<CanvasEditorStore> store, std::unique_ptr<CanvasSaveTimer> timer = nullptr);
  CanvasService* service() const { return service_; }
  void setService(CanvasService* service);

  QString canvasId() const { return canvasId_; }
  void setCanvasId(const QString& id);
  bool exists() const;
  bool hasLoaded() const { return hasLoaded_; }
  QString titleDraft() const { return titleDraft_; }
  void setTitleDraft(const QString& text);
  int nodeCount() const { return static_cast<int>(nodes_.size()); }
  int connectionCount() const { return static_cast<int>(connections_.size()); }
  QString countText() const { return QString::number(nodes_.size()) + QStringLiteral(" items"); }
  QString accessibilitySummary() const;

  const std::vector<CanvasNode>& nodes() const { return nodes_; }
  const std::vector<CanvasConnection>& connections() const { return connections_; }
  const QSet<QString>& selection() const { return selection_; }
  std::size_t undoDepth() const { return undoStack_.size(); }
  std::size_t redoDepth() const { return redoStack_.size(); }
  const std::optional<PendingConnection>& pendingConnection() const { return pendingConnection_; }
  const std::vector<CanvasPoint>& pendingStrokePoints() const { return pendingStrokePoints_; }
  std::optional<QRectF> pendingShapeRect() const;
  std::optional<QPointF> pendingShapeStart() const { return pendingShapeStart_; }
  std::optional<QPointF> pendingShapeCurrent() const { return pendingShapeCurrent_; }
  std::optional<QRectF> marqueeRect() const;
  QString draggingId() const { return draggingId_; }
  QString hoveredNodeId() const { return hoveredNodeId_; }
  QString hoveredConnectionId() const { return hoveredConnectionId_; }
  bool isSavePending() const { return pendingSave_.has_value(); }

  canvasgeo::Viewport viewport() const { return {planeSize_, pan_, zoom_}; }
  double zoom() const { return zoom_; }
  QString zoomText() const { return canvasgeo::zoomReadout(zoom_); }
  QPointF pan() const { return pan_; }
  QSizeF planeSize() const { return planeSize_; }
  void setPlaneSize(QSizeF size);
  QPointF originPoint() const { return viewport().screenPoint({0, 0}); }

  int activeTool() const { return static_cast<int>(activeTool_); }
  QString toolColorHex() const { return toolColorHex_; }
  void setToolColorHex(const QString& hex);
  double toolStrokeWidth() const { return toolStrokeWidth_; }
  void setToolStrokeWidth(double width);
  bool snapToGrid() const { return snapToGrid_; }
  void setSnapToGrid(bool on);
  int selectionCount() const { return static_cast<int>(selection_.size()); }
  QVariantMap inspector() const;
  QVariantList layers() const;
  QVariantList accessibleNodes() const;
  QVariantList accessibleConnections() const;
  QString hoverTipText() const { return hoverTipText_; }
  QRectF hoverTipRect() const { return hoverTipRect_; }
  QString layerQuery() const { return layerQuery_; }
  void setLayerQuery(const QString& query);
  std::vector<const CanvasNode*> filteredLayers() const;
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  bool arranging() const { return arranging_; }
  QString arrangeError() const { return arrangeError_; }
  bool showsLayers() const { return showsLayers_; }
  void setShowsLayers(bool shown);
  bool showsInspector() const { return showsInspector_; }
  void setShowsInspector(bool shown);
  bool confirmingDelete() const { return confirmingDelete_; }
  QString editingTextNodeId() const { return editingTextNodeId_; }
  QString editingKind() const;
  QString editingTextDraft() const { return editingTextDraft_; }
  void setEditingTextDraft(const QString& text);
  QRectF editingRect() const;
  QString editingConnectionId() const { return editingConnectionId_; }
  QString chipDraft() const { return chipDraft_; }
  void setChipDraft(const QString& text);
  QRectF chipEditRect() const;
  QVariantList thumbnails() const;

  canvastext::Resolved resolve(const CanvasNode& node) const;
  const CanvasNode* singleSelectedNode() const;

  // Loading and the stored canvas.
  void loadFromCanvas();
  void reloadForCanvasChange();
  void adoptServiceChanges();
  // Writes a pending save now.
  Q_INVOKABLE void flushPendingSave();

  // Header.
  Q_INVOKABLE void commitTitle();
  Q_INVOKABLE void zoomIn();
  Q_INVOKABLE void zoomOut();
  Q_INVOKABLE void recenter();
  // Sets the zoom and its accumulator as given (the buttons clamp).
  void setZoom(double zoom);
  Q_INVOKABLE void addTextCard();
  // `kind` is "note" or "bookmark".
  Q_INVOKABLE void addPickedItem(const QString& itemId, const QString& kind);
  Q_INVOKABLE void autoArrange();
  Q_INVOKABLE void dismissArrangeError();
  Q_INVOKABLE void requestDeleteCanvas();
  Q_INVOKABLE void cancelDeleteCanvas();
  Q_INVOKABLE void deleteOpenCanvas();

  // Graph edits and history.
  void pushUndoSnapshot();
  Q_INVOKABLE void undo();
  Q_INVOKABLE void redo();
  Q_INVOKABLE void deleteSelection();
  Q_INVOKABLE bool nudgeSelection(double dx, double dy);
  Q_INVOKABLE void setSelectedNodeColor(const QString& hex);
  // `field` is "x", "y", "width" or "height"; a minimum below -1e300 means none.
  Q_INVOKABLE double selectedNodeNumber(const QString& field) const;
  Q_INVOKABLE void setSelectedNodeNumber(double value, const QString& field, double minimum = -1e308);
  Q_INVOKABLE void removeConnection(const QString& id);
  Q_INVOKABLE void setConnectionLabel(const QString& id, const QString& text);
  Q_INVOKABLE void removeNode(const QString& id);
  Q_INVOKABLE void disconnectAll(const QString& id);
  Q_INVOKABLE void alignSelection(int mode);
  Q_INVOKABLE void distributeSelection(int axis);

  // Tools and selection.
  Q_INVOKABLE void selectTool(int tool);
  Q_INVOKABLE void toggleSnapToGrid() { setSnapToGrid(!snapToGrid_); }
  Q_INVOKABLE void select(const QString& id, bool extend);
  Q_INVOKABLE void selectLayer(const QString& id, bool extend) { select(id, extend); }
  void selectNodesInMarquee(QPointF from, QPointF to);
  Q_INVOKABLE bool isSelected(const QString& id) const { return selection_.contains(id); }

  // Node gestures (translations in plane points).
  void moveCard(const QString& id, QPointF translation);
  void dragNode(const QString& id, QPointF translation);
  void endNodeDrag(const QString& id);
  void setHover(bool hovering, const QString& id);
  void updatePendingConnection(const QString& fromId, QPointF translation);
  void finishConnection(const QString& fromId, QPointF translation);

  // Text editing.
  Q_INVOKABLE void activateNode(const QString& id);
  Q_INVOKABLE void beginTextEdit(const QString& id);
  Q_INVOKABLE void commitLabelEdit();
  Q_INVOKABLE void commitTextEdit();
  Q_INVOKABLE void saveTextEdit();
  Q_INVOKABLE void cancelTextEdit();
  Q_INVOKABLE void beginChipEdit(const QString& connectionId);
  Q_INVOKABLE void commitChipEdit();
  Q_INVOKABLE void cancelChipEdit();

  // The plane as a whole (plane points).
  bool handleDrop(const std::vector<CanvasDropPayload>& items, QPointF at);
  // One dragged payload in its JSON form; false when it is not one.
  Q_INVOKABLE bool dropPayload(const QString& json, double x, double y);
  Q_INVOKABLE void handlePlaneTap(double x, double y);
  void planeDragChanged(QPointF location, QPointF translation, bool shift);
  void planeDragEnded();
  Q_INVOKABLE void pinchChanged(double scale);
  Q_INVOKABLE void pinchEnded();
  Q_INVOKABLE bool handleDeleteKey();
  Q_INVOKABLE bool handleReturnKey();
  // dx, dy in -1, 0, 1: one grid step with snapping on, else one point.
  Q_INVOKABLE bool handleArrowKey(int dx, int dy);
  void commitPendingStroke();
  void commitPendingShape();

  // The pointer over the plane, as the plane item reports it.
  void pointerPressed(QPointF at, Qt::KeyboardModifiers modifiers);
  void pointerMoved(QPointF at, Qt::KeyboardModifiers modifiers);
  void pointerReleased(QPointF at, Qt::KeyboardModifiers modifiers);
  void pointerDoubleClicked(QPointF at);
  void pointerHovered(QPointF at);
  // The card under a right click, for its context menu; "" when none.
  Q_INVOKABLE QString cardAt(double x, double y) const;
  Q_INVOKABLE bool isTextCard(const QString& id) const;

 Q_SIGNALS:
  void serviceChanged();
  void canvasChanged();
  void titleDraftChanged();
  void graphChanged();
  void viewChanged();
  void toolChanged();
  void selectionChanged();
  void layersChanged();
  void historyChanged();
  void stateChanged();
  void editingChanged();
  void overlayChanged();
  // The pending preview (stroke, shape, marquee, connection) or hover changed: a redraw only.
  void previewChanged();
  void hoverTipChanged();
  void animationChanged();
  void openNote(const QString& id);
  void openBookmark(const QString& id);
  // The plane should take keyboard focus.
  void focusPlane();

 private:
  enum class PointerMode { none, plane, node, connect };
  struct PendingSave {
    QString canvasId;
    std::vector<CanvasNode> nodes;
    std::vector<CanvasConnection> connections;
  };

  CanvasNode* nodeById(const QString& id);
  void graphEdited();
  void scheduleSave();
  void writePendingSave();
  void setSelection(QSet<QString> selection);
  void setEditing(const QString& id, const QString& draft);
  void setViewport(QPointF pan, double zoom);
  // The view that shows every node: the origin at 100 % when they all lie inside the plane there,
  // else the middle of their box at the largest zoom (at most 100 %, within the zoom range) that
  // holds it.
  std::pair<QPointF, double> viewHoldingContent() const;
  // Once a canvas has loaded and the plane has a size, the view moves to hold its content.
  void showLoadedContent();
  // Moves the viewport there over `durationMs` (at once for 0).
  void animateViewport(QPointF pan, double zoom, int durationMs);
  // A gesture takes the viewport over from a running move.
  void stopViewAnimation();
  // Moves nodes' boxes (id, from, to) to their targets over the arrange duration, once the
  // targets were saved; any edit, save, undo or reload first ends the move at the targets.
  void animateNodeMoves(std::vector<std::tuple<QString, QRectF, QRectF>> moves);
  void finishNodeAnimation();
  void restore(GraphSnapshot snapshot, std::vector<GraphSnapshot>& onto);
  void appendNode(CanvasNode node);
  void rebuildLibraryIndex();

  std::shared_ptr<CanvasEditorStore> store_;
  std::unique_ptr<CanvasSaveTimer> timer_;
  QPointer<CanvasService> service_;
  QString canvasId_;
  bool hasLoaded_ = false;
  bool contentShown_ = false;  // the loaded canvas's first view was chosen
  QString titleDraft_;
  std::vector<CanvasNode> nodes_;
  std::vector<CanvasConnection> connections_;
  QSizeF planeSize_{800, 600};
  QPointF pan_, panAccumulator_;
  double zoom_ = 1, zoomAccumulator_ = 1;
  int zoomAnimationMs_ = 0, recenterAnimationMs_ = 0, arrangeAnimationMs_ = 0;
  QVariantAnimation* viewAnimation_ = nullptr;
  QPointF targetPan_;
  double targetZoom_ = 1;
  QVariantAnimation* nodeAnimation_ = nullptr;
  // The boxes (centre and size) of the moving nodes: from, to.
  std::vector<std::tuple<QString, QRectF, QRectF>> nodeMoves_;
  QString draggingId_;
  QPointF dragStart_;
  std::optional<PendingConnection> pendingConnection_;
  QString hoveredNodeId_, hoveredConnectionId_;
  QString hoverTipText_;
  QRectF hoverTipRect_;
  QString editingTextNodeId_, editingTextDraft_;
  QString editingConnectionId_, chipDraft_;
  bool arranging_ = false;
  QString arrangeError_;
  QString layerQuery_;
  bool showsLayers_ = true, showsInspector_ = true, confirmingDelete_ = false;
  Tool activeTool_ = Select;
  QString toolColorHex_ = defaultCanvasStrokeHex();
  double toolStrokeWidth_ = 2.5;
  bool snapToGrid_ = false;
  std::vector<CanvasPoint> pendingStrokePoints_;
  std::optional<QPointF> pendingShapeStart_, pendingShapeCurrent_;
  QSet<QString> selection_;
  std::optional<QPointF> marqueeStart_, marqueeCurrent_;
  std::vector<GraphSnapshot> undoStack_, redoStack_;
  std::optional<PendingSave> pendingSave_;
  QHash<QString, const Note*> noteIndex_;
  QHash<QString, const Bookmark*> bookmarkIndex_;

  PointerMode pointerMode_ = PointerMode::none;
  QString pointerNodeId_;
  QPointF pointerStart_;
  Qt::KeyboardModifiers pressModifiers_;
  bool pointerMoved_ = false;
};

}  // namespace mivo
