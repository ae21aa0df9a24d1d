#include "estimator_m/correction.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pmu {
namespace {

constexpr uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------
// Calibration

TEST(CalibrationPolynomial, EvaluatesInItsOwnGrouping) {
  EXPECT_EQ(bits(calibrationPolynomial(50.0, {0.0, 0.0, 1.0})), bits(1.0));
  EXPECT_EQ(bits(calibrationPolynomial(50.0, {0.0, 0.0, 0.0})), bits(0.0));
  // (1 + 1e16) - 1e16 is 0 in double; the other grouping would give 1.
  EXPECT_EQ(bits(calibrationPolynomial(1.0, {1.0, 1e16, -1e16})), bits(0.0));
  EXPECT_TRUE(std::isnan(calibrationPolynomial(kNaN, {0.0, 0.0, 1.0})));
}

TEST(InverseSincGain, IsOneAtAndNearTheTuningFrequency) {
  EXPECT_EQ(bits(inverseSincGain(50.0, 50.0, 0.02)), bits(1.0));
  // x = 1e-5 * 0.02 * pi, below the 1e-6 threshold.
  EXPECT_EQ(bits(inverseSincGain(50.00001, 50.0, 0.02)), bits(1.0));
}

TEST(InverseSincGain, IsXOverSinXOnEitherSideOfTheTuningFrequency) {
  const double above = inverseSincGain(51.0, 50.0, 0.02);
  EXPECT_EQ(bits(inverseSincGain(49.0, 50.0, 0.02)), bits(above));
  const double x = 0.02 * kPi;
  EXPECT_NEAR(above, x / std::sin(x), 1e-15);
  EXPECT_GT(above, 1.0);
}

// Near and beyond x = pi the sine is floored at 1e-9, and 1.0 / 1e-09 is
// 999999999.9999999 in double.
TEST(InverseSincGain, FloorsTheSine) {
  EXPECT_EQ(bits(1.0 / 1e-09), bits(999999999.9999999));
  // (50 * 0.02) * pi is pi, whose sine is about 1.2e-16.
  EXPECT_EQ(bits(inverseSincGain(100.0, 50.0, 0.02)), bits(999999999.9999999 * kPi));
  // 1.2 pi: the sine is negative.
  const double x = (30.0 * 0.04) * kPi;
  EXPECT_EQ(bits(inverseSincGain(80.0, 50.0, 0.04)), bits(999999999.9999999 * x));
}

TEST(InverseSincGain, PassesNaN) {
  EXPECT_TRUE(std::isnan(inverseSincGain(kNaN, 50.0, 0.02)));
  EXPECT_TRUE(std::isnan(inverseSincGain(50.0, kNaN, 0.02)));
  EXPECT_TRUE(std::isnan(inverseSincGain(51.0, 50.0, kNaN)));
}

TEST(Calibrate, UsesOneFrequencyForAllThreeTerms) {
  const CalibrationTerms t = calibrate(50.0, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 50.0, 0.02);
  EXPECT_EQ(bits(t.magnitudePolynomial), bits(1.0));
  EXPECT_EQ(bits(t.phasePolynomial), bits(0.0));
  EXPECT_EQ(bits(t.inverseSincGain), bits(1.0));
}

// ---------------------------------------------------------------------------
// ROCOF phase term and correction angle

TEST(RocofPhaseTerm, MatchesTheFirstMClassStepAt4800Hz) {
  // Span 6.0, group delay 0.06 s and ROCOF 35.0 * 4800.
  EXPECT_EQ(bits(rocofPhaseTerm(6.0, 168000.0, 0.06)), bits(-165.41566029023076));
  // At Rocof tau^2 = 1 it is q(6.0) (-pi/6), with q(6.0) = 0.522355555555555.
  EXPECT_EQ(bits(rocofPhaseTerm(6.0, 1.0, 1.0)), bits(0.522355555555555 * -0.5235987755982988));
  // (q (Rocof tau) tau) (-pi/6); each regrouping differs in the last bits.
  EXPECT_EQ(bits(rocofPhaseTerm(6.0, 99.9, 0.03)), bits(-0.024590810212788767));
}

TEST(CorrectionAngle, ZeroRocofLeavesTheAngleUnchanged) {
  const double term = rocofPhaseTerm(6.0, 0.0, 0.06);
  EXPECT_EQ(term, 0.0);
  EXPECT_EQ(bits(correctionAngle(1.25, -0.3, term)), bits(correctionAngle(1.25, -0.3)));
  EXPECT_EQ(bits(correctionAngle(1.25, -0.3)), bits(1.25 + -0.3));
}

TEST(CorrectionAngle, AddsTheRocofTermLast) {
  // (0.1 + 0.2) + 0.3; adding the last two first would give 0.6.
  EXPECT_EQ(bits(correctionAngle(0.1, 0.2, 0.3)), bits(0.6000000000000001));
}

// ---------------------------------------------------------------------------
// Corrected positive sequence

// A balanced positive-sequence set of unit phasors at angle phi.
struct Balanced {
  Phasor a, b, c;
};
Balanced balanced(double phi) {
  const double t = 2.0 * kPi / 3.0;
  return Balanced{{std::cos(phi), std::sin(phi)}, {std::cos(phi - t), std::sin(phi - t)},
                  {std::cos(phi + t), std::sin(phi + t)}};
}

TEST(CorrectPositiveSequence, ScalesByGainSquaredAndTurnsByTheAngle) {
  const CalibrationTerms cal = calibrate(51.0, {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, 50.0, 0.02);
  const double angle = correctionAngle(0.3, cal.phasePolynomial, rocofPhaseTerm(6.0, 0.1, 0.06));
  const Phasor factor = correctionFactor(cal.inverseSincGain, cal.magnitudePolynomial, angle);
  const Balanced v = balanced(0.4);
  const CorrectedSequence s = correctPositiveSequence(factor, v.a, v.b, v.c);
  const double g2 = cal.inverseSincGain * cal.inverseSincGain;
  EXPECT_NEAR(s.magnitude, g2, 1e-14);
  EXPECT_NEAR(phasorAngle(s.positive), 0.4 + angle, 1e-14);
  // Each phase is turned alike.
  EXPECT_NEAR(phasorAngle(s.b), (0.4 + angle) - 2.0 * kPi / 3.0, 1e-14);
}

TEST(CorrectPositiveSequence, RejectsTheNegativeSequence) {
  const Balanced v = balanced(0.4);
  const CorrectedSequence s = correctPositiveSequence(Phasor{1.0, 0.0}, v.a, v.c, v.b);
  EXPECT_NEAR(s.magnitude, 0.0, 1e-15);
}

TEST(CorrectPositiveSequence, ZeroMagnitudePolynomialGivesZeroMagnitudeAndAngle) {
  const Balanced v = balanced(0.4);
  const CorrectedSequence s = correctPositiveSequence(correctionFactor(1.0, 0.0, 2.5), v.a, v.b, v.c);
  EXPECT_EQ(bits(s.magnitude), bits(0.0));
  EXPECT_EQ(bits(phasorAngle(s.positive)), bits(0.0));
}

TEST(CorrectPositiveSequence, NegativeMagnitudePolynomialTurnsByPi) {
  const Balanced v = balanced(0.4);
  const CorrectedSequence s = correctPositiveSequence(correctionFactor(1.0, -1.0, 0.0), v.a, v.b, v.c);
  EXPECT_NEAR(s.magnitude, 1.0, 1e-15);
  EXPECT_NEAR(phasorAngle(s.positive), 0.4 - kPi, 1e-15);
}

// A NaN in the ROCOF reaches both outputs through the phase term.
TEST(CorrectPositiveSequence, NaNRocofMakesMagnitudeAndAngleNaN) {
  const double angle = correctionAngle(0.3, 0.0, rocofPhaseTerm(6.0, kNaN, 0.06));
  const Balanced v = balanced(0.4);
  const CorrectedSequence s = correctPositiveSequence(correctionFactor(1.0, 1.0, angle), v.a, v.b, v.c);
  EXPECT_TRUE(std::isnan(s.magnitude));
  EXPECT_TRUE(std::isnan(phasorAngle(s.positive)));
}

}  // namespace
}  // namespace pmu
