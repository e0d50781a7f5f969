#include "Canvas/CanvasEditorModel.hpp"

#include "Canvas/CanvasListModel.hpp"

#include <QCoreApplication>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "Canvas/CanvasChrome.hpp"
#include "Canvas/CanvasListModel.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/ServiceError.hpp"
#include "Shell/Console.hpp"

namespace mivo {

namespace {

using Kind = CanvasNode::Kind;

QString errorText(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  return QString::fromUtf8(error.what());
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString trimmedSpacesAndTabs(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

bool isDrawing(const CanvasNode& node) { return node.kind == Kind::stroke || node.kind == Kind::shape; }

}  // namespace

CanvasEditorModel::CanvasEditorModel(QObject* parent) : QObject(parent) {
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &CanvasEditorModel::flushPendingSave);
}

CanvasEditorModel::~CanvasEditorModel() {
  if (store_) disconnect(store_.get(), nullptr, this, nullptr);
  flushPendingSave();
}

void CanvasEditorModel::setStore(std::shared_ptr<CanvasEditorStore> store,
                                 std::unique_ptr<CanvasSaveTimer> timer) {
  flushPendingSave();
  if (store_) disconnect(store_.get(), nullptr, this, nullptr);
  store_ = std::move(store);
  timer_ = timer ? std::move(timer) : std::make_unique<QtCanvasSaveTimer>();
  undoStack_.clear();
  redoStack_.clear();
  if (store_) {
    connect(store_.get(), &CanvasEditorStore::canvasesChanged, this, &CanvasEditorModel::adoptServiceChanges);
    connect(store_.get(), &CanvasEditorStore::libraryChanged, this, [this] {
      rebuildLibraryIndex();
      Q_EMIT graphChanged();
      Q_EMIT layersChanged();
      Q_EMIT overlayChanged();
    });
  }
  rebuildLibraryIndex();
  snapToGrid_ = store_ && store_->snapToGrid();
  Q_EMIT toolChanged();
  reloadForCanvasChange();
  Q_EMIT historyChanged();
}

void CanvasEditorModel::setService(CanvasService* service) {
  if (service_ == service) return;
  if (service_ && service_->pendingSaves()) disconnect(service_->pendingSaves(), nullptr, this, nullptr);
  service_ = service;
  if (service && service->pendingSaves())
    connect(service->pendingSaves(), &PendingSaves::flushRequested, this,
            &CanvasEditorModel::flushPendingSave);
  setStore(service ? std::make_shared<CanvasServiceEditorStore>(*service) : nullptr);
  Q_EMIT serviceChanged();
}

void CanvasEditorModel::rebuildLibraryIndex() {
  noteIndex_.clear();
  bookmarkIndex_.clear();
  if (!store_) return;
  for (const Note& note : store_->notes()) noteIndex_.insert(note.id(), &note);
  for (const Bookmark& bookmark : store_->bookmarks()) {
    const QString id = bookmark.id();
    if (!bookmarkIndex_.contains(id)) bookmarkIndex_.insert(id, &bookmark);  // the first match counts
  }
}

canvastext::Resolved CanvasEditorModel::resolve(const CanvasNode& node) const {
  const QString ref = node.refId.value_or(QString());
  return canvastext::resolve(node, node.kind == Kind::note ? noteIndex_.value(ref) : nullptr,
                             node.kind == Kind::bookmark ? bookmarkIndex_.value(ref) : nullptr);
}

void CanvasEditorModel::setCanvasId(const QString& id) {
  const QString plain = id.startsWith(QLatin1String("canvas:")) ? id.mid(7) : id;
  if (canvasId_ == plain) return;
  // The old canvas keeps its last edits, and its history stays with it.
  finishNodeAnimation();
  flushPendingSave();
  canvasId_ = plain;
  undoStack_.clear();
  redoStack_.clear();
  Q_EMIT historyChanged();
  reloadForCanvasChange();
}

bool CanvasEditorModel::exists() const { return store_ && store_->canvasById(canvasId_).has_value(); }

QString CanvasEditorModel::accessibilitySummary() const {
  return QStringLiteral("%1 nodes, %2 selected").arg(nodes_.size()).arg(selection_.size());
}

void CanvasEditorModel::setTitleDraft(const QString& text) {
  if (titleDraft_ == text) return;
  titleDraft_ = text;
  Q_EMIT titleDraftChanged();
}

// ---- loading --------------------------------------------------------------------------------

void CanvasEditorModel::loadFromCanvas() {
  const auto canvas = store_ ? store_->canvasById(canvasId_) : std::nullopt;
  if (!canvas) {
    Q_EMIT canvasChanged();
    return;
  }
  nodes_ = canvas->nodes;
  connections_ = canvas->connections.value_or(std::vector<CanvasConnection>{});
  setTitleDraft(canvas->title);
  hasLoaded_ = true;
  Q_EMIT canvasChanged();
  graphEdited();
  showLoadedContent();
}

void CanvasEditorModel::reloadForCanvasChange() {
  if (timer_) timer_->stop();
  pendingSave_.reset();
  hasLoaded_ = false;
  contentShown_ = false;
  nodes_.clear();
  connections_.clear();
  draggingId_.clear();
  pendingConnection_.reset();
  setEditing({}, {});
  loadFromCanvas();
  if (!hasLoaded_) graphEdited();
}

void CanvasEditorModel::adoptServiceChanges() {
  const auto canvas = store_ ? store_->canvasById(canvasId_) : std::nullopt;
  if (!canvas) {
    Q_EMIT canvasChanged();
    return;
  }
  // A canvas that reached the store after the editor opened is loaded then, so its edits save.
  if (!hasLoaded_) {
    loadFromCanvas();
    return;
  }
  // Nothing replaces a drag in progress or edits that this editor has not written yet.
  if (!draggingId_.isEmpty() || pendingConnection_ || pendingSave_) return;
  // Cards on their way to arranged places go on moving when the store holds just those places.
  std::vector<CanvasNode> settled = nodes_;
  for (const auto& [id, from, to] : nodeMoves_)
    for (CanvasNode& node : settled)
      if (node.id == id) {
        node.x = to.x();
        node.y = to.y();
        node.width = to.width();
        node.height = to.height();
      }
  if (!nodeMoves_.empty() && canvas->nodes == settled) {
    Q_EMIT canvasChanged();
    return;
  }
  finishNodeAnimation();
  bool changed = false;
  if (canvas->nodes != nodes_) {
    nodes_ = canvas->nodes;
    changed = true;
  }
  const std::vector<CanvasConnection> stored = canvas->connections.value_or(std::vector<CanvasConnection>{});
  if (stored != connections_) {
    connections_ = stored;
    changed = true;
  }
  Q_EMIT canvasChanged();
  if (changed) graphEdited();
}

// ---- saving ---------------------------------------------------------------------------------

void CanvasEditorModel::graphEdited() {
  Q_EMIT graphChanged();
  if (draggingId_.isEmpty()) Q_EMIT layersChanged();
  Q_EMIT overlayChanged();
}

void CanvasEditorModel::scheduleSave() {
  finishNodeAnimation();
  if (!hasLoaded_ || !store_ || !store_->canvasById(canvasId_)) return;
  pendingSave_ = PendingSave{canvasId_, nodes_, connections_};
  timer_->start(kSaveDelayMs, [this] { writePendingSave(); });
}

void CanvasEditorModel::flushPendingSave() {
  if (!pendingSave_) return;
  if (timer_) timer_->stop();
  writePendingSave();
}

void CanvasEditorModel::writePendingSave() {
  if (!pendingSave_ || !store_) return;
  PendingSave save = std::move(*pendingSave_);
  pendingSave_.reset();
  // The task holds the store, so a save flushed as the editor closes still completes.
  [](std::shared_ptr<CanvasEditorStore> store, PendingSave graph) -> QCoro::Task<void> {
    try {
      co_await store->updateGraph(graph.canvasId, std::move(graph.nodes), std::move(graph.connections));
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      consoleLine(QStringLiteral("[CanvasView] graph save failed: ") + errorText(error));
    }
  }(store_, std::move(save));
}

// ---- header ---------------------------------------------------------------------------------

void CanvasEditorModel::commitTitle() {
  const auto canvas = store_ ? store_->canvasById(canvasId_) : std::nullopt;
  if (!canvas) return;
  const QString title = trimmedSpacesAndTabs(titleDraft_);
  if (title.isEmpty() || title == canvas->title) return;
  [](std::shared_ptr<CanvasEditorStore> store, QString id, QString trimmed) -> QCoro::Task<void> {
    try {
      co_await store->renameCanvas(id, trimmed);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      consoleLine(QStringLiteral("[CanvasView] title save failed: ") + errorText(error));
    }
  }(store_, canvasId_, title);
}

void CanvasEditorModel::setViewport(QPointF pan, double zoom) {
  pan_ = panAccumulator_ = pan;
  zoom_ = zoomAccumulator_ = zoom;
  Q_EMIT viewChanged();
  Q_EMIT overlayChanged();
}

void CanvasEditorModel::animateViewport(QPointF pan, double zoom, int durationMs) {
  stopViewAnimation();
  targetPan_ = pan;
  targetZoom_ = zoom;
  if (durationMs <= 0) {
    setViewport(pan, zoom);
    return;
  }
  if (!viewAnimation_) {
    viewAnimation_ = new QVariantAnimation(this);
    viewAnimation_->setStartValue(0.0);
    viewAnimation_->setEndValue(1.0);
    viewAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  }
  viewAnimation_->disconnect(this);
  const QPointF fromPan = pan_;
  const double fromZoom = zoom_;
  connect(viewAnimation_, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
    const double t = value.toDouble();
    setViewport(fromPan + (pan - fromPan) * t, fromZoom + (zoom - fromZoom) * t);
  });
  // The last frame lands exactly on the target.
  connect(viewAnimation_, &QVariantAnimation::finished, this, [=, this] { setViewport(pan, zoom); });
  viewAnimation_->setDuration(durationMs);
  viewAnimation_->start();
}

void CanvasEditorModel::stopViewAnimation() {
  if (viewAnimation_) viewAnimation_->stop();
}

// A step while a move runs goes on from where that move ends.
void CanvasEditorModel::zoomIn() {
  const bool moving = viewAnimation_ && viewAnimation_->state() == QAbstractAnimation::Running;
  animateViewport(moving ? targetPan_ : pan_,
                  canvasgeo::clampZoom((moving ? targetZoom_ : zoom_) + canvasgeo::kZoomStep),
                  zoomAnimationMs_);
}

void CanvasEditorModel::zoomOut() {
  const bool moving = viewAnimation_ && viewAnimation_->state() == QAbstractAnimation::Running;
  animateViewport(moving ? targetPan_ : pan_,
                  canvasgeo::clampZoom((moving ? targetZoom_ : zoom_) - canvasgeo::kZoomStep),
                  zoomAnimationMs_);
}

void CanvasEditorModel::recenter() {
  const auto [pan, zoom] = viewHoldingContent();
  animateViewport(pan, zoom, recenterAnimationMs_);
}

std::pair<QPointF, double> CanvasEditorModel::viewHoldingContent() const {
  constexpr double kMargin = 24;
  const QSizeF room(planeSize_.width() - 2 * kMargin, planeSize_.height() - 2 * kMargin);
  if (nodes_.empty() || room.width() <= 0 || room.height() <= 0) return {{0, 0}, 1};
  QRectF box;
  for (const CanvasNode& n : nodes_)
    box = box.united(
        QRectF(n.x - n.width / 2, n.y - n.height / 2, std::max(n.width, 1.0), std::max(n.height, 1.0)));
  const QRectF plane(QPointF(-room.width() / 2, -room.height() / 2), room);
  if (plane.contains(box)) return {{0, 0}, 1};
  const double zoom = canvasgeo::clampZoom(std::min(
      {1.0, room.width() / std::max(box.width(), 1.0), room.height() / std::max(box.height(), 1.0)}));
  return {-box.center() * zoom, zoom};
}

void CanvasEditorModel::showLoadedContent() {
  if (contentShown_ || !hasLoaded_ || planeSize_.isEmpty()) return;
  contentShown_ = true;
  const auto [pan, zoom] = viewHoldingContent();
  setViewport(pan, zoom);
}

void CanvasEditorModel::animateNodeMoves(std::vector<std::tuple<QString, QRectF, QRectF>> moves) {
  finishNodeAnimation();
  if (arrangeAnimationMs_ <= 0 || moves.empty()) return;
  if (!nodeAnimation_) {
    nodeAnimation_ = new QVariantAnimation(this);
    nodeAnimation_->setStartValue(0.0);
    nodeAnimation_->setEndValue(1.0);
    nodeAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(nodeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      if (nodeMoves_.empty()) return;
      const double t = value.toDouble();
      for (const auto& [id, from, to] : nodeMoves_)
        if (CanvasNode* node = nodeById(id)) {
          node->x = from.x() + (to.x() - from.x()) * t;
          node->y = from.y() + (to.y() - from.y()) * t;
          node->width = from.width() + (to.width() - from.width()) * t;
          node->height = from.height() + (to.height() - from.height()) * t;
        }
      graphEdited();
    });
    connect(nodeAnimation_, &QVariantAnimation::finished, this, &CanvasEditorModel::finishNodeAnimation);
  }
  nodeMoves_ = std::move(moves);
  for (const auto& [id, from, to] : nodeMoves_)
    if (CanvasNode* node = nodeById(id)) {
      node->x = from.x();
      node->y = from.y();
      node->width = from.width();
      node->height = from.height();
    }
  graphEdited();
  nodeAnimation_->setDuration(arrangeAnimationMs_);
  nodeAnimation_->start();
}

void CanvasEditorModel::finishNodeAnimation() {
  if (nodeMoves_.empty()) return;
  const auto moves = std::move(nodeMoves_);
  nodeMoves_.clear();
  if (nodeAnimation_) nodeAnimation_->stop();
  for (const auto& [id, from, to] : moves)
    if (CanvasNode* node = nodeById(id)) {
      node->x = to.x();
      node->y = to.y();
      node->width = to.width();
      node->height = to.height();
    }
  graphEdited();
}

void CanvasEditorModel::setZoom(double zoom) {
  stopViewAnimation();
  setViewport(pan_, zoom);
}

void CanvasEditorModel::setPlaneSize(QSizeF size) {
  if (planeSize_ == size) return;
  planeSize_ = size;
  Q_EMIT viewChanged();
  Q_EMIT overlayChanged();
  showLoadedContent();
}

void CanvasEditorModel::appendNode(CanvasNode node) {
  nodes_.push_back(std::move(node));
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::addTextCard() {
  if (!exists()) return;
  const QPointF p = canvasgeo::nextNodePosition(nodes_.size());
  pushUndoSnapshot();
  CanvasNode node;
  node.id = QStringLiteral("text:") + newUuid();
  node.kind = Kind::text;
  node.text = QStringLiteral("New text card — double-click to edit later");
  node.x = p.x();
  node.y = p.y();
  node.width = kCardWidth;
  node.height = kCardHeight;
  appendNode(std::move(node));
}

void CanvasEditorModel::addPickedItem(const QString& itemId, const QString& kind) {
  const auto parsed = canvasNodeKind(kind);
  if (!parsed || (*parsed != Kind::note && *parsed != Kind::bookmark) || !exists()) return;
  const QString id = kind + QLatin1Char(':') + itemId;
  if (canvasgeo::findNode(nodes_, id)) return;  // an item is on a canvas at most once
  const QPointF p = canvasgeo::nextNodePosition(nodes_.size());
  pushUndoSnapshot();
  CanvasNode node;
  node.id = id;
  node.kind = *parsed;
  node.refId = itemId;
  node.x = p.x();
  node.y = p.y();
  node.width = kCardWidth;
  node.height = kCardHeight;
  appendNode(std::move(node));
}

void CanvasEditorModel::autoArrange() {
  if (arranging_ || nodes_.size() < 2 || !store_) return;
  arranging_ = true;
  arrangeError_.clear();
  Q_EMIT stateChanged();
  [](QPointer<CanvasEditorModel> self, std::shared_ptr<CanvasEditorStore> store, QString canvasId,
     std::vector<CanvasNode> nodes) -> QCoro::Task<void> {
    CanvasArrangeOutcome outcome;
    try {
      outcome = co_await store->arrange(std::move(nodes));
    } catch (const std::exception& error) {
      outcome = {false, {}, errorText(error)};
    }
    if (!self) co_return;
    self->arranging_ = false;
    if (self->canvasId_ != canvasId) {
      Q_EMIT self->stateChanged();
      co_return;
    }
    if (!outcome.arranged) {
      self->arrangeError_ = outcome.message;
      Q_EMIT self->stateChanged();
      co_return;
    }
    // Only the boxes of nodes that still exist move; nodes added or removed meanwhile stay.
    self->pushUndoSnapshot();
    std::vector<std::tuple<QString, QRectF, QRectF>> moves;
    for (const CanvasNode& placed : outcome.cards)
      if (CanvasNode* node = self->nodeById(placed.id)) {
        moves.emplace_back(placed.id, QRectF(node->x, node->y, node->width, node->height),
                           QRectF(placed.x, placed.y, placed.width, placed.height));
        node->x = placed.x;
        node->y = placed.y;
        node->width = placed.width;
        node->height = placed.height;
      }
    Q_EMIT self->stateChanged();
    self->graphEdited();
    self->scheduleSave();                      // the places found are what gets saved...
    self->animateNodeMoves(std::move(moves));  // ...and the cards travel there
  }(QPointer<CanvasEditorModel>(this), store_, canvasId_, nodes_);
}

void CanvasEditorModel::dismissArrangeError() {
  arrangeError_.clear();
  Q_EMIT stateChanged();
}

void CanvasEditorModel::requestDeleteCanvas() {
  if (!exists()) return;
  confirmingDelete_ = true;
  Q_EMIT stateChanged();
}

void CanvasEditorModel::cancelDeleteCanvas() {
  confirmingDelete_ = false;
  Q_EMIT stateChanged();
}

void CanvasEditorModel::deleteOpenCanvas() {
  const bool confirmed = confirmingDelete_;
  confirmingDelete_ = false;
  Q_EMIT stateChanged();
  if (!confirmed || !exists()) return;
  // A save still waiting would write to a canvas that is going away.
  if (timer_) timer_->stop();
  pendingSave_.reset();
  [](std::shared_ptr<CanvasEditorStore> store, QString id) -> QCoro::Task<void> {
    try {
      co_await store->deleteCanvas(id);
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      consoleLine(QStringLiteral("[CanvasView] delete failed: ") + errorText(error));
    }
  }(store_, canvasId_);
}

// ---- graph edits and history ----------------------------------------------------------------

CanvasNode* CanvasEditorModel::nodeById(const QString& id) {
  const auto it =
      std::find_if(nodes_.begin(), nodes_.end(), [&id](const CanvasNode& n) { return n.id == id; });
  return it == nodes_.end() ? nullptr : &*it;
}

void CanvasEditorModel::pushUndoSnapshot() {
  finishNodeAnimation();
  undoStack_.push_back({nodes_, connections_});
  if (undoStack_.size() > kUndoLimit)
    undoStack_.erase(undoStack_.begin(),
                     undoStack_.begin() + static_cast<std::ptrdiff_t>(undoStack_.size() - kUndoLimit));
  redoStack_.clear();
  Q_EMIT historyChanged();
}

void CanvasEditorModel::restore(GraphSnapshot snapshot, std::vector<GraphSnapshot>& onto) {
  finishNodeAnimation();
  onto.push_back({nodes_, connections_});
  nodes_ = std::move(snapshot.nodes);
  connections_ = std::move(snapshot.connections);
  setSelection({});
  Q_EMIT historyChanged();
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::undo() {
  if (undoStack_.empty()) return;
  GraphSnapshot snapshot = std::move(undoStack_.back());
  undoStack_.pop_back();
  restore(std::move(snapshot), redoStack_);
}

void CanvasEditorModel::redo() {
  if (redoStack_.empty()) return;
  GraphSnapshot snapshot = std::move(redoStack_.back());
  redoStack_.pop_back();
  restore(std::move(snapshot), undoStack_);
}

void CanvasEditorModel::deleteSelection() {
  if (selection_.isEmpty()) return;
  pushUndoSnapshot();
  std::erase_if(nodes_, [this](const CanvasNode& n) { return selection_.contains(n.id); });
  std::erase_if(connections_, [this](const CanvasConnection& c) {
    return selection_.contains(c.fromNodeId) || selection_.contains(c.toNodeId);
  });
  setSelection({});
  graphEdited();
  scheduleSave();
}

bool CanvasEditorModel::nudgeSelection(double dx, double dy) {
  if (activeTool_ != Select || selection_.isEmpty()) return false;
  pushUndoSnapshot();
  for (CanvasNode& n : nodes_)
    if (selection_.contains(n.id)) {
      n.x += dx;
      n.y += dy;
    }
  graphEdited();
  scheduleSave();
  return true;
}

const CanvasNode* CanvasEditorModel::singleSelectedNode() const {
  if (selection_.size() != 1) return nullptr;
  return canvasgeo::findNode(nodes_, *selection_.begin());
}

void CanvasEditorModel::setSelectedNodeColor(const QString& hex) {
  const CanvasNode* single = singleSelectedNode();
  if (!single) return;
  const QString id = single->id;
  pushUndoSnapshot();
  nodeById(id)->colorHex = hex;
  graphEdited();
  scheduleSave();
}

namespace {

double* numberField(CanvasNode& node, const QString& field) {
  if (field == QLatin1String("x")) return &node.x;
  if (field == QLatin1String("y")) return &node.y;
  if (field == QLatin1String("width")) return &node.width;
  if (field == QLatin1String("height")) return &node.height;
  return nullptr;
}

}  // namespace

double CanvasEditorModel::selectedNodeNumber(const QString& field) const {
  const CanvasNode* single = singleSelectedNode();
  if (!single) return 0;
  CanvasNode copy = *single;
  const double* value = numberField(copy, field);
  return value ? *value : 0;
}

void CanvasEditorModel::setSelectedNodeNumber(double value, const QString& field, double minimum) {
  const CanvasNode* single = singleSelectedNode();
  if (!single || !std::isfinite(value)) return;
  const QString id = single->id;
  CanvasNode probe = *single;
  if (!numberField(probe, field)) return;
  pushUndoSnapshot();
  *numberField(*nodeById(id), field) = std::max(value, minimum);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::removeConnection(const QString& id) {
  if (std::none_of(connections_.begin(), connections_.end(),
                   [&id](const CanvasConnection& c) { return c.id == id; })) {
    scheduleSave();
    return;
  }
  pushUndoSnapshot();
  std::erase_if(connections_, [&id](const CanvasConnection& c) { return c.id == id; });
  if (editingConnectionId_ == id) cancelChipEdit();
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::setConnectionLabel(const QString& id, const QString& text) {
  const auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&id](const CanvasConnection& c) { return c.id == id; });
  if (it == connections_.end()) return;
  const QString trimmed = text.trimmed();
  const std::optional<QString> label = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
  if (it->label != label) {
    pushUndoSnapshot();
    const auto again = std::find_if(connections_.begin(), connections_.end(),
                                    [&id](const CanvasConnection& c) { return c.id == id; });
    again->label = label;
  }
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::removeNode(const QString& id) {
  pushUndoSnapshot();
  std::erase_if(nodes_, [&id](const CanvasNode& n) { return n.id == id; });
  std::erase_if(connections_,
                [&id](const CanvasConnection& c) { return c.fromNodeId == id || c.toNodeId == id; });
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::disconnectAll(const QString& id) {
  pushUndoSnapshot();
  std::erase_if(connections_,
                [&id](const CanvasConnection& c) { return c.fromNodeId == id || c.toNodeId == id; });
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::alignSelection(int mode) {
  if (mode < 0 || mode > 5) return;
  std::vector<CanvasNode> moved = nodes_;
  if (!canvasgeo::align(moved, selection_, static_cast<canvasgeo::AlignMode>(mode))) return;
  pushUndoSnapshot();
  nodes_ = std::move(moved);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::distributeSelection(int axis) {
  if (axis < 0 || axis > 1) return;
  std::vector<CanvasNode> moved = nodes_;
  if (!canvasgeo::distribute(moved, selection_, static_cast<canvasgeo::DistributeAxis>(axis))) return;
  pushUndoSnapshot();
  nodes_ = std::move(moved);
  graphEdited();
  scheduleSave();
}

// ---- tools and selection --------------------------------------------------------------------

void CanvasEditorModel::selectTool(int tool) {
  if (tool < Select || tool > Label) return;
  activeTool_ = static_cast<Tool>(tool);
  if (activeTool_ == Select) setSelection({});
  Q_EMIT toolChanged();
}

void CanvasEditorModel::setToolColorHex(const QString& hex) {
  if (toolColorHex_ == hex) return;
  toolColorHex_ = hex;
  Q_EMIT toolChanged();
}

void CanvasEditorModel::setToolStrokeWidth(double width) {
  if (toolStrokeWidth_ == width || !(width > 0)) return;
  toolStrokeWidth_ = width;
  Q_EMIT toolChanged();
}

void CanvasEditorModel::setSnapToGrid(bool on) {
  if (snapToGrid_ == on) return;
  snapToGrid_ = on;
  if (store_) store_->setSnapToGrid(on);
  Q_EMIT toolChanged();
}

void CanvasEditorModel::setSelection(QSet<QString> selection) {
  if (selection_ == selection) return;
  selection_ = std::move(selection);
  Q_EMIT selectionChanged();
  Q_EMIT layersChanged();
  Q_EMIT overlayChanged();
}

void CanvasEditorModel::select(const QString& id, bool extend) {
  QSet<QString> next = selection_;
  if (extend) {
    if (!next.remove(id)) next.insert(id);
  } else {
    next = {id};
  }
  setSelection(std::move(next));
  Q_EMIT focusPlane();
}

void CanvasEditorModel::selectNodesInMarquee(QPointF from, QPointF to) {
  setSelection(canvasgeo::nodesInMarquee(nodes_, from, to));
}

void CanvasEditorModel::setLayerQuery(const QString& query) {
  if (layerQuery_ == query) return;
  layerQuery_ = query;
  Q_EMIT layersChanged();
}

void CanvasEditorModel::setShowsLayers(bool shown) {
  if (showsLayers_ == shown) return;
  showsLayers_ = shown;
  Q_EMIT stateChanged();
}

void CanvasEditorModel::setShowsInspector(bool shown) {
  if (showsInspector_ == shown) return;
  showsInspector_ = shown;
  Q_EMIT stateChanged();
}

std::vector<const CanvasNode*> CanvasEditorModel::filteredLayers() const {
  const QString q = layerQuery_.trimmed();
  std::vector<const CanvasNode*> out;
  for (const CanvasNode& n : nodes_) {
    if (q.isEmpty()) {
      out.push_back(&n);
      continue;
    }
    const QString title = canvastext::layerTitle(n, resolve(n));
    if (CanvasListModel::containsFolded(title, q) || CanvasListModel::containsFolded(rawValue(n.kind), q))
      out.push_back(&n);
  }
  return out;
}

QVariantList CanvasEditorModel::layers() const {
  QVariantList out;
  for (const CanvasNode* n : filteredLayers()) {
    QString dot = n->colorHex.value_or(QString());
    if (dot.isEmpty())
      dot = n->kind == Kind::note       ? QStringLiteral("accent")
            : n->kind == Kind::bookmark ? QStringLiteral("blue")
                                        : QStringLiteral("tertiary");
    out.append(QVariantMap{{QStringLiteral("id"), n->id},
                           {QStringLiteral("title"), canvastext::layerTitle(*n, resolve(*n))},
                           {QStringLiteral("symbol"), canvastext::layerSymbol(*n)},
                           {QStringLiteral("dot"), dot},
                           {QStringLiteral("selected"), selection_.contains(n->id)}});
  }
  return out;
}

QVariantList CanvasEditorModel::accessibleNodes() const {
  QVariantList out;
  for (const CanvasNode& n : nodes_) {
    const canvastext::Resolved r = resolve(n);
    const bool highlighted = selection_.contains(n.id) || draggingId_ == n.id;
    const QString value = canvaschrome::isCard(n)
                              ? canvastext::accessibilityValue(n, r, selection_.contains(n.id), connections_)
                              : (highlighted ? QStringLiteral("Selected") : QString());
    out.append(QVariantMap{{QStringLiteral("id"), n.id},
                           {QStringLiteral("x"), n.x - n.width / 2},
                           {QStringLiteral("y"), n.y - n.height / 2},
                           {QStringLiteral("width"), n.width},
                           {QStringLiteral("height"), n.height},
                           {QStringLiteral("label"), canvastext::accessibilityLabel(n, r)},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("opens"), !isDrawing(n)},
                           {QStringLiteral("card"), canvaschrome::isCard(n)}});
  }
  return out;
}

namespace {

QString chipLabelHelp(const CanvasConnection& c) {
  return c.label && !c.label->isEmpty() ? QStringLiteral("Edit connection label")
                                        : QStringLiteral("Add connection label");
}

QVariantMap rectMap(const QRectF& r) {
  return {{QStringLiteral("x"), r.x()},
          {QStringLiteral("y"), r.y()},
          {QStringLiteral("width"), r.width()},
          {QStringLiteral("height"), r.height()}};
}

}  // namespace

QVariantList CanvasEditorModel::accessibleConnections() const {
  QVariantList out;
  for (const CanvasConnection& c : connections_) {
    const CanvasNode* from = canvasgeo::findNode(nodes_, c.fromNodeId);
    const CanvasNode* to = canvasgeo::findNode(nodes_, c.toNodeId);
    if (!from || !to) continue;
    const QPointF mid = canvasgeo::connectionMidpoint(*from, *to);
    const canvaschrome::ChipLayout chip = canvaschrome::chipLayout(c.label, {0, 0});
    out.append(QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("x"), mid.x()},
                           {QStringLiteral("y"), mid.y()},
                           {QStringLiteral("labelHelp"), chipLabelHelp(c)},
                           {QStringLiteral("label"), rectMap(chip.label)},
                           {QStringLiteral("remove"), rectMap(chip.remove)}});
  }
  return out;
}

QVariantMap CanvasEditorModel::inspector() const {
  const CanvasNode* n = singleSelectedNode();
  if (!n) return {{QStringLiteral("single"), false}};
  const QString kind = rawValue(n->kind);
  QString action;
  if (n->kind == Kind::note || n->kind == Kind::bookmark) action = QStringLiteral("open");
  if (n->kind == Kind::text || n->kind == Kind::label) action = QStringLiteral("edit");
  return {{QStringLiteral("single"), true},
          {QStringLiteral("id"), n->id},
          {QStringLiteral("title"), canvastext::layerTitle(*n, resolve(*n))},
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

// ---- node gestures --------------------------------------------------------------------------

void CanvasEditorModel::moveCard(const QString& id, QPointF translation) {
  if (draggingId_.isEmpty()) {
    const CanvasNode* node = canvasgeo::findNode(nodes_, id);
    if (!node) return;
    draggingId_ = id;
    dragStart_ = {node->x, node->y};
    pushUndoSnapshot();  // one step per drag, so a card move can be undone
  }
  if (draggingId_ != id) return;
  CanvasNode* node = nodeById(id);
  if (!node) return;
  node->x = dragStart_.x() + translation.x() / zoom_;
  node->y = dragStart_.y() + translation.y() / zoom_;
  graphEdited();
}

void CanvasEditorModel::dragNode(const QString& id, QPointF translation) {
  if (draggingId_.isEmpty()) {
    const CanvasNode* node = canvasgeo::findNode(nodes_, id);
    if (!node) return;
    draggingId_ = id;
    dragStart_ = {node->x, node->y};
    pushUndoSnapshot();
  }
  if (draggingId_ != id) return;
  CanvasNode* node = nodeById(id);
  if (!node) return;
  QPointF p = dragStart_ + translation / zoom_;
  if (snapToGrid_) p = canvasgeo::snap(p);
  node->x = p.x();
  node->y = p.y();
  graphEdited();
}

void CanvasEditorModel::endNodeDrag(const QString& id) {
  if (draggingId_ != id) return;
  draggingId_.clear();
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::setHover(bool hovering, const QString& id) {
  if (hovering) {
    if (hoveredNodeId_ == id) return;
    hoveredNodeId_ = id;
  } else {
    if (hoveredNodeId_ != id) return;
    hoveredNodeId_.clear();
  }
  Q_EMIT previewChanged();
}

void CanvasEditorModel::updatePendingConnection(const QString& fromId, QPointF translation) {
  const CanvasNode* card = canvasgeo::findNode(nodes_, fromId);
  if (!card) return;
  const QPointF start(card->x + card->width * 0.5, card->y);
  pendingConnection_ = PendingConnection{fromId, start, start + translation / zoom_};
  Q_EMIT previewChanged();
}

void CanvasEditorModel::finishConnection(const QString& fromId, QPointF translation) {
  const CanvasNode* card = canvasgeo::findNode(nodes_, fromId);
  pendingConnection_.reset();
  Q_EMIT previewChanged();
  if (!card) return;
  const QPointF end(card->x + card->width * 0.5 + translation.x() / zoom_, card->y + translation.y() / zoom_);
  const auto target = canvasgeo::nodeAt(nodes_, end);
  if (!target) return;
  const QString toId = nodes_[*target].id;
  if (toId == fromId) return;
  if (std::any_of(connections_.begin(), connections_.end(),
                  [&](const CanvasConnection& c) { return c.fromNodeId == fromId && c.toNodeId == toId; }))
    return;
  pushUndoSnapshot();
  connections_.push_back(
      {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), fromId, toId, std::nullopt});
  graphEdited();
  scheduleSave();
}

// ---- text editing ---------------------------------------------------------------------------

void CanvasEditorModel::setEditing(const QString& id, const QString& draft) {
  if (editingTextNodeId_ == id && editingTextDraft_ == draft) return;
  editingTextNodeId_ = id;
  editingTextDraft_ = draft;
  Q_EMIT editingChanged();
  Q_EMIT overlayChanged();
}

QString CanvasEditorModel::editingKind() const {
  const CanvasNode* node = canvasgeo::findNode(nodes_, editingTextNodeId_);
  if (!node) return {};
  if (node->kind == Kind::text) return QStringLiteral("text");
  if (node->kind == Kind::label) return QStringLiteral("label");
  return {};
}

void CanvasEditorModel::setEditingTextDraft(const QString& text) {
  if (editingTextDraft_ == text) return;
  editingTextDraft_ = text;
  Q_EMIT editingChanged();
}

QRectF CanvasEditorModel::editingRect() const {
  const CanvasNode* node = canvasgeo::findNode(nodes_, editingTextNodeId_);
  return node ? canvaschrome::screenRect(*node, viewport()) : QRectF();
}

void CanvasEditorModel::activateNode(const QString& id) {
  const CanvasNode* node = canvasgeo::findNode(nodes_, id);
  if (!node) return;
  switch (node->kind) {
    case Kind::note:
      if (node->refId) Q_EMIT openNote(*node->refId);
      break;
    case Kind::bookmark:
      if (node->refId) Q_EMIT openBookmark(*node->refId);
      break;
    case Kind::text:
    case Kind::label:
      beginTextEdit(id);
      break;
    default:
      break;
  }
}

void CanvasEditorModel::beginTextEdit(const QString& id) {
  const CanvasNode* node = canvasgeo::findNode(nodes_, id);
  if (!node) return;
  setEditing(id, node->text.value_or(QString()));
}

void CanvasEditorModel::commitLabelEdit() {
  const QString id = editingTextNodeId_;
  pushUndoSnapshot();
  if (CanvasNode* node = nodeById(id)) node->text = editingTextDraft_;
  setEditing({}, editingTextDraft_);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::commitTextEdit() {
  if (editingTextNodeId_.isEmpty()) return;
  const CanvasNode* node = canvasgeo::findNode(nodes_, editingTextNodeId_);
  if (!node || node->text == std::optional(editingTextDraft_)) return;
  pushUndoSnapshot();
  nodeById(editingTextNodeId_)->text = editingTextDraft_;
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::saveTextEdit() {
  commitTextEdit();
  setEditing({}, editingTextDraft_);
}

void CanvasEditorModel::cancelTextEdit() { setEditing({}, editingTextDraft_); }

void CanvasEditorModel::beginChipEdit(const QString& connectionId) {
  const auto it = std::find_if(connections_.begin(), connections_.end(),
                               [&connectionId](const CanvasConnection& c) { return c.id == connectionId; });
  if (it == connections_.end()) return;
  editingConnectionId_ = connectionId;
  chipDraft_ = it->label.value_or(QString());
  Q_EMIT editingChanged();
  Q_EMIT overlayChanged();
}

void CanvasEditorModel::setChipDraft(const QString& text) {
  if (chipDraft_ == text) return;
  chipDraft_ = text;
  Q_EMIT editingChanged();
}

void CanvasEditorModel::commitChipEdit() {
  const QString id = editingConnectionId_;
  editingConnectionId_.clear();
  Q_EMIT editingChanged();
  Q_EMIT overlayChanged();
  if (!id.isEmpty()) setConnectionLabel(id, chipDraft_);
}

void CanvasEditorModel::cancelChipEdit() {
  if (editingConnectionId_.isEmpty()) return;
  editingConnectionId_.clear();
  Q_EMIT editingChanged();
  Q_EMIT overlayChanged();
}

QRectF CanvasEditorModel::chipEditRect() const {
  for (const CanvasConnection& c : connections_) {
    if (c.id != editingConnectionId_) continue;
    const CanvasNode* from = canvasgeo::findNode(nodes_, c.fromNodeId);
    const CanvasNode* to = canvasgeo::findNode(nodes_, c.toNodeId);
    if (!from || !to) return {};
    const QPointF center = viewport().screenPoint(canvasgeo::connectionMidpoint(*from, *to));
    return {center.x() - 55, center.y() - 11, 110, 22};
  }
  return {};
}

QVariantList CanvasEditorModel::thumbnails() const {
  QVariantList out;
  const canvasgeo::Viewport view = viewport();
  for (const CanvasNode& n : nodes_) {
    if (n.kind != Kind::bookmark) continue;
    const canvastext::Resolved r = resolve(n);
    if (!r.thumbnailUrl && !r.thumbnailMediaObjectId) continue;
    const QRectF card = canvaschrome::screenRect(n, view);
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

// ---- the plane ------------------------------------------------------------------------------

bool CanvasEditorModel::handleDrop(const std::vector<CanvasDropPayload>& items, QPointF at) {
  if (items.empty()) return false;
  const QPointF p = viewport().planePoint(at);
  bool snapshotTaken = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CanvasDropPayload& item = items[i];
    const Kind kind = item.kind == CanvasDropPayload::Kind::bookmark ? Kind::bookmark : Kind::note;
    const QString id = rawValue(kind) + QLatin1Char(':') + item.id;
    if (canvasgeo::findNode(nodes_, id)) continue;
    if (!snapshotTaken) {
      pushUndoSnapshot();
      snapshotTaken = true;
    }
    CanvasNode node;
    node.id = id;
    node.kind = kind;
    node.refId = item.id;
    node.x = p.x();
    node.y = p.y() + 30.0 * static_cast<double>(i);
    node.width = kCardWidth;
    node.height = kCardHeight;
    nodes_.push_back(std::move(node));
  }
  graphEdited();
  scheduleSave();
  return true;
}

bool CanvasEditorModel::dropPayload(const QString& json, double x, double y) {
  const auto payload = CanvasDropPayload::decodeJSON(json.toUtf8());
  if (!payload) return false;
  return handleDrop({*payload}, {x, y});
}

void CanvasEditorModel::handlePlaneTap(double x, double y) {
  if (activeTool_ == Select) {
    setSelection({});
    Q_EMIT focusPlane();
    return;
  }
  if (activeTool_ != Label) return;
  QPointF p = viewport().planePoint({x, y});
  if (snapToGrid_) p = canvasgeo::snap(p);
  pushUndoSnapshot();
  CanvasNode node;
  node.id = QStringLiteral("label:") + newUuid();
  node.kind = Kind::label;
  node.text = QStringLiteral("New label");
  node.x = p.x();
  node.y = p.y();
  node.width = 200;
  node.height = 24;
  node.colorHex = toolColorHex_;
  node.fontSize = 16;
  const QString id = node.id;
  nodes_.push_back(std::move(node));
  setEditing(id, QStringLiteral("New label"));
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::planeDragChanged(QPointF location, QPointF translation, bool shift) {
  if (!draggingId_.isEmpty() || pendingConnection_) return;
  const QPointF cur = viewport().planePoint(location);
  switch (activeTool_) {
    case Select:
      if (shift) {
        if (!marqueeStart_) marqueeStart_ = cur;
        marqueeCurrent_ = cur;
        Q_EMIT previewChanged();
      } else {
        stopViewAnimation();
        pan_ = panAccumulator_ + translation;
        Q_EMIT viewChanged();
        Q_EMIT overlayChanged();
      }
      break;
    case Pen:
      pendingStrokePoints_.push_back({cur.x(), cur.y()});
      Q_EMIT previewChanged();
      break;
    case Rectangle:
    case Ellipse:
    case Line:
      if (!pendingShapeStart_) pendingShapeStart_ = cur;
      pendingShapeCurrent_ = cur;
      Q_EMIT previewChanged();
      break;
    case Label:
      break;
  }
}

void CanvasEditorModel::planeDragEnded() {
  if (!draggingId_.isEmpty() || pendingConnection_) return;
  switch (activeTool_) {
    case Select:
      if (marqueeStart_ && marqueeCurrent_)
        selectNodesInMarquee(*marqueeStart_, *marqueeCurrent_);
      else
        panAccumulator_ = pan_;
      marqueeStart_.reset();
      marqueeCurrent_.reset();
      Q_EMIT previewChanged();
      break;
    case Pen:
      commitPendingStroke();
      break;
    case Rectangle:
    case Ellipse:
    case Line:
      commitPendingShape();
      break;
    case Label:
      break;
  }
}

void CanvasEditorModel::commitPendingStroke() {
  std::vector<CanvasPoint> points = std::move(pendingStrokePoints_);
  pendingStrokePoints_.clear();
  Q_EMIT previewChanged();
  if (points.size() < 2) return;
  pushUndoSnapshot();
  // The box comes from the whole path; the stored points are thinned to keep saves small.
  CanvasNode node = CanvasNode::stroke(points, toolColorHex_, toolStrokeWidth_);
  if (node.strokePoints) node.strokePoints = canvasgeo::thinStroke(*node.strokePoints);
  appendNode(std::move(node));
}

void CanvasEditorModel::commitPendingShape() {
  const auto start = pendingShapeStart_, current = pendingShapeCurrent_;
  pendingShapeStart_.reset();
  pendingShapeCurrent_.reset();
  Q_EMIT previewChanged();
  if (!start || !current) return;
  const double dx = std::abs(current->x() - start->x()), dy = std::abs(current->y() - start->y());
  if (std::max(dx, dy) < 8) return;
  pushUndoSnapshot();
  CanvasNode node;
  node.id = QStringLiteral("shape:") + newUuid();
  node.kind = Kind::shape;
  node.x = (start->x() + current->x()) / 2;
  node.y = (start->y() + current->y()) / 2;
  node.width = std::max(dx, 10.0);
  node.height = std::max(dy, 10.0);
  node.shapeKind = activeTool_ == Ellipse ? QStringLiteral("ellipse")
                   : activeTool_ == Line  ? QStringLiteral("line")
                                          : QStringLiteral("rectangle");
  node.colorHex = toolColorHex_;
  node.strokeWidth = toolStrokeWidth_;
  appendNode(std::move(node));
}

std::optional<QRectF> CanvasEditorModel::pendingShapeRect() const {
  if (!pendingShapeStart_ || !pendingShapeCurrent_) return std::nullopt;
  return canvasgeo::spanned(*pendingShapeStart_, *pendingShapeCurrent_);
}

std::optional<QRectF> CanvasEditorModel::marqueeRect() const {
  if (!marqueeStart_ || !marqueeCurrent_) return std::nullopt;
  return canvasgeo::spanned(*marqueeStart_, *marqueeCurrent_);
}

void CanvasEditorModel::pinchChanged(double scale) {
  stopViewAnimation();
  zoom_ = canvasgeo::pinchZoom(zoomAccumulator_, scale);
  Q_EMIT viewChanged();
  Q_EMIT overlayChanged();
}

void CanvasEditorModel::pinchEnded() { zoomAccumulator_ = zoom_; }

bool CanvasEditorModel::handleDeleteKey() {
  if (selection_.isEmpty()) return false;
  deleteSelection();
  return true;
}

bool CanvasEditorModel::handleReturnKey() {
  const CanvasNode* node = singleSelectedNode();
  if (selection_.size() != 1 || !node || isDrawing(*node)) return false;
  activateNode(node->id);
  return true;
}

bool CanvasEditorModel::handleArrowKey(int dx, int dy) {
  const double step = snapToGrid_ ? canvasgeo::kGridSize : 1;
  return nudgeSelection(dx * step, dy * step);
}

// ---- the pointer ----------------------------------------------------------------------------

QString CanvasEditorModel::cardAt(double x, double y) const {
  const auto hit = canvasgeo::nodeAt(nodes_, viewport().planePoint({x, y}));
  return hit && canvaschrome::isCard(nodes_[*hit]) ? nodes_[*hit].id : QString();
}

bool CanvasEditorModel::isTextCard(const QString& id) const {
  const CanvasNode* node = canvasgeo::findNode(nodes_, id);
  return node && node->kind == Kind::text;
}

void CanvasEditorModel::pointerPressed(QPointF at, Qt::KeyboardModifiers modifiers) {
  pointerStart_ = at;
  pressModifiers_ = modifiers;
  pointerMoved_ = false;
  pointerMode_ = PointerMode::plane;
  pointerNodeId_.clear();
  const canvasgeo::Viewport view = viewport();
  // Chips lie over the nodes.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    const CanvasNode* from = canvasgeo::findNode(nodes_, it->fromNodeId);
    const CanvasNode* to = canvasgeo::findNode(nodes_, it->toNodeId);
    if (!from || !to) continue;
    const canvaschrome::ChipLayout chip =
        canvaschrome::chipLayout(it->label, view.screenPoint(canvasgeo::connectionMidpoint(*from, *to)));
    if (chip.remove.contains(at)) {
      pointerMode_ = PointerMode::none;
      removeConnection(it->id);
      return;
    }
    if (chip.label.contains(at)) {
      pointerMode_ = PointerMode::none;
      beginChipEdit(it->id);
      return;
    }
  }
  if (activeTool_ != Select) return;
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    const CanvasNode& n = nodes_[i];
    if (!canvaschrome::isCard(n)) continue;
    const QPointF d = at - canvaschrome::connectHandleCenter(canvaschrome::screenRect(n, view));
    if (std::hypot(d.x(), d.y()) <= canvaschrome::kHandleHitRadius) {
      pointerMode_ = PointerMode::connect;
      pointerNodeId_ = n.id;
      return;
    }
  }
  const auto hit = canvasgeo::nodeAt(nodes_, view.planePoint(at));
  if (!hit) return;
  const CanvasNode& node = nodes_[*hit];
  if (canvaschrome::isCard(node) &&
      canvaschrome::cardRemoveButton(canvaschrome::screenRect(node, view)).contains(at)) {
    pointerMode_ = PointerMode::none;
    removeNode(node.id);
    return;
  }
  if (node.id == editingTextNodeId_ && node.kind == Kind::label) return;  // no drag while edited
  pointerMode_ = PointerMode::node;
  pointerNodeId_ = node.id;
}

void CanvasEditorModel::pointerMoved(QPointF at, Qt::KeyboardModifiers modifiers) {
  // Shift held at the press counts for the whole drag, also when a move reports no modifiers.
  modifiers |= pressModifiers_ & Qt::ShiftModifier;
  const QPointF translation = at - pointerStart_;
  if (!pointerMoved_ && std::hypot(translation.x(), translation.y()) < 1) return;
  if (!pointerMoved_ && pointerMode_ == PointerMode::plane) {
    // The drag begins where the pointer went down: the first corner, the first stroke point.
    planeDragChanged(pointerStart_, {0, 0}, modifiers.testFlag(Qt::ShiftModifier));
  }
  pointerMoved_ = true;
  switch (pointerMode_) {
    case PointerMode::none:
      return;
    case PointerMode::plane:
      planeDragChanged(at, translation, modifiers.testFlag(Qt::ShiftModifier));
      return;
    case PointerMode::connect:
      updatePendingConnection(pointerNodeId_, translation);
      return;
    case PointerMode::node: {
      const CanvasNode* node = canvasgeo::findNode(nodes_, pointerNodeId_);
      if (node && canvaschrome::isCard(*node))
        moveCard(pointerNodeId_, translation);
      else
        dragNode(pointerNodeId_, translation);
      return;
    }
  }
}

void CanvasEditorModel::pointerReleased(QPointF at, Qt::KeyboardModifiers modifiers) {
  const PointerMode mode = pointerMode_;
  pointerMode_ = PointerMode::none;
  if (!pointerMoved_) {
    if (mode == PointerMode::node)
      select(pointerNodeId_, modifiers.testFlag(Qt::ShiftModifier));
    else if (mode == PointerMode::plane)
      handlePlaneTap(at.x(), at.y());
    return;
  }
  switch (mode) {
    case PointerMode::none:
      return;
    case PointerMode::plane:
      planeDragEnded();
      return;
    case PointerMode::connect:
      finishConnection(pointerNodeId_, at - pointerStart_);
      return;
    case PointerMode::node:
      endNodeDrag(pointerNodeId_);
      return;
  }
}

void CanvasEditorModel::pointerDoubleClicked(QPointF at) {
  pointerMode_ = PointerMode::none;  // the release that follows is not a click of its own
  const auto hit = canvasgeo::nodeAt(nodes_, viewport().planePoint(at));
  if (!hit) return;
  const CanvasNode& node = nodes_[*hit];
  if (node.kind == Kind::label)
    beginTextEdit(node.id);
  else if (canvaschrome::isCard(node))
    activateNode(node.id);
}

void CanvasEditorModel::pointerHovered(QPointF at) {
  const canvasgeo::Viewport view = viewport();
  QString chip;
  for (const CanvasConnection& c : connections_) {
    const CanvasNode* from = canvasgeo::findNode(nodes_, c.fromNodeId);
    const CanvasNode* to = canvasgeo::findNode(nodes_, c.toNodeId);
    if (from && to &&
        canvaschrome::chipLayout(c.label, view.screenPoint(canvasgeo::connectionMidpoint(*from, *to)))
            .whole()
            .contains(at))
      chip = c.id;
  }
  if (chip != hoveredConnectionId_) {
    hoveredConnectionId_ = chip;
    Q_EMIT previewChanged();
  }
  // The tooltip of the painted control under the pointer, in the order a press tries them.
  QString tip;
  QRectF tipRect;
  for (const CanvasConnection& c : connections_) {
    if (c.id != chip) continue;
    const CanvasNode* from = canvasgeo::findNode(nodes_, c.fromNodeId);
    const CanvasNode* to = canvasgeo::findNode(nodes_, c.toNodeId);
    const canvaschrome::ChipLayout layout =
        canvaschrome::chipLayout(c.label, view.screenPoint(canvasgeo::connectionMidpoint(*from, *to)));
    if (layout.remove.contains(at)) {
      tip = QStringLiteral("Remove connection");
      tipRect = layout.remove;
    } else if (layout.label.contains(at)) {
      tip = chipLabelHelp(c);
      tipRect = layout.label;
    }
  }
  if (tip.isEmpty() && activeTool_ == Select) {
    for (std::size_t i = nodes_.size(); i-- > 0 && tip.isEmpty();) {
      const CanvasNode& n = nodes_[i];
      if (!canvaschrome::isCard(n)) continue;
      const QRectF card = canvaschrome::screenRect(n, view);
      const QPointF center = canvaschrome::connectHandleCenter(card);
      const QPointF d = at - center;
      const double r = canvaschrome::kHandleHitRadius;
      if (std::hypot(d.x(), d.y()) <= r) {
        tip = QStringLiteral("Drag to another card to connect");
        tipRect = QRectF(center - QPointF(r, r), QSizeF(2 * r, 2 * r));
      } else if (canvaschrome::cardRemoveButton(card).contains(at)) {
        tip = QStringLiteral("Remove from canvas");
        tipRect = canvaschrome::cardRemoveButton(card);
      }
    }
  }
  if (tip != hoverTipText_ || tipRect != hoverTipRect_) {
    hoverTipText_ = tip;
    hoverTipRect_ = tipRect;
    Q_EMIT hoverTipChanged();
  }
  const auto hit = canvasgeo::nodeAt(nodes_, view.planePoint(at));
  if (hit && canvaschrome::isCard(nodes_[*hit]))
    setHover(true, nodes_[*hit].id);
  else if (!hoveredNodeId_.isEmpty())
    setHover(false, hoveredNodeId_);
}

}  // namespace mivo
