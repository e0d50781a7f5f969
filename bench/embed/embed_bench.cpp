// Embedding throughput: our encoder beside ONNX Runtime (the npm package onnxruntime-node, which
// `scripts/bootstrap --bench` installs under third_party/bench-node) on the same ONNX file, batch 16, sequences
// of 128 and 512 tokens. Prints tokens per second for both and their ratio. The model has the
// large model's layer shape with fewer layers; per-layer work is the same, so the ratio carries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "make_model.hpp"
#include "mivo_embed/encoder.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_embed::XlmRobertaEncoder;

constexpr int kBatch = 16;

std::vector<std::vector<std::int64_t>> random_batch(std::int64_t length, std::int64_t vocab) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> id(3, vocab - 1);
  std::vector<std::vector<std::int64_t>> batch(kBatch,
                                               std::vector<std::int64_t>(static_cast<std::size_t>(length)));
  for (auto& seq : batch) {
    for (auto& t : seq) t = id(rng);
    seq.front() = 0;
    seq.back() = 2;
  }
  return batch;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (pclose(p) != 0) return "";
  }
  return out;
}

struct Results {
  std::map<std::int64_t, double> ours, peer;
  std::map<std::int64_t, double> max_diff;
  std::map<std::int64_t, std::vector<float>> our_first;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = fs::current_path() / "embed-bench";
  const fs::path model_dir = work / "model";
  const mivo_bench::ModelShape shape;
  if (!fs::exists(model_dir / "onnx" / "model.onnx")) mivo_bench::make_model(model_dir, shape);
  const auto encoder = XlmRobertaEncoder::load(model_dir);

  const fs::path node_modules = MIVO_BENCH_NODE_MODULES;
  const bool have_peer = fs::exists(node_modules / "onnxruntime-node");
  if (!have_peer) std::fprintf(stderr, "onnxruntime-node is missing (scripts/bootstrap --bench); peer skipped\n");
  const fs::path script = fs::path(MIVO_BENCH_DIR) / "ort_run.js";

  Results results;
  for (const std::int64_t length : {128, 512}) {
    const auto batch = random_batch(length, shape.vocab);
    const double tokens = static_cast<double>(kBatch * length);
    benchmark::RegisterBenchmark(
        ("encoder/ours/" + std::to_string(length)).c_str(),
        [&, batch, tokens, length](benchmark::State& state) {
          std::vector<std::vector<float>> out;
          const auto start = std::chrono::steady_clock::now();
          for (auto _ : state) {
            out = encoder.first_token(batch);
            benchmark::DoNotOptimize(out.data());
          }
          const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
          results.ours[length] = tokens * static_cast<double>(state.iterations()) / spent.count();
          results.our_first[length] = out.front();
          state.counters["tokens_per_second"] =
              benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
        })
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    if (!have_peer) continue;
    benchmark::RegisterBenchmark(
        ("encoder/onnxruntime/" + std::to_string(length)).c_str(),
        [&, batch, tokens, length](benchmark::State& state) {
          const fs::path ids = work / ("ids-" + std::to_string(length) + ".json");
          std::ofstream(ids) << nlohmann::json(batch).dump();
          for (auto _ : state) {
            const std::string out =
                run("NODE_PATH='" + node_modules.string() + "' node '" + script.string() +
                    "' '" + (model_dir / "onnx" / "model.onnx").string() + "' '" + ids.string() + "' 3");
            const auto j = nlohmann::json::parse(out, nullptr, false);
            if (!j.is_object()) {
              state.SkipWithError("onnxruntime run failed");
              return;
            }
            const double seconds = j["seconds"].get<double>();
            state.SetIterationTime(seconds);
            results.peer[length] = tokens / seconds;
            const auto first = j["first"].get<std::vector<float>>();
            double diff = 0;
            for (std::size_t k = 0; k < first.size() && k < results.our_first[length].size(); ++k)
              diff = std::max(diff, static_cast<double>(std::fabs(first[k] - results.our_first[length][k])));
            results.max_diff[length] = diff;
          }
          state.counters["tokens_per_second"] =
              benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
        })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const auto& [length, ours] : results.ours) {
    if (!results.peer.contains(length)) {
      std::printf("embed length %lld: ours %.0f tokens/s; onnxruntime peer unavailable\n",
                  static_cast<long long>(length), ours);
      continue;
    }
    std::printf(
        "embed length %lld, batch %d: ours %.0f tokens/s, onnxruntime %.0f tokens/s, ratio %.2f "
        "(first-token max difference %.2g)\n",
        static_cast<long long>(length), kBatch, ours, results.peer[length], ours / results.peer[length],
        results.max_diff[length]);
  }
  return 0;
}
