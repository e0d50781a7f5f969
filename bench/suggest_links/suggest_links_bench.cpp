// Link suggestions over a full candidate cache (100000 bookmarks), against a floor that only
// searches each candidate's lower-cased text for the context's words once, the least work any
// lexical ranking over the same cache must do.
#include "mivo_notes/suggest.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using mivo_notes::suggest::BookmarkCandidate;
using mivo_notes::suggest::CachedBookmarkFields;

// Times suggest and a plain substring scan over one shared candidate list, then prints how many
// times slower suggest is. Both benchmarks take the list from Candidates ahead of their timed
// loops. RatioReporter remembers the time of each as results come in and divides them at the end,
// so main has to pass it to RunSpecifiedBenchmarks.
constexpr const char* kWords[] = {"garden", "pasta",  "recipe",  "travel", "berlin",  "budget",
                                  "coffee", "design", "running", "guitar", "history", "python",
                                  "camera", "winter", "lisbon",  "podcast"};

std::vector<BookmarkCandidate> MakeCandidates(size_t count) {
  std::mt19937 rng(7);
  auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };
  std::vector<BookmarkCandidate> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string title = "The " + word() + " of " + word() + " and " + word();
    std::string transcript;
    for (int w = 0; w < 60; ++w) transcript += word() + " ";
    // Assembles JSON by hand, such as "tags":["pasta"] and "people":["Ada garden"]. Nothing is
    // escaped, which works because the words are plain letters.
    const std::string payload = R"({"transcript":")" + transcript + R"(","tags":[")" + word() + R"("],)" +
                                R"("entities":{"people":["Ada )" + word() + R"("],"places":[")" + word() +
                                R"("]}})";
    const std::string id = "bookmark-" + std::to_string(i);
    const std::string category = word();
    CachedBookmarkFields row;
    row.id = id;
    row.title = title;
    row.summary = "A short summary about " + word();
    row.category = category;
    row.payload = payload;
    out.push_back(mivo_notes::suggest::bookmark_candidate(row));
  }
  return out;
}

// The first caller pays for building all 100000 candidates; later calls return the same list.
const std::vector<BookmarkCandidate>& Candidates() {
  static const std::vector<BookmarkCandidate> candidates = MakeCandidates(100000);
  return candidates;
}

// Winter, Lisbon, budget and coffee also occur in kWords, so the context has real matches among
// the candidates.
constexpr const char* kContext = "Planning a winter trip to Lisbon with a tight budget and good coffee";

void BM_Suggest(benchmark::State& state) {
  const auto& candidates = Candidates();
  for ([[maybe_unused]] auto _ : state) {
    auto out = mivo_notes::suggest::suggest(kContext, {}, candidates, {}, 20);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Suggest)->Unit(benchmark::kMillisecond);

void BM_TextScanFloor(benchmark::State& state) {
  const auto& candidates = Candidates();
  // Tokenizing stays outside the loop, so the floor measures the searching alone.
  const auto tokens = mivo_notes::suggest::tokenize(kContext);
  for ([[maybe_unused]] auto _ : state) {
    size_t hits = 0;
    for (const auto& c : candidates) {
      // Adds at most 1 per token and candidate, however often the token occurs in the text.
      for (const auto& t : tokens) hits += c.text().find(t) != std::string::npos;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_TextScanFloor)->Unit(benchmark::kMillisecond);

// Prints suggest's time over the floor's after the regular report.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Results may arrive over several calls, so the times are kept in members. The names must equal
  // the registered ones, and both benchmarks must share a time unit for the ratio to hold.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.benchmark_name() == "BM_Suggest") suggest_ = run.GetAdjustedRealTime();
      if (run.benchmark_name() == "BM_TextScanFloor") floor_ = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // floor_ stays 0 when a filter leaves the floor benchmark out; no ratio is printed then.
    if (floor_ > 0) std::printf("suggest / text-scan floor: %.2fx\n", suggest_ / floor_);
  }

 private:
  double suggest_ = 0;
  double floor_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
