// The M class as a measurement at all five rates (tests/support/measurement.h).
//
// The design is tuned to the measured frequency and its windows span
// exactly one period, so in steady state it is exact up to rounding. The
// frequency ramp is held to the synchrophasor standard's M-class ramp
// limits. The reported time tags start at -0.06 s, one per report instant.
#include <gtest/gtest.h>

#include <string>

#include "estimator_m/tests/stage_records.h"
#include "tests/support/measurement.h"

namespace pmu::test {
namespace {

constexpr MeasuredClass kMeasuredM{
    .estimatorClass = EstimatorClass::M,
    .rampLimits = {.tvePercent = 1.0, .frequency = 0.01, .rocof = 0.2},
    .firstReportedTimeTag = -0.06,
    .repeatsAnInstantBeforeOneSecond = false,
};

class MMeasurement : public ::testing::TestWithParam<MeasurementCase> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, MMeasurement,
                         ::testing::ValuesIn(measurementCases(kMeasuredM, kSampleRates)), measurementTestName);

TEST_P(MMeasurement, PerSampleAndReportedValues) { expectMeasurementHolds(GetParam()); }

// pmusim's built-in source (a balanced set, reported values only) drives
// every deliverable as the CSV input does.
class MBuiltInSource : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, MBuiltInSource, ::testing::ValuesIn(kSampleRates),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param) + "Hz"; });

TEST_P(MBuiltInSource, ReportsTheSourcesPhasorAndFrequency) {
  ScratchDirectory dir("m_measurement_test");
  const std::string out = dir.file("builtin." + std::to_string(GetParam()) + ".csv");
  const ProgramResult r =
      runProgram(pmusimProgram(), {"run", estimatorDeliverable(EstimatorClass::M, GetParam()), "--seconds", "1.5",
                                   "--frequency", "52", "--phase", "0.5", "--hold", "--reports", "--output", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  const CsvTable reported = readCsvTable(out);
  const TestSignal source{"BuiltIn", SignalKind::Balanced, 52.0, 0.5, 1.5, kSteadyBounds};
  const MeasurementErrors e = measureErrors(reported, source);
  EXPECT_GE(e.rows, 20);
  expectWithin(e, kSteadyBounds);
}

}  // namespace
}  // namespace pmu::test
