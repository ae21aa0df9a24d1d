#include "estimator_m/oscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimator_m/tests/stage_records.h"

namespace pmu {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Oscillator advance

struct PhaseStepCase {
  int32_t rate;
  double stepPerHertz;  // the advance for 1 Hz from phase 0
};

TEST(OscillatorAdvance, StepPerHertzIsTwoPiTimesSampleTimeAtEveryRate) {
  // 2 pi / 4800 is one bit lower than (2 pi) x (1 / 4800).
  const PhaseStepCase cases[] = {{4000, 0.0015707963267948967},
                                 {4800, 0.0013089969389957472},
                                 {10000, 0.0006283185307179586},
                                 {12800, 0.0004908738521234052},
                                 {15360, 0.00040906154343617096}};
  for (const PhaseStepCase& c : cases) {
    const RateConstants rc = makeRateConstants(c.rate);
    EXPECT_EQ(advanceOscillator(1.0, 0.0, rc), c.stepPerHertz) << c.rate;
    // The first step at the initial tuning of 50 Hz: the wrap leaves it.
    EXPECT_EQ(advanceOscillator(50.0, 0.0, rc), c.stepPerHertz * 50.0) << c.rate;
  }
}

TEST(OscillatorAdvance, WrapsOnceAcrossPlusMinusPi) {
  const RateConstants rc = makeRateConstants(4800);
  const double step = rc.phaseStepPerHertz * 50.0;
  // Product first, then the previous phase, then one 2 pi correction.
  EXPECT_EQ(advanceOscillator(50.0, 3.1, rc), (step + 3.1) + (-kTwoPi));
  EXPECT_EQ(advanceOscillator(-50.0, -3.1, rc), ((-step) + -3.1) + kTwoPi);
}

TEST(OscillatorAdvance, StaysWithinPiBelowSampleRateAndDriftsAboveIt) {
  const RateConstants rc = makeRateConstants(4800);
  double phase = 0.0;
  for (int n = 0; n < 10000; ++n) {
    phase = advanceOscillator(4799.0, phase, rc);
    ASSERT_GE(phase, -kPi);
    ASSERT_LE(phase, kPi);
  }

  // Above the rate one correction no longer suffices: the phase leaves
  // [-pi, pi] and then moves by (step - 2 pi) every step.
  const double f = 6000.0;
  const double drift = (rc.phaseStepPerHertz * f) - kTwoPi;
  phase = 0.0;
  for (int n = 0; n < 10; ++n) phase = advanceOscillator(f, phase, rc);
  EXPECT_GT(phase, kPi);
  const double next = advanceOscillator(f, phase, rc);
  EXPECT_NEAR(next - phase, drift, 1e-12);
}

TEST(OscillatorAdvance, NaNTuningKeepsThePhaseNaN) {
  const RateConstants rc = makeRateConstants(4800);
  const double phase = advanceOscillator(kNaN, 0.5, rc);
  EXPECT_TRUE(std::isnan(phase));
  EXPECT_TRUE(std::isnan(advanceOscillator(50.0, phase, rc)));
}

// ---------------------------------------------------------------------------
// Clock fraction, nominal reference, correction phase

struct ClockCase {
  double clock;
  int32_t whole;
  double fraction;
};

TEST(ClockFraction, OneCorrectionOfTheTolerantFloor) {
  const ClockCase cases[] = {
      {-0.5, -1, 0.5},
      {-2.0, -2, 0.0},
      {12.25, 12, 0.25},
      {2.9999995, 2, 2.9999995 - 2.0},
      // The tolerant floor gives -1, the difference is negative, one +1.0.
      {-1.0000001, -1, (-1.0000001 + 1.0) + 1.0},
  };
  for (const ClockCase& c : cases) {
    const WholeSecondSplit u = clockFraction(c.clock);
    EXPECT_EQ(u.whole, c.whole) << c.clock;
    EXPECT_EQ(u.fraction, c.fraction) << c.clock;
  }
  EXPECT_LT(clockFraction(-1.0000001).fraction, 1.0);

  const WholeSecondSplit nan = clockFraction(kNaN);
  EXPECT_EQ(nan.whole, INT32_MIN);
  EXPECT_TRUE(std::isnan(nan.fraction));
}

TEST(NominalReferencePhase, WholeTurnsAtFiftyHertzAndSixtyMillisecondDelay) {
  // q is exactly ten turns at 1.25 s: the range is [-pi, pi), so -pi.
  const RewrappedAngle atQuarter = nominalReferencePhase(clockFraction(1.25).fraction, 0.06, 50.0);
  EXPECT_EQ(atQuarter.angle, -kPi);
  EXPECT_EQ(atQuarter.turns, 10);

  const RewrappedAngle atWhole = nominalReferencePhase(clockFraction(3.0).fraction, 0.06, 50.0);
  EXPECT_EQ(std::bit_cast<uint64_t>(atWhole.angle), std::bit_cast<uint64_t>(0.0));
  EXPECT_EQ(atWhole.turns, -3);

  EXPECT_EQ(delayAdvance(50.0, 0.06), 3.0 * kTwoPi);
  // f x tau first: the other grouping differs in the last bit here.
  EXPECT_EQ(delayAdvance(49.7, 0.061), 19.048732895776354);
}

TEST(NominalReferencePhase, StaysInRangeOverManyTurnsAndAgreesWithTheCosine) {
  // At any clock the reference is the phase of cos(2 pi f0 (u - tau)).
  for (double u = 0.0; u <= 1.0; u += 0.0371) {
    const double f0 = 52.3;
    const RewrappedAngle r = nominalReferencePhase(u, 0.06, f0);
    EXPECT_GE(r.angle, -kPi - 1e-5);
    EXPECT_LT(r.angle, kPi);
    const double direct = kTwoPi * f0 * (u - 0.06);
    EXPECT_NEAR(std::cos(r.angle), std::cos(direct), 1e-12);
    EXPECT_NEAR(std::sin(r.angle), std::sin(direct), 1e-12);
  }
}

TEST(CorrectionPhase, NaNClockMakesReferenceAndCorrectionNaN) {
  const RateConstants rc = makeRateConstants(4800);
  const WholeSecondSplit u = clockFraction(kNaN);
  const OscillatorStage stage = oscillatorStage(50.0, 50.0, 0.06, 0.0, u.fraction, rc);
  EXPECT_EQ(stage.reference.turns, INT32_MIN);
  EXPECT_TRUE(std::isnan(stage.reference.angle));
  EXPECT_TRUE(std::isnan(correctionPhase(stage)));
  // The oscillator itself does not depend on the clock.
  EXPECT_EQ(stage.phase, rc.phaseStepPerHertz * 50.0);
}

TEST(CorrectionPhase, QuarterTurnLessAdvanceLessReference) {
  EXPECT_EQ(correctionPhase(1.5707963267948966, 0.0, 0.0), 0.0);
  EXPECT_EQ(correctionPhase(kPi, 3.0 * kTwoPi, -kPi), ((kPi + (-1.5707963267948966)) - (3.0 * kTwoPi)) - (-kPi));
}

// ---------------------------------------------------------------------------
// Demodulation gain

TEST(DemodulationGain, TwoFromTwentyFiveHertzUpAndFallingBelow) {
  EXPECT_EQ(demodulationGain(20.0), 1.8);
  EXPECT_EQ(demodulationGain(0.0), 1.0);
  EXPECT_EQ(demodulationGain(25.0), 2.0);
  EXPECT_EQ(demodulationGain(50.0), 2.0);
  EXPECT_EQ(demodulationGain(1.0e4), 2.0);
  EXPECT_TRUE(std::isnan(demodulationGain(kNaN)));
  EXPECT_TRUE(std::isnan(demodulationGain(std::numeric_limits<double>::infinity())));
}

// ---------------------------------------------------------------------------
// Demodulation of one bank

struct DemodulationBank {
  RateConstants rc;
  std::array<test::DemodulationPhaseRecords, 3> records;
  double phase = 0.0;

  explicit DemodulationBank(int32_t rate)
      : rc(makeRateConstants(rate)),
        records{test::DemodulationPhaseRecords(rc), test::DemodulationPhaseRecords(rc),
                test::DemodulationPhaseRecords(rc)} {}

  BankDemodulation step(const std::array<double, 3>& samples, double f, double baseWindow, bool reset = false) {
    phase = advanceOscillator(f, phase, rc);
    const BankDemodulation d = demodulateBank(samples, oscillatorRotor(phase), f, baseWindow, reset,
                                              {records[0].view(), records[1].view(), records[2].view()}, rc);
    for (int k = 0; k < 3; ++k) records[k].store(d.phases[k]);
    return d;
  }
  double nextPhase(double f) const { return advanceOscillator(f, phase, rc); }
};

class SteadyDemodulation : public ::testing::TestWithParam<int32_t> {};

TEST_P(SteadyDemodulation, TendsToMinusASinPhiAndACosPhi) {
  DemodulationBank bank(GetParam());
  const double amplitude = 1.3;
  const double phi = 0.4;
  const int steps = 3 * (bank.rc.sampleRate / 50);  // both stages filled, and more
  BankDemodulation d{};
  for (int n = 0; n < steps; ++n) {
    d = bank.step(test::balancedSamples(amplitude, bank.nextPhase(50.0), phi), 50.0, 0.02);
  }
  for (int k = 0; k < 3; ++k) {
    const double phik = phi - (k == 0 ? 0.0 : (k == 1 ? 2.0943951023931953 : -2.0943951023931953));
    EXPECT_NEAR(d.phases[k].filtered.re, -amplitude * std::sin(phik), 1e-12) << "phase " << k;
    EXPECT_NEAR(d.phases[k].filtered.im, amplitude * std::cos(phik), 1e-12) << "phase " << k;
  }
  EXPECT_EQ(d.gain, 2.0);
}

TEST_P(SteadyDemodulation, RejectsAConstantSample) {
  DemodulationBank bank(GetParam());
  BankDemodulation d{};
  for (int n = 0; n < 3 * (bank.rc.sampleRate / 50); ++n) d = bank.step({0.7, -0.2, 1.0e3}, 50.0, 0.02);
  for (int k = 0; k < 3; ++k) {
    const double scale = k == 2 ? 1.0e3 : 1.0;
    EXPECT_NEAR(d.phases[k].filtered.re, 0.0, 1e-12 * scale);
    EXPECT_NEAR(d.phases[k].filtered.im, 0.0, 1e-12 * scale);
  }
}

INSTANTIATE_TEST_SUITE_P(AllRates, SteadyDemodulation, ::testing::ValuesIn(test::kSampleRates));

TEST(Demodulation, ProductsCarryTheGainAndStagesChainInSeries) {
  // At 20 Hz the gain 1.8 is inexact, so the grouping of the product shows.
  DemodulationBank bank(4800);
  for (int n = 0; n < 200; ++n) {
    const std::array<double, 3> x{0.9 + 0.013 * n, 0.1 - 0.007 * n, -0.4 + 0.011 * n};
    const BankDemodulation d = bank.step(x, 20.0, 0.04);
    const OscillatorRotor rotor = oscillatorRotor(bank.phase);
    ASSERT_EQ(d.gain, 1.8);
    for (int k = 0; k < 3; ++k) {
      const DemodulatedPhase& p = d.phases[k];
      ASSERT_EQ(p.sineProduct, (x[k] * rotor.sine) * 1.8) << n;
      ASSERT_EQ(p.cosineProduct, (x[k] * rotor.cosine) * 1.8) << n;
      ASSERT_EQ(p.sine1.input, p.sineProduct);
      ASSERT_EQ(p.sine2.input, p.sine1.output);
      ASSERT_EQ(p.cosine1.input, p.cosineProduct);
      ASSERT_EQ(p.cosine2.input, p.cosine1.output);
      ASSERT_EQ(p.filtered.re, p.sine2.output);
      ASSERT_EQ(p.filtered.im, p.cosine2.output);
    }
    // 0.04 s at 4800 Hz: 192 samples, the largest the short rings allow.
    ASSERT_EQ(d.window.count, 192);
  }
}

TEST(Demodulation, EveryRingAdvancesOnceAStepAcrossARestart) {
  DemodulationBank bank(4800);
  const int32_t length = bank.rc.shortRingLength;
  const int steps = length + 7;
  for (int n = 0; n < steps; ++n) bank.step({1.0, 2.0, 3.0}, 50.0, 0.02, n == 100);
  for (const test::DemodulationPhaseRecords& r : bank.records) {
    for (const test::RingRecord* ring : r.rings()) EXPECT_EQ(ring->index, steps % length);
  }
}

TEST(Demodulation, RestartZeroesEveryRunningSumInThatStep) {
  DemodulationBank bank(4800);
  for (int n = 0; n < 50; ++n) bank.step({1.0, -2.0, 3.0}, 50.0, 0.02);
  const BankDemodulation d = bank.step({1.0, -2.0, 3.0}, 50.0, 0.02, true);
  for (const DemodulatedPhase& p : d.phases) {
    EXPECT_EQ(p.sine1.runningSum, 0.0);
    EXPECT_EQ(p.sine2.runningSum, 0.0);
    EXPECT_EQ(p.cosine1.runningSum, 0.0);
    EXPECT_EQ(p.cosine2.runningSum, 0.0);
  }
  // The next sum starts from the restart step's input.
  const BankDemodulation next = bank.step({1.0, -2.0, 3.0}, 50.0, 0.02);
  EXPECT_EQ(next.phases[0].sine1.runningSum, (next.phases[0].sineProduct + d.phases[0].sineProduct) + 0.0);
}

TEST(Demodulation, NaNSampleStaysInItsPhaseUntilTheRestart) {
  DemodulationBank bank(4800);
  for (int n = 0; n < 20; ++n) bank.step({1.0, 1.0, 1.0}, 50.0, 0.02);
  const BankDemodulation hit = bank.step({1.0, kNaN, 1.0}, 50.0, 0.02);
  EXPECT_TRUE(std::isnan(hit.phases[1].sineProduct));
  EXPECT_TRUE(std::isnan(hit.phases[1].cosineProduct));
  EXPECT_TRUE(std::isnan(hit.phases[1].filtered.re));

  BankDemodulation later{};
  for (int n = 0; n < 300; ++n) later = bank.step({1.0, 1.0, 1.0}, 50.0, 0.02);
  EXPECT_TRUE(std::isnan(later.phases[1].sine1.runningSum));
  EXPECT_TRUE(std::isnan(later.phases[1].cosine1.runningSum));
  for (int k : {0, 2}) {
    EXPECT_TRUE(std::isfinite(later.phases[k].filtered.re));
    EXPECT_TRUE(std::isfinite(later.phases[k].filtered.im));
  }

  const BankDemodulation restarted = bank.step({1.0, 1.0, 1.0}, 50.0, 0.02, true);
  EXPECT_EQ(restarted.phases[1].sine1.runningSum, 0.0);
  // The NaN has long left the rings, so the first stage is a valid mean again
  // one window after the restart.
  BankDemodulation recovered{};
  for (int n = 0; n < 96; ++n) recovered = bank.step({1.0, 1.0, 1.0}, 50.0, 0.02);
  EXPECT_TRUE(std::isfinite(recovered.phases[1].sine1.output));
  EXPECT_TRUE(std::isfinite(recovered.phases[1].cosine1.output));
}

}  // namespace
}  // namespace pmu
