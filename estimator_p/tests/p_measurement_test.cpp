// The P class as a measurement at all five rates (tests/support/measurement.h).
//
// Once the tracked frequency has reached the signal, every window spans
// exactly one period, so in steady state the design is exact up to
// rounding. The frequency ramp is held to the synchrophasor standard's
// P-class ramp limits.
//
// The reported time tags start at 0.0 s (the first step's tag, -0.02 s, is
// an instant too, but the first step never strobes). While the tracked
// frequency is still slewing towards the signal, a hand-over may move the
// time tag back by the change of the base window and so report one instant
// twice; from 1 s on there is one report per instant.
#include <gtest/gtest.h>

#include "estimator_m/tests/stage_records.h"
#include "tests/support/measurement.h"

namespace pmu::test {
namespace {

constexpr MeasuredClass kMeasuredP{
    .estimatorClass = EstimatorClass::P,
    .rampLimits = {.tvePercent = 1.0, .frequency = 0.01, .rocof = 0.4},
    .firstReportedTimeTag = 0.0,
    .repeatsAnInstantBeforeOneSecond = true,
};

class PMeasurement : public ::testing::TestWithParam<MeasurementCase> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, PMeasurement, ::testing::ValuesIn(measurementCases(kMeasuredP, kSampleRates)),
                         measurementTestName);

TEST_P(PMeasurement, PerSampleAndReportedValues) { expectMeasurementHolds(GetParam()); }

}  // namespace
}  // namespace pmu::test
