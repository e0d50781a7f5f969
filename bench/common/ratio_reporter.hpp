// Console reporter that also prints, after the run, the ratio of each benchmark's time to its
// floor's (a benchmark named "<name>/floor" beside "<name>"): lower is better. A benchmark registered for
// several interleaved rounds gets each round's ratio (round i of the benchmark over round i of its floor) and
// their median.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace mivo_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, times] : times_) {
      auto floor = times_.find(name + "/floor");
      if (floor == times_.end()) continue;
      std::vector<double> ratios;
      for (std::size_t i = 0; i < std::min(times.size(), floor->second.size()); ++i)
        if (floor->second[i] > 0) ratios.push_back(times[i] / floor->second[i]);
      if (ratios.empty()) continue;
      if (ratios.size() == 1) {
        std::printf("ratio %s / floor = %.2f (time ratio: lower is better)\n", name.c_str(), ratios[0]);
        continue;
      }
      std::string each;
      for (double r : ratios) each += (each.empty() ? "" : " ") + std::to_string(r).substr(0, 4);
      std::sort(ratios.begin(), ratios.end());
      const std::size_t n = ratios.size();
      const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
      std::printf("ratio %s / floor = %.2f (time ratio: lower is better; median of %zu rounds: %s)\n",
                  name.c_str(), median, n, each.c_str());
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

inline int run_with_ratios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The same, in `rounds` rounds whose benchmarks run in random interleaved order; arguments given
// on the command line still apply after these.
inline int run_interleaved_with_ratios(int argc, char** argv, int rounds = 3) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(rounds);
  args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
  return run_with_ratios(static_cast<int>(args.size()), args.data());
}

}  // namespace mivo_bench
