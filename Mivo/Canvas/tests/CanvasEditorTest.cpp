// The canvas editor's model over a fake store and a fake clock: the debounced save and its flush
// (switch, close), the late canvas, adoption of stored changes, the undo history and which edits
// it records, the tools' commits with their edge cases, drops, connections, text editing, the
// inspector's edits, auto-arrange by id and deleting a canvas only after confirmation; the
// texts the editor shows and speaks.
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

#include "Canvas/CanvasChrome.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasNodeText.hpp"

using namespace mivo;
using Kind = CanvasNode::Kind;

namespace {

// One call of updateGraph as it arrived. The values are copies, so a test can still compare them
// after the store or the editor has moved on.
struct SaveCall {
  QString canvasId;
  std::vector<CanvasNode> nodes;
  std::vector<CanvasConnection> connections;
  std::optional<CanvasWriteBase> base;
};

// Keeps everything in memory and answers at once: its coroutines await nothing, so each has
// finished when the call returns. A test can therefore check saves, renames and deletes straight
// after the act that causes them, without running an event loop.
class FakeStore final : public CanvasEditorStore {
 public:
  // Open to the tests, which may change it directly to stand for a change made elsewhere; such a
  // change is not announced until the test emits canvasesChanged itself.
  std::map<QString, MivoCanvas> canvases;
  std::vector<SaveCall> saves;
  QStringList renames, deletes;
  std::vector<Note> noteList;
  std::vector<Bookmark> bookmarkList;
  // Runs inside arrange() before its answer, so a test can edit the canvas while the editor is
  // still waiting for the arranged nodes.
  std::function<void()> duringArrange;
  CanvasArrangeOutcome arrangeOutcome;

  // Replaces the whole canvas and announces it, as a change coming from another device would. The
  // title is "Plan" each time, which the title checks in headerOperations count on, and the
  // connections are present even when empty.
  void put(const QString& id, std::vector<CanvasNode> nodes = {},
           std::vector<CanvasConnection> connections = {}) {
    MivoCanvas c;
    c.setStoredID(id);
    c.title = QStringLiteral("Plan");
    c.nodes = std::move(nodes);
    c.connections = std::move(connections);
    canvases[id] = c;
    Q_EMIT canvasesChanged();
  }
  std::optional<MivoCanvas> canvasById(const QString& id) const override {
    const auto it = canvases.find(id);
    return it == canvases.end() ? std::nullopt : std::optional(it->second);
  }
  QCoro::Task<MivoCanvas> updateGraph(QString id, std::vector<CanvasNode> nodes,
                                      std::vector<CanvasConnection> connections,
                                      std::optional<CanvasWriteBase> base) override {
    // The call is recorded before the vectors are moved from, since afterwards they would be
    // empty. It is recorded even for a canvas the store does not hold, so a check that nothing was
    // saved also catches a save sent for a missing canvas.
    saves.push_back({id, nodes, connections, base});
    if (canvases.count(id)) {
      // The graph is replaced and not merged, whatever base was named. After a save the store
      // holds exactly what the editor sent.
      canvases[id].nodes = std::move(nodes);
      canvases[id].connections = std::move(connections);
      Q_EMIT canvasesChanged();
    }
    MivoCanvas stored = canvases[id];  // a copy: co_return moves from what it is given
    co_return stored;
  }
  QCoro::Task<void> renameCanvas(QString id, QString title) override {
    renames << title;
    canvases[id].title = title;
    co_return;
  }
  QCoro::Task<void> deleteCanvas(QString id) override {
    deletes << id;
    // The canvas is gone before the signal goes out, so a listener that looks it up during the
    // signal already finds nothing.
    canvases.erase(id);
    Q_EMIT canvasesChanged();
    co_return;
  }
  QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode>) override {
    if (duringArrange) duringArrange();
    co_return arrangeOutcome;
  }
  const std::vector<Note>& notes() const override { return noteList; }
  BookmarkRows bookmarks() const override { return bookmarkList; }
  bool snapToGrid() const override { return snap; }
  void setSnapToGrid(bool on) override { snap = on; }
  bool snap = false;
};

// A clock the test moves by hand; the timer fires when its deadline is reached.
struct FakeClock {
  // In milliseconds, as the delays given to the timer are.
  qint64 now = 0;
};

// Holds a single deadline. Starting again replaces it, which is what turns a run of edits into one
// save: the delay counts anew from the last start.
class FakeTimer final : public CanvasSaveTimer {
 public:
  explicit FakeTimer(FakeClock& clock) : clock_(clock) {}
  void start(int ms, std::function<void()> fire) override {
    deadline_ = clock_.now + ms;
    fire_ = std::move(fire);
  }
  // Clearing the deadline is enough to stop it: advance() calls the stored function only while a
  // deadline is set.
  void stop() override { deadline_.reset(); }
  bool isActive() const override { return deadline_.has_value(); }
  // Jumps the clock in one step and fires at most once, also when the jump goes far beyond the
  // deadline. Reaching the deadline exactly counts, so a delay of 400 fires after 399 and then 1.
  void advance(qint64 ms) {
    clock_.now += ms;
    if (deadline_ && clock_.now >= *deadline_) {
      // The deadline is cleared before the call, so the function sees an inactive timer, and a
      // deadline it sets by starting the timer again is kept.
      deadline_.reset();
      fire_();
    }
  }

 private:
  FakeClock& clock_;
  std::optional<qint64> deadline_;
  std::function<void()> fire_;
};

// x and y are the node's centre. Cards take their refId from what follows the first colon of the
// id, so "note:n1" refers to "n1"; drawings, labels and text cards get none.
CanvasNode node(const QString& id, Kind kind, double x, double y, double w = 100, double h = 40) {
  CanvasNode n;
  n.id = id;
  n.kind = kind;
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  if (kind == Kind::note || kind == Kind::bookmark) n.refId = id.section(':', 1);
  return n;
}

// An editor on canvas "c1" with its store, clock and timer. The model is declared last and so
// destroyed first: it owns the timer, which holds a reference to the clock, and closing it may
// still save into the store.
struct Editor {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  FakeClock clock;
  // Points into the timer the model owns, so it must not be used once the model is reset.
  FakeTimer* timer = nullptr;
  std::unique_ptr<CanvasEditorModel> model = std::make_unique<CanvasEditorModel>();

  // With `present` false the store starts without the canvas, which gives the state of an editor
  // opened before its canvas has arrived.
  explicit Editor(std::vector<CanvasNode> nodes = {}, std::vector<CanvasConnection> connections = {},
                  bool present = true) {
    if (present) store->put(QStringLiteral("c1"), std::move(nodes), std::move(connections));
    auto t = std::make_unique<FakeTimer>(clock);
    timer = t.get();
    model->setCanvasId(QStringLiteral("c1"));
    model->setStore(store, std::move(t));
    // Puts the canvas origin at plane point (400, 300) in the default view, with canvas units and
    // plane points of equal length. The numbers in the tests below rest on this size.
    model->viewport()->setPlaneSize({800, 600});
    // Snapping is off unless a test turns it on, so that moves end at the exact numbers the tests
    // name.
    model->tools()->setSnapToGrid(false);
  }
  // Plane points of a canvas point in the default view.
  QPointF at(double x, double y) const { return model->geometry().screenPoint({x, y}); }
  // Presses, moves in equal steps and releases, all in plane points and not canvas units. Four
  // steps from 0 to 100 report 25, 50, 75 and 100 before the release.
  void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier, int steps = 4) {
    model->pointerPressed(from, mods);
    for (int i = 1; i <= steps; ++i) model->pointerMoved(from + (to - from) * i / steps, mods);
    model->pointerReleased(to, mods);
  }
  // The id must exist, because the result of the search is dereferenced unchecked. The reference
  // points into the model's own nodes, so it should be read before the next edit replaces or moves
  // them.
  const CanvasNode& n(const QString& id) const { return *canvasgeo::findNode(model->nodes(), id); }
};

// The notifications of the editor's own properties and its parts', named "part.property".
class Notifications {
 public:
  // Counting starts with construction, so a test finishes its set-up first and creates this just
  // before the act it examines.
  explicit Notifications(CanvasEditorModel& model) {
    watch(QString(), model);
    for (const char* part :
         {"tools", "history", "viewport", "selection", "editing", "panels", "overlay", "operations"})
      watch(QString::fromLatin1(part) + QLatin1Char('.'), *model.property(part).value<QObject*>());
  }
  // Lists names in the order the properties were watched, not the order they fired in, and a
  // property that fired several times appears once.
  QStringList fired() const {
    QStringList out;
    for (const auto& [name, spy] : spies_)
      if (!spy->isEmpty()) out << name;
    return out;
  }

 private:
  void watch(const QString& prefix, QObject& object) {
    const QMetaObject* meta = object.metaObject();
    // Begins after the properties of QObject itself, so objectName is left out. The spy listens to
    // the notify signal, so properties that share one signal are all reported when it fires.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
      if (const QMetaProperty property = meta->property(i); property.hasNotifySignal())
        spies_.emplace_back(prefix + QString::fromLatin1(property.name()),
                            std::make_unique<QSignalSpy>(&object, property.notifySignal()));
  }
  // The spies are held by pointer because a QSignalSpy cannot be copied or moved, which a growing
  // vector would need.
  std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies_;
};

// Keeps the order of the nodes, so comparing the result also checks their stacking order.
QStringList nodeIds(const std::vector<CanvasNode>& nodes) {
  QStringList out;
  for (const CanvasNode& n : nodes) out << n.id;
  return out;
}

}  // namespace

// The tests share nothing: they build their own Editor with its own store and clock, so they can
// run alone or in any order.
class CanvasEditorTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Each property notifies when what it shows changed, and the others stay quiet: a binding on
  // one is not re-read for a change of another.
  void eachChangeNotifiesWhatItChanged() {
    // What must fire and what must stay quiet are both named; a property in neither list may do
    // either, and the test says nothing about it.
    struct Case {
      const char* name;
      std::function<void(Editor&)> act;
      QStringList fires, quiet;
    };
    const std::vector<Case> cases{
        {"a pan drag",
         [](Editor& e) { e.model->planeDragChanged(e.at(300, 200), {30, 0}, false); },
         {"viewport.originPoint", "overlay.thumbnails"},
         {"viewport.zoom", "selection.inspector", "panels.layers", "overlay.accessibleNodes", "nodeCount"}},
        {"a zoom step",
         [](Editor& e) { e.model->viewport()->zoomIn(); },
         {"viewport.zoom", "viewport.zoomText", "overlay.thumbnails", "editing.editingRect"},
         {"viewport.originPoint", "viewport.planeSize", "selection.inspector", "panels.layers"}},
        {"selecting a node",
         [](Editor& e) { e.model->selection()->select(QStringLiteral("a"), false); },
         {"selection.selectionCount", "selection.inspector", "panels.layers", "overlay.accessibleNodes",
          "overlay.accessibilitySummary"},
         {"overlay.accessibleConnections", "overlay.thumbnails", "viewport.zoom", "nodeCount",
          "tools.activeTool"}},
        {"choosing a colour",
         [](Editor& e) { e.model->tools()->setToolColorHex(QStringLiteral("#1A56DB")); },
         {"tools.toolColorHex"},
         {"tools.activeTool", "tools.toolStrokeWidth", "tools.snapToGrid", "panels.layers"}},
        {"dragging a card, before its end",
         [](Editor& e) { e.model->moveCard(QStringLiteral("t"), {30, 0}); },
         {"history.canUndo", "overlay.thumbnails", "editing.editingRect"},
         {"panels.layers", "overlay.accessibleNodes", "overlay.accessibleConnections", "nodeCount",
          "history.canRedo"}},
        {"a drag's end",
         [](Editor& e) {
           // The row before this one moves the card without ending the drag and expects the layer
           // list and the accessible nodes to stay quiet. Here the end follows, and it is the end
           // that brings those lists up to date.
           e.model->moveCard(QStringLiteral("t"), {30, 0});
           e.model->endNodeDrag(QStringLiteral("t"));
         },
         {"panels.layers", "overlay.accessibleNodes", "overlay.accessibleConnections"},
         {"nodeCount", "connectionCount", "selection.selectionCount"}},
        {"adding a card",
         [](Editor& e) { e.model->addTextCard(); },
         {"nodeCount", "countText", "history.canUndo", "panels.layers", "overlay.accessibilitySummary"},
         {"connectionCount", "viewport.zoom", "selection.selectionCount", "editing.editingKind"}},
        {"typing a label's text",
         [](Editor& e) { e.model->editing()->setEditingTextDraft(QStringLiteral("Menu")); },
         {"editing.editingTextDraft"},
         {"editing.editingKind", "editing.editingRect", "editing.editingTextNodeId", "panels.layers",
          "nodeCount"}},
    };
    for (const Case& c : cases) {
      // Three nodes in a row with a connection from "a" to "t" give each row something to change,
      // and a new editor per row keeps one act from affecting the next.
      Editor e({node("a", Kind::shape, -200, 0), node("t", Kind::text, 0, 0), node("b", Kind::shape, 200, 0)},
               {{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("t"), std::nullopt}});
      // With "t" being edited there is an editing rectangle on screen, so the zoom and drag rows
      // can expect it to move. It begins before the notifications are watched, so its own signals
      // do not count.
      e.model->editing()->beginTextEdit(QStringLiteral("t"));
      Notifications notifications(*e.model);
      c.act(e);
      const QStringList fired = notifications.fired();
      for (const QString& name : c.fires)
        QVERIFY2(fired.contains(name), qPrintable(QStringLiteral("%1: %2 is quiet").arg(c.name, name)));
      for (const QString& name : c.quiet)
        QVERIFY2(!fired.contains(name), qPrintable(QStringLiteral("%1: %2 notified").arg(c.name, name)));
    }
  }

  void snapToGridIsOneSettingForEveryCanvas() {
    Editor e;
    QVERIFY(!e.model->tools()->snapToGrid());
    e.model->tools()->toggleSnapToGrid();
    QVERIFY(e.store->snap);
    // The second model has the store but no canvas id. It still sees snapping on, which shows that
    // the setting is read from the store and does not belong to a canvas.
    CanvasEditorModel other;
    other.setStore(e.store);
    QVERIFY(other.tools()->snapToGrid());
  }

  void oneSaveAfterTheLastEditOfABurst() {
    Editor e({node("a", Kind::shape, 0, 0)});
    e.model->selection()->select(QStringLiteral("a"), false);
    for (int i = 0; i < 3; ++i) {
      // The nudges fall at 0, 100 and 200 ms, and the loop ends at 300. The delay of 400 counts
      // from the last one, so the save is due at 600: 299 more stops one millisecond short, and
      // the next one fires it.
      QVERIFY(e.model->nudgeSelection(1, 0));
      e.timer->advance(100);
    }
    QVERIFY(e.store->saves.empty());
    e.timer->advance(299);
    QVERIFY(e.store->saves.empty());
    e.timer->advance(1);
    QCOMPARE(e.store->saves.size(), 1u);
    // One save holds the sum of the three nudges, not just the first or the last of them.
    QCOMPARE(e.store->saves[0].nodes.at(0).x, 3.0);
  }

  void switchingOrClosingFlushesThePendingSave() {
    Editor e({node("a", Kind::shape, 0, 0)});
    e.store->put(QStringLiteral("c2"), {node("b", Kind::shape, 5, 5)});
    e.model->selection()->select(QStringLiteral("a"), false);
    e.model->nudgeSelection(10, 0);
    QVERIFY(e.model->history()->canUndo());
    // The id may carry the prefix "canvas:" and still names "c2". The clock has not moved since
    // the nudge, so the save checked next comes from the switch itself and not from the timer.
    e.model->setCanvasId(QStringLiteral("canvas:c2"));
    QCOMPARE(e.store->saves.size(), 1u);
    QCOMPARE(e.store->saves[0].canvasId, QStringLiteral("c1"));
    QCOMPARE(e.store->saves[0].nodes.at(0).x, 10.0);
    QCOMPARE(nodeIds(e.model->nodes()), QStringList{"b"});
    // The old canvas's history never reaches the new one.
    QVERIFY(!e.model->history()->canUndo() && !e.model->history()->canRedo());
    // Undo on the new canvas must do nothing. If the old history were still there, this would put
    // the nodes of "c1" into "c2".
    e.model->undo();
    QCOMPARE(nodeIds(e.model->nodes()), QStringList{"b"});
    // The flush must also cancel the waiting timer; otherwise a second save would appear here, and
    // it could carry the new canvas's nodes.
    e.timer->advance(1000);
    QCOMPARE(e.store->saves.size(), 1u);

    e.model->selection()->select(QStringLiteral("b"), false);
    e.model->nudgeSelection(0, 1);
    // The save has to be sent while the model is being destroyed. The timer goes with the model,
    // so from here on only the store may be asked.
    e.model.reset();  // closing the editor
    QCOMPARE(e.store->saves.size(), 2u);
    QCOMPARE(e.store->saves[1].canvasId, QStringLiteral("c2"));
    QCOMPARE(e.store->saves[1].nodes.at(0).y, 6.0);
  }

  void aCanvasThatArrivesLaterIsLoadedAndSaved() {
    Editor e({}, {}, false);
    QVERIFY(!e.model->exists() && !e.model->hasLoaded());
    // An edit made before the canvas is there is neither saved now nor kept for later: the save
    // further down holds two nodes, the stored "a" and the card added after loading.
    e.model->addTextCard();
    e.timer->advance(1000);
    QVERIFY(e.store->saves.empty());
    // The signal sent by put() is all the editor gets to notice the canvas; nothing sets the id or
    // the store again.
    e.store->put(QStringLiteral("c1"), {node("a", Kind::shape, 0, 0)});
    QVERIFY(e.model->hasLoaded());
    QCOMPARE(e.model->titleDraft(), QStringLiteral("Plan"));
    e.model->addTextCard();
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
    QCOMPARE(e.store->saves[0].nodes.size(), 2u);
    // Deleted elsewhere: the editor shows the missing state and writes nothing more.
    e.store->canvases.clear();
    // The map was emptied directly, which announces nothing, so the signal is sent by hand. The
    // card added afterwards must not bring the deleted canvas back by a save.
    Q_EMIT e.store->canvasesChanged();
    QVERIFY(!e.model->exists());
    e.model->addTextCard();
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
  }

  void storedChangesAreAdoptedByFullEquality() {
    Editor e({node("t", Kind::text, 0, 0)});
    // Only the text and the colour differ from what the editor holds; id, place and size are the
    // same. A comparison by ids or by places would miss this change.
    CanvasNode edited = e.n("t");
    edited.text = QStringLiteral("from another device");
    edited.colorHex = QStringLiteral("#E5484D");
    e.store->put(QStringLiteral("c1"), {edited});
    QCOMPARE(e.n("t").text, edited.text);
    QCOMPARE(e.n("t").colorHex, edited.colorHex);

    // Not while a card is dragged, nor while this editor's own save is waiting.
    e.model->moveCard(QStringLiteral("t"), {30, 0});
    // The arriving canvas has a second node, so a count that stays at 1 shows it was left aside
    // during the drag.
    e.store->put(QStringLiteral("c1"), {node("t", Kind::text, 0, 0), node("u", Kind::text, 1, 1)});
    QCOMPARE(e.model->nodes().size(), 1u);
    e.model->endNodeDrag(QStringLiteral("t"));
    // The drag has ended but its save is still waiting. Adopting the stored place now would throw
    // the card back from 30 to 0 and lose the user's move.
    e.store->put(QStringLiteral("c1"), {node("t", Kind::text, 0, 0)});
    QCOMPARE(e.n("t").x, 30.0);
    e.timer->advance(400);
    QCOMPARE(e.store->canvases[QStringLiteral("c1")].nodes.at(0).x, 30.0);
    // A stored canvas with a duplicated id does not break the comparison.
    e.store->put(QStringLiteral("c1"), {node("t", Kind::text, 0, 0), node("t", Kind::text, 9, 9)});
    QCOMPARE(e.model->nodes().size(), 2u);
  }

  // Each save names the stored graph its edits started from: the one adopted last, not one that
  // arrived while the edit waited (the store merges that one in), nor the editor's own save
  // before it (which is the base of what follows).
  void eachSaveNamesTheGraphItStartedFrom() {
    Editor e({node("t", Kind::text, 0, 0)});
    CanvasNode remote = e.n("t");
    remote.text = QStringLiteral("Pack lighter");
    // Nothing is waiting in the editor, so this version is adopted and becomes the base of the
    // next edit.
    e.store->put(QStringLiteral("c1"), {remote});
    QCOMPARE(e.n("t").text, remote.text);
    e.model->dragNode(QStringLiteral("t"), {30, 0});
    e.model->endNodeDrag(QStringLiteral("t"));
    CanvasNode unseen = remote;
    unseen.text = QStringLiteral("Pack lightest");
    e.store->put(QStringLiteral("c1"), {unseen});  // arrives while the drag's save waits
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
    QVERIFY(e.store->saves[0].base);
    // The base is the version the drag began on, "Pack lighter", though the store already held
    // "Pack lightest". Naming the newer one would hide from the store that the editor had not seen
    // it, and the merge could not tell the two changes apart.
    QCOMPARE(e.store->saves[0].base->graph.nodes, std::vector<CanvasNode>{remote});
    e.model->dragNode(QStringLiteral("t"), {10, 0});
    e.model->endNodeDrag(QStringLiteral("t"));
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 2u);
    // The fake store keeps exactly what it was sent, so the base of the second save must equal the
    // nodes of the first: the card at 30, before the further 10.
    QCOMPARE(e.store->saves[1].base->graph.nodes, e.store->saves[0].nodes);
  }

  void undoKeepsTheNewestFifty() {
    Editor e({node("a", Kind::shape, 0, 0)});
    e.model->selection()->select(QStringLiteral("a"), false);
    for (int i = 1; i <= 60; ++i) e.model->nudgeSelection(1, 0);
    // Sixty edits were made, so the ten oldest steps are gone and fifty undos lead back to x = 10
    // and not to 0.
    QCOMPARE(e.model->history()->undoDepth(), 50u);
    for (int i = 0; i < 50; ++i) {
      e.model->undo();
    }
    QCOMPARE(e.n("a").x, 10.0);  // the state before the 11th edit
    QVERIFY(!e.model->history()->canUndo());
    e.model->undo();
    QCOMPARE(e.n("a").x, 10.0);
    // Undo empties the selection, which is why the node has to be selected again before the nudge
    // below.
    QCOMPARE(e.model->selection()->selectionCount(), 0);
    e.model->redo();
    QCOMPARE(e.n("a").x, 11.0);
    // A new edit empties the redo stack.
    e.model->selection()->select(QStringLiteral("a"), false);
    // x is 11 after the redo and this edit moves y to 5. The redo that follows must leave both
    // alone, because the steps it could have repeated belong to a line of edits that was left.
    e.model->nudgeSelection(0, 5);
    QVERIFY(!e.model->history()->canRedo());
    e.model->redo();
    QCOMPARE(e.n("a").y, 5.0);
    // An empty undo stack schedules no save.
    Editor fresh({node("a", Kind::shape, 0, 0)});
    fresh.model->undo();
    fresh.timer->advance(1000);
    QVERIFY(fresh.store->saves.empty());
  }

  void paintedControlsHaveTooltipsAndAccessibleParts() {
    const CanvasConnection ab{QStringLiteral("ab"), QStringLiteral("note:a"), QStringLiteral("text:b"),
                              std::nullopt};
    const CanvasConnection labelled{QStringLiteral("bc"), QStringLiteral("text:b"), QStringLiteral("text:c"),
                                    QStringLiteral("why")};
    // The cards lie far enough apart that the chips at the middle of their connections do not
    // cover a card or each other, so each place hovered below has one meaning.
    Editor e({node("note:a", Kind::note, -200, 0), node("text:b", Kind::text, 200, 0),
              node("text:c", Kind::text, 200, 200)},
             {ab, labelled});
    const canvasgeo::Viewport view = e.model->geometry();
    const QRectF card = canvaschrome::screenRect(e.n("note:a"), view);
    // The places come from the same layout functions as the painting, so the test keeps pointing
    // at the right parts when their sizes change.
    const auto chipAt = [&](const CanvasConnection& c) {
      return canvaschrome::chipLayout(
          c.label, view.screenPoint(canvasgeo::connectionMidpoint(e.n(c.fromNodeId), e.n(c.toNodeId))));
    };
    // The order matters for the count of changes below: neighbouring texts differ up to the middle
    // of the card, which gives five tips and one clearing, six in all.
    const std::vector<std::pair<QPointF, QString>> cases{
        {canvaschrome::cardRemoveButton(card).center(), QStringLiteral("Remove from canvas")},
        {canvaschrome::connectHandleCenter(card), QStringLiteral("Drag to another card to connect")},
        {chipAt(ab).label.center(), QStringLiteral("Add connection label")},
        {chipAt(labelled).label.center(), QStringLiteral("Edit connection label")},
        {chipAt(ab).remove.center(), QStringLiteral("Remove connection")},
        {card.center(), QString()},
        {{-1e9, -1e9}, QString()},
    };
    QSignalSpy changes(e.model->overlay(), &CanvasEditorOverlay::hoverTipTextChanged);
    for (const auto& [at, text] : cases) {
      e.model->pointerHovered(at);
      QCOMPARE(e.model->overlay()->hoverTipText(), text);
      // The tip's rectangle must hold the pointer, as it marks the part the tip belongs to.
      if (!text.isEmpty()) QVERIFY(e.model->overlay()->hoverTipRect().contains(at));
    }
    QCOMPARE(changes.count(), 6);  // the last place leaves the tip empty as it was
    // The chips for assistive technology: each connection's two parts, named.
    const QVariantList chips = e.model->overlay()->accessibleConnections();
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips.at(0).toMap().value("labelHelp").toString(), QStringLiteral("Add connection label"));
    QCOMPARE(chips.at(1).toMap().value("labelHelp").toString(), QStringLiteral("Edit connection label"));
    QVERIFY(e.model->overlay()->accessibleNodes().at(0).toMap().value("card").toBool());
  }

  void everyGraphChangeCanBeUndone() {
    const CanvasConnection ab{QStringLiteral("ab"), QStringLiteral("note:a"), QStringLiteral("text:b"),
                              std::nullopt};
    // Each row is one way to change the graph, run on a new editor with two cards and the
    // connection "ab".
    struct Case {
      const char* name;
      std::function<void(Editor&)> edit;
    };
    const std::vector<Case> cases{
        {"card drag", [](Editor& e) { e.drag(e.at(0, 0), e.at(50, 20)); }},
        {"text card commit",
         [](Editor& e) {
           // Activating a text card starts editing it. The text reaches the node at the save, and
           // that is the step undo has to take back.
           e.model->activateNode(QStringLiteral("text:b"));
           e.model->editing()->setEditingTextDraft(QStringLiteral("changed"));
           e.model->saveTextEdit();
         }},
        {"card remove button",
         [](Editor& e) {
           const QRectF card = canvaschrome::screenRect(e.n("note:a"), e.model->geometry());
           e.model->pointerPressed(canvaschrome::cardRemoveButton(card).center(), Qt::NoModifier);
           e.model->pointerReleased(canvaschrome::cardRemoveButton(card).center(), Qt::NoModifier);
         }},
        {"disconnect from all", [](Editor& e) { e.model->disconnectAll(QStringLiteral("note:a")); }},
        {"connect by drag",
         [](Editor& e) {
           // Drawn from "text:b" to "note:a", against the direction of "ab". The same direction
           // again would add nothing and the row would fail for want of a change.
           const QRectF card = canvaschrome::screenRect(e.n("text:b"), e.model->geometry());
           e.drag(canvaschrome::connectHandleCenter(card), e.at(0, 0));
         }},
        {"remove connection", [](Editor& e) { e.model->removeConnection(QStringLiteral("ab")); }},
        {"connection label",
         [](Editor& e) { e.model->setConnectionLabel(QStringLiteral("ab"), QStringLiteral("why")); }},
        {"add text card", [](Editor& e) { e.model->addTextCard(); }},
        {"add picked item",
         [](Editor& e) { e.model->addPickedItem(QStringLiteral("n2"), QStringLiteral("note")); }},
        {"drop",
         [](Editor& e) { e.model->dropPayload(QStringLiteral(R"({"kind":"bookmark","id":"b9"})"), 10, 10); }},
        {"label tool",
         [](Editor& e) {
           // Placing a label starts an edit of its text at once, so this row still has an edit
           // open when it returns; the commit after the call closes it.
           e.model->tools()->selectTool(CanvasEditorTools::Label);
           e.model->handlePlaneTap(100, 100);
         }},
        {"pen stroke",
         [](Editor& e) {
           e.model->tools()->selectTool(CanvasEditorTools::Pen);
           e.drag({100, 100}, {200, 150});
         }},
        {"rectangle",
         [](Editor& e) {
           e.model->tools()->selectTool(CanvasEditorTools::Rectangle);
           e.drag({100, 100}, {200, 150});
         }},
        {"inspector width",
         [](Editor& e) {
           e.model->selection()->select(QStringLiteral("note:a"), false);
           e.model->setSelectedNodeNumber(300, QStringLiteral("width"), 10);
         }},
        {"delete key",
         [](Editor& e) {
           e.model->selection()->select(QStringLiteral("note:a"), false);
           // A failed QVERIFY in here leaves the lambda and not the test function, but the failure
           // is still recorded for the test.
           QVERIFY(e.model->handleDeleteKey());
         }},
    };
    for (const Case& c : cases) {
      // The cards are 220 wide and 400 apart, so they span -110 to 110 and 290 to 510 and do not
      // overlap; a press hits the card the row means.
      Editor e({node("note:a", Kind::note, 0, 0, 220, 96), node("text:b", Kind::text, 400, 0, 220, 96)},
               {ab});
      const std::vector<CanvasNode> nodesBefore = e.model->nodes();
      const std::vector<CanvasConnection> connectionsBefore = e.model->connections();
      c.edit(e);
      e.model->commitLabelEdit();  // a label placed by the label tool ends its edit
      // Asked first, so that a row whose edit does nothing fails here and does not pass the undo
      // check by having nothing to undo.
      const bool changed = e.model->nodes() != nodesBefore || e.model->connections() != connectionsBefore;
      QVERIFY2(changed, c.name);
      while (e.model->history()->canUndo()) e.model->undo();
      // Undo runs until the history is empty, so an edit may record more than one step. The
      // comparison is of whole nodes, so sizes, colours and texts must come back too.
      QVERIFY2(e.model->nodes() == nodesBefore, c.name);
      QVERIFY2(e.model->connections() == connectionsBefore, c.name);
    }
  }

  void toolCommits() {
    // `from` and `to` are canvas points, and `centre` and `size` describe the shape expected from
    // them; both are left empty for a drag that adds nothing.
    struct Case {
      const char* name;
      int tool;
      QPointF from, to;
      bool adds;
      QPointF centre;
      QSizeF size;
    };
    // A drag of 30 by 4 gives a rectangle 10 high that keeps the drag's own centre, (15, 2), while
    // one of 5 by 7 is small on both sides and adds nothing. The ellipse, from (-20, -20) to (20,
    // 60), has its centre at (0, 20) and measures 40 by 80.
    const std::vector<Case> cases{
        {"wide rectangle", CanvasEditorTools::Rectangle, {0, 0}, {30, 4}, true, {15, 2}, {30, 10}},
        {"too small", CanvasEditorTools::Rectangle, {0, 0}, {5, 7}, false, {}, {}},
        {"line up-right", CanvasEditorTools::Line, {0, 100}, {100, 0}, true, {50, 50}, {100, 100}},
        {"line down-right", CanvasEditorTools::Line, {0, 0}, {100, 100}, true, {50, 50}, {100, 100}},
        {"ellipse", CanvasEditorTools::Ellipse, {-20, -20}, {20, 60}, true, {0, 20}, {40, 80}},
    };
    for (const Case& c : cases) {
      Editor e;
      e.model->tools()->selectTool(c.tool);
      e.drag(e.at(c.from.x(), c.from.y()), e.at(c.to.x(), c.to.y()));
      // The preview must be gone after the release, whether or not a shape came of it.
      QCOMPARE(e.model->pendingShapeRect(), std::nullopt);
      QVERIFY2(e.model->nodes().size() == (c.adds ? 1u : 0u), c.name);
      // A drag that adds nothing must not leave an undo step either, or the user's next undo would
      // seem to do nothing.
      QVERIFY2(e.model->history()->canUndo() == c.adds, c.name);
      if (!c.adds) continue;
      const CanvasNode& shape = e.model->nodes()[0];
      QVERIFY2(QPointF(shape.x, shape.y) == c.centre && QSizeF(shape.width, shape.height) == c.size, c.name);
      // The stroke width and the colour are the tools' settings before the user has chosen others.
      QCOMPARE(shape.strokeWidth, std::optional(2.5));
      QCOMPARE(shape.colorHex, std::optional(QStringLiteral("#1F1F1F")));
    }
    // A pen drag that reports a single change adds nothing.
    Editor pen;
    pen.model->tools()->selectTool(CanvasEditorTools::Pen);
    // Calls the plane drag directly, because drag() would report several changes and this case
    // needs exactly one before the end.
    pen.model->planeDragChanged({120, 100}, {20, 0}, false);
    pen.model->planeDragEnded();
    QVERIFY(pen.model->nodes().empty() && pen.model->pendingStrokePoints().empty() &&
            !pen.model->history()->canUndo());
    // A long pen stroke is stored thinned, its box from the whole path.
    pen.drag({100, 100}, {400, 100}, Qt::NoModifier, 300);
    QCOMPARE(pen.model->nodes().size(), 1u);
    QCOMPARE(pen.model->nodes()[0].strokePoints->size(), 2u);
    // The box is the path's 300 plus a pad of 2 on each side, the smallest pad CanvasNode::stroke
    // gives, used for stroke widths up to 4.
    QCOMPARE(pen.model->nodes()[0].width, 300.0 + 4);
  }

  // The grid is 20 wide. 29 is 1.45 steps and goes to 20, and -31 is -1.55 steps and goes to -40.
  // Exact halves go away from zero: 30 becomes 40 and -10 becomes -20.
  void labelPlacementSnaps_data() {
    QTest::addColumn<bool>("snap");
    QTest::addColumn<QPointF>("tap");
    QTest::addColumn<QPointF>("placed");
    QTest::newRow("snapped down") << true << QPointF(29, -31) << QPointF(20, -40);
    QTest::newRow("halves away") << true << QPointF(30, -10) << QPointF(40, -20);
    QTest::newRow("free") << false << QPointF(29, -31) << QPointF(29, -31);
  }
  void labelPlacementSnaps() {
    QFETCH(bool, snap);
    QFETCH(QPointF, tap);
    QFETCH(QPointF, placed);
    Editor e;
    e.model->tools()->setSnapToGrid(snap);
    e.model->tools()->selectTool(CanvasEditorTools::Label);
    const QPointF at = e.at(tap.x(), tap.y());
    // Pressing and releasing at one point is a tap, the gesture that places a label; there is no
    // move in between.
    e.model->pointerPressed(at, Qt::NoModifier);
    e.model->pointerReleased(at, Qt::NoModifier);
    QCOMPARE(e.model->nodes().size(), 1u);
    const CanvasNode& label = e.model->nodes()[0];
    QCOMPARE(QPointF(label.x, label.y), placed);
    // The new label is open for editing with its first text as the draft, and the label tool stays
    // chosen, so the next tap can place another.
    QCOMPARE(e.model->editing()->editingKind(), QStringLiteral("label"));
    QCOMPARE(e.model->editing()->editingTextDraft(), QStringLiteral("New label"));
    QCOMPARE(e.model->tools()->activeTool(), int(CanvasEditorTools::Label));
    e.model->editing()->setEditingTextDraft(QString());
    e.model->commitLabelEdit();
    QCOMPARE(e.model->nodes()[0].text, std::optional(QString()));  // empty, not absent
    QCOMPARE(e.model->editing()->editingKind(), QString());
    e.model->tools()->setSnapToGrid(false);
  }

  // A press on a node that slips less than the click's tremor before the release is a click: the
  // node is selected and stays put; one that goes further drags it.
  void aNodeClickMaySlipAPoint_data() {
    QTest::addColumn<QPointF>("slip");
    QTest::addColumn<bool>("click");
    QTest::newRow("still") << QPointF(0, 0) << true;
    QTest::newRow("a point aside") << QPointF(1, 0) << true;
    QTest::newRow("three points down and back") << QPointF(-2, 2) << true;
    QTest::newRow("past the tremor") << QPointF(4, 0) << false;
    QTest::newRow("a drag") << QPointF(30, 10) << false;
  }
  void aNodeClickMaySlipAPoint() {
    QFETCH(QPointF, slip);
    QFETCH(bool, click);
    // A card and a drawing must behave alike here, so both kinds are run through each slip.
    for (const Kind kind : {Kind::note, Kind::shape}) {
      Editor e({node("a", kind, 0, 0, 220, 96)});
      // The press is at (20, 20), inside the box but off its centre, so a node that jumped to the
      // pointer would show up as a wrong place.
      e.drag(e.at(20, 20), e.at(20, 20) + slip);
      // A drag moves the node without selecting it; a click selects it and leaves no undo step.
      QCOMPARE(e.model->selection()->ids(), click ? QSet<QString>{"a"} : QSet<QString>{});
      QCOMPARE(QPointF(e.n("a").x, e.n("a").y), click ? QPointF(0, 0) : slip);
      QCOMPARE(e.model->history()->undoDepth(), click ? 0u : 1u);
    }
  }

  void dragsSnapAndMarqueeSelects() {
    Editor e({node("note:a", Kind::note, 0, 0, 220, 96), node("s", Kind::shape, 300, 0, 40, 40),
              node("far", Kind::shape, 150, 50, 120, 40)});
    // A card moves freely; a shape snaps to the grid when snapping is on.
    e.model->viewport()->setZoom(1.5);
    // The pointer's way is divided by the zoom: 90 plane points at 1.5 are 60 canvas units.
    e.drag(e.at(0, 0), e.at(0, 0) + QPointF(90, 0));
    QCOMPARE(e.n("note:a").x, 60.0);
    e.model->viewport()->recenter();
    e.model->tools()->setSnapToGrid(true);
    // It is the resulting place that snaps, not the way moved: x goes from 300 to 329 and then to
    // 320, and y goes from 0 to 11 and then to 20.
    e.drag(e.at(300, 0), e.at(300, 0) + QPointF(29, 11));
    QCOMPARE(QPointF(e.n("s").x, e.n("s").y), QPointF(320, 20));
    e.model->tools()->setSnapToGrid(false);
    // One snapshot per drag, one save at its end.
    QCOMPARE(e.model->history()->undoDepth(), 2u);
    // Shift-drag from (0, 0) to (100, 100): only the node whose box reaches in.
    e.model->selection()->select(QStringLiteral("s"), false);
    e.drag(e.at(-400, -280), e.at(-300, -200));  // empty plane: pans
    QCOMPARE(e.model->viewport()->pan(), QPointF(100, 80));
    // These are plane points, and the way of 20 on both axes is added to the pan of (100, 80). A
    // pan that began from zero again would end at (20, 20).
    e.drag({5, 5}, {25, 25});  // a second pan continues from the first
    QCOMPARE(e.model->viewport()->pan(), QPointF(120, 100));
    e.model->viewport()->recenter();
    // The note now spans -50 to 170 across and would lie in the marquee, so it is removed first.
    e.model->removeNode(QStringLiteral("note:a"));
    // "far" spans 90 to 210 by 30 to 70, so the rectangle up to (100, 100) covers just its left
    // edge, and touching is enough. "s" at 320 lies outside and is not in the result, though it
    // was selected before.
    e.drag(e.at(0, -60), e.at(100, 100), Qt::ShiftModifier);
    QCOMPARE(e.model->selection()->ids(), QSet<QString>{"far"});
  }

  void openingAndRecenteringHoldTheContent() {
    // `pan` is in plane points, and `zoom` is what the view must have both on opening and after
    // re-centering.
    struct Case {
      const char* name;
      std::vector<CanvasNode> nodes;
      QPointF pan;
      double zoom;
    };
    // In the third row the boxes span 450 to 1350 by -20 to 60, so the centre is (900, 20); the
    // pan is that centre times the zoom, turned around. In the last row the content is 6100 wide
    // and would need a zoom of about 0.12, so the zoom stops at 0.4.
    const std::vector<Case> cases{
        {"inside the plane: the origin at 100 %", {node("a", Kind::shape, -300, 200, 40, 40)}, {0, 0}, 1},
        {"no nodes", {}, {0, 0}, 1},
        // 800 x 600 less the margins holds 752 x 552: the 900-wide box fits at 752/900.
        {"off to one side",
         {node("a", Kind::shape, 500, 0, 100, 40), node("b", Kind::shape, 1300, 40, 100, 40)},
         QPointF(-900, -20) * (752.0 / 900),
         752.0 / 900},
        {"too far apart for the smallest zoom",
         {node("a", Kind::shape, -3000, 0, 100, 40), node("b", Kind::shape, 3000, 0, 100, 40)},
         {0, 0},
         0.4},
    };
    for (const Case& c : cases) {
      Editor e(c.nodes);
      QCOMPARE(e.model->viewport()->zoom(), c.zoom);
      QCOMPARE(e.model->viewport()->pan(), c.pan);
      // Moved away, re-center comes back to the same view.
      e.model->viewport()->setZoom(2);
      // Starts far outside the content, where there is no node to catch, so the drag pans.
      e.drag(e.at(-5000, -5000), e.at(-5000, -5000) + QPointF(70, 30));
      e.model->viewport()->recenter();
      // Polls until the zoom arrives, so the check holds whether the view lands at once or travels
      // there.
      QTRY_COMPARE(e.model->viewport()->zoom(), c.zoom);
      QCOMPARE(e.model->viewport()->pan(), c.pan);
    }
  }

  void dropPlacement() {
    Editor e({node("note:n2", Kind::note, 0, 0)});
    const QString json = QStringLiteral(R"({"kind":"%1","id":"%2"})");
    // The note in the middle is already on the canvas, so the drop has to skip one item without
    // losing the one after it.
    std::vector<CanvasDropPayload> items{{CanvasDropPayload::Kind::bookmark, QStringLiteral("b1")},
                                         {CanvasDropPayload::Kind::note, QStringLiteral("n2")},
                                         {CanvasDropPayload::Kind::note, QStringLiteral("n3")}};
    QVERIFY(e.model->handleDrop(items, e.at(100, 50)));
    QCOMPARE(nodeIds(e.model->nodes()), (QStringList{"note:n2", "bookmark:b1", "note:n3"}));
    QCOMPARE(QPointF(e.n("bookmark:b1").x, e.n("bookmark:b1").y), QPointF(100, 50));
    // The dropped cards do not cover each other: the first sits at the drop point and this one 60
    // below it.
    QCOMPARE(QPointF(e.n("note:n3").x, e.n("note:n3").y), QPointF(100, 110));
    QCOMPARE(e.n("note:n3").refId, std::optional(QStringLiteral("n3")));
    QCOMPARE(QSizeF(e.n("note:n3").width, e.n("note:n3").height), QSizeF(220, 96));
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
    // Already there: nothing added, still a save, still taken.
    QVERIFY(e.model->dropPayload(json.arg("note", "n2"), 0, 0));
    QCOMPARE(e.model->nodes().size(), 3u);
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 2u);
    // An object without kind and id is refused, as is a drop of no items, and false tells the
    // caller that the drop was not taken.
    QVERIFY(!e.model->dropPayload(QStringLiteral("{}"), 0, 0));
    QVERIFY(!e.model->handleDrop({}, {0, 0}));
  }

  void connectionRules() {
    Editor e({node("text:a", Kind::text, 0, 0, 200, 96), node("text:b", Kind::text, 400, 0, 200, 96),
              node("s", Kind::shape, 380, 0, 40, 40)});
    // Worked out anew at each call, because the handle's place on the plane changes with the zoom.
    const auto handle = [&e](const QString& id) {
      return canvaschrome::connectHandleCenter(canvaschrome::screenRect(e.n(id), e.model->geometry()));
    };
    // The pending connection starts at the right edge's middle, follows the pointer / zoom.
    e.model->viewport()->setZoom(2);
    e.model->pointerPressed(handle("text:a"), Qt::NoModifier);
    e.model->pointerMoved(handle("text:a") + QPointF(100, 0), Qt::NoModifier);
    QCOMPARE(e.model->pendingConnection()->start, QPointF(100, 0));
    // The pointer moved 100 plane points at zoom 2, which is 50 canvas units beyond the start at
    // 100.
    QCOMPARE(e.model->pendingConnection()->current, QPointF(150, 0));
    e.model->pointerReleased(handle("text:a") + QPointF(100, 0), Qt::NoModifier);
    QVERIFY(!e.model->pendingConnection());
    QVERIFY(e.model->connections().empty());  // released on empty canvas
    e.model->viewport()->recenter();
    // Onto the later of two overlapping nodes (the shape), twice: one connection.
    for (int i = 0; i < 2; ++i) e.drag(handle("text:a"), e.at(390, 0));
    QCOMPARE(e.model->connections().size(), 1u);
    QCOMPARE(e.model->connections()[0].toNodeId, QStringLiteral("s"));
    e.drag(handle("text:a"), e.at(0, 0));  // onto itself
    QCOMPARE(e.model->connections().size(), 1u);
    // The pair now has a connection from "text:b" to "text:a", and the next drag adds the opposite
    // one. The two directions count as different connections, which gives three in all.
    e.drag(handle("text:b"), e.at(0, 0));
    e.drag(handle("text:a"), e.at(505, 48));  // released on the edge: inside
    QCOMPARE(e.model->connections().size(), 3u);
    QCOMPARE(e.model->connections()[2].toNodeId, QStringLiteral("text:b"));
    e.drag(handle("text:b"), e.at(0, 0));  // the same direction again adds nothing
    QCOMPARE(e.model->connections().size(), 3u);

    // Labels: trimmed, and blank removes the label.
    const QString id = e.model->connections()[0].id;
    // The outer spaces go and the one inside stays. The label is trimmed here and not by the
    // caller.
    e.model->setConnectionLabel(id, QStringLiteral("  A b  "));
    QCOMPARE(e.model->connections()[0].label, std::optional(QStringLiteral("A b")));
    e.model->editing()->beginChipEdit(id);
    QCOMPARE(e.model->editing()->chipDraft(), QStringLiteral("A b"));
    e.model->editing()->setChipDraft(QStringLiteral("other"));
    e.model->editing()->cancelChipEdit();
    QCOMPARE(e.model->connections()[0].label, std::optional(QStringLiteral("A b")));
    e.model->editing()->beginChipEdit(id);
    // A line break counts as blank for a label, and the result is an absent label, not an empty
    // one.
    e.model->editing()->setChipDraft(QStringLiteral(" \n"));
    e.model->commitChipEdit();
    QCOMPARE(e.model->connections()[0].label, std::nullopt);
    // Deleting a node takes its connections; unrelated ones stay in order.
    e.model->selection()->select(QStringLiteral("s"), false);
    e.model->deleteSelection();
    // The connection to "s" went with it. The two between the cards remain, the one from "text:b"
    // first, as they were added.
    QCOMPARE(e.model->connections().size(), 2u);
    QCOMPARE(e.model->connections()[0].fromNodeId, QStringLiteral("text:b"));
  }

  void textEditing() {
    Editor e({node("text:t", Kind::text, 0, 0), node("label:l", Kind::label, 0, 100)});
    e.model->activateNode(QStringLiteral("text:t"));
    QCOMPARE(e.model->editing()->editingKind(), QStringLiteral("text"));
    QCOMPARE(e.model->editing()->editingTextDraft(), QString());
    e.model->saveTextEdit();  // a card without text gets an empty one, and a save
    // Absent becomes empty, which counts as a change and so causes the save below; the second edit
    // finds the text already empty and causes none.
    QCOMPARE(e.n("text:t").text, std::optional(QString()));
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
    e.model->activateNode(QStringLiteral("text:t"));
    e.model->saveTextEdit();  // unchanged: no save
    e.timer->advance(400);
    QCOMPARE(e.store->saves.size(), 1u);
    e.model->activateNode(QStringLiteral("text:t"));
    e.model->editing()->setEditingTextDraft(QStringLiteral("  kept as typed \n\n"));
    // Cancelling drops the draft, so the node still has the empty text from before.
    e.model->editing()->cancelTextEdit();
    QCOMPARE(e.n("text:t").text, std::optional(QString()));
    e.model->activateNode(QStringLiteral("text:t"));
    e.model->editing()->setEditingTextDraft(QStringLiteral("  kept as typed \n\n"));
    e.model->saveTextEdit();
    // A text card's content is kept with its outer spaces and line breaks, unlike a connection's
    // label or the canvas title.
    QCOMPARE(e.n("text:t").text, std::optional(QStringLiteral("  kept as typed \n\n")));
    // A double click on a label edits it inline; an unchanged commit still records a step.
    e.model->pointerDoubleClicked(e.at(0, 100));
    QCOMPARE(e.model->editing()->editingKind(), QStringLiteral("label"));
    const std::size_t depth = e.model->history()->undoDepth();
    e.model->commitLabelEdit();
    QCOMPARE(e.model->history()->undoDepth(), depth + 1);
    // Return opens a note card through the window; never a drawing.
    Editor open({node("note:n1", Kind::note, 0, 0), node("s", Kind::shape, 300, 0)});
    QSignalSpy notes(open.model.get(), &CanvasEditorModel::openNote);
    open.model->selection()->select(QStringLiteral("note:n1"), false);
    QVERIFY(open.model->handleReturnKey());
    QCOMPARE(notes.count(), 1);
    // The signal carries the note's own id from refId, not the node's id "note:n1".
    QCOMPARE(notes.at(0).at(0).toString(), QStringLiteral("n1"));
    open.model->selection()->select(QStringLiteral("s"), false);
    QVERIFY(!open.model->handleReturnKey());
    // Adds the note to the selected shape. With two nodes selected Return opens nothing, although
    // one of them is a note.
    open.model->selection()->select(QStringLiteral("note:n1"), true);
    QVERIFY(!open.model->handleReturnKey());
  }

  void keysAndInspector() {
    Editor e({node("a", Kind::shape, 0, 0), node("b", Kind::label, 50, 0)});
    QVERIFY(!e.model->handleArrowKey(1, 0));  // nothing selected
    e.model->selection()->select(QStringLiteral("a"), false);
    e.model->tools()->selectTool(CanvasEditorTools::Pen);  // keeps the selection
    QCOMPARE(e.model->selection()->selectionCount(), 1);
    // The node is still selected, but with the pen chosen the arrow keys are not for it; false
    // leaves the key to others, and no undo step is made.
    QVERIFY(!e.model->handleArrowKey(1, 0));
    QVERIFY(!e.model->history()->canUndo());
    e.model->tools()->selectTool(CanvasEditorTools::Select);  // empties it
    QCOMPARE(e.model->selection()->selectionCount(), 0);
    e.model->selection()->select(QStringLiteral("a"), false);
    e.model->tools()->setSnapToGrid(true);
    // With snapping on one press moves by a whole grid step, from 0 to 20; with it off, as below,
    // by 1.
    QVERIFY(e.model->handleArrowKey(1, 0));
    QCOMPARE(e.n("a").x, 20.0);
    e.model->tools()->setSnapToGrid(false);
    QVERIFY(e.model->handleArrowKey(0, -1));
    QCOMPARE(e.n("a").y, -1.0);

    // The last argument is the smallest value accepted, so 5 is raised to 10. Without it, as in
    // the next call, 5 is taken as it is.
    e.model->setSelectedNodeNumber(5, QStringLiteral("width"), 10);
    QCOMPARE(e.n("a").width, 10.0);
    e.model->setSelectedNodeNumber(5, QStringLiteral("width"));
    QCOMPARE(e.n("a").width, 5.0);
    QCOMPARE(e.model->selectedNodeNumber(QStringLiteral("width")), 5.0);
    e.model->setSelectedNodeColor(QStringLiteral("#46A758"));
    QCOMPARE(e.n("a").colorHex, std::optional(QStringLiteral("#46A758")));
    QCOMPARE(e.model->selection()->inspector().value("type").toString(), QStringLiteral("Shape"));
    e.model->selection()->select(QStringLiteral("b"), true);
    const std::size_t depth = e.model->history()->undoDepth();
    // The inspector's edits apply to a single selected node. With two selected neither call may
    // change anything, so the undo depth stays, and a number read back is 0.
    e.model->setSelectedNodeNumber(99, QStringLiteral("width"), 10);
    e.model->setSelectedNodeColor(QStringLiteral("#E5484D"));
    QCOMPARE(e.model->history()->undoDepth(), depth);
    QCOMPARE(e.model->selectedNodeNumber(QStringLiteral("x")), 0.0);
    QVERIFY(!e.model->selection()->inspector().value("single").toBool());
    // Align, undone in one step.
    e.model->alignSelection(0);
    // "b" is 100 wide at 50, so its left edge is at 0. "a" is 5 wide, so its centre moves from 20
    // to 2.5.
    QCOMPARE(e.n("a").x, 2.5);  // left edges on b's, at 0
    e.model->undo();
    QCOMPARE(e.n("a").x, 20.0);
    // The undo emptied the selection. Both nodes are selected again, so that the next call finds
    // two nodes and not none.
    e.model->selection()->select(QStringLiteral("a"), false);
    e.model->selection()->select(QStringLiteral("b"), true);
    const std::size_t before = e.model->history()->undoDepth();
    e.model->distributeSelection(0);  // two nodes: nothing
    QCOMPARE(e.model->history()->undoDepth(), before);
  }

  // The header's inspector toggle says what a click changes on screen, and does it: with nothing
  // selected there is no inspector to hide.
  void theInspectorToggleSaysWhatAClickChanges_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("help");
    QTest::addColumn<bool>("allowedAfter");
    QTest::addColumn<bool>("shownAfter");
    QTest::newRow("a node selected, the inspector shown")
        << true << true << "Hide inspector" << false << false;
    QTest::newRow("a node selected, the inspector closed")
        << true << false << "Show inspector" << true << true;
    // The inspector is allowed but not on screen, so the button says "Show". The click leaves the
    // setting on; a plain flip would turn it off while the words promised the opposite.
    QTest::newRow("nothing selected") << false << true << "Show inspector" << true << false;
    QTest::newRow("nothing selected, the inspector closed")
        << false << false << "Show inspector" << true << false;
  }
  void theInspectorToggleSaysWhatAClickChanges() {
    QFETCH(bool, selected);
    QFETCH(bool, allowed);
    QFETCH(QString, help);
    QFETCH(bool, allowedAfter);
    QFETCH(bool, shownAfter);
    Editor e({node("a", Kind::shape, 0, 0)});
    CanvasEditorPanels& panels = *e.model->panels();
    if (selected) e.model->selection()->select(QStringLiteral("a"), false);
    panels.setShowsInspector(allowed);
    QCOMPARE(panels.inspectorShown(), selected && allowed);
    QCOMPARE(panels.inspectorToggleHelp(), help);
    QSignalSpy shownChanges(&panels, &CanvasEditorPanels::inspectorShownChanged);
    panels.toggleInspector();
    QCOMPARE(panels.showsInspector(), allowedAfter);
    QCOMPARE(panels.inspectorShown(), shownAfter);
    // With a node selected the click changes what is on screen, once. Without one nothing on
    // screen changes, so there must be no signal.
    QCOMPARE(shownChanges.size(), selected ? 1 : 0);
    // A later selection follows what is allowed, and the toggle's words with it.
    e.model->selection()->set({});
    QCOMPARE(panels.inspectorToggleHelp(), QStringLiteral("Show inspector"));
    e.model->selection()->select(QStringLiteral("a"), false);
    QCOMPARE(panels.inspectorShown(), allowedAfter);
    QCOMPARE(panels.inspectorToggleHelp(),
             allowedAfter ? QStringLiteral("Hide inspector") : QStringLiteral("Show inspector"));
  }

  void autoArrangeMovesOnlyNodesThatStillExist() {
    Editor e({node("note:a", Kind::note, 0, 0), node("note:b", Kind::note, 10, 10),
              node("note:c", Kind::note, 20, 20)});
    CanvasNode a = node("note:a", Kind::note, -300, 0, 220, 96);
    CanvasNode c = node("note:c", Kind::note, 300, 0, 220, 96);
    // The answer still names "note:b", because it was worked out from the nodes sent before the
    // deletion. It also brings sizes, 220 by 96, which differ from the 100 by 40 the nodes started
    // with.
    e.store->arrangeOutcome = {true, {a, node("note:b", Kind::note, 0, 500), c}, {}};
    // Changes the canvas in the middle of the request: one node goes and a new one comes that the
    // answer knows nothing about.
    e.store->duringArrange = [&e] {
      e.model->removeNode(QStringLiteral("note:b"));
      e.model->addTextCard();
    };
    // The fake store answers within the call, so the whole arranging is over on the next line.
    e.model->autoArrange();
    QVERIFY(!e.model->operations()->arranging());
    QCOMPARE(nodeIds(e.model->nodes()).size(), 3);
    QCOMPARE(QPointF(e.n("note:a").x, e.n("note:a").y), QPointF(-300, 0));
    QCOMPARE(e.n("note:c").width, 220.0);
    // Results are matched by id, so the deleted node must not come back through its entry in the
    // answer.
    QVERIFY(!canvasgeo::findNode(e.model->nodes(), QStringLiteral("note:b")));
    QVERIFY(e.model->nodes()[2].kind == Kind::text);
    // The new card keeps its place, since the answer has no entry for it. That place is the third
    // of the first row, because two nodes were left when it was added.
    QCOMPARE(QPointF(e.model->nodes()[2].x, e.model->nodes()[2].y), QPointF(260, -130));
    // A failure shows its message until dismissed.
    e.store->duringArrange = nullptr;
    e.store->arrangeOutcome = {false, {}, QStringLiteral("The model is busy.")};
    e.model->autoArrange();
    QCOMPARE(e.model->operations()->arrangeError(), QStringLiteral("The model is busy."));
    e.model->operations()->dismissArrangeError();
    QCOMPARE(e.model->operations()->arrangeError(), QString());
    // Fewer than two nodes: nothing runs.
    Editor one({node("note:a", Kind::note, 0, 0)});
    // If the arranging did run, this outcome would leave its message; an empty error therefore
    // shows that the store was not asked.
    one.store->arrangeOutcome = {false, {}, QStringLiteral("x")};
    one.model->autoArrange();
    QCOMPARE(one.model->operations()->arrangeError(), QString());
  }

  void movesAnimateAndEndAtTheirTargets() {
    Editor e({node("note:a", Kind::note, 0, 0), node("note:b", Kind::note, 10, 10)});
    // The durations are properties of the viewport. Set to nonzero values they turn the animations
    // on; the other tests do not set them.
    e.model->viewport()->setProperty("zoomAnimationMs", 160);
    e.model->viewport()->setProperty("recenterAnimationMs", 250);
    e.model->viewport()->setProperty("arrangeAnimationMs", 600);
    QList<double> zooms;
    QObject watch;  // the watch ends before the locals it writes
    connect(e.model->viewport(), &CanvasEditorViewport::zoomChanged, &watch,
            [&] { zooms << e.model->viewport()->zoom(); });
    // Two quick steps go on from the first step's end.
    e.model->viewport()->zoomIn();
    e.model->viewport()->zoomIn();
    // The animation moves with the event loop, which has not run since the two calls, so the zoom
    // still has its old value. The second step must add to the first one's goal of 110 %, not to
    // the 100 % shown.
    QCOMPARE(e.model->viewport()->zoom(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(e.model->viewport()->zoomText(), QStringLiteral("120%"), 20000);
    // More than two changes, the first still short of 1.2, show that the zoom passed through
    // values in between.
    QVERIFY2(zooms.size() > 2 && zooms.first() < 1.2, "the zoom moved in one step");
    e.model->viewport()->recenter();
    QTRY_COMPARE_WITH_TIMEOUT(e.model->viewport()->zoomText(), QStringLiteral("100%"), 20000);
    QCOMPARE(e.model->viewport()->originPoint(), QPointF(400, 300));

    // Arranged cards travel to their places; what is saved is where they end.
    e.store->arrangeOutcome = {
        true, {node("note:a", Kind::note, -300, 0), node("note:b", Kind::note, 300, 0)}, {}};
    e.model->autoArrange();
    QCOMPARE(e.n("note:a").x, 0.0);  // the move has just begun
    // Moves the fake clock but runs no event loop, so the save falls due while the cards have
    // hardly moved. It must hold the places they are going to, not those they are passing.
    e.timer->advance(1000);
    QCOMPARE(e.store->saves.size(), 1u);
    QCOMPARE(e.store->saves[0].nodes.at(0).x, -300.0);
    // The save made the store announce the final places. Adopting them at once would make the card
    // jump to its end.
    QVERIFY2(e.n("note:b").x < 300.0, "the stored places cut the move short");
    QTRY_COMPARE_WITH_TIMEOUT(e.n("note:b").x, 300.0, 20000);
    // An edit during a move first ends it where it was going.
    e.model->autoArrange();
    e.model->removeNode(QStringLiteral("note:b"));
    QCOMPARE(e.n("note:a").x, -300.0);
    // Brings back the removed node at the end of its move; a place from the middle of the move
    // must not have entered the history.
    e.model->undo();
    QCOMPARE(e.n("note:b").x, 300.0);
    // Without durations (reduced motion) everything lands at once.
    e.model->viewport()->setProperty("zoomAnimationMs", 0);
    e.model->viewport()->zoomOut();
    QCOMPARE(e.model->viewport()->zoomText(), QStringLiteral("90%"));
  }

  void headerOperations() {
    Editor e;
    // Text cards fill rows of three.
    const QList<QPointF> places{{-260, -130}, {0, -130}, {260, -130}, {-260, 0}};
    for (const QPointF& slot : places) {
      e.model->addTextCard();
      QCOMPARE(QPointF(e.model->nodes().back().x, e.model->nodes().back().y), slot);
    }
    e.model->addPickedItem(QStringLiteral("n1"), QStringLiteral("note"));
    // The same note again adds nothing, and "text" in the next call is not a kind that can be
    // picked, so four cards and one note make five.
    e.model->addPickedItem(QStringLiteral("n1"), QStringLiteral("note"));
    e.model->addPickedItem(QStringLiteral("x"), QStringLiteral("text"));
    QCOMPARE(e.model->nodeCount(), 5);
    QCOMPARE(e.model->countText(), QStringLiteral("5 items"));
    // Zoom: 0.4 to 2.5 in steps of 0.1; re-center returns to 100 % at the origin.
    for (int i = 0; i < 8; ++i) e.model->viewport()->zoomOut();
    // Eight steps down from 100 % would reach 20 %, so the limit has stopped the zoom at 40 %;
    // thirty steps up from there stop at 250 %.
    QCOMPARE(e.model->viewport()->zoomText(), QStringLiteral("40%"));
    for (int i = 0; i < 30; ++i) e.model->viewport()->zoomIn();
    QCOMPARE(e.model->viewport()->zoomText(), QStringLiteral("250%"));
    e.drag({10, 10}, {60, 10});
    e.model->viewport()->recenter();
    QCOMPARE(e.model->viewport()->zoomText(), QStringLiteral("100%"));
    QCOMPARE(e.model->viewport()->originPoint(), QPointF(400, 300));
    // Title: trimmed of spaces and tabs; blank or unchanged sends nothing.
    for (const char* typed : {"   ", "Plan", "\t Plan  "}) {
      e.model->setTitleDraft(QString::fromUtf8(typed));
      e.model->commitTitle();
    }
    e.model->setTitleDraft(QStringLiteral("  Trip \t"));
    e.model->commitTitle();
    QCOMPARE(e.store->renames, QStringList{"Trip"});
    // Deleting asks first.
    e.model->deleteOpenCanvas();
    QVERIFY(e.store->deletes.isEmpty());
    e.model->requestDeleteCanvas();
    QVERIFY(e.model->operations()->confirmingDelete());
    e.model->operations()->cancelDeleteCanvas();
    e.model->deleteOpenCanvas();
    QVERIFY(e.store->deletes.isEmpty());
    e.model->requestDeleteCanvas();
    e.model->deleteOpenCanvas();
    QCOMPARE(e.store->deletes, QStringList{"c1"});
    QVERIFY(!e.model->exists());
    // The clock has stood still through this test, so the save of the first cards was still
    // waiting when the canvas was deleted; this jump is far enough to fire it.
    e.timer->advance(1000);
    QVERIFY(e.store->saves.empty());  // the edits waiting for the deleted canvas are dropped
  }

  void layersAndSpokenTexts() {
    Note n;
    n.firestoreId = QStringLiteral("n1");
    n.title = QStringLiteral("Weekly plan");
    // Begins with empty lines and has spaces around its first words, so the subtitle checked below
    // must come from the first line with text, trimmed.
    n.body = QStringLiteral("\n\n  two words  \nrest");
    CanvasNode text = node("text:t", Kind::text, 0, 0);
    // Longer than a layer's title may be: the layer list cuts it to 52 characters, while the
    // spoken text keeps all 100.
    text.text = QString(100, QChar('x'));
    CanvasNode blank = node("text:blank", Kind::text, 0, 0);
    blank.text = QStringLiteral("  \n ");
    CanvasNode ellipse = node("e", Kind::shape, 0, 0);
    ellipse.shapeKind = QStringLiteral("ellipse");
    CanvasNode label = node("l", Kind::label, 0, 0);
    // Starts as the label without text and then gets an empty one. Absent text is spoken as
    // "Empty" and empty text as nothing after the comma, though the layer list names both "Label".
    CanvasNode empty = label;
    empty.text = QString();
    struct Case {
      CanvasNode node;
      QString layer, symbol, spoken;
    };
    const std::vector<Case> cases{
        {node("note:n1", Kind::note, 0, 0), "Weekly plan", "doc.text", "Note, Weekly plan"},
        {node("note:gone", Kind::note, 0, 0), "Missing note", "doc.text", "Note, Missing note"},
        {node("bookmark:b", Kind::bookmark, 0, 0), "Missing bookmark", "bookmark",
         "Bookmark, Missing bookmark"},
        {text, QString(52, QChar('x')), "text.alignleft", "Text card, " + QString(100, QChar('x'))},
        {blank, "Text card", "text.alignleft", "Text card,   \n "},
        {node("s", Kind::shape, 0, 0), "Shape", "rectangle", "Drawing shape"},
        {ellipse, "Ellipse", "circle", "Ellipse shape"},
        {node("k", Kind::stroke, 0, 0), "Drawing", "scribble.variable", "Drawing stroke"},
        {label, "Label", "text.cursor", "Label, Empty"},
        {empty, "Label", "text.cursor", "Label, "},
    };
    for (const Case& c : cases) {
      // Resolved against one note and no bookmarks, so a card for anything but "n1" shows what a
      // missing item looks like.
      const canvastext::Resolved r = canvastext::resolve(c.node, {n}, {});
      QCOMPARE(canvastext::layerTitle(c.node, r), c.layer);
      QCOMPARE(canvastext::layerSymbol(c.node), c.symbol);
      QCOMPARE(canvastext::accessibilityLabel(c.node, r), c.spoken);
    }
    const canvastext::Resolved found = canvastext::resolve(node("note:n1", Kind::note, 0, 0), {n}, {});
    QCOMPARE(found.subtitle, std::optional(QStringLiteral("two words")));
    // A text with nothing but blanks and line breaks has no excerpt at all, which is different
    // from an empty one.
    QCOMPARE(canvastext::firstLineExcerpt(QStringLiteral(" \t\n\r\n")), std::nullopt);
    QCOMPARE(canvastext::firstLineExcerpt(QString(200, QChar('y')))->size(), 120);
    // A note's links read as their titles.
    const std::pair<const char*, const char*> links[] = {
        {"See [[bookmark:b1|Sourdough guide]] and [[Bread notes]].", "See Sourdough guide and Bread notes."},
        {"[[note:n2]] then [[bookmark:b2| ]]", "n2 then b2"},
        {"[[unclosed and [] plain", "[[unclosed and [] plain"},
    };
    for (const auto& [body, shown] : links)
      QCOMPARE(canvastext::withLinkTitles(QString::fromUtf8(body)), QString::fromUtf8(shown));
    QCOMPARE(canvastext::resolve(label, {}, {}).title, QStringLiteral("Label"));

    const CanvasNode card = node("note:n1", Kind::note, 0, 0);
    const std::vector<CanvasConnection> one{{"c", "note:n1", "x", {}}};
    // The note is the start of one connection and the end of the other, and both count for it.
    const std::vector<CanvasConnection> two{{"c", "note:n1", "x", {}}, {"d", "y", "note:n1", {}}};
    QCOMPARE(canvastext::accessibilityValue(card, found, true, one),
             QStringLiteral("Selected, two words, 1 connection"));
    QCOMPARE(canvastext::accessibilityValue(card, found, false, two),
             QStringLiteral("two words, 2 connections"));
    // A drawing that is not selected, has no subtitle and no connections has no value to speak, so
    // no stray commas may be left.
    QCOMPARE(canvastext::accessibilityValue(node("s", Kind::shape, 0, 0), {}, false, {}), QString());
    // The names cover ranges of widths, so a width between two presets still has one: 2 and 2.5
    // are both "Medium", 4 and 5 both "Thick".
    for (const auto& [width, name] : std::vector<std::pair<double, QString>>{
             {1.5, "Thin"}, {2, "Medium"}, {2.5, "Medium"}, {4, "Thick"}, {5, "Thick"}})
      QCOMPARE(canvastext::widthName(width), name);

    // The panel's filter: trimmed query, by title or kind; "stroke" finds every drawing.
    Editor e(
        {node("note:n1", Kind::note, 0, 0), node("k", Kind::stroke, 0, 0), node("s", Kind::shape, 0, 0)});
    e.store->noteList = {n};
    // The note was put into the list directly, which tells the editor nothing; without this signal
    // the layer could still be titled "Missing note" and the query for "weekly" would not find it.
    Q_EMIT e.store->libraryChanged();
    e.model->panels()->setLayerQuery(QStringLiteral("   "));
    QCOMPARE(e.model->panels()->layers().size(), 3);
    e.model->panels()->setLayerQuery(QStringLiteral(" WEEKLY "));
    QCOMPARE(e.model->panels()->layers().size(), 1);
    e.model->panels()->setLayerQuery(QStringLiteral("wéèkly"));  // diacritics are ignored
    QCOMPARE(e.model->panels()->layers().size(), 1);
    e.model->panels()->setLayerQuery(QStringLiteral("STRÖKE"));
    QCOMPARE(e.model->panels()->layers().size(), 1);
    e.model->panels()->setLayerQuery(QStringLiteral("stroke"));
    // The drawing's title is "Drawing", so this match comes from its kind and not from what the
    // list shows.
    QCOMPARE(e.model->panels()->layers().at(0).toMap().value("id").toString(), QStringLiteral("k"));
    e.model->selection()->selectLayer(QStringLiteral("k"), false);
    e.model->selection()->selectLayer(QStringLiteral("s"), true);
    // With true a click on a layer toggles it: "k" is chosen alone, "s" is added, and the second
    // click on "k" takes it out again, which leaves "s".
    e.model->selection()->selectLayer(QStringLiteral("k"), true);
    QCOMPARE(e.model->selection()->ids(), QSet<QString>{"s"});
    QCOMPARE(e.model->overlay()->accessibilitySummary(), QStringLiteral("3 nodes, 1 selected"));
    // What the plane's nodes say to assistive technology.
    const QVariantList spoken = e.model->overlay()->accessibleNodes();
    QCOMPARE(spoken.at(0).toMap().value("label").toString(), QStringLiteral("Note, Weekly plan"));
    QCOMPARE(spoken.at(0).toMap().value("value").toString(), QStringLiteral("two words"));
    QCOMPARE(spoken.at(2).toMap().value("label").toString(), QStringLiteral("Drawing shape"));
    QCOMPARE(spoken.at(2).toMap().value("value").toString(), QStringLiteral("Selected"));
    // A drawing has nothing to open, so assistive technology must not offer it.
    QVERIFY(!spoken.at(1).toMap().value("opens").toBool());
  }
};

QTEST_MAIN(CanvasEditorTest)
#include "CanvasEditorTest.moc"
