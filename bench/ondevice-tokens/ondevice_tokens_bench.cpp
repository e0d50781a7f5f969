// Tokens per second of LlamaOnDeviceRuntime beside llama.cpp's llama-simple built from the same
// sources, on one random llama-architecture model (F16, about 10M weights) written to a
// temporary folder at run time. Both load the file, decode the same prompt tokens (BOS and the
// prompt's bytes: the model's template passes the text through) and generate greedily. Each side
// runs at its own best thread count for the prompt, found by a short probe of 1 to the cores this
// process may run on (at most four: a thread more than the cores stalls every step of the graph;
// on a small model a side's workers may also wait on each other longer than they compute), and
// the counts chosen are printed beside the rates. Both are measured the same way: each run is a new
// process (this program again for ours), timed from its start to its exit, so load, prefill,
// generation and the process start count on both sides and nothing is subtracted. Runs
// alternate; the median of each side is reported, and the best: the graph's workers wait for each
// other by spinning, so a core taken for a moment by the host or a neighbour costs a whole run
// several times its length, and the best of each side is the run no one else interrupted. A run
// that reports other token counts than asked, or a rate no run of this size can reach, fails the
// benchmark instead of printing it. Typical: a short question and 64 new tokens; worst: a prompt
// of about 500 tokens and 64 new tokens. The model and the counts are small enough for the whole
// run to end within minutes on two cores.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "LocalAI/Runtime/LlamaOnDeviceRuntime.hpp"
#include "TinyGGUF.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMaxThreads = 4;  // llama-simple's default (GGML_DEFAULT_N_THREADS)

// The most threads a side is tried with: the cores this process may use, at most kMaxThreads.
int benchThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : kMaxThreads;
  return std::clamp(cores, 1, kMaxThreads);
}
const int kThreads = benchThreads();
constexpr int kNewTokens = 64;
constexpr int kRounds = 7;
constexpr int kProbeRuns = 3;  // runs a thread count is tried for; its best counts

struct Run {
  double seconds = 0;
  int tokens = 0;
  double rate() const { return tokens / seconds; }
};

// The child's side of our run: loads, prefills and generates once, then prints the tokens it made.
int generateOnce(const fs::path& model, const std::string& prompt, int threads) {
  mivo::LlamaOnDeviceRuntime runtime;
  auto loaded = runtime.load(model);
  mivo::OnDeviceGenerationSettings settings;
  settings.maxNewTokens = kNewTokens;
  // Room for every byte of the prompt as up to three tokens (a space is "\u2581", three bytes).
  settings.contextTokens = 3 * static_cast<int>(prompt.size()) + kNewTokens + 8;
  settings.temperature = 0.0f;
  settings.threads = threads;
  settings.prefillChunk = 128;
  // Byte vocabulary: one token per byte.
  const std::string text = loaded->generate({"", prompt}, settings, [](std::string_view) {});
  std::printf("generated %zu tokens\n", text.size());
  return 0;
}

// Runs `args`, its output to files in `scratch`; gives its seconds (start to exit) and exit status.
std::pair<double, int> spawnRun(std::vector<std::string> args, const fs::path& scratch) {
  const fs::path out = scratch / "peer.out";
  const fs::path err = scratch / "peer.err";
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return {seconds, status};
}

// The tokens a run reports in `stream` ("out" or "err" of `scratch`) under `pattern`; exits on a failed run.
int reportedTokens(const fs::path& scratch, const char* stream, const char* pattern, int status,
                   const char* who) {
  std::ifstream in(scratch / (std::string("peer.") + stream));
  std::stringstream log;
  log << in.rdbuf();
  std::smatch match;
  const std::string text = log.str();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !std::regex_search(text, match, std::regex(pattern))) {
    std::fprintf(stderr, "%s failed:\n%s\n", who, text.c_str());
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
  return std::stoi(match[1].str());
}

Run runOurs(const fs::path& model, const std::string& prompt, int threads, const fs::path& scratch) {
  const auto [seconds, status] = spawnRun({fs::read_symlink("/proc/self/exe").string(), "generate",
                                           model.string(), prompt, std::to_string(threads)},
                                          scratch);
  return {seconds, reportedTokens(scratch, "out", "generated (\\d+) tokens", status, "our runtime")};
}

Run runPeer(const fs::path& model, const std::string& prompt, int threads, const fs::path& scratch) {
  // The peer reads its thread count from here (peer_threads.cpp).
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this program runs no other thread
  setenv("MIVO_BENCH_THREADS", std::to_string(threads).c_str(), 1);
  const auto [seconds, status] = spawnRun(
      {MIVO_LLAMA_SIMPLE_PATH, "-m", model.string(), "-n", std::to_string(kNewTokens), prompt}, scratch);
  return {seconds, reportedTokens(scratch, "err", "decoded (\\d+) tokens", status, "llama-simple")};
}

// Refuses a run that did other work than asked, or whose rate is beyond what any run of this
// model can do: every token reads all the weights once, so no run generates faster than the
// machine can stream them (a generous 200 GB/s), and no process starts, loads and decodes 64
// tokens in under a millisecond.
void checkPlausible(const char* who, const Run& run, std::uintmax_t modelBytes) {
  const double ceiling = 200e9 / static_cast<double>(modelBytes);
  if (run.tokens != kNewTokens || run.seconds < 1e-3 || run.rate() > ceiling) {
    std::fprintf(stderr, "%s: impossible run (%d tokens in %.6f s, %.0f tokens/s; at most %.0f)\n", who,
                 run.tokens, run.seconds, run.rate(), ceiling);
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): no other thread runs here
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The thread counts, 1 to kThreads, at which each side is fastest on `prompt` (ours, the peer): the
// best of kProbeRuns runs of each; the sides take turns so that a neighbour's burst falls on both.
std::pair<int, int> bestThreads(const char* name, const fs::path& model, const std::string& prompt,
                                const fs::path& scratch) {
  const auto modelBytes = fs::file_size(model);
  std::vector<double> ours(kThreads + 1, 0.0), peer(kThreads + 1, 0.0);
  for (int threads = 1; threads <= kThreads; ++threads) {
    for (int i = 0; i < kProbeRuns; ++i) {
      const Run a = runOurs(model, prompt, threads, scratch);
      const Run b = runPeer(model, prompt, threads, scratch);
      checkPlausible("ours", a, modelBytes);
      checkPlausible("llama-simple", b, modelBytes);
      ours[threads] = std::max(ours[threads], a.rate());
      peer[threads] = std::max(peer[threads], b.rate());
    }
  }
  const auto best = [](const std::vector<double>& rates) {
    return static_cast<int>(std::max_element(rates.begin() + 1, rates.end()) - rates.begin());
  };
  std::printf("%-8s thread probe (best of %d runs, tokens/s):", name, kProbeRuns);
  for (int threads = 1; threads <= kThreads; ++threads)
    std::printf("  %d: ours %.1f, llama-simple %.1f", threads, ours[threads], peer[threads]);
  std::printf("\n");
  return {best(ours), best(peer)};
}

void compare(const char* name, const fs::path& model, const std::string& prompt, const fs::path& scratch) {
  std::vector<double> ours, peer;
  const auto modelBytes = fs::file_size(model);
  runOurs(model, prompt, kThreads, scratch);  // warm the page cache for both
  const auto [ourThreads, peerThreads] = bestThreads(name, model, prompt, scratch);
  for (int round = 0; round < kRounds; ++round) {
    const Run a = runOurs(model, prompt, ourThreads, scratch);
    const Run b = runPeer(model, prompt, peerThreads, scratch);
    checkPlausible("ours", a, modelBytes);
    checkPlausible("llama-simple", b, modelBytes);
    ours.push_back(a.rate());
    peer.push_back(b.rate());
  }
  const double o = median(ours), p = median(peer);
  const double ob = *std::max_element(ours.begin(), ours.end());
  const double pb = *std::max_element(peer.begin(), peer.end());
  std::printf(
      "%-8s ours %7.1f tokens/s on %d threads   llama-simple %7.1f tokens/s on %d threads (each at its best"
      " count; %d new tokens, a process each, start to exit); best runs: ours %.1f, llama-simple %.1f,"
      " speed ratio %.2f\n",
      name, o, ourThreads, p, peerThreads, kNewTokens, ob, pb, ob / pb);
  std::printf(
      "ratio ondevice_tokens/%s ours / llama-simple tokens/s = %.2f (a speed ratio: higher is better)\n",
      name, o / p);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 5 && std::string_view(argv[1]) == "generate")
    return generateOnce(argv[2], argv[3], std::atoi(argv[4]));
  const fs::path scratch = fs::temp_directory_path() / ("mivo-ondevice-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const fs::path model = scratch / "model.gguf";
  mivo::testing::TinyGGUFShape shape;
  shape.layers = 6;
  shape.embedding = 384;
  shape.feedForward = 1024;
  shape.heads = 6;
  shape.kvHeads = 2;
  shape.halfPrecision = true;
  shape.neverEnd = true;
  shape.chatTemplate = "{% for message in messages %}{{ message.content }}{% endfor %}";
  mivo::testing::writeTinyGGUF(model, shape);
  std::printf(
      "model: %.1fM weights, F16, %.0f MB; up to %d threads, %d new tokens, median of %d alternating runs\n",
      static_cast<double>(mivo::testing::tinyGGUFParameters(shape)) / 1e6,
      static_cast<double>(fs::file_size(model)) / 1e6, kThreads, kNewTokens, kRounds);
  compare("typical", model, "Which of my saves talk about tomato soup?", scratch);
  std::string longPrompt;
  while (longPrompt.size() < 500) longPrompt += "Saved item: a recipe for soup with bread and herbs. ";
  compare("worst", model, longPrompt, scratch);
  fs::remove_all(scratch);
  return 0;
}
