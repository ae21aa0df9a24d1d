/*
 * Checks how three phasors become a bank's frequency and rate of change, and how the values of one
 * of two banks are selected. The phasors give one angle, turned by the oscillator; its step since
 * the previous angle is wrapped, scaled to hertz, limited and averaged. selectInUseFrequency then
 * adds a lead of half the averaging window times the rocof. Some tests call bankFrequency directly
 * on fresh FrequencyPathRecords, others step MBankRecords, which carries state between steps. In a
 * direct call the pulse is generated first, and the result must be stored afterwards if another
 * step is to see it.
 */
#include "estimator_m/bank_frequency.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "estimator_m/tests/stage_records.h"

namespace pmu {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The wrap cases at plus and minus pi compare exactly, so this must be the same double as the wrap
// threshold; one unit in the last place more would turn "unchanged" into a wrapped step.
constexpr double kPi = 3.141592653589793;
// NaN is unequal even to itself, so results are checked with std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<Phasor, 3> kZeroPhasors{Phasor{0.0, 0.0}, Phasor{0.0, 0.0}, Phasor{0.0, 0.0}};

// ---------------------------------------------------------------------------
// Limits and the angle step

TEST(FrequencyLimits, SeventyAndHundredThirtyPercentOfNominal) {
  // The argument is 25 / 0.7 rounded to a double, so 70 % of it lands on exactly 25.0 and 130 % on
  // about 46.43. The comparisons are exact and therefore also depend on how the products round.
  const FrequencyLimits floor = frequencyLimits(35.714285714285715);
  EXPECT_EQ(floor.lo, 25.0);
  EXPECT_EQ(floor.hi, 46.42857142857143);
  const FrequencyLimits fifty = frequencyLimits(50.0);
  EXPECT_EQ(fifty.lo, 35.0);
  EXPECT_EQ(fifty.hi, 65.0);

  EXPECT_EQ(limitFrequency(20.0, fifty), 35.0);
  EXPECT_EQ(limitFrequency(70.0, fifty), 65.0);
  EXPECT_EQ(limitFrequency(50.5, fifty), 50.5);
  EXPECT_TRUE(std::isnan(limitFrequency(kNaN, fifty)));
  // The lower bound is tested first: with inverted bounds the upper one wins.
  EXPECT_EQ(limitFrequency(0.0, frequencyLimits(-50.0)), -65.0);
  // NaN limits fail both tests and let the value through.
  EXPECT_EQ(limitFrequency(20.0, frequencyLimits(kNaN)), 20.0);
}

struct StepCase {
  double angle, previous;
  // Expected step in radians, spelled with the same operations as the calculation because the
  // comparison is exact. From 3.0 to -3.0 the raw step is -6.0; adding two pi gives about 0.283
  // rad, which is about 216 Hz at 4800 Hz.
  double wrappedStep;
};

TEST(InstantaneousFrequency, AngleStepWrappedOnceAndScaledToHertz) {
  const RateConstants rc = makeRateConstants(4800);
  // A step of pi is half the sample rate, 2400 Hz here, so these limits do not touch any case and
  // the wrapped step shows through unclamped.
  const FrequencyLimits wide{-1.0e9, 1.0e9};
  const StepCase cases[] = {
      {kPi, 0.0, kPi},  // exactly pi: unchanged
      {-kPi, 0.0, -kPi},
      {3.2, 0.0, 3.2 + (-kTwoPi)},
      {-3.2, 0.0, -3.2 + kTwoPi},
      {-3.0, 3.0, (-3.0 - 3.0) + kTwoPi},
      {0.1, 0.09, 0.1 - 0.09},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(instantaneousFrequency(c.angle, c.previous, wide, rc), rc.hertzPerRadianStep * c.wrappedStep)
        << c.angle << " " << c.previous;
  }
  const FrequencyLimits fifty = frequencyLimits(50.0);
  // A zero step is 0 Hz and is raised to 35. One radian per sample at 4800 Hz is about 764 Hz and
  // is cut to 65. A NaN angle passes the limits and stays NaN.
  EXPECT_EQ(instantaneousFrequency(0.0, 0.0, fifty, rc), 35.0);
  EXPECT_EQ(instantaneousFrequency(1.0, 0.0, fifty, rc), 65.0);
  EXPECT_TRUE(std::isnan(instantaneousFrequency(kNaN, 0.0, fifty, rc)));
}

TEST(BankAngle, PositiveSequenceOfThePhasorsTurnedByTheOscillator) {
  // A balanced set at angle a relative to the oscillator, which stands at
  // theta: the bank's absolute angle is a + theta.
  const double a = 0.7;
  const double theta = -2.1;
  const double third = 2.0943951023931953;
  // The second phasor lags the first by a third of a turn and the third leads it. Swapping them
  // would make a negative-sequence set, whose positive-sequence sum cancels, leaving an angle made
  // of rounding noise.
  const std::array<Phasor, 3> phasors{Phasor{std::cos(a), std::sin(a)},
                                      Phasor{std::cos(a - third), std::sin(a - third)},
                                      Phasor{std::cos(a + third), std::sin(a + third)}};
  // The expected angle, 0.7 - 2.1 = -1.4, lies between -pi and pi, so it can be compared without
  // wrapping.
  EXPECT_NEAR(bankAngle(phasors, oscillatorRotor(theta)), a + theta, 1e-15);
  // A zero sum has no direction; the angle must still be exactly 0.0 and not NaN, whatever the
  // rotor is.
  EXPECT_EQ(bankAngle(kZeroPhasors, oscillatorRotor(theta)), 0.0);
}

// ---------------------------------------------------------------------------
// First step after initial conditions

struct FirstStepCase {
  int32_t rate;
  // The averaged frequency jumps from 0 to 35 Hz within one sample, so this is 35 times the rate:
  // 35 * 4800 = 168000 Hz/s.
  double rocof;
  // Averaged frequency plus the lead of half the window times the rocof. At 4800 Hz the window is
  // 0.5 * 0.02 = 0.01 s, giving 0.005 * 168000 + 35 = 875. With multiplier 1.0 the lead doubles to
  // 1680, giving 1715.
  double frequencyM;  // averaging multiplier 0.5
  double frequencyP;  // averaging multiplier 1.0
};

TEST(BankFrequency, FirstStepIsRaisedToTheLowerLimitAtEveryRate) {
  const FirstStepCase cases[] = {
      {4000, 140000.0, 735.0, 1435.0},   {4800, 168000.0, 875.0, 1715.0},   {10000, 350000.0, 1785.0, 3535.0},
      {12800, 448000.0, 2275.0, 4515.0}, {15360, 537600.0, 2723.0, 5411.0},
  };
  const std::array<Phasor, 3> someFinite{Phasor{0.3, -0.2}, Phasor{-0.1, 0.25}, Phasor{0.05, 0.4}};
  for (const FirstStepCase& c : cases) {
    const RateConstants rc = makeRateConstants(c.rate);
    const OscillatorRotor rotor = oscillatorRotor(advanceOscillator(50.0, 0.0, rc));
    // The result must not depend on the phasors. The limited input is at most 65 Hz, and one such
    // sample among zeros averages to at most 65 / 96, about 0.68 Hz, for 48 intervals at 4800 Hz.
    // That is far below 35, so the lower limit sets the average.
    for (const std::array<Phasor, 3>& phasors : {kZeroPhasors, someFinite}) {
      for (const double m : {0.5, 1.0}) {
        test::FrequencyPathRecords records(rc);
        const bool pulse = pulseGenerator(&records.pulseCounter, rc);
        // A fresh counter starts in the high part of the pulse; the expected numbers hold for that
        // starting state.
        ASSERT_TRUE(pulse);
        const BankFrequency f = bankFrequency(phasors, rotor, 50.0, 0.02, m, pulse, records.view(), rc);
        EXPECT_EQ(f.averagedFrequency, 35.0) << c.rate << " m " << m;
        EXPECT_EQ(f.bankRocof, c.rocof) << c.rate << " m " << m;
        // Both arguments are the same bank, so the selection flag has no influence here and just
        // the lead formula is tested.
        const InUseFrequency inUse = selectInUseFrequency(true, f, f);
        EXPECT_EQ(inUse.rocof, c.rocof);
        EXPECT_EQ(inUse.frequency, m == 0.5 ? c.frequencyM : c.frequencyP) << c.rate << " m " << m;
        EXPECT_EQ(inUse.retuneFrequency, 35.0);
        // Calibration takes the frequency before averaging, whereas retuning takes the averaged
        // one without the lead.
        EXPECT_EQ(inUse.calibrationFrequency, f.instantaneousFrequency);
      }
    }
  }
}

TEST(BankFrequency, FirstStepOfTheWholeMClassBank) {
  const RateConstants rc = makeRateConstants(4800);
  test::MBankRecords bank(rc);
  // The default tuning must lead to the same numbers as the 4800 Hz row with multiplier 0.5 above,
  // now with the phasors produced by the bank's own filters.
  const test::MBankStep s = bank.stepBalanced(1.0, 0.2, test::BankTuning{});
  EXPECT_EQ(s.frequency.averagedFrequency, 35.0);
  EXPECT_EQ(s.frequency.bankRocof, 168000.0);
  EXPECT_EQ(selectInUseFrequency(true, s.frequency, s.frequency).frequency, 875.0);
}

// ---------------------------------------------------------------------------
// Steady operation

class SteadyFrequency : public ::testing::TestWithParam<int32_t> {};

TEST_P(SteadyFrequency, MeasuresTheSignalFrequencyWithZeroRocof) {
  const RateConstants rc = makeRateConstants(GetParam());
  test::MBankRecords bank(rc);
  const test::BankTuning tuning;
  test::MBankStep s{};
  // About ten nominal cycles, enough for the start-up transient to leave the filters and the
  // averaging window. The division truncates: 15360 / 50 gives 307, so that run has 3070 steps.
  for (int n = 0; n < 10 * (rc.sampleRate / 50); ++n) s = bank.stepBalanced(1.0, 0.6, tuning);
  EXPECT_NEAR(s.frequency.instantaneousFrequency, 50.0, 1e-9);
  EXPECT_NEAR(s.frequency.averagedFrequency, 50.0, 1e-9);
  // The tolerance is wider than for the frequencies because a rate of change divides tiny
  // differences by the sample time, which magnifies rounding by the sample rate.
  EXPECT_NEAR(s.frequency.bankRocof, 0.0, 1e-5);
  const InUseFrequency inUse = selectInUseFrequency(true, s.frequency, s.frequency);
  EXPECT_NEAR(inUse.frequency, 50.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(AllRates, SteadyFrequency, ::testing::ValuesIn(test::kSampleRates));

TEST(BankFrequency, FollowsASignalOffTheTuningFrequency) {
  // The re-reference by the oscillator puts the 50 Hz back into the angle
  // step; without it the step would give 0.2 Hz.
  test::MBankRecords bank(makeRateConstants(4800));
  const test::MBankStep s = bank.runAtFrequency(50.2, -1.0, 2000, test::BankTuning{});
  EXPECT_NEAR(s.frequency.instantaneousFrequency, 50.2, 1e-3);
  EXPECT_NEAR(s.frequency.averagedFrequency, 50.2, 1e-3);
}

// ---------------------------------------------------------------------------
// Block-level selection

BankFrequency bankWith(double instantaneous, double averaged, double rocof, double window) {
  // Value-initialised, so the members not assigned below, such as bankAngle, hold defined values
  // when the struct is copied.
  BankFrequency f{};
  f.instantaneousFrequency = instantaneous;
  f.averagedFrequency = averaged;
  f.bankRocof = rocof;
  f.averagingWindow = window;
  return f;
}

TEST(SelectInUseFrequency, TakesEveryValueFromTheBankInUse) {
  // Each field differs between the two banks, so a value taken from the wrong one fails. Bank a
  // gives 0.005 * 0.4 + 50.05 = 50.052; bank b gives 0.01 * -0.2 + 49.95 = 49.948. The brackets in
  // the expected values fix the rounding order for the exact comparison.
  const BankFrequency a = bankWith(50.1, 50.05, 0.4, 0.01);
  const BankFrequency b = bankWith(49.9, 49.95, -0.2, 0.02);
  const InUseFrequency useA = selectInUseFrequency(true, a, b);
  EXPECT_EQ(useA.rocof, 0.4);
  EXPECT_EQ(useA.frequency, ((0.5 * 0.01) * 0.4) + 50.05);
  EXPECT_EQ(useA.calibrationFrequency, 50.1);
  EXPECT_EQ(useA.retuneFrequency, 50.05);
  const InUseFrequency useB = selectInUseFrequency(false, a, b);
  EXPECT_EQ(useB.rocof, -0.2);
  EXPECT_EQ(useB.frequency, ((0.5 * 0.02) * -0.2) + 49.95);
  EXPECT_EQ(useB.calibrationFrequency, 49.9);
  EXPECT_EQ(useB.retuneFrequency, 49.95);
}

TEST(SelectInUseFrequency, LeadUsesThePlainWindowWhereTheAveragingSaturates) {
  // 3 kHz tuning at 4800 Hz: half a base window is below two samples, so the
  // boxcar averages over 2 x SampleTime, but the lead keeps 0.5 x T.
  const RateConstants rc = makeRateConstants(4800);
  // 4800 / 3000 is 1.6 samples per base window, so the multiplier 0.5 leaves 0.8 samples.
  const double baseWindow = 1.0 / 3000.0;
  test::FrequencyPathRecords records(rc);
  const bool pulse = pulseGenerator(&records.pulseCounter, rc);
  const BankFrequency f =
      bankFrequency(kZeroPhasors, oscillatorRotor(0.3), 3000.0, baseWindow, 0.5, pulse, records.view(), rc);
  EXPECT_EQ(f.averagingWindow, 0.5 * baseWindow);
  EXPECT_LT(f.averagingWindow, rc.twoSampleTimes);
  EXPECT_EQ(selectInUseFrequency(true, f, f).frequency,
            ((0.5 * (0.5 * baseWindow)) * f.bankRocof) + f.averagedFrequency);
}

// ---------------------------------------------------------------------------
// Non-finite values

TEST(BankFrequency, NaNPhasorRunsThroughTheWholePath) {
  const RateConstants rc = makeRateConstants(4800);
  test::MBankRecords bank(rc);
  const test::BankTuning tuning;
  // Runs the filters and averages into normal operation first, so that the NaN results below can
  // come from the injected phasor alone.
  for (int n = 0; n < 300; ++n) bank.stepBalanced(1.0, 0.0, tuning);

  test::FrequencyPathRecords& records = bank.frequency;
  // This step bypasses stepBalanced, so the test advances the pulse and stores the result itself.
  // Without the store the next step would still see the previous finite angle and the NaN would be
  // lost.
  const bool pulse = pulseGenerator(&records.pulseCounter, rc);
  const std::array<Phasor, 3> withNaN{Phasor{kNaN, 0.1}, Phasor{0.2, 0.3}, Phasor{0.1, -0.5}};
  const BankFrequency f = bankFrequency(withNaN, oscillatorRotor(0.4), 50.0, 0.02, 0.5, pulse, records.view(), rc);
  records.store(f, pulse);
  EXPECT_TRUE(std::isnan(f.bankAngle));
  EXPECT_TRUE(std::isnan(f.instantaneousFrequency));
  EXPECT_TRUE(std::isnan(f.averagedFrequency));
  EXPECT_TRUE(std::isnan(f.bankRocof));
  const InUseFrequency inUse = selectInUseFrequency(true, f, f);
  EXPECT_TRUE(std::isnan(inUse.rocof));
  EXPECT_TRUE(std::isnan(inUse.frequency));
  EXPECT_TRUE(std::isnan(inUse.calibrationFrequency));
  EXPECT_TRUE(std::isnan(inUse.retuneFrequency));

  // The next angle step starts from the NaN angle; after that the angle
  // step is finite again, but the NaN stays in the averaging sums.
  const test::MBankStep next = bank.stepBalanced(1.0, 0.0, tuning);
  EXPECT_TRUE(std::isnan(next.frequency.instantaneousFrequency));
  // The step before this one stored a finite angle again, so both ends of this difference are
  // finite. A running sum adds to its previous value, so a NaN in it lasts until that sum
  // restarts, and the average stays NaN.
  const test::MBankStep later = bank.stepBalanced(1.0, 0.0, tuning);
  EXPECT_TRUE(std::isfinite(later.frequency.instantaneousFrequency));
  EXPECT_TRUE(std::isnan(later.frequency.averagedFrequency));
  EXPECT_TRUE(std::isnan(later.frequency.bankRocof));
}

}  // namespace
}  // namespace pmu
