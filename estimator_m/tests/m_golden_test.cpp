// The golden runs of the 4800 Hz M-class deliverable (tests/support/golden.h).
#include <gtest/gtest.h>

#include "estimator_m/m_records.h"
#include "tests/support/golden.h"

namespace pmu::test {

constexpr GoldenBuild kM4800{
    .estimatorClass = EstimatorClass::M, .sampleRate = 4800, .signalsBytes = sizeof(m::BlockSignals), .spoil = 0xA5};
INSTANTIATE_TEST_SUITE_P(M4800, GoldenRun, ::testing::ValuesIn(goldenCases(kM4800)), goldenTestName);

}  // namespace pmu::test
