// Console reporter that also prints, after the run, the ratio of each benchmark to its
// floor (a benchmark named "<name>/floor" beside "<name>").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace mivo_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, time] : times_) {
      auto floor = times_.find(name + "/floor");
      if (floor == times_.end() || floor->second <= 0) continue;
      std::printf("ratio %s / floor = %.2f\n", name.c_str(), time / floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

inline int run_with_ratios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace mivo_bench
