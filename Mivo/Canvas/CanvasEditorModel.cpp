/*
 * Turns pointer, key and panel actions into edits of the working copy in graph_ and keeps that
 * copy in step with the store. An edit usually takes an undo snapshot, changes the graph, calls
 * graphEdited() so the parts refresh, and then scheduleSave(). Stored changes come back through
 * adoptServiceChanges(), which waits while a drag, an open field or an unwritten edit would be
 * overwritten. While an arrange animation runs, graph_ holds in-between boxes, so the animation is
 * finished before a snapshot or a save reads them.
 */
#include "Canvas/CanvasEditorModel.hpp"

#include <QCoreApplication>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "Canvas/CanvasChrome.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/CountText.hpp"
#include "Data/PendingSaves.hpp"

namespace mivo {

namespace {

using Kind = CanvasNode::Kind;
using Tools = CanvasEditorTools;

// How far (in points) the pointer may slip between a press on a node and its release for a click.
constexpr double kClickTremor = 4;

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Cuts only spaces and tabs, and only at the ends; line breaks stay, unlike with
// QString::trimmed(). For " \tPlan a " start stops at 2 and end at 8, which leaves "Plan a". A
// text of blanks alone ends with start equal to end and gives an empty string.
QString trimmedSpacesAndTabs(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

// The rectangle only carries four numbers. A node's x and y are its centre, as
// commitPendingShape() sets them, so box.x() and box.y() are not a top left corner here and the
// box's edges must not be used.
void placeBox(CanvasNode& node, const QRectF& box) {
  node.x = box.x();
  node.y = box.y();
  node.width = box.width();
  node.height = box.height();
}

}  // namespace

CanvasEditorModel::CanvasEditorModel(QObject* parent) : QObject(parent) {
  // Quitting flushes a save that is still pending; without an application object there is no such
  // signal to wait for.
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, &operations_, &CanvasEditorOperations::flushPendingSave);
  connect(&tools_, &CanvasEditorTools::toolChosen, this, [this](Tool tool) {
    if (tool == Tools::Select) selection_.set({});
  });
  connect(&selection_, &CanvasEditorSelection::chosen, this, &CanvasEditorModel::focusPlane);
  connect(&viewport_, &CanvasEditorViewport::moved, &editing_, &CanvasEditorEditing::refresh);
  // A canvas can load before the plane has a size. showLoadedContent() does nothing then and gets
  // its second chance here.
  connect(&viewport_, &CanvasEditorViewport::planeSizeChanged, this, &CanvasEditorModel::showLoadedContent);
  // base_ belongs to the open canvas alone, so a question about another canvas id is answered with
  // no base.
  operations_.setBaseOf([this](const QString& id) -> std::optional<CanvasWriteBase> {
    return id == canvasId_ ? base_ : std::nullopt;
  });
  connect(&operations_, &CanvasEditorOperations::saveEnded, this, &CanvasEditorModel::saveEnded);
  // A stored change held back while a text was edited in place is taken once the field closes.
  const auto edited = [this] {
    // The same signals come when a field opens, and the editing check lets only the close through.
    // hasLoaded_ keeps out the close that reloadForCanvasChange() causes itself.
    if (hasLoaded_ && !isEditingInPlace()) adoptServiceChanges();
  };
  connect(&editing_, &CanvasEditorEditing::editingTextNodeIdChanged, this, edited);
  connect(&editing_, &CanvasEditorEditing::editingConnectionIdChanged, this, edited);
}

bool CanvasEditorModel::isEditingInPlace() const {
  return !editing_.editingTextNodeId().isEmpty() || !editing_.editingConnectionId().isEmpty();
}

CanvasEditorModel::~CanvasEditorModel() {
  // The store is cut off before the last flush, so a change signal it sends then does not make an
  // editor that is being destroyed adopt and notify.
  if (const auto& store = operations_.store()) disconnect(store.get(), nullptr, this, nullptr);
  operations_.flushPendingSave();
}

void CanvasEditorModel::setStore(std::shared_ptr<CanvasEditorStore> store,
                                 std::unique_ptr<CanvasSaveTimer> timer) {
  // Flushed while the old store is still in place, so the last edits go to the store they were
  // made over.
  operations_.flushPendingSave();
  if (const auto& old = operations_.store()) disconnect(old.get(), nullptr, this, nullptr);
  operations_.setStore(std::move(store), std::move(timer));
  history_.clear();
  CanvasEditorStore* current = operations_.store().get();
  if (current) {
    connect(current, &CanvasEditorStore::canvasesChanged, this, &CanvasEditorModel::adoptServiceChanges);
    connect(current, &CanvasEditorStore::libraryChanged, this, [this] {
      // The index comes first: the graph's listeners and the parts refreshed below may resolve
      // cards through it, and its old pointers may no longer hold.
      graph_.indexLibrary(operations_.store().get());
      Q_EMIT graphChanged();
      selection_.refresh();
      panels_.refresh();
      overlay_.refresh();
    });
  }
  // Indexed before the reload, so the first graphEdited() already finds the new store's notes and
  // saves.
  graph_.indexLibrary(current);
  tools_.adoptStore(current);
  reloadForCanvasChange();
}

void CanvasEditorModel::setService(CanvasService* service) {
  if (service_ == service) return;
  // Done while service_ still names the old service, so a flush request from it no longer reaches
  // operations_. A service may come without pending saves.
  if (service_ && service_->pendingSaves())
    disconnect(service_->pendingSaves(), nullptr, &operations_, nullptr);
  service_ = service;
  if (service && service->pendingSaves())
    connect(service->pendingSaves(), &PendingSaves::flushRequested, &operations_,
            &CanvasEditorOperations::flushPendingSave);
  // Without a service the store is null, and the reload inside setStore() leaves an empty graph.
  setStore(service ? std::make_shared<CanvasServiceEditorStore>(*service) : nullptr);
  Q_EMIT serviceChanged();
}

void CanvasEditorModel::setCanvasId(const QString& id) {
  // Both "canvas:ABC" and "ABC" name canvas "ABC", so going from one form to the other is no
  // change and reloads nothing.
  const QString plain = id.startsWith(QLatin1String("canvas:")) ? id.mid(7) : id;
  if (canvasId_ == plain) return;
  // The old canvas keeps its last edits, and its history stays with it.
  finishNodeAnimation();
  // canvasId_ must still be the old id here: the callback given to setBaseOf() answers only for
  // the open canvas, and after the change this save would get no base from it.
  operations_.flushPendingSave();
  canvasId_ = plain;
  history_.clear();
  Q_EMIT canvasIdChanged();
  reloadForCanvasChange();
}

void CanvasEditorModel::setTitleDraft(const QString& text) {
  if (titleDraft_ == text) return;
  titleDraft_ = text;
  Q_EMIT titleDraftChanged();
}

bool CanvasEditorModel::exists() const {
  const auto& store = operations_.store();
  return store && store->canvasById(canvasId_).has_value();
}

// Compares with the values last announced, not with those before a particular change. It can
// therefore be called after anything that might matter, and the signals still come only on a real
// difference.
void CanvasEditorModel::refreshCanvasState() {
  if (const bool now = exists(); now != notifiedExists_) {
    notifiedExists_ = now;
    Q_EMIT existsChanged();
  }
  if (hasLoaded_ != notifiedLoaded_) {
    notifiedLoaded_ = hasLoaded_;
    Q_EMIT hasLoadedChanged();
  }
}

// ---- loading --------------------------------------------------------------------------------

void CanvasEditorModel::loadFromCanvas() {
  const auto& store = operations_.store();
  const auto canvas = store ? store->canvasById(canvasId_) : std::nullopt;
  // hasLoaded_ stays false for a canvas the store does not know; adoptServiceChanges() tries again
  // at the store's next change.
  if (!canvas) {
    refreshCanvasState();
    return;
  }
  graph_.nodes() = canvas->nodes;
  // A canvas stored without a connection list counts as one with no connections.
  graph_.connections() = canvas->connections.value_or(std::vector<CanvasConnection>{});
  setTitleDraft(canvas->title);
  keepAsBase(*canvas);
  // Set before graphEdited() and showLoadedContent(), as the latter returns while nothing is
  // loaded.
  hasLoaded_ = true;
  refreshCanvasState();
  graphEdited();
  showLoadedContent();
}

// Records what the next save is written over: the stored graph and its server version. shownTitle_
// goes with it, because adoptServiceChanges() compares the draft with it to tell an untouched
// title from one being typed.
void CanvasEditorModel::keepAsBase(const MivoCanvas& canvas) {
  base_ = CanvasWriteBase{canvasmerge::of(canvas), canvas.serverVersion};
  shownTitle_ = canvas.title;
}

void CanvasEditorModel::reloadForCanvasChange() {
  // Both callers have flushed by now. Whatever is still pending belongs to the graph that is about
  // to be emptied.
  operations_.dropPendingSave();
  // Must be false before setEditing() below: closing a field runs the handler from the
  // constructor, which would otherwise adopt the store's canvas in the middle of this reset.
  hasLoaded_ = false;
  base_.reset();
  contentShown_ = false;
  graph_.nodes().clear();
  graph_.connections().clear();
  selection_.setDraggedId({});
  pendingConnection_.reset();
  editing_.setEditing({}, {});
  loadFromCanvas();
  // A successful load has notified already; when nothing loaded, the parts still have to learn
  // that the graph is empty.
  if (!hasLoaded_) graphEdited();
}

void CanvasEditorModel::adoptServiceChanges() {
  const auto& store = operations_.store();
  const auto canvas = store ? store->canvasById(canvasId_) : std::nullopt;
  if (!canvas) {
    refreshCanvasState();
    return;
  }
  // A canvas that reached the store after the editor opened is loaded then, so its edits save.
  if (!hasLoaded_) {
    loadFromCanvas();
    return;
  }
  // Nothing replaces a drag in progress, a text being edited in place (its save goes over the
  // canvas as the edit began, so another device's text is merged, not overwritten) or edits that
  // this editor has not written yet; a save under way answers the stored canvas, which is adopted
  // when it ends.
  if (!selection_.draggedId().isEmpty() || pendingConnection_ || isEditingInPlace() ||
      operations_.isSavePending() || operations_.isSaving())
    return;
  // A title shown as stored follows the stored one; a title being typed stays.
  if (titleDraft_ == shownTitle_) setTitleDraft(canvas->title);
  // Has to follow the title check above, since it overwrites shownTitle_. It also moves the base
  // forward when the graph itself turns out to be unchanged.
  keepAsBase(*canvas);
  // Cards on their way to arranged places go on moving when the store holds just those places.
  std::vector<CanvasNode> settled = graph_.nodes();
  // Builds the shown graph as it will be at the end of the animation. A card on its way from x 0
  // to x 300 that stands at 120 now is compared as 300, so the echo of the arrange save matches
  // and does not cut the travel short.
  for (const auto& [id, from, to] : nodeMoves_)
    for (CanvasNode& node : settled)
      if (node.id == id) placeBox(node, to);
  if (!nodeMoves_.empty() && canvas->nodes == settled) {
    refreshCanvasState();
    return;
  }
  // The store holds something else, so the animation ends before the comparison. Left running, its
  // next frame would write old boxes over the nodes adopted below.
  finishNodeAnimation();
  bool changed = false;
  if (canvas->nodes != graph_.nodes()) {
    graph_.nodes() = canvas->nodes;
    changed = true;
  }
  // Nodes and connections are compared one by one and replaced only where they differ, so a store
  // signal that brings nothing new causes no refresh. A replaced list leaves earlier node pointers
  // invalid.
  const std::vector<CanvasConnection> stored = canvas->connections.value_or(std::vector<CanvasConnection>{});
  if (stored != graph_.connections()) {
    graph_.connections() = stored;
    changed = true;
  }
  refreshCanvasState();
  if (changed) graphEdited();
}

// ---- saving ---------------------------------------------------------------------------------

void CanvasEditorModel::saveEnded(const QString& canvasId, const std::optional<CanvasWriteBase>& sentOver,
                                  const std::optional<MivoCanvas>& stored) {
  // An answer for a canvas that was left meanwhile must not become the base of the open one.
  if (canvasId != canvasId_ || !hasLoaded_) return;
  // The stored canvas is the base of what follows unless a newer stored copy was adopted meanwhile,
  // or a text is being edited in place: the graph shown is not the stored one until it closes.
  const bool sameBase =
      !isEditingInPlace() && sentOver.has_value() == base_.has_value() &&
      (!sentOver || (sentOver->version == base_->version && sentOver->graph == base_->graph));
  if (stored && sameBase) {
    base_ = CanvasWriteBase{canvasmerge::of(*stored), stored->serverVersion};
    shownTitle_ = stored->title;
  }
  // Runs whatever the save brought: a store change that arrived while it was under way was turned
  // away and gets its turn now, unless another reason still holds it back.
  adoptServiceChanges();
}

// The single place that tells the outside and the parts about a changed graph; code that edits
// graph_ calls it afterwards. It does not save, which lets animation frames and drag moves use it
// too.
void CanvasEditorModel::graphEdited() {
  Q_EMIT graphChanged();
  if (const auto count = graph_.nodes().size(); count != notifiedNodes_) {
    notifiedNodes_ = count;
    Q_EMIT nodeCountChanged();
  }
  if (const auto count = graph_.connections().size(); count != notifiedConnections_) {
    notifiedConnections_ = count;
    Q_EMIT connectionCountChanged();
  }
  selection_.refresh();
  editing_.refresh();
  // During a drag this runs for each move, so the panels wait and the overlay takes its drag
  // refresh. endNodeDrag() clears the dragged id and calls here once more, which brings both up to
  // date.
  if (selection_.draggedId().isEmpty()) {
    panels_.refresh();
    overlay_.refresh();
  } else {
    overlay_.refreshDuringDrag();
  }
}

void CanvasEditorModel::scheduleSave() {
  // The graph handed over must hold the places the cards travel to, not the in-between boxes of a
  // running animation.
  finishNodeAnimation();
  const auto& store = operations_.store();
  // Before a load graph_ is the emptied one and must not be written as the canvas's content.
  if (!hasLoaded_ || !store || !store->canvasById(canvasId_)) return;
  operations_.scheduleSave(canvasId_, graph_);
}

// ---- header ---------------------------------------------------------------------------------

void CanvasEditorModel::commitTitle() {
  const auto& store = operations_.store();
  const auto canvas = store ? store->canvasById(canvasId_) : std::nullopt;
  if (!canvas) return;
  // Only the written title is trimmed; the draft keeps what was typed. A blank title, or one equal
  // to the stored title, renames nothing.
  const QString title = trimmedSpacesAndTabs(titleDraft_);
  if (title.isEmpty() || title == canvas->title) return;
  operations_.renameCanvas(canvasId_, title);
}

// Moves the view to the content once per load, when the canvas and a plane size are both there,
// whichever comes last. contentShown_ then keeps a later resize from throwing away the user's own
// pan and zoom.
void CanvasEditorModel::showLoadedContent() {
  if (contentShown_ || !hasLoaded_ || viewport_.planeSize().isEmpty()) return;
  contentShown_ = true;
  const auto [pan, zoom] = viewport_.viewHoldingContent();
  viewport_.jumpTo(pan, zoom);
}

// Expects the nodes to stand at their targets already: it sets them back to the start boxes and
// lets them travel. The list must hold the box before and the box after for each node, as
// autoArrange() collects them.
void CanvasEditorModel::animateNodeMoves(std::vector<std::tuple<QString, QRectF, QRectF>> moves) {
  finishNodeAnimation();
  // With a duration of zero the cards simply stay at the targets.
  if (viewport_.arrangeAnimationMs() <= 0 || moves.empty()) return;
  // Created on first use and used again for later moves. The lambda reads nodeMoves_ at each
  // frame, so it needs no new connection for a new list.
  if (!nodeAnimation_) {
    nodeAnimation_ = new QVariantAnimation(this);
    nodeAnimation_->setStartValue(0.0);
    nodeAnimation_->setEndValue(1.0);
    nodeAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(nodeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      // After the moves have been taken away a late value has nothing to place.
      if (nodeMoves_.empty()) return;
      const double t = value.toDouble();
      // Each number goes linearly from start to target by t, while the easing curve has bent t
      // already. From x 100 to x 300, t = 0.25 gives 100 + 200 * 0.25 = 150. A node removed
      // meanwhile is passed over.
      for (const auto& [id, from, to] : nodeMoves_)
        if (CanvasNode* node = graph_.node(id))
          placeBox(*node, QRectF(from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
                                 from.width() + (to.width() - from.width()) * t,
                                 from.height() + (to.height() - from.height()) * t));
      // No scheduleSave() here: it would finish the animation at its first frame.
      graphEdited();
    });
    connect(nodeAnimation_, &QVariantAnimation::finished, this, &CanvasEditorModel::finishNodeAnimation);
  }
  nodeMoves_ = std::move(moves);
  for (const auto& [id, from, to] : nodeMoves_)
    if (CanvasNode* node = graph_.node(id)) placeBox(*node, from);
  graphEdited();
  nodeAnimation_->setDuration(viewport_.arrangeAnimationMs());
  nodeAnimation_->start();
}

void CanvasEditorModel::finishNodeAnimation() {
  if (nodeMoves_.empty()) return;
  // The list is taken out before anything is notified. graphEdited() may lead back here, and that
  // inner call then finds no moves and returns.
  const auto moves = std::move(nodeMoves_);
  // A moved-from vector is valid but not promised to be empty, and the emptiness of nodeMoves_ is
  // what says that no animation runs.
  nodeMoves_.clear();
  if (nodeAnimation_) nodeAnimation_->stop();
  // Writes the exact targets, so an animation cut off halfway ends where a full one does.
  for (const auto& [id, from, to] : moves)
    if (CanvasNode* node = graph_.node(id)) placeBox(*node, to);
  graphEdited();
}

// Puts the node at the end of the drawing order. The caller takes the undo snapshot first, since
// the list has changed once this returns.
void CanvasEditorModel::appendNode(CanvasNode node) {
  graph_.nodes().push_back(std::move(node));
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::addTextCard() {
  if (!exists()) return;
  const QPointF p = canvasgeo::nextNodePosition(graph_.nodes().size());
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
  // Only notes and saves can be picked; other kinds and unknown names are turned down before any
  // undo step is taken.
  const auto parsed = canvasNodeKind(kind);
  if (!parsed || (*parsed != Kind::note && *parsed != Kind::bookmark) || !exists()) return;
  // The id is built from the kind and the item, not made at random as for text cards. That is what
  // lets the lookup below find an item that is already on the canvas; handleDrop() forms its ids
  // the same way.
  const QString id = kind + QLatin1Char(':') + itemId;
  if (graph_.node(id)) return;  // an item is on a canvas at most once
  const QPointF p = canvasgeo::nextNodePosition(graph_.nodes().size());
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
  const auto& store = operations_.store();
  // One arrangement at a time, and a single node has nothing to be arranged against.
  if (operations_.arranging() || graph_.nodes().size() < 2 || !store) return;
  operations_.setArrangeError({});
  operations_.setArranging(true);
  // A coroutine that takes its data as parameters, not as captures. Parameters are copied into the
  // coroutine's frame, while the lambda object is gone at the end of this statement, so captures
  // would dangle after the first suspension. The store is shared to outlive the wait, and the
  // editor is held weakly.
  [](QPointer<CanvasEditorModel> self, std::shared_ptr<CanvasEditorStore> store, QString canvasId,
     std::vector<CanvasNode> nodes) -> QCoro::Task<void> {
    CanvasArrangeOutcome outcome;
    try {
      outcome = co_await store->arrange(std::move(nodes));
    } catch (const std::exception& error) {
      // An exception becomes a failed outcome, so the code below still resets the arranging flag
      // and shows the message.
      outcome = {false, {}, canvasEditorErrorText(error)};
    }
    // The editor may have been destroyed during the wait.
    if (!self) co_return;
    // Reset before the canvas check; otherwise changing canvas during the wait would leave the
    // flag set and block later arrangements.
    self->operations_.setArranging(false);
    if (self->canvasId_ != canvasId) co_return;
    if (!outcome.arranged) {
      self->operations_.setArrangeError(outcome.message);
      co_return;
    }
    // Only the boxes of nodes that still exist move; nodes added or removed meanwhile stay.
    self->pushUndoSnapshot();
    std::vector<std::tuple<QString, QRectF, QRectF>> moves;
    for (const CanvasNode& placed : outcome.cards)
      if (CanvasNode* node = self->graph_.node(placed.id)) {
        // The current box is recorded before placeBox() overwrites it, as the animation needs both
        // ends.
        const QRectF to(placed.x, placed.y, placed.width, placed.height);
        moves.emplace_back(placed.id, QRectF(node->x, node->y, node->width, node->height), to);
        placeBox(*node, to);
      }
    // The graph is already at its targets here. The save has to come before the animation, because
    // scheduleSave() finishes a running one and the cards would jump.
    self->graphEdited();
    self->scheduleSave();                      // the places found are what gets saved...
    self->animateNodeMoves(std::move(moves));  // ...and the cards travel there
  }(QPointer<CanvasEditorModel>(this), store, canvasId_, graph_.nodes());
}

void CanvasEditorModel::requestDeleteCanvas() {
  if (!exists()) return;
  operations_.setConfirmingDelete(true);
}

void CanvasEditorModel::deleteOpenCanvas() {
  // Works only after requestDeleteCanvas() has raised the flag. The flag is read and then lowered
  // in either case, so one confirmation deletes at most once.
  const bool confirmed = operations_.confirmingDelete();
  operations_.setConfirmingDelete(false);
  if (!confirmed || !exists()) return;
  operations_.deleteCanvas(canvasId_);
}

// ---- graph edits and history ----------------------------------------------------------------

void CanvasEditorModel::pushUndoSnapshot() {
  // Must run before the change it is meant to undo, as it stores the graph as it stands. Finishing
  // the animation keeps half-travelled boxes out of the history, but it can also notify, so
  // callers look nodes up again afterwards.
  finishNodeAnimation();
  history_.push(snapshot());
}

void CanvasEditorModel::restore(CanvasEditorHistory::Snapshot step) {
  graph_.nodes() = std::move(step.nodes);
  graph_.connections() = std::move(step.connections);
  // The selected ids may name nodes that the restored graph does not have.
  selection_.set({});
  graphEdited();
  // An undo or redo is written to the store like any other edit.
  scheduleSave();
}

void CanvasEditorModel::undo() {
  // Checked first, so an undo with nothing to undo does not cut a running animation short.
  if (!history_.canUndo()) return;
  // Comes before snapshot(), so the state kept for redo has the cards at their final places.
  finishNodeAnimation();
  if (auto step = history_.takeUndo(snapshot())) restore(std::move(*step));
}

void CanvasEditorModel::redo() {
  if (!history_.canRedo()) return;
  finishNodeAnimation();
  if (auto step = history_.takeRedo(snapshot())) restore(std::move(*step));
}

void CanvasEditorModel::deleteSelection() {
  // A copy of the ids, because refreshing the selection along the way must not change what the two
  // erasures below look for.
  const QSet<QString> selected = selection_.ids();
  if (selected.isEmpty()) return;
  pushUndoSnapshot();
  std::erase_if(graph_.nodes(), [&selected](const CanvasNode& n) { return selected.contains(n.id); });
  // A connection goes when either end is deleted, so none is left pointing at a missing node.
  std::erase_if(graph_.connections(), [&selected](const CanvasConnection& c) {
    return selected.contains(c.fromNodeId) || selected.contains(c.toNodeId);
  });
  selection_.set({});
  graphEdited();
  scheduleSave();
}

// Moves the selected nodes by plane units, with one undo step per call. The result tells the
// caller whether anything was there to move; with another tool than Select the answer is false.
bool CanvasEditorModel::nudgeSelection(double dx, double dy) {
  if (tools_.tool() != Tools::Select || selection_.ids().isEmpty()) return false;
  pushUndoSnapshot();
  for (CanvasNode& n : graph_.nodes())
    if (selection_.isSelected(n.id)) {
      n.x += dx;
      n.y += dy;
    }
  graphEdited();
  scheduleSave();
  return true;
}

void CanvasEditorModel::setSelectedNodeColor(const QString& hex) {
  const CanvasNode* single = selection_.single();
  if (!single) return;
  // The id is copied and the node looked up again after the snapshot, which may finish an
  // animation and notify in between.
  const QString id = single->id;
  pushUndoSnapshot();
  graph_.node(id)->colorHex = hex;
  graphEdited();
  scheduleSave();
}

namespace {

// Maps a field name to the member itself, so reading and writing share one list of names. An
// unknown name gives null, and the pointer is good only as long as the node it points into.
double* numberField(CanvasNode& node, const QString& field) {
  if (field == QLatin1String("x")) return &node.x;
  if (field == QLatin1String("y")) return &node.y;
  if (field == QLatin1String("width")) return &node.width;
  if (field == QLatin1String("height")) return &node.height;
  return nullptr;
}

}  // namespace

double CanvasEditorModel::selectedNodeNumber(const QString& field) const {
  const CanvasNode* single = selection_.single();
  if (!single) return 0;
  // numberField() needs a node it may write to, so the const one is copied to be read. An unknown
  // field, or no single selected node, reads as 0.
  CanvasNode copy = *single;
  const double* value = numberField(copy, field);
  return value ? *value : 0;
}

void CanvasEditorModel::setSelectedNodeNumber(double value, const QString& field, double minimum) {
  const CanvasNode* single = selection_.single();
  // NaN and infinity are refused here, before they can reach the geometry or a save.
  if (!single || !std::isfinite(value)) return;
  const QString id = single->id;
  // The name is tried on a copy first, so an unknown field leaves no empty undo step behind. The
  // value is then raised to the minimum: 3 with a minimum of 10 is stored as 10.
  CanvasNode probe = *single;
  if (!numberField(probe, field)) return;
  pushUndoSnapshot();
  *numberField(*graph_.node(id), field) = std::max(value, minimum);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::removeConnection(const QString& id) {
  auto& connections = graph_.connections();
  if (std::none_of(connections.begin(), connections.end(),
                   [&id](const CanvasConnection& c) { return c.id == id; })) {
    scheduleSave();
    return;
  }
  pushUndoSnapshot();
  std::erase_if(graph_.connections(), [&id](const CanvasConnection& c) { return c.id == id; });
  if (editing_.editingConnectionId() == id) editing_.cancelChipEdit();
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::setConnectionLabel(const QString& id, const QString& text) {
  // A lambda because the search runs twice: the snapshot may finish an animation and notify, so
  // the first iterator is not used past it.
  const auto find = [this, &id] {
    auto& connections = graph_.connections();
    return std::find_if(connections.begin(), connections.end(),
                        [&id](const CanvasConnection& c) { return c.id == id; });
  };
  const auto it = find();
  if (it == graph_.connections().end()) return;
  const QString trimmed = text.trimmed();
  // A label of blanks alone is stored as no label, so clearing the field removes it.
  const std::optional<QString> label = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
  // An unchanged label takes no undo step, though the refresh and the save below still run.
  if (it->label != label) {
    pushUndoSnapshot();
    find()->label = label;
  }
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::removeNode(const QString& id) {
  pushUndoSnapshot();
  std::erase_if(graph_.nodes(), [&id](const CanvasNode& n) { return n.id == id; });
  std::erase_if(graph_.connections(),
                [&id](const CanvasConnection& c) { return c.fromNodeId == id || c.toNodeId == id; });
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::disconnectAll(const QString& id) {
  pushUndoSnapshot();
  std::erase_if(graph_.connections(),
                [&id](const CanvasConnection& c) { return c.fromNodeId == id || c.toNodeId == id; });
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::alignSelection(int mode) {
  // The number is cast to an enum below, so anything outside 0 to 5 is stopped here.
  if (mode < 0 || mode > 5) return;
  // Works on a copy: when align() changes nothing, neither the graph nor the history is touched,
  // and otherwise the snapshot still sees the nodes as they were.
  std::vector<CanvasNode> moved = graph_.nodes();
  if (!canvasgeo::align(moved, selection_.ids(), static_cast<canvasgeo::AlignMode>(mode))) return;
  pushUndoSnapshot();
  graph_.nodes() = std::move(moved);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::distributeSelection(int axis) {
  // Same pattern as alignSelection(), with only two axes, 0 and 1.
  if (axis < 0 || axis > 1) return;
  std::vector<CanvasNode> moved = graph_.nodes();
  if (!canvasgeo::distribute(moved, selection_.ids(), static_cast<canvasgeo::DistributeAxis>(axis))) return;
  pushUndoSnapshot();
  graph_.nodes() = std::move(moved);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::selectNodesInMarquee(QPointF from, QPointF to) {
  selection_.set(canvasgeo::nodesInMarquee(graph_.nodes(), from, to));
}

// ---- node gestures --------------------------------------------------------------------------

void CanvasEditorModel::moveCard(const QString& id, QPointF translation) {
  // No dragged id yet means that this is the first move. It records the start and takes the
  // snapshot; later moves of the same drag skip this.
  if (selection_.draggedId().isEmpty()) {
    const CanvasNode* node = graph_.node(id);
    if (!node) return;
    selection_.setDraggedId(id);
    dragStart_ = {node->x, node->y};
    pushUndoSnapshot();  // one step per drag, so a card move can be undone
  }
  // Only the node that began the drag follows it.
  if (selection_.draggedId() != id) return;
  CanvasNode* node = graph_.node(id);
  if (!node) return;
  // The translation is the whole way from the press in view points, and dividing by the zoom gives
  // plane units: 50 points at zoom 2 move the card by 25. Adding it to the start, not to the
  // current place, keeps rounding from piling up.
  node->x = dragStart_.x() + translation.x() / viewport_.zoom();
  node->y = dragStart_.y() + translation.y() / viewport_.zoom();
  graphEdited();
}

// Works like moveCard(), for the nodes that are not cards, and also obeys the grid.
void CanvasEditorModel::dragNode(const QString& id, QPointF translation) {
  if (selection_.draggedId().isEmpty()) {
    const CanvasNode* node = graph_.node(id);
    if (!node) return;
    selection_.setDraggedId(id);
    dragStart_ = {node->x, node->y};
    pushUndoSnapshot();
  }
  if (selection_.draggedId() != id) return;
  CanvasNode* node = graph_.node(id);
  if (!node) return;
  QPointF p = dragStart_ + translation / viewport_.zoom();
  // Snaps the place reached from the start, not the single step. Small pointer moves thus add up
  // until the next grid point is near, where snapped steps could keep the node stuck.
  if (tools_.snapToGrid()) p = canvasgeo::snap(p);
  node->x = p.x();
  node->y = p.y();
  graphEdited();
}

void CanvasEditorModel::endNodeDrag(const QString& id) {
  if (selection_.draggedId() != id) return;
  // Cleared before graphEdited(), which then gives the panels the refresh they missed. The drag is
  // saved once, here, not at each move.
  selection_.setDraggedId({});
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::setHover(bool hovering, const QString& id) {
  if (hovering) {
    if (hoveredNodeId_ == id) return;
    hoveredNodeId_ = id;
  } else {
    // A leave counts only for the node that is hovered now. If the enter of B comes before the
    // leave of A, the late leave does not clear B.
    if (hoveredNodeId_ != id) return;
    hoveredNodeId_.clear();
  }
  Q_EMIT previewChanged();
}

void CanvasEditorModel::updatePendingConnection(const QString& fromId, QPointF translation) {
  const CanvasNode* card = graph_.node(fromId);
  if (!card) return;
  // x is the centre, so half the width to the right is the middle of the right edge: centre 100
  // and width 200 start the line at x 200.
  const QPointF start(card->x + card->width * 0.5, card->y);
  pendingConnection_ = PendingConnection{fromId, start, start + translation / viewport_.zoom()};
  Q_EMIT previewChanged();
}

void CanvasEditorModel::finishConnection(const QString& fromId, QPointF translation) {
  const CanvasNode* card = graph_.node(fromId);
  // The preview line goes whatever comes next, also when the card is gone or nothing lies under
  // the end point.
  pendingConnection_.reset();
  Q_EMIT previewChanged();
  if (!card) return;
  const double zoom = viewport_.zoom();
  const QPointF end(card->x + card->width * 0.5 + translation.x() / zoom, card->y + translation.y() / zoom);
  const auto target = canvasgeo::nodeAt(graph_.nodes(), end);
  if (!target) return;
  const QString toId = graph_.nodes()[*target].id;
  if (toId == fromId) return;
  const auto& connections = graph_.connections();
  // Direction counts: an existing connection from A to B stops a second one from A to B, but not
  // one from B to A.
  if (std::any_of(connections.begin(), connections.end(),
                  [&](const CanvasConnection& c) { return c.fromNodeId == fromId && c.toNodeId == toId; }))
    return;
  pushUndoSnapshot();
  graph_.connections().push_back({newUuid(), fromId, toId, std::nullopt});
  graphEdited();
  scheduleSave();
}

// ---- text editing ---------------------------------------------------------------------------

void CanvasEditorModel::activateNode(const QString& id) {
  const CanvasNode* node = graph_.node(id);
  if (!node) return;
  // Notes and saves are opened by whoever listens to the signals, and one without a reference
  // opens nothing. Texts and labels are edited in place; the remaining kinds do nothing.
  switch (node->kind) {
    case Kind::note:
      if (node->refId) Q_EMIT openNote(*node->refId);
      break;
    case Kind::bookmark:
      if (node->refId) Q_EMIT openBookmark(*node->refId);
      break;
    case Kind::text:
    case Kind::label:
      editing_.beginTextEdit(id);
      break;
    default:
      break;
  }
}

void CanvasEditorModel::commitLabelEdit() {
  const QString id = editing_.editingTextNodeId();
  const QString draft = editing_.editingTextDraft();
  pushUndoSnapshot();
  if (CanvasNode* node = graph_.node(id)) node->text = draft;
  editing_.setEditing({}, draft);
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::commitTextEdit() {
  const QString id = editing_.editingTextNodeId();
  if (id.isEmpty()) return;
  const QString draft = editing_.editingTextDraft();
  const CanvasNode* node = graph_.node(id);
  // An unchanged text takes no undo step and no save. A node without any text differs from an
  // empty draft, as the comparison is between optionals.
  if (!node || node->text == std::optional(draft)) return;
  pushUndoSnapshot();
  graph_.node(id)->text = draft;
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::saveTextEdit() {
  // The order matters: the commit needs the editing id, which closing clears. It also has a
  // changed text's save scheduled by then, so the adoption that the close sets off is held back
  // and does not put the stored text over the new one.
  commitTextEdit();
  editing_.cancelTextEdit();
}

void CanvasEditorModel::commitChipEdit() {
  // Read before endChipEdit() clears it. Closing first lets a held-back store change in, and the
  // label is then set on that newer graph; if the connection is gone from it, setConnectionLabel()
  // does nothing.
  const QString id = editing_.editingConnectionId();
  editing_.endChipEdit();
  if (!id.isEmpty()) setConnectionLabel(id, editing_.chipDraft());
}

// ---- the plane ------------------------------------------------------------------------------

bool CanvasEditorModel::handleDrop(const std::vector<CanvasDropPayload>& items, QPointF at) {
  if (items.empty()) return false;
  const QPointF p = viewport_.geometry().planePoint(at);
  // One step for the whole drop, taken at the first item that is new. A drop of items that are all
  // on the canvas already leaves the history alone.
  bool snapshotTaken = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const CanvasDropPayload& item = items[i];
    const Kind kind = item.kind == CanvasDropPayload::Kind::bookmark ? Kind::bookmark : Kind::note;
    const QString id = rawValue(kind) + QLatin1Char(':') + item.id;
    // Nodes are added inside the loop, so this also catches an item that occurs twice in the same
    // drop.
    if (graph_.node(id)) continue;
    if (!snapshotTaken) {
      pushUndoSnapshot();
      snapshotTaken = true;
    }
    CanvasNode node;
    node.id = id;
    node.kind = kind;
    node.refId = item.id;
    node.x = p.x();
    // Cascades the cards by their index in the drop: the first lies at the drop point, the third 2
    // * 30 = 60 below. A skipped item still uses up its place.
    node.y = p.y() + 30.0 * static_cast<double>(i);
    node.width = kCardWidth;
    node.height = kCardHeight;
    graph_.nodes().push_back(std::move(node));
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
  if (tools_.tool() == Tools::Select) {
    selection_.set({});
    Q_EMIT focusPlane();
    return;
  }
  // A tap with a drawing tool does nothing, as those need a drag.
  if (tools_.tool() != Tools::Label) return;
  QPointF p = viewport_.geometry().planePoint({x, y});
  if (tools_.snapToGrid()) p = canvasgeo::snap(p);
  pushUndoSnapshot();
  CanvasNode node;
  node.id = QStringLiteral("label:") + newUuid();
  node.kind = Kind::label;
  node.text = QStringLiteral("New label");
  node.x = p.x();
  node.y = p.y();
  node.width = 200;
  node.height = 24;
  node.colorHex = tools_.toolColorHex();
  node.fontSize = 16;
  // Copied because the node is moved into the list on the next line. It must be in the graph
  // before setEditing(), so that the field can find its kind and place.
  const QString id = node.id;
  graph_.nodes().push_back(std::move(node));
  editing_.setEditing(id, QStringLiteral("New label"));
  graphEdited();
  scheduleSave();
}

void CanvasEditorModel::planeDragChanged(QPointF location, QPointF translation, bool shift) {
  // A node drag or a connection in progress owns the pointer; the plane must not pan or draw under
  // it.
  if (!selection_.draggedId().isEmpty() || pendingConnection_) return;
  const QPointF cur = viewport_.geometry().planePoint(location);
  switch (tools_.tool()) {
    case Tools::Select:
      if (shift) {
        // The first call fixes one corner and later calls move only the other.
        if (!marqueeStart_) marqueeStart_ = cur;
        marqueeCurrent_ = cur;
        Q_EMIT previewChanged();
      } else {
        // Gets the whole way from the press, not the step since the last call; panEnded() closes
        // the pan at the release.
        viewport_.panBy(translation);
      }
      break;
    case Tools::Pen:
      // Points are kept in plane units, so the stroke does not depend on the zoom it was drawn at.
      pendingStrokePoints_.push_back({cur.x(), cur.y()});
      Q_EMIT previewChanged();
      break;
    case Tools::Rectangle:
    case Tools::Ellipse:
    case Tools::Line:
      if (!pendingShapeStart_) pendingShapeStart_ = cur;
      pendingShapeCurrent_ = cur;
      Q_EMIT previewChanged();
      break;
    case Tools::Label:
      break;
  }
}

void CanvasEditorModel::planeDragEnded() {
  if (!selection_.draggedId().isEmpty() || pendingConnection_) return;
  switch (tools_.tool()) {
    case Tools::Select:
      // What the drag began decides, not the keys at the release: with both marquee corners set it
      // was a selection, otherwise a pan.
      if (marqueeStart_ && marqueeCurrent_)
        selectNodesInMarquee(*marqueeStart_, *marqueeCurrent_);
      else
        viewport_.panEnded();
      marqueeStart_.reset();
      marqueeCurrent_.reset();
      Q_EMIT previewChanged();
      break;
    case Tools::Pen:
      commitPendingStroke();
      break;
    case Tools::Rectangle:
    case Tools::Ellipse:
    case Tools::Line:
      commitPendingShape();
      break;
    case Tools::Label:
      break;
  }
}

void CanvasEditorModel::commitPendingStroke() {
  // Taken out before the signal, so listeners already see the preview gone, and the next stroke
  // starts empty even when this one is dropped.
  std::vector<CanvasPoint> points = std::move(pendingStrokePoints_);
  pendingStrokePoints_.clear();
  Q_EMIT previewChanged();
  if (points.size() < 2) return;
  pushUndoSnapshot();
  // The box comes from the whole path; the stored points are thinned to keep saves small.
  CanvasNode node = CanvasNode::stroke(points, tools_.toolColorHex(), tools_.toolStrokeWidth());
  if (node.strokePoints) node.strokePoints = canvasgeo::thinStroke(*node.strokePoints);
  appendNode(std::move(node));
}

void CanvasEditorModel::commitPendingShape() {
  // Copied before the reset, which takes the preview away because pendingShapeRect() reads the
  // same two points.
  const auto start = pendingShapeStart_, current = pendingShapeCurrent_;
  pendingShapeStart_.reset();
  pendingShapeCurrent_.reset();
  Q_EMIT previewChanged();
  if (!start || !current) return;
  const double dx = std::abs(current->x() - start->x()), dy = std::abs(current->y() - start->y());
  // Under 8 plane units on the longer side the drag is dropped before any undo step: 5 by 7 makes
  // no shape, 8 by 0 does.
  if (std::max(dx, dy) < 8) return;
  pushUndoSnapshot();
  CanvasNode node;
  node.id = QStringLiteral("shape:") + newUuid();
  node.kind = Kind::shape;
  // Stores the centre and gives each side at least 10. A drag from (100, 100) to (140, 103) has
  // sides 40 and 3 and becomes a node at (120, 101.5), 40 wide and 10 high.
  node.x = (start->x() + current->x()) / 2;
  node.y = (start->y() + current->y()) / 2;
  node.width = std::max(dx, 10.0);
  node.height = std::max(dy, 10.0);
  node.shapeKind = tools_.tool() == Tools::Ellipse ? QStringLiteral("ellipse")
                   : tools_.tool() == Tools::Line  ? QStringLiteral("line")
                                                   : QStringLiteral("rectangle");
  node.colorHex = tools_.toolColorHex();
  node.strokeWidth = tools_.toolStrokeWidth();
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

bool CanvasEditorModel::handleDeleteKey() {
  if (selection_.ids().isEmpty()) return false;
  deleteSelection();
  return true;
}

bool CanvasEditorModel::handleReturnKey() {
  const CanvasNode* node = selection_.single();
  // Return on a selected drawing is left unhandled, since a drawing has nothing to open or edit.
  if (selection_.ids().size() != 1 || !node || canvaschrome::isDrawing(*node)) return false;
  activateNode(node->id);
  return true;
}

bool CanvasEditorModel::handleArrowKey(int dx, int dy) {
  // With snapping on an arrow key moves by a whole grid step, otherwise by one plane unit,
  // whatever the zoom.
  const double step = tools_.snapToGrid() ? canvasgeo::kGridSize : 1;
  return nudgeSelection(dx * step, dy * step);
}

// ---- the pointer ----------------------------------------------------------------------------

QString CanvasEditorModel::countText() const {
  return mivo::countText(nodeCount()) + QStringLiteral(" items");
}

QString CanvasEditorModel::cardAt(double x, double y) const {
  const auto hit = canvasgeo::nodeAt(graph_.nodes(), viewport_.geometry().planePoint({x, y}));
  // Only the node that nodeAt() picks is looked at: if that is a drawing, a card beneath it is not
  // reported.
  return hit && canvaschrome::isCard(graph_.nodes()[*hit]) ? graph_.nodes()[*hit].id : QString();
}

bool CanvasEditorModel::isTextCard(const QString& id) const {
  const CanvasNode* node = graph_.node(id);
  return node && node->kind == Kind::text;
}

// Decides what the whole gesture will be and leaves it in pointerMode_; moves and the release act
// on that mode alone. Connection chips are tried first, then connect handles, then the node
// bodies, and whatever hits nothing stays a plane gesture.
void CanvasEditorModel::pointerPressed(QPointF at, Qt::KeyboardModifiers modifiers) {
  pointerStart_ = at;
  pressModifiers_ = modifiers;
  pointerMoved_ = false;
  pointerMode_ = PointerMode::plane;
  pointerNodeId_.clear();
  const canvasgeo::Viewport view = viewport_.geometry();
  // Chips lie over the nodes.
  for (auto it = graph_.connections().rbegin(); it != graph_.connections().rend(); ++it) {
    const CanvasNode* from = graph_.node(it->fromNodeId);
    const CanvasNode* to = graph_.node(it->toNodeId);
    // A connection with a missing end has no midpoint and so no chip to press.
    if (!from || !to) continue;
    const canvaschrome::ChipLayout chip =
        canvaschrome::chipLayout(it->label, view.screenPoint(canvasgeo::connectionMidpoint(*from, *to)));
    if (chip.remove.contains(at)) {
      // The press has done its work; mode none makes the moves and the release that follow do
      // nothing.
      pointerMode_ = PointerMode::none;
      removeConnection(it->id);
      return;
    }
    if (chip.label.contains(at)) {
      pointerMode_ = PointerMode::none;
      editing_.beginChipEdit(it->id);
      return;
    }
  }
  // With any other tool the press belongs to the plane even over a node, so one can draw across
  // cards.
  if (tools_.tool() != Tools::Select) return;
  // Goes from the last drawn node to the first. The test comes before the decrement, so the
  // unsigned index covers size - 1 down to 0 without wrapping. Handles go before bodies, or a node
  // beneath a handle would take the press.
  for (std::size_t i = graph_.nodes().size(); i-- > 0;) {
    const CanvasNode& n = graph_.nodes()[i];
    if (!canvaschrome::isCard(n)) continue;
    const QPointF d = at - canvaschrome::connectHandleCenter(canvaschrome::screenRect(n, view));
    if (std::hypot(d.x(), d.y()) <= canvaschrome::kHandleHitRadius) {
      pointerMode_ = PointerMode::connect;
      pointerNodeId_ = n.id;
      return;
    }
  }
  const auto hit = canvasgeo::nodeAt(graph_.nodes(), view.planePoint(at));
  if (!hit) return;
  const CanvasNode& node = graph_.nodes()[*hit];
  if (canvaschrome::isCard(node) &&
      canvaschrome::cardRemoveButton(canvaschrome::screenRect(node, view)).contains(at)) {
    pointerMode_ = PointerMode::none;
    removeNode(node.id);
    return;
  }
  if (node.id == editing_.editingTextNodeId() && node.kind == Kind::label) return;  // no drag while edited
  pointerMode_ = PointerMode::node;
  pointerNodeId_ = node.id;
}

void CanvasEditorModel::pointerMoved(QPointF at, Qt::KeyboardModifiers modifiers) {
  // Shift held at the press counts for the whole drag, also when a move reports no modifiers.
  modifiers |= pressModifiers_ & Qt::ShiftModifier;
  const QPointF translation = at - pointerStart_;
  const double travelled = std::hypot(translation.x(), translation.y());
  // Less than one point is no movement in any mode. A node waits longer: a slip of 3 points on it
  // stays a click, while the same slip on the plane is already a drag.
  if (!pointerMoved_ && travelled < 1) return;
  // A node follows the pointer once it has left the press's tremor: a click that slips a point or
  // two is a click, which selects the node, not a drag that moves it.
  if (!pointerMoved_ && pointerMode_ == PointerMode::node && travelled < kClickTremor) return;
  if (!pointerMoved_ && pointerMode_ == PointerMode::plane) {
    // The drag begins where the pointer went down: the first corner, the first stroke point.
    planeDragChanged(pointerStart_, {0, 0}, modifiers.testFlag(Qt::ShiftModifier));
  }
  // Stays set until the next press, so coming back to the starting point does not turn a drag into
  // a click again.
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
      // Looked up at each move, as the node may have gone from the graph since the press.
      const CanvasNode* node = graph_.node(pointerNodeId_);
      if (node && canvaschrome::isCard(*node))
        moveCard(pointerNodeId_, translation);
      else
        dragNode(pointerNodeId_, translation);
      return;
    }
  }
}

void CanvasEditorModel::pointerReleased(QPointF at, Qt::KeyboardModifiers modifiers) {
  // Taken and reset first, so moves that come after the release without a new press do nothing.
  const PointerMode mode = pointerMode_;
  pointerMode_ = PointerMode::none;
  if (!pointerMoved_) {
    // Without movement this was a click: it selects the node, with Shift passed on to the
    // selection, or taps the plane. A press on a connect handle that did not move does nothing.
    if (mode == PointerMode::node)
      selection_.select(pointerNodeId_, modifiers.testFlag(Qt::ShiftModifier));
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
  const auto hit = canvasgeo::nodeAt(graph_.nodes(), viewport_.geometry().planePoint(at));
  if (!hit) return;
  // The kind decides: a label opens its field, a card does what activateNode() does for it, and
  // other nodes ignore the double click.
  const CanvasNode& node = graph_.nodes()[*hit];
  if (node.kind == Kind::label)
    editing_.beginTextEdit(node.id);
  else if (canvaschrome::isCard(node))
    activateNode(node.id);
}

void CanvasEditorModel::pointerHovered(QPointF at) {
  const canvasgeo::Viewport view = viewport_.geometry();
  // The loop below does not stop at a hit, so the last matching connection wins. That is the same
  // chip a press finds, which walks the list from the end.
  QString chip;
  for (const CanvasConnection& c : graph_.connections()) {
    const CanvasNode* from = graph_.node(c.fromNodeId);
    const CanvasNode* to = graph_.node(c.toNodeId);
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
  for (const CanvasConnection& c : graph_.connections()) {
    // `chip` is set only for a connection whose two ends were found, so the lookups below need no
    // null check.
    if (c.id != chip) continue;
    const CanvasNode* from = graph_.node(c.fromNodeId);
    const CanvasNode* to = graph_.node(c.toNodeId);
    const canvaschrome::ChipLayout layout =
        canvaschrome::chipLayout(c.label, view.screenPoint(canvasgeo::connectionMidpoint(*from, *to)));
    if (layout.remove.contains(at)) {
      tip = QStringLiteral("Remove connection");
      tipRect = layout.remove;
    } else if (layout.label.contains(at)) {
      tip = canvasChipLabelHelp(c);
      tipRect = layout.label;
    }
  }
  // Chips go before cards here too, and the controls of a card are offered only with the Select
  // tool, the one whose press uses them.
  if (tip.isEmpty() && tools_.tool() == Tools::Select) {
    for (std::size_t i = graph_.nodes().size(); i-- > 0 && tip.isEmpty();) {
      const CanvasNode& n = graph_.nodes()[i];
      if (!canvaschrome::isCard(n)) continue;
      const QRectF card = canvaschrome::screenRect(n, view);
      const QPointF center = canvaschrome::connectHandleCenter(card);
      const QPointF d = at - center;
      const double r = canvaschrome::kHandleHitRadius;
      if (std::hypot(d.x(), d.y()) <= r) {
        tip = QStringLiteral("Drag to another card to connect");
        // The hit area is a circle around the centre; the tooltip gets the square that encloses
        // it.
        tipRect = QRectF(center - QPointF(r, r), QSizeF(2 * r, 2 * r));
      } else if (canvaschrome::cardRemoveButton(card).contains(at)) {
        tip = QStringLiteral("Remove from canvas");
        tipRect = canvaschrome::cardRemoveButton(card);
      }
    }
  }
  // Called with an empty tip as well, so the overlay hears when the pointer has left a control.
  overlay_.setHoverTip(tip, tipRect);
  // Only cards count as hovered; over a drawing or the bare plane the last hovered card is let go.
  const auto hit = canvasgeo::nodeAt(graph_.nodes(), view.planePoint(at));
  if (hit && canvaschrome::isCard(graph_.nodes()[*hit]))
    setHover(true, graph_.nodes()[*hit].id);
  else if (!hoveredNodeId_.isEmpty())
    setHover(false, hoveredNodeId_);
}

}  // namespace mivo
