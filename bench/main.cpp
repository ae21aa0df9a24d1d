// The benchmark program: runs the benchmarks (with any Google Benchmark
// flags), then prints every ratio of two of them with its target.
//
// A ratio divides two figures of this one run. Each figure is the median
// over the repetitions of a benchmark (one figure when there are none), in
// CPU time, or in the benchmark's own manual time (pmusim's CPU time per
// step). Run with repetitions and random interleaving (bench/run.sh does),
// so that a drift of the machine's speed falls on both sides of a ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using pmu::bench::estimatorName;

// Collects the time per iteration of each run, by benchmark name, and
// passes everything on to the reporter that prints.
class CollectingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit CollectingReporter(benchmark::BenchmarkReporter* shown) : shown_(shown) {}

  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const bool manual = run.run_name.time_type == "manual_time";
      const double seconds = (manual ? run.real_accumulated_time : run.cpu_accumulated_time) /
                             static_cast<double>(run.iterations);
      times_[run.run_name.function_name].push_back(seconds);
    }
    shown_->ReportRuns(runs);
  }

  void Finalize() override { shown_->Finalize(); }

  // The median time per iteration, or a negative value when it did not run.
  double median(const std::string& name) const {
    const auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return -1.0;
    std::vector<double> t = found->second;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 == 1 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
  }

 private:
  benchmark::BenchmarkReporter* shown_;
  std::map<std::string, std::vector<double>> times_;
};

enum class Bound { AtMost, AtLeast };

// value = numerator / denominator, or, for a share of the remainder,
// (whole - part) / part.
struct Ratio {
  std::string label;
  std::string numerator;
  std::string denominator;
  bool remainderOverPart;
  Bound bound;
  double target;
};

std::string bound(const std::string& family, char c, int rate) { return family + "/" + estimatorName(c, rate); }

std::vector<Ratio> ratios() {
  std::vector<Ratio> r;
  for (const char c : {'M', 'P'}) {
    const std::string cls(1, c);
    r.push_back({cls + " step (4800 Hz) / " + cls + " floor", bound("BoundMethods", c, 4800), "Floor/" + cls, false,
                 Bound::AtMost, 2.0});
  }
  for (const char c : {'M', 'P'}) {
    const std::string cls(1, c);
    r.push_back({cls + " step 15360 Hz / 4000 Hz", bound("BoundMethods", c, 15360), bound("BoundMethods", c, 4000),
                 false, Bound::AtMost, 1.15});
  }
  for (const char c : {'M', 'P'}) {
    const std::string cls(1, c);
    r.push_back({cls + " host step / bound methods (4800 Hz)", bound("HostStep", c, 4800),
                 bound("BoundMethods", c, 4800), false, Bound::AtMost, 1.05});
  }
  for (const char c : {'M', 'P'}) {
    const std::string cls(1, c);
    const std::string run = "Pmusim/" + estimatorName(c, 4800);
    r.push_back({cls + " pmusim built-in --reports: step share", bound("BoundMethods", c, 4800),
                 run + "/builtin_reports", false, Bound::AtLeast, 0.90});
    r.push_back({cls + " pmusim CSV: row I/O / step", run + "/csv", bound("BoundMethods", c, 4800), true,
                 Bound::AtMost, 1.0});
  }
  return r;
}

// Returns the number of ratios that missed their target.
int printRatios(const CollectingReporter& times) {
  int missed = 0;
  std::printf("\n%-46s %10s %10s  %s\n", "ratio", "value", "target", "result");
  for (const Ratio& r : ratios()) {
    const double num = times.median(r.numerator);
    const double den = times.median(r.denominator);
    if (num <= 0.0 || den <= 0.0) {
      std::printf("%-46s %10s %7s%.2f  %s\n", r.label.c_str(), "-", r.bound == Bound::AtMost ? "<= " : ">= ",
                  r.target, "not run");
      continue;
    }
    const double value = r.remainderOverPart ? (num - den) / den : num / den;
    const bool pass = r.bound == Bound::AtMost ? value <= r.target : value >= r.target;
    if (!pass) ++missed;
    std::printf("%-46s %10.3f %7s%.2f  %s\n", r.label.c_str(), value, r.bound == Bound::AtMost ? "<= " : ">= ",
                r.target, pass ? "PASS" : "MISS");
  }
  std::fflush(stdout);
  return missed;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::ConsoleReporter console;
  console.SetOutputStream(&std::cout);
  console.SetErrorStream(&std::cerr);
  CollectingReporter collecting(&console);
  benchmark::RunSpecifiedBenchmarks(&collecting);
  benchmark::Shutdown();
  printRatios(collecting);
  return 0;
}
