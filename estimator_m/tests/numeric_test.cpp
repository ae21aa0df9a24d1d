#include "estimator_m/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pmu {
namespace {

constexpr uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// ---------------------------------------------------------------------------
// Non-finite values

static_assert(bits(kNonFiniteValues.nan) == 0xFFF8000000000000u);
static_assert(bits(kNonFiniteValues.inf) == 0x7FF0000000000000u);
static_assert(bits(kNonFiniteValues.minusInf) == 0xFFF0000000000000u);
static_assert(bits(getNaNValue()) == bits(kNonFiniteValues.nan));
static_assert(bits(getInfValue()) == bits(kNonFiniteValues.inf));
static_assert(bits(getMinusInfValue()) == bits(kNonFiniteValues.minusInf));

TEST(NonFiniteValues, StartUpLeavesTheStoredValues) {
  initNonFinites();
  EXPECT_EQ(bits(kNonFiniteValues.nan), 0xFFF8000000000000u);
  EXPECT_EQ(bits(kNonFiniteValues.inf), 0x7FF0000000000000u);
  EXPECT_EQ(bits(kNonFiniteValues.minusInf), 0xFFF0000000000000u);
}

TEST(NonFiniteValues, ClassifiesInfinitiesAndNaNs) {
  struct Case {
    double x;
    bool inf, nan;
  };
  const Case cases[] = {
      {kInf, true, false},
      {-kInf, true, false},
      {kNaN, false, true},
      {-kNaN, false, true},
      {kNonFiniteValues.nan, false, true},
      {0.0, false, false},
      {-0.0, false, false},
      {std::numeric_limits<double>::max(), false, false},
      {-std::numeric_limits<double>::max(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(isInfValue(c.x), c.inf);
    EXPECT_EQ(isNaNValue(c.x), c.nan);
  }
}

// ---------------------------------------------------------------------------
// atan2Guarded

TEST(Atan2Guarded, GuardsNaNsInfinitiesAndZeroAbscissa) {
  struct Case {
    double y, x;
    uint64_t want;
  };
  const Case cases[] = {
      // NaN in either argument gives the stored NaN, whatever the other is.
      {kNaN, 1.0, 0xFFF8000000000000u},
      {1.0, kNaN, 0xFFF8000000000000u},
      {kNaN, kInf, 0xFFF8000000000000u},
      {-kInf, -kNaN, 0xFFF8000000000000u},
      // Two infinities: the diagonal of their signs.
      {kInf, -kInf, bits(std::atan2(1.0, -1.0))},
      {kInf, kInf, bits(std::atan2(1.0, 1.0))},
      {-kInf, -kInf, bits(std::atan2(-1.0, -1.0))},
      {-kInf, kInf, bits(std::atan2(-1.0, 1.0))},
      // x = +-0.0: the signs of the zeros play no part.
      {-0.0, -0.0, bits(0.0)},
      {0.0, -0.0, bits(0.0)},
      {-0.0, 0.0, bits(0.0)},
      {0.0, 0.0, bits(0.0)},
      {2.0, -0.0, bits(1.5707963267948966)},
      {-2.0, 0.0, bits(-1.5707963267948966)},
      {kInf, 0.0, bits(1.5707963267948966)},
      {-kInf, -0.0, bits(-1.5707963267948966)},
      // Otherwise the library, signed zeros and one infinity included.
      {0.0, -1.0, bits(std::atan2(0.0, -1.0))},
      {-0.0, -1.0, bits(std::atan2(-0.0, -1.0))},
      {1.0, -kInf, bits(std::atan2(1.0, -kInf))},
      {kInf, 3.0, bits(std::atan2(kInf, 3.0))},
      {0.3, -0.7, bits(std::atan2(0.3, -0.7))},
  };
  EXPECT_EQ(bits(std::atan2(0.0, -1.0)), bits(kPi));
  EXPECT_EQ(bits(std::atan2(1.0, -1.0)), bits(2.356194490192345));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "y=" << c.y << " x=" << c.x);
    EXPECT_EQ(bits(atan2Guarded(c.y, c.x)), c.want);
  }
}

// ---------------------------------------------------------------------------
// Double to int32

struct ToIntCase {
  double x;
  int32_t want;
};

void expectConversions(int32_t (*convert)(double), const std::vector<ToIntCase>& cases) {
  for (const ToIntCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.x << " (" << std::defaultfloat << c.x << ")");
    EXPECT_EQ(convert(c.x), c.want);
  }
}

TEST(TruncateToInt32, TruncatesTowardZeroWithoutSaturation) {
  expectConversions(truncateToInt32,
                    {
                        {2.9, 2},
                        {-2.9, -2},
                        {0.5, 0},
                        {-0.5, 0},
                        {-0.0, 0},
                        {5e-324, 0},
                        {2147483647.0, 2147483647},
                        {2147483647.9, 2147483647},
                        {std::nextafter(2147483648.0, 0.0), 2147483647},
                        {2147483648.0, kMinInt},  // not 2147483647
                        {-2147483648.0, kMinInt},
                        {-2147483648.9, kMinInt},
                        {std::nextafter(-2147483649.0, 0.0), kMinInt},
                        {-2147483649.0, kMinInt},
                        {-1e300, kMinInt},
                        {1e10, kMinInt},  // not 2147483647
                        {kNaN, kMinInt},
                        {-kNaN, kMinInt},
                        {kInf, kMinInt},
                        {-kInf, kMinInt},
                    });
}

TEST(RoundHalfAwayToInt32, RoundsHalvesAwayFromZero) {
  expectConversions(roundHalfAwayToInt32, {
                                              {2.5, 3},
                                              {-2.5, -3},
                                              {-0.5, -1},
                                              {-0.0, 0},
                                              {0.49999999999999994, 1},  // the addition rounds to 1.0
                                              {-0.49999999999999994, -1},
                                              {1.4999, 1},
                                              {-1.4999, -1},
                                              {2147483647.4, 2147483647},
                                              {2147483647.5, kMinInt},
                                              {-2147483648.4, kMinInt},
                                              {-2147483647.4, kMinInt + 1},
                                              {kInf, kMinInt},
                                              {kNaN, kMinInt},
                                          });
}

TEST(TolerantCeilToInt32, IgnoresExcessBelowOneMillionth) {
  expectConversions(tolerantCeilToInt32, {
                                             {2.0, 2},
                                             {2.0000005, 2},
                                             {2.0000009, 2},
                                             {2.000002, 3},
                                             {2.1, 3},
                                             {0.0, 0},
                                             {0.5, 1},
                                             {kNaN, kMinInt},
                                             {2147483647.0, 2147483647},
                                             {2147483647.5, kMinInt},
                                         });
}

TEST(TolerantFloorToInt32, UnclampedIgnoresShortfallBelowOneMillionth) {
  expectConversions(tolerantFloorToInt32, {
                                              {3.7, 3},
                                              {3.0, 3},
                                              {-3.7, -4},
                                              {-3.0, -3},
                                              {-3.0000005, -3},
                                              {-3.000002, -4},
                                              {-0.0000005, 0},
                                              {-0.0, 0},
                                              {kNaN, kMinInt},
                                              {3e9, kMinInt},
                                              {-3e9, kMinInt},
                                          });
}

TEST(TolerantFloorToInt32, ClampedFormLimitsTimesToTwoBillion) {
  expectConversions(tolerantFloorClampedToInt32, {
                                                     {3e9, 2000000000},
                                                     {-3e9, -2000000000},
                                                     {kInf, 2000000000},
                                                     {-kInf, -2000000000},
                                                     {2000000000.5, 2000000000},
                                                     {12.25, 12},
                                                     {-3.7, -4},
                                                     {-0.0000005, 0},
                                                     {kNaN, kMinInt},
                                                 });
}

TEST(SplitWholeSecond, SplitsWithOneFractionCorrection) {
  struct Case {
    double t;
    int32_t whole;
    double fraction;
  };
  const Case cases[] = {
      {12.25, 12, 0.25},
      {-0.25, -1, 0.75},
      {-2.0, -2, 0.0},
      {-0.0000001, 0, 0.9999999},  // the floor tolerance gives 0; the fraction is repaired
      {0.0, 0, 0.0},
      {3e9, 2000000000, 999999999.0},  // beyond the clamp: not a fraction of a second
      {2000000001.0, 2000000000, 1.0},  // exactly 1.0 is not above 1.0: left as it is
      {-3e9, -2000000000, -999999999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const WholeSecondSplit s = splitWholeSecond(c.t);
    EXPECT_EQ(s.whole, c.whole);
    EXPECT_EQ(bits(s.fraction), bits(c.fraction));
  }
  const WholeSecondSplit nan = splitWholeSecond(kNaN);
  EXPECT_EQ(nan.whole, kMinInt);
  EXPECT_TRUE(std::isnan(nan.fraction));
}

// ---------------------------------------------------------------------------
// Angles

TEST(WrapToPi, CorrectsOnceByTwoPi) {
  struct Case {
    double x, want;
  };
  const Case cases[] = {
      {3.2, -3.083185307179586},
      {-3.2, 3.083185307179586},
      {10.0, 3.7168146928204138},  // one correction only
      {kPi, kPi},
      {-kPi, -kPi},
      {1.0, 1.0},
      {-0.0, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(wrapToPi(c.x)), bits(c.want));
  }
  EXPECT_TRUE(std::isnan(wrapToPi(kNaN)));
}

TEST(RewrapToPi, ReducesWholeTurns) {
  struct Case {
    double v, want;
  };
  const Case cases[] = {
      {7.0, 0.7168146928204138},
      {kPi, -kPi},
      {-kPi, -kPi},
      {0.0, 0.0},
      // Offset by pi and back: not v - 2 pi k.
      {0.1, 0.10000000000000009},
      {100.0, -0.5309649148733762},
      {-100.0, 0.5309649148733833},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(bits(rewrapToPi(c.v)), bits(c.want));
  }
  EXPECT_EQ(rewrapTurnCount(7.0), 1);
  EXPECT_EQ(rewrapTurnCount(kPi), 1);
  EXPECT_EQ(rewrapTurnCount(-kPi), 0);
  EXPECT_EQ(rewrapTurnCount(-100.0), -16);
  EXPECT_EQ(rewrapTurnCount(std::numeric_limits<double>::quiet_NaN()), kMinInt);
  for (double v : {100.0, -100.0, 12345.678, -0.5}) {
    SCOPED_TRACE(v);
    const double r = rewrapToPi(v);
    EXPECT_GE(r, -kPi);
    EXPECT_LT(r, kPi);
    EXPECT_NEAR(std::remainder(r - v, 6.283185307179586), 0.0, 1e-11);
  }
  EXPECT_TRUE(std::isnan(rewrapToPi(kNaN)));
}

TEST(UnwrapAngle, AccumulatesWrappedSteps) {
  EXPECT_EQ(bits(unwrapAngle(-3.0, false, 3.0, 3.0)), bits(3.2831853071795862));
  EXPECT_EQ(bits(unwrapAngle(-3.0, true, 3.0, 3.0)), bits(-3.0));
  EXPECT_EQ(bits(unwrapAngle(-3.0, true, kNaN, kNaN)), bits(-3.0));
}

TEST(UnwrapAngle, FollowsAPhaseAcrossManyTurnsAndHoldsNaNUntilReset) {
  double prevA = 0.0;
  double prevU = 0.0;
  auto step = [&](double a, bool reset) {
    const double u = unwrapAngle(a, reset, prevA, prevU);
    prevA = a;
    prevU = u;
    return u;
  };
  for (int k = 0; k < 200; ++k) {
    const double theta = 0.25 + 0.7 * k;
    const double u = step(wrapToPi(std::remainder(theta, 6.283185307179586)), k == 0);
    ASSERT_NEAR(u, theta, 1e-9) << "step " << k;
  }
  EXPECT_TRUE(std::isnan(step(kNaN, false)));
  EXPECT_TRUE(std::isnan(step(1.0, false)));
  EXPECT_TRUE(std::isnan(step(1.5, false)));
  EXPECT_EQ(step(2.0, true), 2.0);
  EXPECT_EQ(bits(step(2.5, false)), bits(2.5));
}

// ---------------------------------------------------------------------------
// Magnitudes and phasors

TEST(SignedSqrt, FlipsTheRootOfNegativeValues) {
  struct Case {
    double x, want;
  };
  const Case cases[] = {
      {-4.0, -2.0}, {9.0, 3.0}, {-0.0, -0.0}, {0.0, 0.0}, {-kInf, -kInf}, {kInf, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(signedSqrt(c.x)), bits(c.want));
  }
  EXPECT_TRUE(std::isnan(signedSqrt(kNaN)));
}

TEST(RotatePhasor, MultipliesByTheRotorWithoutFusedOperations) {
  const Phasor unit = rotatePhasor({1.0, 0.0}, 0.6, 0.8);
  EXPECT_EQ(unit.re, 0.6);
  EXPECT_EQ(unit.im, 0.8);
  const Phasor quarter = rotatePhasor({3.0, 4.0}, 0.0, 1.0);
  EXPECT_EQ(quarter.re, -4.0);
  EXPECT_EQ(quarter.im, 3.0);

  // c * re rounds away 2^-60 that a fused multiply-subtract would keep.
  volatile double e = 0x1p-30;
  const double c = 1.0 + e;
  const Phasor rounded = rotatePhasor({c, 1.0 + 2.0 * e}, c, 1.0);
  EXPECT_EQ(bits(rounded.re), bits(0.0));

  // Every product is formed: 0 * inf is NaN.
  const Phasor inf = rotatePhasor({kInf, 0.0}, 0.0, 1.0);
  EXPECT_TRUE(std::isnan(inf.re));
  EXPECT_EQ(inf.im, kInf);
}

TEST(PositiveSequence, UsesTheStoredRotorLiterals) {
  struct Case {
    Phasor a, b, c;
    uint64_t re, im;
  };
  const Case cases[] = {
      {{1.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, bits(0.3333333333333333), bits(0.0)},
      // cos(2 pi / 3) as stored is -0.4999999999999998, not -0.5.
      {{0.0, 0.0}, {1.0, 0.0}, {0.0, 0.0}, bits(-0.16666666666666657), bits(0.28867513459481287)},
      {{0.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}, bits(-0.16666666666666657), bits(-0.28867513459481287)},
  };
  for (const Case& c : cases) {
    const Phasor p = positiveSequence(c.a, c.b, c.c);
    EXPECT_EQ(bits(p.re), c.re);
    EXPECT_EQ(bits(p.im), c.im);
  }
}

TEST(PositiveSequence, SeparatesSequencesAndFormsEveryProduct) {
  const double h = 0.8660254037844387;
  // a, b, c lagging by 120 degrees: all positive sequence.
  const Phasor positive = positiveSequence({1.0, 0.0}, {-0.5, -h}, {-0.5, h});
  EXPECT_NEAR(positive.re, 1.0, 1e-15);
  EXPECT_NEAR(positive.im, 0.0, 1e-15);
  // Leading by 120 degrees: none.
  const Phasor negative = positiveSequence({1.0, 0.0}, {-0.5, h}, {-0.5, -h});
  EXPECT_NEAR(negative.re, 0.0, 1e-15);
  EXPECT_NEAR(negative.im, 0.0, 1e-15);

  // 0.0 * inf in the first phase's cross term.
  const Phasor infIm = positiveSequence({1.0, kInf}, {0.0, 0.0}, {0.0, 0.0});
  EXPECT_TRUE(std::isnan(infIm.re));
  EXPECT_EQ(infIm.im, kInf);
  const Phasor infRe = positiveSequence({kInf, 1.0}, {0.0, 0.0}, {0.0, 0.0});
  EXPECT_EQ(infRe.re, kInf);
  EXPECT_TRUE(std::isnan(infRe.im));
}

}  // namespace
}  // namespace pmu
