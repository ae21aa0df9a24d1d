// Large clocks, cheaply: a 2 s CSV run through pmusim whose SampleClock
// starts at 3600 s, for M and P builds. From 1 s after the start the
// per-sample values (HoldReported 0) and the reported values (HoldReported
// 1, strobe rows) meet the steady-state bounds, and the reports keep to the
// report instants, one per report interval.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "soak/steady_state.h"
#include "soak/watched_estimator.h"
#include "tests/support/csv_table.h"
#include "tests/support/program_run.h"

namespace pmu::soak {
namespace {

constexpr std::int64_t kFirstSecond = 3600;
constexpr std::int64_t kSeconds = 2;
constexpr std::int32_t kNominal = 50;  // ReportRate, also the nominal frequency
constexpr double kReportInterval = 1.0 / kNominal;
// Reported time tags lie on the report instants up to rounding: at 3600 s
// one unit in the last place of a time is 4.5e-13 s.
constexpr double kInstantTolerance = 1e-11;

struct LargeClockCase {
  EstimatorBuild build;
  std::int32_t frequency;
  double phase;
};

const LargeClockCase kCases[] = {
    {{EstimatorClass::M, 15360}, 50, 0.3},
    {{EstimatorClass::M, 4800}, 55, -1.2},
    {{EstimatorClass::P, 15360}, 50, 2.5},
    {{EstimatorClass::P, 4000}, 45, -2.9},
};

std::string caseName(const LargeClockCase& c) {
  return std::string(test::classLetter(c.build.estimatorClass)) + "_" + std::to_string(c.build.sampleRate) + "Hz_" +
         std::to_string(c.frequency) + "Hz";
}

void PrintTo(const LargeClockCase& c, std::ostream* os) { *os << caseName(c); }

// pmusim's outputs for the case's set from SampleClock 3600 s on: reported
// values only for hold.
test::CsvTable runPmusim(const test::ScratchDirectory& dir, const LargeClockCase& c, const BalancedSet& set,
                         bool hold) {
  const std::string base = caseName(c) + (hold ? ".hold" : ".sample");
  const std::string in = dir.file(base + ".in.csv");
  const std::string out = dir.file(base + ".out.csv");
  test::CsvTable table;
  table.columns = test::kInputColumns;
  EstimatorInputs inputs;
  inputs.reportRate = kNominal;
  inputs.holdReported = hold;
  for (std::int64_t n = 0; n < kSeconds * c.build.sampleRate; ++n) {
    inputs.samples = set.samples(n);
    inputs.sampleClock = set.clock(n);
    table.rows.push_back(test::inputRow(inputs));
  }
  test::writeCsvTable(in, table);
  std::vector<std::string> args = {"run", deliverableOf(c.build), "--input", in, "--output", out};
  if (hold) args.push_back("--reports");
  const test::ProgramResult r = test::runProgram(test::pmusimProgram(), args);
  EXPECT_EQ(r.exit, 0) << r.err;
  return test::readCsvTable(out);
}

// The errors of the rows whose time tag is 1 s after the start or later.
SteadyErrors measure(const test::CsvTable& out, const BalancedSet& set) {
  const std::size_t tag = out.column("TimeTag"), magnitude = out.column("Magnitude"), angle = out.column("Angle"),
                    frequency = out.column("Frequency"), rocof = out.column("Rocof");
  SteadyErrors e;
  for (const std::vector<double>& row : out.rows) {
    if (!(row[tag] >= static_cast<double>(kFirstSecond + 1))) continue;
    e.add(set, kNominal, row[tag], row[magnitude], row[angle], row[frequency], row[rocof]);
  }
  return e;
}

class LargeClock : public ::testing::TestWithParam<LargeClockCase> {};
INSTANTIATE_TEST_SUITE_P(From3600s, LargeClock, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LargeClockCase>& info) { return caseName(info.param); });

TEST_P(LargeClock, MeetsTheSteadyStateBoundsFromOneSecondOn) {
  const LargeClockCase& c = GetParam();
  const BalancedSet set(c.frequency, c.phase, c.build.sampleRate, kFirstSecond);
  test::ScratchDirectory dir("soak_large_clock_test");

  const SteadyErrors perSample = measure(runPmusim(dir, c, set, false), set);
  std::cout << caseName(c) << " per-sample: " << perSample.describe() << "\n";
  EXPECT_GT(perSample.count, c.build.sampleRate / 2);
  EXPECT_TRUE(perSample.within(kSteadyBounds)) << "per-sample values: " << perSample.describe();

  const test::CsvTable reported = runPmusim(dir, c, set, true);
  const SteadyErrors r = measure(reported, set);
  std::cout << caseName(c) << " reported: " << r.describe() << "\n";
  EXPECT_GE(r.count, 40);
  EXPECT_TRUE(r.within(kSteadyBounds)) << "reported values: " << r.describe();

  const std::size_t tag = reported.column("TimeTag");
  double worstOffInstant = 0.0;
  for (std::size_t i = 0; i < reported.rows.size(); ++i) {
    const double t = reported.rows[i][tag];
    if (!(t >= static_cast<double>(kFirstSecond + 1))) continue;
    const double instant = std::round(t / kReportInterval) * kReportInterval;
    worstOffInstant = std::fmax(worstOffInstant, std::fabs(t - instant));
    EXPECT_NEAR(t, instant, kInstantTolerance) << "report " << i;
    EXPECT_NEAR(t - reported.rows[i - 1][tag], kReportInterval, kInstantTolerance) << "report " << i;
  }
  std::cout << caseName(c) << " reported time tags at most " << worstOffInstant << " s off their instants\n";
}

}  // namespace
}  // namespace pmu::soak
