// One frame of the canvas plane, drawn offscreen by the plane item into a 1440 x 900 image:
// a canvas of 1,000 nodes (cards, strokes of 60 points, shapes, labels) and 2,000 connections,
// beside the same item drawing only its dot grid (the floor), in interleaved rounds. Typical:
// zoom 1, a part of the canvas in view, a few labelled connections. Worst: zoom 0.4, the whole
// canvas in view, a selection and every connection labelled.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "../common/ratio_reporter.hpp"
#include "Canvas/CanvasEditorModel.hpp"
#include "Canvas/CanvasPlaneItem.hpp"
#include "Design/Theme.hpp"

using namespace mivo;

namespace {

// A store held in memory with one canvas and no notes or bookmarks, so the model can be driven
// without a database or a server.
class MemoryStore final : public CanvasEditorStore {
 public:
  MivoCanvas canvas;
  // Answers with a copy, and only for the id of the stored canvas; another id gives an empty
  // optional.
  std::optional<MivoCanvas> canvasById(const QString& id) const override {
    return id == canvas.id() ? std::optional(canvas) : std::nullopt;
  }
  // The bench never writes: the stored canvas answers as it is.
  QCoro::Task<MivoCanvas> updateGraph(QString, std::vector<CanvasNode>, std::vector<CanvasConnection>,
                                      std::optional<CanvasWriteBase>) override {
    MivoCanvas stored = canvas;  // a copy: co_return moves from what it is given
    co_return stored;
  }
  QCoro::Task<void> renameCanvas(QString, QString) override { co_return; }
  QCoro::Task<void> deleteCanvas(QString) override { co_return; }
  QCoro::Task<CanvasArrangeOutcome> arrange(std::vector<CanvasNode>) override {
    co_return CanvasArrangeOutcome{};
  }
  const std::vector<Note>& notes() const override { return notes_; }
  BookmarkRows bookmarks() const override { return bookmarks_; }
  bool snapToGrid() const override { return false; }
  void setSnapToGrid(bool) override {}

 private:
  std::vector<Note> notes_;
  std::vector<Bookmark> bookmarks_;
};

MivoCanvas makeCanvas(bool worst) {
  MivoCanvas c;
  // Must equal the id that Scene gives the model, or canvasById finds nothing and the frame has no
  // nodes to draw.
  c.setStoredID(QStringLiteral("bench"));
  c.title = QStringLiteral("Research board");
  uint32_t seed = 4242;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 1000; ++i) {
    CanvasNode n;
    n.id = QStringLiteral("n%1").arg(i);
    n.x = double(next() % 3000) - 1500;
    n.y = double(next() % 2000) - 1000;
    // Six cases in turn: one stroke, one shape, one label and three cards, so about half of the
    // 1,000 nodes are cards.
    switch (i % 6) {
      case 0: {
        std::vector<CanvasPoint> points;
        points.reserve(60);
        // A wave 118 units wide, with y between 5 and 35.
        for (int p = 0; p < 60; ++p) points.push_back({p * 2.0, 20 + 15 * std::sin(p / 6.0)});
        // This assignment replaces the whole node, including the id and position set before the
        // switch, so both are set again below.
        n = CanvasNode::stroke(points, QStringLiteral("#E5484D"), 2.5);
        n.id = QStringLiteral("n%1").arg(i);
        n.x = double(next() % 3000) - 1500;
        n.y = double(next() % 2000) - 1000;
        break;
      }
      case 1:
        n.kind = CanvasNode::Kind::shape;
        // Shapes fall on 1, 7, 13 and so on, so the remainder by 12 alternates them: node 1 is an
        // ellipse, node 7 a rectangle.
        n.shapeKind = i % 12 == 1 ? QStringLiteral("ellipse") : QStringLiteral("rectangle");
        n.width = 90;
        n.height = 60;
        n.colorHex = QStringLiteral("#1A56DB");
        break;
      case 2:
        n.kind = CanvasNode::Kind::label;
        n.text = QStringLiteral("Label %1").arg(i);
        n.width = 200;
        n.height = 24;
        break;
      default:
        n.kind = i % 2 ? CanvasNode::Kind::text : CanvasNode::Kind::note;
        // The store has no notes or bookmarks, so these references match nothing there and the
        // node's own text is what it carries.
        n.refId = QStringLiteral("missing-%1").arg(i);
        n.text = QStringLiteral("A text card about topic %1, with a second line of words").arg(i);
        n.width = 220;
        n.height = 96;
    }
    c.nodes.push_back(std::move(n));
  }
  std::vector<CanvasConnection> connections;
  for (int i = 0; i < 2000; ++i) {
    // Each initialiser finishes before the next begins, so "from" is always drawn first and the
    // graph is repeatable. Both may name the same node, and pairs may repeat.
    const auto from = next() % 1000, to = next() % 1000;
    // In the typical canvas every fiftieth connection has a label, which makes 40 of 2,000.
    connections.push_back({QStringLiteral("c%1").arg(i), c.nodes[from].id, c.nodes[to].id,
                           worst || i % 50 == 0 ? std::optional(QStringLiteral("leads to")) : std::nullopt});
  }
  c.connections = std::move(connections);
  return c;
}

// Everything one frame needs, kept between frames. The item holds pointers to the model and the
// theme, so it is declared after them and destroyed before them.
struct Scene {
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  CanvasEditorModel model;
  Theme theme{false};
  CanvasPlaneItem item;
  QImage image{1440, 900, QImage::Format_ARGB32_Premultiplied};

  explicit Scene(bool worst) {
    // Filled before the model receives the store, so the model never sees the empty canvas.
    store->canvas = makeCanvas(worst);
    model.setCanvasId(QStringLiteral("bench"));
    model.setStore(store);
    model.viewport()->setPlaneSize(image.size());
    if (worst) {
      // At 0.4 the image spans 1440 / 0.4 = 3600 by 900 / 0.4 = 2250 canvas units, more than the
      // 3000 by 2000 over which nodes are scattered.
      model.viewport()->setZoom(0.4);
      // Selects every tenth node, 0 to 990. The indexing needs the model to hold its nodes
      // already, so it must stay after setStore.
      for (int i = 0; i < 100; ++i)
        model.selection()->select(model.nodes()[static_cast<std::size_t>(i) * 10].id, true);
    }
    item.setTheme(&theme);
    item.setModel(&model);
  }
  // The frame and its floor share one scene, so the mode is set on every call. Both also pay for
  // the fill, which wipes the previous frame. The painter ends with the scope, before the image is
  // filled again.
  void frame(bool gridOnly) {
    item.setGridOnly(gridOnly);
    image.fill(Qt::white);
    QPainter painter(&image);
    item.paint(&painter);
  }
};

// The first call builds both scenes, whichever is asked for. As local statics they wait until main
// has made the QGuiApplication.
Scene& scene(bool worst) {
  static Scene typical(false);
  static Scene heavy(true);
  return worst ? heavy : typical;
}

void registerRound(bool worst) {
  const std::string name = worst ? "frame_worst" : "frame_typical";
  benchmark::RegisterBenchmark(name.c_str(), [worst](benchmark::State& state) {
    for (auto _ : state) scene(worst).frame(false);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [worst](benchmark::State& state) {
    for (auto _ : state) scene(worst).frame(true);
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QGuiApplication, whose constructor loads the platform plugin. With
  // "offscreen" no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Registers the same four names five times over, so frames and floors alternate and a slow spell
  // of the machine does not fall on one side only.
  for (int round = 0; round < 5; ++round)
    for (bool worst : {false, true}) registerRound(worst);
  return mivo_bench::run_with_ratios(argc, argv);
}
