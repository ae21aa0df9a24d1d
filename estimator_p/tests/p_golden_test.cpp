// The golden runs of the 4800 Hz P-class deliverable (tests/support/golden.h).
#include <gtest/gtest.h>

#include "estimator_p/p_records.h"
#include "tests/support/golden.h"

namespace pmu::test {

constexpr GoldenBuild kP4800{
    .estimatorClass = EstimatorClass::P, .sampleRate = 4800, .signalsBytes = sizeof(p::BlockSignals), .spoil = 0x5A};
INSTANTIATE_TEST_SUITE_P(P4800, GoldenRun, ::testing::ValuesIn(goldenCases(kP4800)), goldenTestName);

}  // namespace pmu::test
