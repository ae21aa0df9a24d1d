// pmusim run end to end, as a user runs it: the program started as a child
// process, its CPU time (user + system, from the child's resource usage)
// divided by the steps it made. Set against the block's own step
// (BoundMethods in host_bench.cpp) this gives the share of the run spent
// in the step, and with a CSV input the cost of reading and writing a row.
//
//   Pmusim/<block>/builtin_reports  the built-in source, --reports: 60 s
//   Pmusim/<block>/csv              a CSV of the same rows in, every row out:
//                                   20 s
// Both include the start of the process and the loading of the plug-in.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pmu::bench::estimatorName;

constexpr int kRate = 4800;
constexpr double kBuiltinSeconds = 60.0;
constexpr double kCsvSeconds = 20.0;

// A folder of the run's files, removed at exit.
struct ScratchFolder {
  ScratchFolder() : path(fs::temp_directory_path() / ("pmu_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& scratch() {
  static const ScratchFolder folder;
  return folder.path;
}

// The built-in source's rows as pmusim reads them: a header, then the twelve
// fields of each step, each written to read back exactly.
const fs::path& csvInput() {
  static const fs::path path = [] {
    const fs::path p = scratch() / "input.csv";
    pmusim::BuiltinSource source;
    std::string error;
    if (!pmusim::makeBuiltinSource(pmu::bench::benchSourceSettings(kCsvSeconds), 1.0 / kRate, source, error)) {
      throw std::runtime_error(error);
    }
    std::ofstream out(p, std::ios::binary);
    out << "a,b,c,clock,m0,m1,m2,p0,p1,p2,rate,hold\n";
    std::array<double, pmusim::kSourceFields> row{};
    std::string line;
    for (int64_t n = 0; n < source.steps; ++n) {
      pmusim::fillSourceRow(source, n, row);
      line.clear();
      for (std::size_t k = 0; k < row.size(); ++k) {
        char field[32];
        const auto end = std::to_chars(field, field + sizeof field, row[k]).ptr;
        if (k > 0) line += ',';
        line.append(field, end);
      }
      line += '\n';
      out << line;
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
    return p;
  }();
  return path;
}

// Runs pmusim with these arguments; returns its CPU seconds.
double runPmusim(const std::vector<std::string>& args) {
  std::vector<std::string> all = {PMU_BENCH_PMUSIM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error(std::string("cannot start ") + PMU_BENCH_PMUSIM);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("pmusim failed");
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& args, double seconds) {
  const double steps = std::round(seconds * kRate);
  try {
    for (auto _ : state) state.SetIterationTime(runPmusim(args) / steps);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void builtinReports(benchmark::State& state, char estimatorClass) {
  const std::string out = (scratch() / "builtin_out.csv").string();
  timeRuns(state,
           {"run", estimatorName(estimatorClass, kRate), "--plugin-dir", PMU_BENCH_PLUGIN_DIR, "--seconds",
            std::to_string(kBuiltinSeconds), "--reports", "--output", out},
           kBuiltinSeconds);
}

void csvRows(benchmark::State& state, char estimatorClass) {
  const std::string in = csvInput().string();
  const std::string out = (scratch() / "csv_out.csv").string();
  timeRuns(state,
           {"run", estimatorName(estimatorClass, kRate), "--plugin-dir", PMU_BENCH_PLUGIN_DIR, "--input", in,
            "--output", out},
           kCsvSeconds);
}

const bool kRegistered = [] {
  for (const char c : {'M', 'P'}) {
    const std::string name = estimatorName(c, kRate);
    benchmark::RegisterBenchmark(("Pmusim/" + name + "/builtin_reports").c_str(), builtinReports, c)
        ->UseManualTime()
        ->Iterations(2);
    benchmark::RegisterBenchmark(("Pmusim/" + name + "/csv").c_str(), csvRows, c)->UseManualTime()->Iterations(2);
  }
  return true;
}();

}  // namespace
