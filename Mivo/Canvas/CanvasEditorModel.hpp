// CanvasEditorModel: the editor of one canvas. It holds the working copy of the graph and what
// coordinates its parts: loading the stored canvas and adopting its changes (by full comparison,
// unless a drag or a save of this editor is pending), every edit of the graph (each one undo
// step, saved after the debounce), the pointer and key gestures on the plane and the animated
// moves of arranged cards. Its parts each notify on their own signals: the tools, the history
// (50 snapshots, cleared when the canvas changes), the viewport (pan and zoom), the selection and
// the inspector, the text edited in place, the side panels, the overlay over the plane (for
// assistive technology, thumbnails and tooltips) and the operations with the store (the save,
// flushed when the canvas changes, the editor closes or the application quits; rename, delete,
// arrange). QML makes one per editor with `service` and `canvasId`; the plane item draws it and
// hands it the pointer. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "Canvas/CanvasDropPayload.hpp"
#include "Canvas/CanvasEditorEditing.hpp"
#include "Canvas/CanvasEditorGraph.hpp"
#include "Canvas/CanvasEditorHistory.hpp"
#include "Canvas/CanvasEditorOperations.hpp"
#include "Canvas/CanvasEditorOverlay.hpp"
#include "Canvas/CanvasEditorPanels.hpp"
#include "Canvas/CanvasEditorSelection.hpp"
#include "Canvas/CanvasEditorStore.hpp"
#include "Canvas/CanvasEditorTools.hpp"
#include "Canvas/CanvasEditorViewport.hpp"
#include "Canvas/CanvasGeometry.hpp"
#include "Canvas/MivoCanvas.hpp"

namespace mivo {

class CanvasEditorModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasService* service READ service WRITE setService NOTIFY serviceChanged)
  // The canvas's id, or a sidebar key "canvas:<id>".
  Q_PROPERTY(QString canvasId READ canvasId WRITE setCanvasId NOTIFY canvasIdChanged)
  Q_PROPERTY(bool exists READ exists NOTIFY existsChanged)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
  Q_PROPERTY(QString titleDraft READ titleDraft WRITE setTitleDraft NOTIFY titleDraftChanged)
  // The count line follows the number of nodes one for one, so both notify on nodeCountChanged.
  Q_PROPERTY(int nodeCount READ nodeCount NOTIFY nodeCountChanged)
  Q_PROPERTY(QString countText READ countText NOTIFY nodeCountChanged)
  Q_PROPERTY(int connectionCount READ connectionCount NOTIFY connectionCountChanged)
  Q_PROPERTY(mivo::CanvasEditorTools* tools READ tools CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorHistory* history READ history CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorViewport* viewport READ viewport CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorSelection* selection READ selection CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorEditing* editing READ editing CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorPanels* panels READ panels CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorOverlay* overlay READ overlay CONSTANT)
  Q_PROPERTY(mivo::CanvasEditorOperations* operations READ operations CONSTANT)

 public:
  using Tool = CanvasEditorTools::Tool;
  struct PendingConnection {
    QString fromNodeId;
    QPointF start, current;
    friend bool operator==(const PendingConnection&, const PendingConnection&) = default;
  };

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
  int nodeCount() const { return static_cast<int>(graph_.nodes().size()); }
  QString countText() const;
  int connectionCount() const { return static_cast<int>(graph_.connections().size()); }

  CanvasEditorTools* tools() { return &tools_; }
  const CanvasEditorTools* tools() const { return &tools_; }
  CanvasEditorHistory* history() { return &history_; }
  const CanvasEditorHistory* history() const { return &history_; }
  CanvasEditorViewport* viewport() { return &viewport_; }
  const CanvasEditorViewport* viewport() const { return &viewport_; }
  CanvasEditorSelection* selection() { return &selection_; }
  const CanvasEditorSelection* selection() const { return &selection_; }
  CanvasEditorEditing* editing() { return &editing_; }
  const CanvasEditorEditing* editing() const { return &editing_; }
  CanvasEditorPanels* panels() { return &panels_; }
  const CanvasEditorPanels* panels() const { return &panels_; }
  CanvasEditorOverlay* overlay() { return &overlay_; }
  const CanvasEditorOverlay* overlay() const { return &overlay_; }
  CanvasEditorOperations* operations() { return &operations_; }
  const CanvasEditorOperations* operations() const { return &operations_; }

  const CanvasEditorGraph& graph() const { return graph_; }
  const std::vector<CanvasNode>& nodes() const { return graph_.nodes(); }
  const std::vector<CanvasConnection>& connections() const { return graph_.connections(); }
  canvastext::Resolved resolve(const CanvasNode& node) const { return graph_.resolve(node); }
  canvasgeo::Viewport geometry() const { return viewport_.geometry(); }
  const std::optional<PendingConnection>& pendingConnection() const { return pendingConnection_; }
  const std::vector<CanvasPoint>& pendingStrokePoints() const { return pendingStrokePoints_; }
  std::optional<QRectF> pendingShapeRect() const;
  std::optional<QPointF> pendingShapeStart() const { return pendingShapeStart_; }
  std::optional<QPointF> pendingShapeCurrent() const { return pendingShapeCurrent_; }
  std::optional<QRectF> marqueeRect() const;
  QString hoveredNodeId() const { return hoveredNodeId_; }
  QString hoveredConnectionId() const { return hoveredConnectionId_; }

  // Loading and the stored canvas.
  void loadFromCanvas();
  void reloadForCanvasChange();
  void adoptServiceChanges();
  // A card text, label or connection label is open for editing.
  bool isEditingInPlace() const;

  // Header.
  Q_INVOKABLE void commitTitle();
  Q_INVOKABLE void addTextCard();
  // `kind` is "note" or "bookmark".
  Q_INVOKABLE void addPickedItem(const QString& itemId, const QString& kind);
  Q_INVOKABLE void autoArrange();
  Q_INVOKABLE void requestDeleteCanvas();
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
  void selectNodesInMarquee(QPointF from, QPointF to);

  // Node gestures (translations in plane points).
  void moveCard(const QString& id, QPointF translation);
  void dragNode(const QString& id, QPointF translation);
  void endNodeDrag(const QString& id);
  void setHover(bool hovering, const QString& id);
  void updatePendingConnection(const QString& fromId, QPointF translation);
  void finishConnection(const QString& fromId, QPointF translation);

  // Text editing: what opens a node, and the drafts written into the graph.
  Q_INVOKABLE void activateNode(const QString& id);
  Q_INVOKABLE void commitLabelEdit();
  Q_INVOKABLE void commitTextEdit();
  Q_INVOKABLE void saveTextEdit();
  Q_INVOKABLE void commitChipEdit();

  // The plane as a whole (plane points).
  bool handleDrop(const std::vector<CanvasDropPayload>& items, QPointF at);
  // One dragged payload in its JSON form; false when it is not one.
  Q_INVOKABLE bool dropPayload(const QString& json, double x, double y);
  Q_INVOKABLE void handlePlaneTap(double x, double y);
  void planeDragChanged(QPointF location, QPointF translation, bool shift);
  void planeDragEnded();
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
  void canvasIdChanged();
  void existsChanged();
  void hasLoadedChanged();
  void titleDraftChanged();
  void nodeCountChanged();
  void connectionCountChanged();
  // The nodes or connections changed: a redraw.
  void graphChanged();
  // The pending preview (stroke, shape, marquee, connection) or hover changed: a redraw only.
  void previewChanged();
  void openNote(const QString& id);
  void openBookmark(const QString& id);
  // The plane should take keyboard focus.
  void focusPlane();

 private:
  enum class PointerMode { none, plane, node, connect };

  void graphEdited();
  void scheduleSave();
  void keepAsBase(const MivoCanvas& canvas);
  void saveEnded(const QString& canvasId, const std::optional<CanvasWriteBase>& sentOver,
                 const std::optional<MivoCanvas>& stored);
  // Notifies a change of whether the canvas exists or has loaded.
  void refreshCanvasState();
  // Once a canvas has loaded and the plane has a size, the view moves to hold its content.
  void showLoadedContent();
  // Moves nodes' boxes (id, from, to) to their targets over the arrange duration, once the
  // targets were saved; any edit, save, undo or reload first ends the move at the targets.
  void animateNodeMoves(std::vector<std::tuple<QString, QRectF, QRectF>> moves);
  void finishNodeAnimation();
  void restore(CanvasEditorHistory::Snapshot snapshot);
  CanvasEditorHistory::Snapshot snapshot() const { return {graph_.nodes(), graph_.connections()}; }
  void appendNode(CanvasNode node);

  QPointer<CanvasService> service_;
  QString canvasId_;
  bool hasLoaded_ = false;
  // The stored graph and version the working copy started from, and the stored title shown: what
  // the next save is written over, and what tells a title being typed from one shown as stored.
  std::optional<CanvasWriteBase> base_;
  QString shownTitle_;
  // What was last notified.
  bool notifiedExists_ = false, notifiedLoaded_ = false;
  std::size_t notifiedNodes_ = 0, notifiedConnections_ = 0;
  bool contentShown_ = false;  // the loaded canvas's first view was chosen
  QString titleDraft_;
  CanvasEditorGraph graph_;
  CanvasEditorTools tools_{this};
  CanvasEditorHistory history_{this};
  CanvasEditorViewport viewport_{graph_, this};
  CanvasEditorSelection selection_{graph_, this};
  CanvasEditorEditing editing_{graph_, viewport_, this};
  CanvasEditorPanels panels_{graph_, selection_, this};
  CanvasEditorOverlay overlay_{graph_, selection_, viewport_, this};
  CanvasEditorOperations operations_{this};
  QVariantAnimation* nodeAnimation_ = nullptr;
  // The boxes (centre and size) of the moving nodes: from, to.
  std::vector<std::tuple<QString, QRectF, QRectF>> nodeMoves_;
  QPointF dragStart_;
  std::optional<PendingConnection> pendingConnection_;
  QString hoveredNodeId_, hoveredConnectionId_;
  std::vector<CanvasPoint> pendingStrokePoints_;
  std::optional<QPointF> pendingShapeStart_, pendingShapeCurrent_;
  std::optional<QPointF> marqueeStart_, marqueeCurrent_;

  PointerMode pointerMode_ = PointerMode::none;
  QString pointerNodeId_;
  QPointF pointerStart_;
  Qt::KeyboardModifiers pressModifiers_;
  bool pointerMoved_ = false;
};

}  // namespace mivo
