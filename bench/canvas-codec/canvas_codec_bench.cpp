// Encoding and decoding one canvas of 2,000 nodes with 20k stroke points, in the record form
// (ISO dates, the server's records) and the cache form (2001-reference numbers, the local cache),
// each beside its floor: QJsonDocument reading, or writing, the same JSON text. Typical: cards
// and 100 strokes of 200 points. Worst: every optional field set on every node, 2,000 labelled
// connections, the same 20k points. The body sizes are printed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

#include "../common/ratio_reporter.hpp"
#include "Canvas/MivoCanvas.hpp"

using namespace mivo;

namespace {

// Builds the same canvas on each call, as the seed is fixed and nothing else varies. Sizes and
// numbers therefore compare between runs.
MivoCanvas makeCanvas(bool worst) {
  MivoCanvas c;
  c.userId = QStringLiteral("user-1");
  c.title = QStringLiteral("Research board");
  c.createdAt = 1'738'314'902.123;
  c.updatedAt = 1'738'400'000.456;
  uint32_t seed = 4242;
  // A linear congruential step. The unsigned product wraps modulo 2^32, which is defined
  // behaviour, so the sequence is the same on each platform.
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  c.nodes.reserve(2000);
  for (int i = 0; i < 2000; ++i) {
    CanvasNode n;
    const bool stroke = i % 20 == 0;  // 100 strokes
    // Nodes that are not strokes rotate through the enumerators with values 0, 1 and 2, so
    // reordering Kind changes the mix of the bench. With every twentieth node a stroke of 200
    // points, 100 strokes give the 20,000 points.
    n.kind = stroke ? CanvasNode::Kind::stroke : static_cast<CanvasNode::Kind>(i % 3);
    n.id = (stroke ? QStringLiteral("stroke:") : QStringLiteral("card:")) + QString::number(i);
    // Dividing by 7 and 11 leaves most coordinates without a short decimal form, so numbers are
    // written and read at close to full length.
    n.x = double(next() % 100000) / 7.0;
    n.y = double(next() % 100000) / 11.0;
    n.width = 220;
    n.height = 96;
    if (stroke) {
      std::vector<CanvasPoint> points;
      points.reserve(200);
      for (int p = 0; p < 200; ++p)
        points.push_back({double(next() % 4000) / 3.0, double(next() % 4000) / 7.0});
      n.strokePoints = std::move(points);
      n.colorHex = QStringLiteral("#1F1F1F");
      n.strokeWidth = 2.5;
    } else if (n.kind != CanvasNode::Kind::text) {
      n.refId = QStringLiteral("ref-%1").arg(i);
    } else {
      n.text = QStringLiteral("A text card about topic %1").arg(i);
    }
    if (worst) {
      // value_or keeps what the branches above set and fills only the gaps: node 20 is a stroke
      // with no reference and gets "ref-20", while a text card keeps its own text. The colour and
      // stroke width below are overwritten on strokes too.
      n.refId = n.refId.value_or(QStringLiteral("ref-%1").arg(i));
      n.text = n.text.value_or(QStringLiteral("Caf\u00e9 notes \u2014 %1").arg(i));
      n.shapeKind = QStringLiteral("rectangle");
      n.colorHex = QStringLiteral("#3366FF");
      n.strokeWidth = 1.5;
      n.fontSize = 14;
    }
    c.nodes.push_back(std::move(n));
  }
  // Built after the node loop because it copies node ids. The index starts at 1 so that i - 1 is
  // valid: "c1" runs from "stroke:0" to "card:1". The typical canvas gets an empty list.
  std::vector<CanvasConnection> connections;
  if (worst)
    for (int i = 1; i < 2000; ++i)
      connections.push_back({QStringLiteral("c%1").arg(i), c.nodes[std::size_t(i - 1)].id,
                             c.nodes[std::size_t(i)].id, QStringLiteral("leads to")});
  c.connections = std::move(connections);
  return c;
}

// One content in three shapes: the canvas feeds the encoder, the text feeds the decoder and its
// floor, and the document, parsed from that same text, feeds the encoder's floor.
struct Input {
  MivoCanvas canvas;
  QByteArray text;
  QJsonDocument document;
};

// Builds each of the four inputs on first use and keeps it until exit. The library may call a
// benchmark body several times to settle its iteration count, and only the first call pays for
// building and prints the size.
const Input& input(bool worst, MivoCanvas::DateForm form) {
  static std::map<std::pair<bool, int>, Input> inputs;
  const auto key = std::pair{worst, int(form)};
  auto it = inputs.find(key);
  if (it == inputs.end()) {
    Input in;
    in.canvas = makeCanvas(worst);
    in.text = in.canvas.encode(form);
    in.document = QJsonDocument::fromJson(in.text);
    std::printf("body %s %s: %lld bytes\n", worst ? "worst" : "typical",
                form == MivoCanvas::DateForm::record ? "record" : "cache",
                static_cast<long long>(in.text.size()));
    // The size is printed above because this moves the input away. Map nodes stay where they are
    // when others are added, so references returned earlier remain valid.
    it = inputs.emplace(key, std::move(in)).first;
  }
  return it->second;
}

// Registers a decoder and an encoder, each followed by its floor under the same name plus
// "/floor", such as "decode_worst_cache" and "decode_worst_cache/floor".
void registerPair(bool worst, MivoCanvas::DateForm form) {
  const std::string name = std::string(worst ? "worst" : "typical") + "_" +
                           (form == MivoCanvas::DateForm::record ? "record" : "cache");
  // The lambda captures by value because it runs long after this function has returned.
  benchmark::RegisterBenchmark(("decode_" + name).c_str(), [worst, form](benchmark::State& state) {
    // Fetched before the loop, since timing starts with the first iteration: building the canvas
    // is not counted.
    const Input& in = input(worst, form);
    for (auto _ : state) benchmark::DoNotOptimize(MivoCanvas::decode(in.text, form));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("decode_" + name + "/floor").c_str(), [worst, form](benchmark::State& state) {
    const Input& in = input(worst, form);
    for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(in.text));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("encode_" + name).c_str(), [worst, form](benchmark::State& state) {
    const Input& in = input(worst, form);
    for (auto _ : state) benchmark::DoNotOptimize(in.canvas.encode(form));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("encode_" + name + "/floor").c_str(), [worst, form](benchmark::State& state) {
    const Input& in = input(worst, form);
    for (auto _ : state) benchmark::DoNotOptimize(in.document.toJson(QJsonDocument::Compact));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

// Benchmarks must be registered before the run starts. Two canvases in two date forms, with four
// benchmarks each, make 16.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (bool worst : {false, true})
    for (auto form : {MivoCanvas::DateForm::record, MivoCanvas::DateForm::cache}) registerPair(worst, form);
  return mivo_bench::run_with_ratios(argc, argv);
}
