// A benchmark main that also prints ratios of measured times against their baselines, all
// taken in the same run.
#ifndef QEL_BENCHRATIO_H
#define QEL_BENCHRATIO_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

struct BenchRatio {
  std::string measured;  // benchmark name (as reported, e.g. "BM_Fill/real_time")
  std::string baseline;
  double goal;           // the ratio should stay at or below this; 0: no goal
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the registered benchmarks and prints one line per ratio.
inline int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const BenchRatio& r : ratios) {
    auto m = reporter.times.find(r.measured), b = reporter.times.find(r.baseline);
    if (m == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    double ratio = m->second / b->second;
    printf("ratio %s / %s = %.3f", r.measured.c_str(), r.baseline.c_str(), ratio);
    if (r.goal > 0) printf(" (goal <= %.2f: %s)", r.goal, ratio <= r.goal ? "met" : "NOT met");
    printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}

#endif
