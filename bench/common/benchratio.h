// The pairing rule of every benchmark, and the line it prints. A benchmark main reads:
//
//   int main(int argc, char** argv) {
//     BenchRun bench(argc, argv);  // first: from here on the process's own output goes to the log
//     bench.Pair({"ConvertRecords, 256 MiB document", "vectorised byte swap, same words", 1.25},
//                [&] { ConvertRecords(doc, bytes, 0); },    // the project's path: one repetition
//                [&] { SwapVectorised(copy, words); });     // its baseline, the limit: one repetition
//     return bench.Finish();
//   }
//
// Pair runs the path and its baseline alternately, pair by pair, in this process and in the
// same state (at least 9 pairs; which side goes first alternates). Each sample repeats its
// side's work as often as it takes to last kMinSample (the count is found once per side, by
// untimed warm-up runs). The figure is the median of the per-pair time ratios
// path / baseline with their min and max; never the last repetition and never two figures
// taken one after the other. A line reads
//
//   path | baseline | 1.084 (1.051-1.120) | goal <= 1.25 | met | 41.2 ms vs 38.1 ms, 15 pairs
//
// with the goal as a time ratio the median must not exceed (0: no goal; the verdict is then
// "-"); BenchLine.pairs gives a noisy line more pairs (or a slow one fewer, never below 9),
// BenchLine.reps a fixed number of repetitions per sample. A side is either a callable without arguments (one repetition, timed around the call)
// or one that takes a repetition count and returns the seconds those repetitions took, for
// work that needs an untimed set-up of its own (a session, a window) or that times itself. A
// side throws BenchError when it cannot go on; its line is then reported FAILED.
//
// Measure does the same without printing, so that the result can carry a note (percentiles)
// and an extra condition of its goal before Report prints it; Fail reports a line that could
// not be measured at all (no X server, no file). Finish returns the exit status: 1 when any
// line failed.
//
// Output: the lines go to the process's original standard output, coloured only when that is
// a terminal (and NO_COLOR is unset). Standard output and error themselves (the plug-in's log
// lines and warnings, child processes) go to $QEL_BENCH_LOG, or to /dev/null. Every line is
// also appended to $QEL_BENCH_RESULTS when set: scripts/bench.sh gathers them from every
// bench_* program into the closing table. Arguments: --pairs=N (at least 9), --filter=TEXT
// (only lines whose path or baseline contains TEXT).
//
// A new benchmark is a folder bench/<name>/ whose CMakeLists.txt adds an executable named
// bench_<name>_<what> linked with qelcore and benchmark::benchmark; make bench finds it.
// benchplugin.h starts the plug-in and gives it an empty working directory; benchx.h gives
// drawing benchmarks an X server, a Motif window and an instance shown in it.
//
// Google Benchmark programs keep working through RunBenchmarksWithRatios: the two registered
// benchmarks of each BenchRatio are run alternately under the same rule, one whole run of
// each (with its own MinTime and iterations) per sample, so keep their MinTime short.
#ifndef QEL_BENCHRATIO_H
#define QEL_BENCHRATIO_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

// ---- Lines and results ----------------------------------------------------------------------

struct BenchLine {
  std::string path;      // what the project does
  std::string baseline;  // the limit it is held against
  double goal = 0;       // the median ratio must stay at or below this; 0: no goal
  std::string extraGoal = {};  // a further condition, as text ("p99 < 2 ms"); see BenchResult
  int reps = 0;          // repetitions per sample; 0: enough to last the minimum sample time
  int pairs = 0;         // pairs of this line; 0: the run's (15, or --pairs); at least 9
};

struct BenchResult {
  BenchLine line;
  bool measured = false;
  std::string error;               // why it was not measured
  int pairs = 0;
  double median = 0, min = 0, max = 0;        // of the per-pair ratios path / baseline
  double pathSeconds = 0, baselineSeconds = 0;  // medians of the seconds per repetition
  std::vector<double> ratios;
  std::string note = {};  // printed after the figures (percentiles, rates)
  bool extraMet = true;   // whether line.extraGoal holds
  bool HasGoal() const { return line.goal > 0 || !line.extraGoal.empty(); }
  bool Met() const { return extraMet && (line.goal <= 0 || median <= line.goal); }
};

// Thrown by a side that cannot go on (a stream ended, a window was not painted).
struct BenchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- The run --------------------------------------------------------------------------------

class BenchRun {
 public:
  static constexpr int kMinPairs = 9;
  static constexpr double kMinSample = 0.2;  // seconds per sample

  BenchRun(int argc, char** argv) {
    const char* slash = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    program_ = slash ? slash + 1 : (argc > 0 ? argv[0] : "bench");
    for (int i = 1; i < argc; i++) {
      if (!strncmp(argv[i], "--pairs=", 8))
        pairs_ = std::max(kMinPairs, atoi(argv[i] + 8));
      else if (!strncmp(argv[i], "--filter=", 9))
        filter_ = argv[i] + 9;
      else
        fprintf(stderr, "%s: unknown argument %s (known: --pairs=N, --filter=TEXT)\n",
                program_.c_str(), argv[i]);
    }
    SeparateLog();
  }
  ~BenchRun() {
    if (out_) fclose(out_);
  }
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;

  // True during the untimed warm-up runs: a side that gathers figures of its own (latency
  // percentiles) skips them then.
  bool Warming() const { return warming_; }

  // False for a line the filter leaves out: its set-up can be skipped too.
  bool Wanted(const BenchLine& line) const {
    return filter_.empty() || line.path.find(filter_) != std::string::npos ||
           line.baseline.find(filter_) != std::string::npos;
  }

  template <class Path, class Baseline>
  BenchResult Measure(const BenchLine& line, Path path, Baseline baseline) {
    BenchResult r;
    r.line = line;
    if (!Wanted(line)) return r;
    Side sides[2] = {MakeSide(std::move(path)), MakeSide(std::move(baseline))};
    try {
      int reps[2];
      warming_ = true;
      for (int s = 0; s < 2; s++) {
        if (line.reps > 0) {
          sides[s](1);  // a warm-up of one repetition
          reps[s] = line.reps;
        } else {
          reps[s] = Calibrate(sides[s]);
        }
      }
      warming_ = false;
      std::vector<double> perRep[2];
      const int pairs = std::max(kMinPairs, line.pairs > 0 ? line.pairs : pairs_);
      for (int p = 0; p < pairs; p++) {
        double t[2];
        for (int k = 0; k < 2; k++) {
          int s = (p + k) % 2;  // even pairs start with the path, odd ones with the baseline
          t[s] = sides[s](reps[s]) / reps[s];
          if (!(t[s] > 0)) throw BenchError("a sample took no measurable time");
        }
        perRep[0].push_back(t[0]);
        perRep[1].push_back(t[1]);
        r.ratios.push_back(t[0] / t[1]);
      }
      r.pairs = pairs;
      r.median = Median(r.ratios);
      r.min = *std::min_element(r.ratios.begin(), r.ratios.end());
      r.max = *std::max_element(r.ratios.begin(), r.ratios.end());
      r.pathSeconds = Median(perRep[0]);
      r.baselineSeconds = Median(perRep[1]);
      r.measured = true;
    } catch (const std::exception& e) {
      warming_ = false;
      r.error = e.what();
    }
    return r;
  }

  template <class Path, class Baseline>
  BenchResult Pair(const BenchLine& line, Path path, Baseline baseline) {
    BenchResult r = Measure(line, std::move(path), std::move(baseline));
    Report(r);
    return r;
  }

  void Report(const BenchResult& r) {
    if (!Wanted(r.line)) return;
    if (!r.measured) {
      Fail(r.line, r.error.empty() ? "not measured" : r.error);
      return;
    }
    char figures[96], goal[128];
    snprintf(figures, sizeof figures, "%.3f (%.3f-%.3f)", r.median, r.min, r.max);
    GoalText(r.line, goal, sizeof goal);
    const char* verdict = !r.HasGoal() ? "-" : r.Met() ? "met" : "NOT met";
    std::string detail = Duration(r.pathSeconds) + " vs " + Duration(r.baselineSeconds) + ", " +
                         std::to_string(r.pairs) + " pairs";
    if (!r.note.empty()) detail += "; " + r.note;
    Print(r.line, figures, goal, verdict, detail);
    Record(r.line, r.median, r.min, r.max, goal, verdict, detail);
  }

  void Fail(const BenchLine& line, const std::string& why) {
    if (!Wanted(line)) return;
    failed_ = true;
    char goal[128];
    GoalText(line, goal, sizeof goal);
    Print(line, "-", goal, "FAILED", why);
    Record(line, NAN, NAN, NAN, goal, "FAILED", why);
  }

  int Finish() {
    fflush(out_);
    return failed_ ? 1 : 0;
  }

 private:
  using Side = std::function<double(int)>;

  template <class F>
  static Side MakeSide(F f) {
    if constexpr (std::is_invocable_v<F&, int>) {
      return [f](int n) mutable { return double(f(n)); };
    } else {
      return [f](int n) mutable {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++) f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      };
    }
  }

  // The repetitions that make a sample last kMinSample, found by untimed runs that grow the
  // count until one lasts at least half of that (they warm the side up as well).
  static int Calibrate(Side& side) {
    constexpr double kMaxReps = 1 << 24;
    double reps = 1;
    for (;;) {
      double t = side(int(reps));
      if (t >= kMinSample / 2 || reps >= kMaxReps)
        return int(std::clamp(std::ceil(reps * kMinSample / std::max(t, 1e-9)), 1.0, kMaxReps));
      reps = std::min(kMaxReps, std::ceil(reps * std::clamp(kMinSample / std::max(t, 1e-9), 2.0, 100.0)));
    }
  }

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  static std::string Duration(double s) {
    char b[32];
    if (s >= 1) snprintf(b, sizeof b, "%.2f s", s);
    else if (s >= 1e-3) snprintf(b, sizeof b, "%.2f ms", s * 1e3);
    else if (s >= 1e-6) snprintf(b, sizeof b, "%.2f us", s * 1e6);
    else snprintf(b, sizeof b, "%.1f ns", s * 1e9);
    return b;
  }

  static void GoalText(const BenchLine& line, char* out, size_t size) {
    std::string g;
    if (line.goal > 0) {
      char b[32];
      snprintf(b, sizeof b, "<= %.2f", line.goal);
      g = b;
    }
    if (!line.extraGoal.empty()) g += (g.empty() ? "" : ", ") + line.extraGoal;
    snprintf(out, size, "%s", g.empty() ? "no goal" : g.c_str());
  }

  // The process's standard output and error go to the log; the lines keep the original
  // standard output.
  void SeparateLog() {
    fflush(stdout);
    fflush(stderr);
    int fd = dup(1);
    out_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out_) out_ = stdout;
    setvbuf(out_, nullptr, _IOLBF, 0);
    const char* noColor = getenv("NO_COLOR");
    const char* term = getenv("TERM");
    colour_ = isatty(fileno(out_)) && !(noColor && *noColor) && !(term && !strcmp(term, "dumb"));
    const char* logPath = getenv("QEL_BENCH_LOG");
    int log = open(logPath && *logPath ? logPath : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0) return;
    dup2(log, 1);
    dup2(log, 2);
    close(log);
  }

  void Print(const BenchLine& line, const char* figures, const char* goal, const char* verdict,
             const std::string& detail) {
    const char* on = "";
    const char* off = "";
    if (colour_ && strcmp(verdict, "-")) {
      on = strcmp(verdict, "met") ? "\033[31m" : "\033[32m";
      off = "\033[0m";
    }
    fprintf(out_, "%s | %s | %s | %s%s | %s%s%s | %s\n", line.path.c_str(), line.baseline.c_str(),
            figures, strcmp(goal, "no goal") ? "goal " : "", goal, on, verdict, off, detail.c_str());
  }

  // One tab-separated row: program, path, baseline, median, min, max, goal, verdict, detail.
  void Record(const BenchLine& line, double median, double min, double max, const char* goal,
              const char* verdict, const std::string& detail) {
    const char* path = getenv("QEL_BENCH_RESULTS");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    auto clean = [](std::string s) {
      std::replace(s.begin(), s.end(), '\t', ' ');
      std::replace(s.begin(), s.end(), '\n', ' ');
      return s;
    };
    auto number = [](double v) {
      char b[32];
      snprintf(b, sizeof b, "%.3f", v);
      return std::isnan(v) ? std::string("-") : std::string(b);
    };
    fprintf(f, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", program_.c_str(), clean(line.path).c_str(),
            clean(line.baseline).c_str(), number(median).c_str(), number(min).c_str(),
            number(max).c_str(), goal, verdict, clean(detail).c_str());
    fclose(f);
  }

  std::string program_;
  std::string filter_;
  int pairs_ = 15;
  FILE* out_ = nullptr;
  bool colour_ = false;
  bool failed_ = false;
  bool warming_ = false;
};

// ---- Google Benchmark programs ----------------------------------------------------------------

struct BenchRatio {
  std::string measured;  // benchmark name as reported, e.g. "BM_Fill/real_time"
  std::string baseline;
  double goal;           // the ratio should stay at or below this; 0: no goal
};

// Keeps the seconds per iteration of every run it is given, and prints nothing.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  std::map<std::string, std::string> errors;
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) errors[r.benchmark_name()] = r.error_message;
      else if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times[r.benchmark_name()] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
  }
  void Finalize() override {}
};

// Runs the two registered benchmarks of each ratio alternately, pair by pair, and prints one
// line per ratio (see the top of this file).
inline int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
  benchmark::Initialize(&argc, argv);
  BenchRun bench(argc, argv);
  RatioReporter reporter;
  // One whole run of a benchmark; a name ending in an aggregate ("_median") runs the benchmark
  // whose repetitions it sums up.
  auto runOnce = [&reporter](const std::string& name) {
    std::string run = name;
    for (const char* suffix : {"_median", "_mean", "_stddev", "_cv"}) {
      size_t n = strlen(suffix);
      if (run.size() > n && run.compare(run.size() - n, n, suffix) == 0) run.resize(run.size() - n);
    }
    std::string spec = "^";
    for (char c : run) {
      if (strchr("\\^$.|?*+()[]{}", c)) spec += '\\';
      spec += c;
    }
    reporter.times.erase(name);
    benchmark::RunSpecifiedBenchmarks(&reporter, spec + "$");
    if (auto e = reporter.errors.find(run); e != reporter.errors.end()) throw BenchError(e->second);
    auto t = reporter.times.find(name);
    if (t == reporter.times.end()) throw BenchError(name + " did not run");
    return t->second;
  };
  for (const BenchRatio& r : ratios)
    bench.Pair(BenchLine{r.measured, r.baseline, r.goal, {}, 1},
               [&, n = r.measured](int) { return runOnce(n); },
               [&, n = r.baseline](int) { return runOnce(n); });
  benchmark::Shutdown();
  return bench.Finish();
}

#endif
