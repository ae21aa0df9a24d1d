// The golden runs of an estimator deliverable, bit for bit: through pmusim
// on the golden input files, and through the simulation host with the
// block's signals spoilt before every step, which a step that read a
// signal before writing it, or left one unwritten for the update, would
// show.
//
// Each run is testdata/golden/NAME.in.csv, with the output of each class's
// deliverable in NAME.<class>_<rate>.out.csv (M_4800, P_4800). The tests
// are defined once, on the fixture GoldenRun; a class's test file
// instantiates them for its build:
//   INSTANTIATE_TEST_SUITE_P(M4800, GoldenRun, ::testing::ValuesIn(goldenCases(build)), goldenTestName);
#ifndef PMU_TESTS_SUPPORT_GOLDEN_H
#define PMU_TESTS_SUPPORT_GOLDEN_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/estimator_run.h"

namespace pmu::test {

inline constexpr std::array<const char*, 3> kGoldenRuns{"offnominal_53hz_hold", "calibrated_rate_change",
                                                        "hostile_finite"};

struct GoldenBuild {
  EstimatorClass estimatorClass;
  int32_t sampleRate;
  std::size_t signalsBytes;  // sizeof the class's BlockSignals
  unsigned char spoil;       // what every byte of them is set to before each step
};

struct GoldenCase {
  GoldenBuild build;
  const char* run;
};

// The build on every golden run.
std::vector<GoldenCase> goldenCases(const GoldenBuild& build);

// The run's name.
std::string goldenTestName(const ::testing::TestParamInfo<GoldenCase>& info);
void PrintTo(const GoldenCase& c, std::ostream* os);

// PmusimReproducesTheGoldenOutput, SpoiltSignalsBeforeEveryStepChangeNothing.
class GoldenRun : public ::testing::TestWithParam<GoldenCase> {};

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_GOLDEN_H
