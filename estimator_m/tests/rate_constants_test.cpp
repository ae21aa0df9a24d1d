#include "estimator_m/rate_constants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <string>

namespace pmu {
namespace {

// Every constant of the five builds, as the doubles whose shortest texts
// these are.
constexpr RateConstants kExpected[] = {
    {4000, 4000.0, 0.00025, 0.000125, 0.0005, 0.0015707963267948967, 636.6197723675813, 0.0025, 162, 322, 170, 340},
    {4800, 4800.0, 0.00020833333333333335, 0.00010416666666666667, 0.0004166666666666667, 0.0013089969389957472,
     763.9437268410976, 0.0020833333333333333, 194, 386, 202, 404},
    {10000, 10000.0, 0.0001, 5e-05, 0.0002, 0.0006283185307179586, 1591.5494309189535, 0.001, 402, 802, 410, 820},
    {12800, 12800.0, 7.8125e-05, 3.90625e-05, 0.00015625, 0.0004908738521234052, 2037.1832715762603, 0.00078125, 514,
     1026, 522, 1044},
    {15360, 15360.0, 6.510416666666667e-05, 3.255208333333333e-05, 0.00013020833333333333, 0.00040906154343617096,
     2444.6199258915126, 0.0006510416666666666, 617, 1231, 625, 1249},
};

constexpr bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

constexpr bool sameConstants(const RateConstants& a, const RateConstants& b) {
  return a.sampleRate == b.sampleRate && sameBits(a.sampleRateAsDouble, b.sampleRateAsDouble) &&
         sameBits(a.sampleTime, b.sampleTime) && sameBits(a.halfSampleTime, b.halfSampleTime) &&
         sameBits(a.twoSampleTimes, b.twoSampleTimes) && sameBits(a.phaseStepPerHertz, b.phaseStepPerHertz) &&
         sameBits(a.hertzPerRadianStep, b.hertzPerRadianStep) && sameBits(a.slewStep, b.slewStep) &&
         a.shortRingLength == b.shortRingLength && a.longRingLength == b.longRingLength &&
         a.pulseWidthSamples == b.pulseWidthSamples && a.pulsePeriodSamples == b.pulsePeriodSamples;
}

// What a build folds at compile time.
static_assert(sameConstants(makeRateConstants(4000), kExpected[0]));
static_assert(sameConstants(makeRateConstants(4800), kExpected[1]));
static_assert(sameConstants(makeRateConstants(10000), kExpected[2]));
static_assert(sameConstants(makeRateConstants(12800), kExpected[3]));
static_assert(sameConstants(makeRateConstants(15360), kExpected[4]));

// Parameterised by row, so that a failure names the rate.
class RateConstantsAtRate : public ::testing::TestWithParam<size_t> {};

// Computed at run time (the rate hidden from the optimiser), every cell
// reported on its own so that a wrong last bit names its constant.
TEST_P(RateConstantsAtRate, RunTimeValuesMatchEveryCellBitForBit) {
  const RateConstants& want = kExpected[GetParam()];
  volatile int32_t rate = want.sampleRate;
  const RateConstants got = makeRateConstants(rate);
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  EXPECT_EQ(got.sampleRate, want.sampleRate);
  EXPECT_EQ(bits(got.sampleRateAsDouble), bits(want.sampleRateAsDouble));
  EXPECT_EQ(bits(got.sampleTime), bits(want.sampleTime));
  EXPECT_EQ(bits(got.halfSampleTime), bits(want.halfSampleTime));
  EXPECT_EQ(bits(got.twoSampleTimes), bits(want.twoSampleTimes));
  EXPECT_EQ(bits(got.phaseStepPerHertz), bits(want.phaseStepPerHertz));
  EXPECT_EQ(bits(got.hertzPerRadianStep), bits(want.hertzPerRadianStep));
  EXPECT_EQ(bits(got.slewStep), bits(want.slewStep));
  EXPECT_EQ(got.shortRingLength, want.shortRingLength);
  EXPECT_EQ(got.longRingLength, want.longRingLength);
  EXPECT_EQ(got.pulseWidthSamples, want.pulseWidthSamples);
  EXPECT_EQ(got.pulsePeriodSamples, want.pulsePeriodSamples);
}

INSTANTIATE_TEST_SUITE_P(FiveBuilds, RateConstantsAtRate, ::testing::Range<size_t>(0, std::size(kExpected)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(kExpected[info.param].sampleRate) + "Hz";
                         });

// The forms are not interchangeable: the obvious rewrites differ in the last
// bit exactly where a "simplification" would be tempting.
TEST(RateConstantForms, OtherAlgebraicFormsDifferInTheLastBit) {
  volatile double rate4800 = 4800.0;
  volatile double rate4000 = 4000.0;
  EXPECT_NE(std::bit_cast<uint64_t>(6.283185307179586 / rate4800),
            std::bit_cast<uint64_t>(makeRateConstants(4800).phaseStepPerHertz));
  EXPECT_NE(std::bit_cast<uint64_t>(rate4000 / 6.283185307179586),
            std::bit_cast<uint64_t>(makeRateConstants(4000).hertzPerRadianStep));
}

}  // namespace
}  // namespace pmu
