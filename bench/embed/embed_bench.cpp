// Embedding throughput: our encoder beside ONNX Runtime (the npm package onnxruntime-node, which
// `scripts/bootstrap --bench` installs under third_party/bench-node) on the same ONNX file, batch 16,
// sequences of 128 and 512 tokens. Both run on the same number of threads: the cores this process
// may run on (its affinity, so a run pinned with taskset gets as many threads as it has cores), or
// MIVO_EMBED_BENCH_THREADS. The sides take turns, kTurns turns each (so that a burst of
// neighbours' work on the shared machine falls on both rather than on one); each turn has one
// warm-up run and then kRuns timed ones. The best run of each side is compared, since the slower
// runs measure the neighbours. Prints tokens per second for both and their ratio, and fails when
// any sequence's vector is further from the peer's than a cosine similarity of kMinCosine.
//
// Share of peak: the same run measures this machine's fp32 FMA peak on the same number of threads
// with a loop of its own (independent fused multiply-adds on the widest vectors the processor has,
// no memory traffic), and prints the share of it that each side's best run reaches (a share over
// 100 % fails the run: the peak was not the machine's), counting the model's matrix products (two
// flops a multiply-add; softmax, norms and activations left out, so both shares are slight
// underestimates of the same work).
//
// Equal work: our encoder computes the last layer for each sequence's first row only (all that
// pooling reads); the model's graph makes ONNX Runtime do the same cut (its last layer's queries,
// attention output and feed-forward over the first row), so both produce the same [batch, 1,
// hidden] output from the same operations. The model has the published model's layer shape with
// MIVO_EMBED_BENCH_LAYERS layers (default 4; the published depth is 24): every layer but the last
// is the same full work on both sides and the last the same cut work, so the ratio is that of one
// layer's work and carries to the published depth (run with 24 to see it).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <immintrin.h>

#include "make_model.hpp"
#include "mivo_embed/encoder.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_embed::XlmRobertaEncoder;

constexpr int kBatch = 16;
constexpr int kRuns = 5;
constexpr int kTurns = 3;
constexpr double kMinCosine = 0.999;

// The run's model and id files, in a fresh directory under TMPDIR that is removed at the end.
class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "mivo-embed-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "embed: cannot make a work directory");
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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

unsigned bench_threads() {
  // Read once, before any thread starts.
  if (const char* text = std::getenv("MIVO_EMBED_BENCH_THREADS")) {  // NOLINT(concurrency-mt-unsafe)
    const int n = std::atoi(text);
    if (n > 0) return static_cast<unsigned>(n);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The FMA loops: 10 independent accumulators hide the FMA latency on two pipes; the result is
// stored so nothing is folded away. Each returns flops per second of one thread. The peak is
// measured with the widest vectors the processor has: an 8-wide loop on a processor with 16-wide
// FMA units measures half its peak, and a share of it could pass 100 %.
__attribute__((target("avx2,fma"))) double fma_rate_avx2(std::int64_t rounds) {
  __m256 acc[10];
  for (int i = 0; i < 10; ++i) acc[i] = _mm256_set1_ps(1.0f + 0.001f * static_cast<float>(i));
  const __m256 mul = _mm256_set1_ps(0.999999f);
  const __m256 add = _mm256_set1_ps(1e-7f);
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t r = 0; r < rounds; ++r) {
    for (auto& a : acc) a = _mm256_fmadd_ps(a, mul, add);
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  __m256 sum = acc[0];
  for (int i = 1; i < 10; ++i) sum = _mm256_add_ps(sum, acc[i]);
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, sum);
  benchmark::DoNotOptimize(lanes[0]);
  return static_cast<double>(rounds) * 10 * 8 * 2 / spent.count();
}

__attribute__((target("avx512f"))) double fma_rate_avx512(std::int64_t rounds) {
  __m512 acc[10];
  for (int i = 0; i < 10; ++i) acc[i] = _mm512_set1_ps(1.0f + 0.001f * static_cast<float>(i));
  const __m512 mul = _mm512_set1_ps(0.999999f);
  const __m512 add = _mm512_set1_ps(1e-7f);
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t r = 0; r < rounds; ++r) {
    for (auto& a : acc) a = _mm512_fmadd_ps(a, mul, add);
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  __m512 sum = acc[0];
  for (int i = 1; i < 10; ++i) sum = _mm512_add_ps(sum, acc[i]);
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, sum);
  benchmark::DoNotOptimize(lanes[0]);
  return static_cast<double>(rounds) * 10 * 16 * 2 / spent.count();
}

struct FmaLoop {
  double (*rate)(std::int64_t rounds);
  int lanes;
};

FmaLoop widest_fma_loop() {
  if (__builtin_cpu_supports("avx512f")) return {fma_rate_avx512, 16};
  return {fma_rate_avx2, 8};
}

// The fp32 FMA peak of `threads` threads running the loop at once, best of a few tries.
double fma_peak(unsigned threads, const FmaLoop& loop) {
  constexpr std::int64_t kRounds = 100'000'000;
  double best = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<double> rates(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
      workers.emplace_back([&rates, &loop, t] { rates[t] = loop.rate(kRounds); });
    for (auto& w : workers) w.join();
    double total = 0;
    for (const double r : rates) total += r;
    best = std::max(best, total);
  }
  return best;
}

// Flops of the model's matrix products for one batch of sequences of `length` tokens.
double model_flops(const mivo_bench::ModelShape& shape, std::int64_t length) {
  const auto h = static_cast<double>(shape.hidden);
  const auto inner = static_cast<double>(shape.intermediate);
  const auto l = static_cast<double>(length);
  // A full layer: q, k, v and output projections, scores and their weighted sum, feed-forward.
  const double full = 2 * (4 * l * h * h + 2 * l * l * h + 2 * l * h * inner);
  // The cut last layer: k and v over every row, the rest for the first row only.
  const double cut = 2 * (2 * l * h * h + 2 * h * h + 2 * l * h + 2 * h * inner);
  const double layers = static_cast<double>(shape.layers);
  return kBatch *
         ((shape.first_row_last_layer ? layers - 1 : layers) * full + (shape.first_row_last_layer ? cut : 0));
}

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += static_cast<double>(a[i]) * b[i];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i]) * b[i];
  }
  return dot / std::sqrt(aa * bb);
}

struct Side {
  double best_seconds = 0;
  double mean_seconds = 0;
};

struct Results {
  std::map<std::int64_t, std::vector<double>> ours, peer;  // every timed run's seconds
  std::map<std::int64_t, double> min_cosine;
  std::map<std::int64_t, std::vector<std::vector<float>>> our_vectors;
};

Side summarise(const std::vector<double>& seconds) {
  Side s;
  s.best_seconds = *std::min_element(seconds.begin(), seconds.end());
  for (const double t : seconds) s.mean_seconds += t / static_cast<double>(seconds.size());
  return s;
}

int run(int argc, char** argv) {
  const WorkDir work_dir;
  const fs::path& work = work_dir.path();
  const fs::path model_dir = work / "model";
  mivo_bench::ModelShape shape;
  if (const char* layers = std::getenv("MIVO_EMBED_BENCH_LAYERS")) {  // NOLINT(concurrency-mt-unsafe)
    if (std::atoi(layers) > 0) shape.layers = std::atoi(layers);
  }
  mivo_bench::make_model(model_dir, shape);
  const auto encoder = XlmRobertaEncoder::load(model_dir, {.threads = bench_threads()});
  const auto threads = static_cast<unsigned>(encoder.threads());  // the peer gets as many

  const fs::path node_modules = MIVO_BENCH_NODE_MODULES;
  const bool have_peer = fs::exists(node_modules / "onnxruntime-node");
  if (!have_peer)
    std::fprintf(stderr, "onnxruntime-node is missing (scripts/bootstrap --bench); peer skipped\n");
  const fs::path script = fs::path(MIVO_BENCH_DIR) / "ort_run.js";

  Results results;
  for (const std::int64_t length : {128, 512}) {
    const auto batch = random_batch(length, shape.vocab);
    const double tokens = static_cast<double>(kBatch * length);
    const fs::path ids = work / ("ids-" + std::to_string(length) + ".json");
    std::ofstream(ids) << nlohmann::json(batch).dump();
    for (int round = 1; round <= kTurns; ++round) {
      const std::string suffix = std::to_string(length) + "/round:" + std::to_string(round);
      benchmark::RegisterBenchmark(("encoder/ours/" + suffix).c_str(),
                                   [&, batch, tokens, length](benchmark::State& state) {
                                     auto out = encoder.first_token(batch);  // warm-up
                                     for (auto _ : state) {
                                       const auto start = std::chrono::steady_clock::now();
                                       out = encoder.first_token(batch);
                                       const std::chrono::duration<double> spent =
                                           std::chrono::steady_clock::now() - start;
                                       benchmark::DoNotOptimize(out.data());
                                       state.SetIterationTime(spent.count());
                                       results.ours[length].push_back(spent.count());
                                     }
                                     results.our_vectors[length] = out;
                                     state.counters["tokens_per_second"] = benchmark::Counter(
                                         tokens, benchmark::Counter::kIsIterationInvariantRate);
                                   })
          ->Iterations(kRuns)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      if (!have_peer) continue;
      benchmark::RegisterBenchmark(
          ("encoder/onnxruntime/" + suffix).c_str(),
          [&, ids, tokens, length](benchmark::State& state) {
            for (auto _ : state) {
              const std::string out =
                  run("NODE_PATH='" + node_modules.string() + "' node '" + script.string() + "' '" +
                      (model_dir / "onnx" / "model.onnx").string() + "' '" + ids.string() + "' " +
                      std::to_string(kRuns) + " " + std::to_string(threads));
              const auto j = nlohmann::json::parse(out, nullptr, false);
              if (!j.is_object() || !j.contains("seconds") || !j.contains("first")) {
                state.SkipWithError("onnxruntime run failed");
                return;
              }
              const auto seconds = j["seconds"].get<std::vector<double>>();
              state.SetIterationTime(summarise(seconds).mean_seconds);
              auto& all = results.peer[length];
              all.insert(all.end(), seconds.begin(), seconds.end());
              const auto first = j["first"].get<std::vector<std::vector<float>>>();
              const auto& ours = results.our_vectors[length];
              double worst = first.size() == ours.size() ? 1.0 : 0.0;
              for (std::size_t s = 0; s < first.size() && s < ours.size(); ++s)
                worst = std::min(worst, cosine(first[s], ours[s]));
              results.min_cosine[length] =
                  results.min_cosine.contains(length) ? std::min(results.min_cosine[length], worst) : worst;
            }
            state.counters["tokens_per_second"] =
                benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
          })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const FmaLoop loop = widest_fma_loop();
  const double peak = fma_peak(threads, loop);
  std::printf("embed: measured fp32 FMA peak on %u threads, %d-wide vectors: %.1f GFLOP/s\n", threads,
              loop.lanes, peak / 1e9);

  bool vectors_match = true;
  bool shares_possible = true;
  for (const auto& [length, our_seconds] : results.ours) {
    const Side ours = summarise(our_seconds);
    const double our_rate = kBatch * static_cast<double>(length) / ours.best_seconds;
    if (!results.peer.contains(length)) {
      std::printf("embed length %lld: ours %.0f tokens/s; onnxruntime peer unavailable\n",
                  static_cast<long long>(length), our_rate);
      continue;
    }
    const Side peer = summarise(results.peer[length]);
    const double peer_rate = kBatch * static_cast<double>(length) / peer.best_seconds;
    const double cos = results.min_cosine[length];
    vectors_match = vectors_match && cos >= kMinCosine;
    std::printf(
        "embed length %lld, batch %d, %lld layers (last cut to the first row on both sides), %u threads each "
        "(nproc %u), best of %d turns of %d runs: ours %.0f tokens/s, "
        "onnxruntime "
        "%.0f tokens/s, ratio %.2f (means: ours %.0f, onnxruntime %.0f, ratio %.2f); lowest cosine to the "
        "peer's vectors %.6f\n",
        static_cast<long long>(length), kBatch, static_cast<long long>(shape.layers), threads,
        std::thread::hardware_concurrency(), kTurns, kRuns, our_rate, peer_rate, our_rate / peer_rate,
        kBatch * static_cast<double>(length) / ours.mean_seconds,
        kBatch * static_cast<double>(length) / peer.mean_seconds, peer.mean_seconds / ours.mean_seconds, cos);
    const double flops = model_flops(shape, length);
    std::printf(
        "embed length %lld: matrix products %.1f GFLOP a batch; share of the measured FMA peak: ours %.1f %% "
        "(%.1f GFLOP/s), onnxruntime %.1f %% (%.1f GFLOP/s)\n",
        static_cast<long long>(length), flops / 1e9, 100 * flops / ours.best_seconds / peak,
        flops / ours.best_seconds / 1e9, 100 * flops / peer.best_seconds / peak,
        flops / peer.best_seconds / 1e9);
    shares_possible =
        shares_possible && flops / ours.best_seconds <= peak && flops / peer.best_seconds <= peak;
  }
  if (!shares_possible) {
    std::fprintf(stderr, "embed: a side ran faster than the measured FMA peak: the peak was not measured\n");
    return 1;
  }
  if (!vectors_match) {
    std::fprintf(stderr, "embed: our vectors differ from onnxruntime's (cosine below %.3f)\n", kMinCosine);
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed: %s\n", e.what());
    return 1;
  }
}
