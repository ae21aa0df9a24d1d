/*
 * Checks the polar smoothing stage: window sizing, one phase driven by hand-made pairs, and the
 * whole bank fed a generated signal. The single-phase tests go through a small harness that stores
 * each step's result as the next step's state, so steps depend on their order. Expected values
 * come from closed forms: a ramp lags by half the sum of the two windows, and a steady signal
 * passes through unchanged. Restart and NaN cases show which state outlives a step.
 */
#include "estimator_m/polar_smoothing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimator_m/tests/stage_records.h"

namespace pmu {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Windows

struct WindowCase {
  int32_t rate;
  double baseWindow;
  double smoothingSeconds, residualSeconds;
  int32_t smoothingCount, residualCount;
};

TEST(SmoothingWindows, TwiceTheBaseWindowAndTheResidualCappedAtFortyMilliseconds) {
  const WindowCase cases[] = {
      {4800, 0.02, 0.04, 0.04, 192, 192},
      // 25 Hz: the residual is capped, so the span is less than six windows.
      {4800, 0.04, 0.08, 0.04, 384, 192},
      {15360, 0.02, 0.04, 0.04, 615, 615},
      {15360, 0.04, 0.08, 0.04, 1229, 615},
  };
  for (const WindowCase& c : cases) {
    const RateConstants rc = makeRateConstants(c.rate);
    const SmoothingWindows w = smoothingWindows(c.baseWindow, 1.0, 6.0, rc);
    EXPECT_EQ(w.smoothingSeconds, c.smoothingSeconds) << c.rate << " " << c.baseWindow;
    EXPECT_EQ(w.residualSeconds, c.residualSeconds) << c.rate << " " << c.baseWindow;
    EXPECT_EQ(w.smoothing.count, c.smoothingCount) << c.rate << " " << c.baseWindow;
    EXPECT_EQ(w.residual.count, c.residualCount) << c.rate << " " << c.baseWindow;
  }
}

// A NaN must not reach the ring indexing as a count, so the counts fall back to 2 while the
// seconds and the scale still carry the NaN onward.
TEST(SmoothingWindows, NaNBaseWindowOrMultiplierGivesTheMinimumCount) {
  const RateConstants rc = makeRateConstants(4800);
  for (const SmoothingWindows& w :
       {smoothingWindows(kNaN, 1.0, 6.0, rc), smoothingWindows(0.02, kNaN, kNaN, rc)}) {
    EXPECT_TRUE(std::isnan(w.smoothingSeconds));
    EXPECT_TRUE(std::isnan(w.residualSeconds));
    EXPECT_EQ(w.smoothing.count, 2);
    EXPECT_EQ(w.residual.count, 2);
    EXPECT_TRUE(std::isnan(w.smoothing.scale));
  }
}

// ---------------------------------------------------------------------------
// One phase on its own records

struct SmoothingPhase {
  RateConstants rc;
  test::SmoothingPhaseRecords records;
  SmoothingWindows windows;

  explicit SmoothingPhase(int32_t rate, double baseWindow = 0.02)
      : rc(makeRateConstants(rate)), records(rc), windows(smoothingWindows(baseWindow, 1.0, 6.0, rc)) {}

  // Runs one sample. The result has to be stored before the next call, otherwise that call would
  // unwrap and sum from stale state.
  SmoothedPhase step(Phasor filtered, bool reset = false) {
    const SmoothedPhase s = smoothPhase(filtered, reset, windows, records.view());
    records.store(s);
    return s;
  }
};

Phasor pairAtAngle(double magnitude, double angle) {
  // The angle is atan2(cosine part, sine part).
  return Phasor{magnitude * std::cos(angle), magnitude * std::sin(angle)};
}

TEST(PolarSmoothing, ZeroPairGivesZeroMagnitudeAngleAndPhasor) {
  SmoothingPhase phase(4800);
  const SmoothedPhase s = phase.step(Phasor{0.0, 0.0});
  EXPECT_EQ(s.phaseMagnitude, 0.0);
  EXPECT_EQ(s.phaseAngle, 0.0);
  EXPECT_EQ(s.phasePhasor.re, 0.0);
  EXPECT_EQ(s.phasePhasor.im, 0.0);
  EXPECT_EQ(s.smoothedAngle.turns, 0);
}

TEST(PolarSmoothing, UnwrapContinuesPastPiInsteadOfJumping) {
  SmoothingPhase phase(4800);
  // Seeds the unwrap as if the last angle had been 3.0, so the next pair at -3.0 lies just across
  // pi: -6.0 + 2 pi = 0.283, added to 3.0.
  phase.records.unwrap1 = UnwrapView{3.0, 3.0};
  const SmoothedPhase s = phase.step(pairAtAngle(1.0, -3.0));
  ASSERT_EQ(s.phaseAngle, -3.0);
  // The step -6.0 wraps to 0.28318530717958623.
  EXPECT_EQ(s.unwrapped1, 3.2831853071795862);
  EXPECT_EQ(s.angle1.input, s.unwrapped1);
}

struct RampCase {
  double baseWindow;
  int lagSteps;  // (W2 + W3) / 2 in samples at 4800 Hz
};

TEST(PolarSmoothing, RampsThroughPiAreSmoothedWithoutDisturbanceAndLagByHalfTheWindows) {
  // An angle turning by 0.01 rad per step crosses +-pi every 628 steps; the
  // unwrapped angle grows steadily, the re-wrapped ones stay in [-pi, pi).
  // Both smoothed values of a ramp lag by half of W2 + W3: 0.04 s at a
  // 50 Hz tuning; 0.06 s at 25 Hz, where W2 = 0.08 s and W3 = 0.04 s.
  const RampCase cases[] = {{0.02, 192}, {0.04, 288}};
  for (const RampCase& c : cases) {
    SmoothingPhase phase(4800, c.baseWindow);
    const double turn = 0.01;
    const double growth = 0.001;
    double angle = 3.0;
    double previousUnwrapped = 0.0;
    for (int n = 0; n < 2500; ++n) {
      const double magnitude = 2.0 + growth * n;
      // The restart on the first step makes the unwrap begin at the pair's own angle, 3.0,
      // whatever the fresh records hold.
      const SmoothedPhase s = phase.step(pairAtAngle(magnitude, angle), n == 0);
      // The first step has no predecessor; previousUnwrapped is still its 0.0 placeholder.
      if (n > 0) {
        ASSERT_NEAR(s.unwrapped1 - previousUnwrapped, turn, 1e-9) << n;
      }
      previousUnwrapped = s.unwrapped1;
      // The lower bound allows a small rounding margin, while the upper one is strict because pi
      // itself wraps to -pi.
      ASSERT_GE(s.rewrapped.angle, -kPi - 1e-5) << n;
      ASSERT_LT(s.rewrapped.angle, kPi) << n;
      ASSERT_GE(s.smoothedAngle.angle, -kPi - 1e-5) << n;
      ASSERT_LT(s.smoothedAngle.angle, kPi) << n;
      // The lag is constant only once both windows hold nothing but ramp samples. The longer case
      // needs 384 + 192 = 576 steps, so 1152 leaves ample room.
      if (n >= 3 * 384) {
        // The two angles may sit on opposite sides of pi: -3.0 against 1.363 differs by -4.363,
        // which the remainder turns into the true lag of 1.92. This works only for lags below pi;
        // the larger case reaches 2.88.
        const double lag = std::remainder(s.phaseAngle - s.smoothedAngle.angle, 2.0 * kPi);
        ASSERT_NEAR(lag, c.lagSteps * turn, 1e-9) << c.baseWindow << " " << n;
        ASSERT_NEAR(s.magnitude2.output, magnitude - (c.lagSteps * growth), 1e-9) << c.baseWindow << " " << n;
      }
      angle = std::remainder(angle + turn, 2.0 * kPi);
    }
    // 2499 turns of 0.01 add 24.99 to the starting 3.0, so the unwrapped angle must have passed pi
    // several times without falling back.
    EXPECT_GT(previousUnwrapped, 3.0 + 24.0);
  }
}

TEST(PolarSmoothing, RestartRestartsBothUnwrapsAndZeroesTheFourSums) {
  SmoothingPhase phase(4800);
  double angle = 2.5;
  for (int n = 0; n < 700; ++n, angle = std::remainder(angle + 0.02, 2.0 * kPi)) phase.step(pairAtAngle(1.5, angle));
  // Ensures the unwrap has gone well beyond one turn, so that the restart below has accumulated
  // turns to discard.
  ASSERT_GT(std::fabs(phase.records.unwrap1.previousUnwrapped), 10.0);

  const SmoothedPhase s = phase.step(pairAtAngle(1.5, angle), true);
  EXPECT_EQ(s.unwrapped1, s.phaseAngle);
  EXPECT_EQ(s.unwrapped2, s.rewrapped.angle);
  EXPECT_EQ(s.magnitude1.runningSum, 0.0);
  EXPECT_EQ(s.magnitude2.runningSum, 0.0);
  EXPECT_EQ(s.angle1.runningSum, 0.0);
  EXPECT_EQ(s.angle2.runningSum, 0.0);
}

// Each unwrapped angle and running sum is built on its previous value, so one NaN persists through
// later valid pairs and only a restart clears it. A NaN angle has no turn count, which shows as
// INT32_MIN.
TEST(PolarSmoothing, NaNPairStaysInTheUnwrapUntilTheRestart) {
  SmoothingPhase phase(4800);
  for (int n = 0; n < 10; ++n) phase.step(pairAtAngle(1.0, 0.5));
  const SmoothedPhase hit = phase.step(Phasor{kNaN, 1.0});
  EXPECT_TRUE(std::isnan(hit.phaseMagnitude));
  EXPECT_TRUE(std::isnan(hit.phaseAngle));
  EXPECT_EQ(hit.rewrapped.turns, INT32_MIN);
  EXPECT_EQ(hit.smoothedAngle.turns, INT32_MIN);
  EXPECT_TRUE(std::isnan(hit.smoothedAngle.angle));
  EXPECT_TRUE(std::isnan(hit.phasePhasor.re));
  EXPECT_TRUE(std::isnan(hit.phasePhasor.im));

  const SmoothedPhase after = phase.step(pairAtAngle(1.0, 0.5));
  EXPECT_TRUE(std::isnan(after.unwrapped1));
  EXPECT_TRUE(std::isnan(after.magnitude1.runningSum));

  const SmoothedPhase restarted = phase.step(pairAtAngle(1.0, 0.5), true);
  EXPECT_EQ(restarted.unwrapped1, restarted.phaseAngle);
  EXPECT_EQ(restarted.angle1.runningSum, 0.0);
}

TEST(PolarSmoothing, OffTuningAngleLagsByTheTurnOverHalfTheTwoWindows) {
  // 50.5 Hz on a 50 Hz bank: the pair turns at 0.5 Hz, and the two
  // smoothing windows (0.04 s each) delay it by 0.04 s.
  test::MBankRecords bank(makeRateConstants(4800));
  const test::MBankStep s = bank.runAtFrequency(50.5, 0.3, 1500, test::BankTuning{});
  // 2 pi * 0.5 Hz * 0.04 s is about 0.1257 rad.
  const double expectedLag = 6.283185307179586 * 0.5 * 0.04;
  for (const SmoothedPhase& p : s.smoothing.phases) {
    EXPECT_NEAR(std::remainder(p.phaseAngle - p.smoothedAngle.angle, 2.0 * kPi), expectedLag, 1e-4);
  }
}

// ---------------------------------------------------------------------------
// Demodulation and smoothing of a steady signal

class SteadySmoothing : public ::testing::TestWithParam<int32_t> {};

TEST_P(SteadySmoothing, SmoothedValuesEqualTheRawOnesOnceFilled) {
  const RateConstants rc = makeRateConstants(GetParam());
  test::MBankRecords bank(rc);
  const test::BankTuning tuning;
  const double amplitude = 0.8;
  const double phi = 0.4;
  const int period = rc.sampleRate / 50;
  test::MBankStep s{};
  // Eight 50 Hz periods are about 0.16 s. The two 0.04 s smoothing windows take half of that,
  // leaving the rest for the demodulation filter to settle first.
  for (int n = 0; n < 8 * period; ++n) s = bank.stepBalanced(amplitude, phi, tuning);

  for (int k = 0; k < 3; ++k) {
    // Phases 1 and 2 sit a third of a turn behind and ahead of phase 0: with phi = 0.4 the angles
    // are 0.4, -1.694 and 2.494.
    const double phik = phi - (k == 0 ? 0.0 : (k == 1 ? 2.0943951023931953 : -2.0943951023931953));
    const Phasor raw = s.demodulation.phases[k].filtered;
    const SmoothedPhase& p = s.smoothing.phases[k];
    // The pair (-sin, cos) has the angle phik + pi / 2. For phase 2 that is 4.065, which wraps to
    // -2.218, so the set also covers a wrapped angle.
    EXPECT_NEAR(raw.re, -amplitude * std::sin(phik), 1e-12) << k;
    EXPECT_NEAR(raw.im, amplitude * std::cos(phik), 1e-12) << k;
    EXPECT_NEAR(p.magnitude2.output, p.phaseMagnitude, 1e-12) << k;
    EXPECT_NEAR(p.smoothedAngle.angle, p.phaseAngle, 1e-12) << k;
    EXPECT_NEAR(p.phasePhasor.re, raw.re, 1e-12) << k;
    EXPECT_NEAR(p.phasePhasor.im, raw.im, 1e-12) << k;
    // Exact equality, since the collected phasors must be the per-phase results themselves, not
    // recomputed ones.
    EXPECT_EQ(s.smoothing.phasePhasors[k].re, p.phasePhasor.re);
    EXPECT_EQ(s.smoothing.phasePhasors[k].im, p.phasePhasor.im);
  }
}

TEST_P(SteadySmoothing, EveryRingOfTheBankAdvancesOnceAStep) {
  const RateConstants rc = makeRateConstants(GetParam());
  test::MBankRecords bank(rc);
  const test::BankTuning tuning;
  // Three steps past the long ring length make a ring of that size wrap and end at index 3. One
  // that skipped a step or advanced twice would end elsewhere.
  const int steps = rc.longRingLength + 3;
  for (int n = 0; n < steps; ++n) bank.stepBalanced(1.0, 0.1, tuning);
  for (const test::RingRecord* ring : bank.rings()) {
    EXPECT_EQ(ring->index, steps % static_cast<int32_t>(ring->data.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(AllRates, SteadySmoothing, ::testing::ValuesIn(test::kSampleRates));

}  // namespace
}  // namespace pmu
