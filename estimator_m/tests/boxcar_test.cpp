/*
 * Checks moving averages that cost the same at every step, whatever the window length. A running
 * sum of sample pairs goes into a ring; subtracting its value N steps back, correcting for the
 * fractional end of the window and scaling gives the mean. The staggered version keeps two such
 * sums, which a pulse restarts in turn while the other supplies the output. The rigs hold the
 * rings and delays, which must be read during a step and stored after it. Results are compared
 * with a direct integration of the whole history.
 */
#include "estimator_m/boxcar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace pmu {
namespace {

// Compares the exact bit pattern, which tells 0.0 from -0.0; EXPECT_EQ on the doubles treats those
// two as equal.
constexpr uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

constexpr int32_t kRates[] = {4000, 4800, 10000, 12800, 15360};

// Test names may hold just letters, digits and underscores, so the unit is attached without a
// space, as in "4800Hz".
std::string rateName(const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param) + "Hz"; }

// A ring as the host holds it: its doubles and its write index.
struct RingStore {
  std::vector<double> data;
  int32_t index = 0;
  explicit RingStore(int32_t length) : data(static_cast<size_t>(length), 0.0) {}
  // The view points into this object and advances its index in place. It must not outlive the
  // store or a resize of data, so the rigs make a new view for each call.
  Ring view() { return Ring{data.data(), &index, static_cast<int32_t>(data.size())}; }
};

// One fractional boxcar with the block's unit-delay discipline: the delays
// are read during the step and stored after it.
struct FractionalRig {
  // Both rings are pushed once per step and so keep equal indices; the sum and the input N steps
  // back belong to the same sample.
  RingStore sums, inputs;
  double prevX = 0.0, prevY = 0.0;
  explicit FractionalRig(int32_t length) : sums(length), inputs(length) {}
  FractionalBoxcarResult step(double x, bool reset, const BoxcarWindow& w) {
    const FractionalBoxcarResult r = fractionalBoxcar(x, reset, prevX, prevY, w, sums.view(), inputs.view());
    prevX = x;
    // After a restart the sum is 0.0, so the next one starts from the restart input: 7.0 followed
    // by 2.0 gives 9.0.
    prevY = r.runningSum;
    return r;
  }
};

// One staggered boxcar with its pulse generator.
struct StaggeredRig {
  RateConstants rc;
  RingStore sum1, sum2, inputs;
  int32_t counter = 0;
  // With both edge states false the first high pulse is not taken as an edge, so neither sum
  // restarts on the first step.
  StaggeredBoxcarState state{0.0, 0.0, 0.0, 0.0, false, false};
  // Kept after the step so that a test can tell which sum gave the output: the first while high,
  // the second while low.
  bool pulse = false;
  explicit StaggeredRig(const RateConstants& rates)
      : rc(rates), sum1(rates.shortRingLength), sum2(rates.shortRingLength), inputs(rates.shortRingLength) {}
  StaggeredBoxcarResult step(double x, double multiplier, double baseWindow) {
    pulse = pulseGenerator(&counter, rc);
    const StaggeredBoxcarResult r =
        staggeredBoxcar(x, pulse, multiplier, baseWindow, state, sum1.view(), sum2.view(), inputs.view(), rc);
    // The last two members hold the pulse and its inverse. A sum restarts when its stored state is
    // true and the present one is false, so the first restarts on a fall and the second on a rise.
    state = StaggeredBoxcarState{x, r.sum1, x, r.sum2, pulse, !pulse};
    return r;
  }
};

// The mean over the last q sample intervals of the straight lines through
// the samples (0.0 before the first), by integrating every interval of the
// whole history.
double referenceMean(const std::vector<double>& x, double q) {
  // Time is counted in samples, with the newest at the end. For x = {2, 4} and q = 1.5 the window
  // starts at -0.5: the first interval adds 0.5 * (1 + 2) / 2 = 0.75, the second 3.0, and the mean
  // is 3.75 / 1.5 = 2.5.
  const long double end = static_cast<long double>(x.size() - 1);
  const long double start = end - q;
  long double integral = 0.0L;
  for (size_t k = 0; k < x.size(); ++k) {
    const long double a = static_cast<long double>(k) - 1.0L;  // interval [a, a + 1] ends at sample k
    const long double xa = k > 0 ? x[k - 1] : 0.0L;
    const long double xb = x[k];
    // Cuts the interval in which the window starts; an interval that lies wholly before the start
    // fails the test below and adds nothing.
    const long double lo = std::max(a, start);
    if (lo < a + 1.0L) {
      const long double xlo = xa + (xb - xa) * (lo - a);
      integral += (a + 1.0L - lo) * (xlo + xb) * 0.5L;
    }
  }
  // Divides by the full q even while the history is shorter than the window, since the time before
  // the first sample counts as zeros.
  return static_cast<double>(integral / q);
}

std::vector<double> randomSignal(size_t n, uint32_t seed, double offset) {
  // The fixed seed makes a run repeatable. Each value lies within 2 of the offset, so an offset of
  // 5.0 keeps the signal positive.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> x(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = offset + std::sin(0.05 * static_cast<double>(k)) + noise(gen);
  }
  return x;
}

// ---------------------------------------------------------------------------
// Running sum and window

TEST(RunningTrapezoidSum, SumsPairsAndRestartsAtZero) {
  // (2 + 3) + 10 = 15: the sum takes both samples of the interval without the factor one half,
  // which is left to the window's scale.
  EXPECT_EQ(runningTrapezoidSum(2.0, false, 3.0, 10.0), 15.0);
  EXPECT_EQ(bits(runningTrapezoidSum(1.0, true, 3.0, 10.0)), bits(0.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A restart yields a clean positive zero even from NaN history, so it is also what frees a sum
  // from an earlier NaN.
  EXPECT_EQ(bits(runningTrapezoidSum(1.0, true, nan, nan)), bits(0.0));
  EXPECT_TRUE(std::isnan(runningTrapezoidSum(1.0, false, 3.0, nan)));
}

class BoxcarWindowAtRate : public ::testing::TestWithParam<int32_t> {};

TEST_P(BoxcarWindowAtRate, TwoSampleTimesIsTwoWholeIntervals) {
  const RateConstants rc = makeRateConstants(GetParam());
  const BoxcarWindow w = makeBoxcarWindow(rc.twoSampleTimes, rc.shortRingLength - 1, rc);
  EXPECT_EQ(bits(rc.sampleRateAsDouble * rc.twoSampleTimes), bits(2.0));
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(bits(w.w1), bits(0.0));
  EXPECT_EQ(bits(w.w2), bits(0.0));
  // One over twice the window length in samples: 1 / (2 * 2). For the samples 1, 2, 4 the pair
  // sums are 3 and 6, and 9 * 0.25 = 2.25 is the trapezoidal mean.
  EXPECT_NEAR(w.scale, 0.25, 1e-16);

  // The output is then the trapezoidal mean over two intervals.
  FractionalRig rig(rc.shortRingLength);
  const std::vector<double> x = randomSignal(40, 7u, 0.0);
  std::vector<double> sums;
  for (size_t k = 0; k < x.size(); ++k) {
    const FractionalBoxcarResult r = rig.step(x[k], false, w);
    sums.push_back(r.runningSum);
    // The first two steps have no recorded sum two steps back to compare with. Both end weights
    // are zero here, so the input ring adds nothing and the match can be bit for bit.
    if (k >= 2) {
      ASSERT_EQ(bits(r.output), bits((r.runningSum - sums[k - 2]) * w.scale)) << "step " << k;
    }
  }
}

TEST_P(BoxcarWindowAtRate, CountToleratesExcessBelowOneMillionth) {
  const RateConstants rc = makeRateConstants(GetParam());
  // The oldest value read lies count steps behind the one being written, so a ring of L slots can
  // serve a count of at most L - 1.
  const int32_t maxCount = rc.shortRingLength - 1;
  for (int32_t n : {3, 50, 150}) {
    SCOPED_TRACE(n);
    // The count is rounded up except for a tiny excess: 50.0000005 samples stay at 50, while
    // 50.000002 become 51. Delta, the count minus the exact length, is then slightly negative; w2
    // is its square and w1 about twice its value.
    const BoxcarWindow near = makeBoxcarWindow((n + 0.0000005) / rc.sampleRateAsDouble, maxCount, rc);
    EXPECT_EQ(near.count, n);
    EXPECT_NEAR(near.w2, 0.0000005 * 0.0000005, 1e-18);
    EXPECT_NEAR(near.w1, 2.0 * -0.0000005, 1e-12);  // delta about -0.0000005
    const BoxcarWindow above = makeBoxcarWindow((n + 0.000002) / rc.sampleRateAsDouble, maxCount, rc);
    EXPECT_EQ(above.count, n + 1);
    EXPECT_EQ(boxcarCount((n + 0.000002) / rc.sampleRateAsDouble, maxCount, rc), n + 1);
  }
}

TEST_P(BoxcarWindowAtRate, CountIsClampedToTwoAndTheRing) {
  const RateConstants rc = makeRateConstants(GetParam());
  const int32_t maxCount = rc.shortRingLength - 1;
  EXPECT_EQ(boxcarCount(1.0, maxCount, rc), maxCount);
  // An integer ceiling of rate / 25, which is 0.04 s in samples: 4800 gives 192, and 15360 gives
  // 614.4 and so 615.
  EXPECT_EQ(boxcarCount(0.04, maxCount, rc), (rc.sampleRate + 24) / 25);
  EXPECT_EQ(boxcarCount(0.08, rc.longRingLength - 1, rc), (2 * rc.sampleRate + 24) / 25);
  // Zero, negative and sub-sample windows end at the lower clamp of two.
  EXPECT_EQ(boxcarCount(0.0, maxCount, rc), 2);
  EXPECT_EQ(boxcarCount(-0.01, maxCount, rc), 2);
  EXPECT_EQ(boxcarCount(0.5 * rc.sampleTime, maxCount, rc), 2);

  // A NaN window still gets a usable count, which keeps the ring reads in range; the NaN shows up
  // in the weights and the scale instead.
  const BoxcarWindow nan = makeBoxcarWindow(std::numeric_limits<double>::quiet_NaN(), maxCount, rc);
  EXPECT_EQ(nan.count, 2);
  EXPECT_TRUE(std::isnan(nan.w1));
  EXPECT_TRUE(std::isnan(nan.w2));
  EXPECT_TRUE(std::isnan(nan.scale));
}

INSTANTIATE_TEST_SUITE_P(FiveBuilds, BoxcarWindowAtRate, ::testing::ValuesIn(kRates), rateName);

// ---------------------------------------------------------------------------
// Rings

TEST(Ring, PushReadBackReturnsTheValueNStepsEarlierAndWraps) {
  RingStore store(5);
  // Twelve pushes go round the five slots more than twice. Push 4 returns value 1; the first three
  // return the zeros the ring was filled with.
  for (int k = 1; k <= 12; ++k) {
    const double back = ringPushReadBack(store.view(), static_cast<double>(k), 3);
    EXPECT_EQ(back, k > 3 ? static_cast<double>(k - 3) : 0.0) << "push " << k;
    EXPECT_EQ(store.index, k % 5) << "push " << k;
  }
}

TEST(Ring, ReadEndsTakesTheNextSampleFromPositionZeroAtTheLastPosition) {
  struct Case {
    int32_t index, n;
    double x0, x1;
    int32_t nextIndex;
  };
  // The read position is index - n, plus the length if negative: 1 - 2 + 5 = 4. With n at least 2
  // both returned samples are older than the 99.0 being pushed.
  const Case cases[] = {
      {1, 2, 14.0, 10.0, 2},  // read position 4 = L - 1: x1 from position 0
      {0, 2, 13.0, 14.0, 1},  // read position 3: x1 from 4
      {4, 2, 12.0, 13.0, 0},  // write at L - 1, index wraps to 0
      {3, 3, 10.0, 11.0, 4},
      {4, 4, 10.0, 11.0, 0},  // the largest count, L - 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " n " << c.n);
    RingStore store(5);
    // Distinct values name their slots, 10.0 for slot 0 up to 14.0 for slot 4, so a wrong position
    // shows in the result.
    store.data = {10.0, 11.0, 12.0, 13.0, 14.0};
    store.index = c.index;
    const EndSamples ends = ringPushReadEnds(store.view(), 99.0, c.n);
    EXPECT_EQ(ends.x0, c.x0);
    EXPECT_EQ(ends.x1, c.x1);
    EXPECT_EQ(store.data[static_cast<size_t>(c.index)], 99.0);
    EXPECT_EQ(store.index, c.nextIndex);
  }
}

// ---------------------------------------------------------------------------
// Fractional boxcar

TEST(FractionalBoxcar, RestartWritesZeroIntoTheSumRingAndSumsOnFromTheRestartInput) {
  const RateConstants rc = makeRateConstants(4800);
  const BoxcarWindow w = makeBoxcarWindow(0.02, rc.shortRingLength - 1, rc);
  FractionalRig rig(rc.shortRingLength);
  for (int k = 0; k < 30; ++k) rig.step(1.0 + k, false, w);

  // Thirty steps have not yet wrapped the ring, so the slot after this one is simply at + 1. The
  // restart must write its zero here and still record its input, because later steps read both
  // back.
  const int32_t at = rig.sums.index;
  const FractionalBoxcarResult restart = rig.step(7.0, true, w);
  EXPECT_EQ(bits(restart.runningSum), bits(0.0));
  EXPECT_EQ(bits(rig.sums.data[static_cast<size_t>(at)]), bits(0.0));
  EXPECT_EQ(rig.inputs.data[static_cast<size_t>(at)], 7.0);
  EXPECT_EQ(rig.sums.index, at + 1);
  EXPECT_EQ(rig.inputs.index, at + 1);

  const FractionalBoxcarResult next = rig.step(2.0, false, w);
  EXPECT_EQ(bits(next.runningSum), bits((2.0 + 7.0) + 0.0));
}

struct WindowCase {
  int32_t rate;
  double window;
  bool longRing;   // rings of longRingLength, else shortRingLength
  bool longCount;  // counted against longRingLength - 1, else shortRingLength - 1
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.rate << " Hz, W " << c.window << (c.longRing ? ", long rings" : ", short rings")
      << (c.longCount ? ", long count" : ", short count");
}

std::vector<WindowCase> windowCases() {
  std::vector<WindowCase> cases;
  for (int32_t rate : kRates) {
    const RateConstants rc = makeRateConstants(rate);
    // In samples at 4800 Hz these are 2, about 101.5, 96, 102.24, 192 and just over 17, so whole
    // lengths, fractional lengths and the rounding tolerance are covered.
    for (double w : {rc.twoSampleTimes, 1.0 / 47.3, 0.02, 0.0213, 0.04, (17.0 + 0.0000005) * rc.sampleTime}) {
      cases.push_back({rate, w, false, false});
    }
    cases.push_back({rate, 0.08, true, true});
    // About 0.0387 s, which is below 0.04 s and so fits the short count limit; the longer ring
    // must not change the result.
    cases.push_back({rate, 2.0 / 51.7, true, false});  // long rings, short count
  }
  return cases;
}

std::string windowCaseName(const ::testing::TestParamInfo<WindowCase>& info) {
  // The index keeps names unique, as each rate has eight cases; the window itself would put a
  // decimal point into the name.
  return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.index);
}

class FractionalBoxcarWindow : public ::testing::TestWithParam<WindowCase> {
 protected:
  // Members are initialised in the order of declaration, and the length and window below both use
  // rc, so it has to stay first.
  RateConstants rc = makeRateConstants(GetParam().rate);
  int32_t length = GetParam().longRing ? rc.longRingLength : rc.shortRingLength;
  BoxcarWindow w = makeBoxcarWindow(GetParam().window,
                                    (GetParam().longCount ? rc.longRingLength : rc.shortRingLength) - 1, rc);
};

// The constant-time boxcar against the mean of the interpolant computed from
// the whole history; across a restart it is valid again N steps later.
TEST_P(FractionalBoxcarWindow, MatchesTheNaiveInterpolantMean) {
  const double q = rc.sampleRateAsDouble * GetParam().window;
  const size_t steps = static_cast<size_t>(3 * length);
  // Placed after the rings have wrapped once, so the restart overwrites old data and is not helped
  // by the initial zeros.
  const size_t restartStep = static_cast<size_t>(length + 11);
  const std::vector<double> x = randomSignal(steps, static_cast<uint32_t>(GetParam().rate), 0.3);
  FractionalRig rig(length);
  std::vector<double> history;
  for (size_t k = 0; k < steps; ++k) {
    history.push_back(x[k]);
    const double out = rig.step(x[k], k == restartStep, w).output;
    // During these N steps the subtracted sum dates from before the restart and does not match the
    // present one. At restartStep + N it is the zero written by the restart, and the difference is
    // valid again.
    const bool settling = k >= restartStep && k < restartStep + static_cast<size_t>(w.count);
    if (!settling) {
      ASSERT_NEAR(out, referenceMean(history, q), 1e-11) << "step " << k;
    }
  }
}

TEST_P(FractionalBoxcarWindow, ConstantInputGivesTheConstantNStepsAfterARestart) {
  // Leaves unrelated samples and a nonzero sum in the rings, which the restart has to make
  // harmless.
  const std::vector<double> x = randomSignal(100, 3u, 0.0);
  FractionalRig rig(length);
  for (double v : x) rig.step(v, false, w);
  const double c = 49.87;
  for (int32_t k = 0; k < 2 * w.count + 5; ++k) {
    const double out = rig.step(c, k == 0, w).output;
    // The restart input is already the constant, so after N more steps both ends of the window lie
    // in constant data.
    if (k >= w.count) {
      ASSERT_NEAR(out, c, 1e-12 * c) << "step " << k << " after the restart, N = " << w.count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndWindows, FractionalBoxcarWindow, ::testing::ValuesIn(windowCases()),
                         windowCaseName);

// ---------------------------------------------------------------------------
// Pulse generator

class PulseGeneratorAtRate : public ::testing::TestWithParam<int32_t> {};

TEST_P(PulseGeneratorAtRate, CounterEdges) {
  const RateConstants rc = makeRateConstants(GetParam());
  struct Case {
    int32_t counter;
    bool pulse;
    int32_t next;
  };
  // The pulse is judged on the counter before it advances. At 4800 Hz the width is 202 and the
  // period 404: counter 201 is still high, 202 is low, and 403 goes back to 0. A counter of -1
  // gives low and recovers to 0.
  const Case cases[] = {
      {0, true, 1},
      {rc.pulseWidthSamples - 1, true, rc.pulseWidthSamples},
      {rc.pulseWidthSamples, false, rc.pulseWidthSamples + 1},
      {rc.pulsePeriodSamples - 2, false, rc.pulsePeriodSamples - 1},
      {rc.pulsePeriodSamples - 1, false, 0},
      {-1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    int32_t counter = c.counter;
    EXPECT_EQ(pulseGenerator(&counter, rc), c.pulse);
    EXPECT_EQ(counter, c.next);
  }
}

TEST_P(PulseGeneratorAtRate, HighForTheFirstWidthOfEveryPeriod) {
  const RateConstants rc = makeRateConstants(GetParam());
  int32_t counter = 0;
  for (int32_t step = 0; step < 3 * rc.pulsePeriodSamples; ++step) {
    ASSERT_EQ(pulseGenerator(&counter, rc), step % rc.pulsePeriodSamples < rc.pulseWidthSamples) << "step " << step;
    ASSERT_GE(counter, 0);
    ASSERT_LT(counter, rc.pulsePeriodSamples);
  }
  // The run covers three whole periods, so the counter must be back at its start.
  EXPECT_EQ(counter, 0);
}

INSTANTIATE_TEST_SUITE_P(FiveBuilds, PulseGeneratorAtRate, ::testing::ValuesIn(kRates), rateName);

// ---------------------------------------------------------------------------
// Staggered boxcar

TEST(StaggeredBoxcar, SumsRestartOnOppositeEdgesAt4800Hz) {
  const RateConstants rc = makeRateConstants(4800);
  StaggeredRig rig(rc);
  const std::vector<double> x = randomSignal(1300, 11u, 5.0);  // positive: a sum is 0.0 only by a restart
  std::vector<int> restarts1, restarts2;
  for (size_t k = 0; k < x.size(); ++k) {
    const StaggeredBoxcarResult r = rig.step(x[k], 1.0, 0.02);
    if (r.sum1 == 0.0) restarts1.push_back(static_cast<int>(k));
    if (r.sum2 == 0.0) restarts2.push_back(static_cast<int>(k));
  }
  // The first low step is 202 and the first new high step 404; each sum then restarts every 404
  // steps. A sum is unused for the 202 steps after its restart, longer than the largest window of
  // 192, so it has settled before it supplies the output again.
  EXPECT_EQ(restarts1, (std::vector<int>{202, 606, 1010}));
  EXPECT_EQ(restarts2, (std::vector<int>{404, 808, 1212}));
}

// Both edge states false (the initial conditions, also after a re-init in the
// middle of a run): neither sum restarts, whatever the pulse is.
TEST(StaggeredBoxcar, ClearedEdgeStatesRestartNeitherSum) {
  const RateConstants rc = makeRateConstants(4800);
  for (bool pulse : {true, false}) {
    SCOPED_TRACE(pulse);
    RingStore sum1(rc.shortRingLength), sum2(rc.shortRingLength), inputs(rc.shortRingLength);
    // Previous input 1.0 for both sums, previous sums 10.0 and 20.0, then the edge states. Running
    // on gives (2 + 1) + 10 = 13 and (2 + 1) + 20 = 23.
    const StaggeredBoxcarState cleared{1.0, 10.0, 1.0, 20.0, false, false};
    const StaggeredBoxcarResult r =
        staggeredBoxcar(2.0, pulse, 1.0, 0.02, cleared, sum1.view(), sum2.view(), inputs.view(), rc);
    EXPECT_EQ(r.sum1, 13.0);
    EXPECT_EQ(r.sum2, 23.0);
  }
}

// Until the first fall the first sum has run from the start, so the output
// is that of a fractional boxcar that never restarts.
TEST(StaggeredBoxcar, UsesTheUnrestartedFirstSumUntilTheFirstFall) {
  const RateConstants rc = makeRateConstants(4800);
  const BoxcarWindow w = makeBoxcarWindow(0.02, rc.shortRingLength - 1, rc);
  StaggeredRig staggered(rc);
  FractionalRig plain(rc.shortRingLength);
  // Exactly one pulse width at 4800 Hz, so the last step is the one before the first fall.
  const std::vector<double> x = randomSignal(202, 5u, 0.0);
  for (size_t k = 0; k < x.size(); ++k) {
    const StaggeredBoxcarResult r = staggered.step(x[k], 1.0, 0.02);
    ASSERT_TRUE(staggered.pulse);
    ASSERT_EQ(bits(r.output), bits(plain.step(x[k], false, w).output)) << "step " << k;
  }
}

TEST(StaggeredBoxcar, PassesTheInputThroughUnlessTheMultiplierIsPositive) {
  const RateConstants rc = makeRateConstants(4800);
  // More than two periods of 404 steps, so the comparison includes restarts of both sums.
  const std::vector<double> x = randomSignal(900, 13u, 1.0);
  // NaN and -0.0 are in the list because neither is greater than zero; both must take the
  // pass-through branch.
  for (double m : {0.0, -1.0, -0.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(m);
    StaggeredRig passing(rc);
    StaggeredRig averaging(rc);
    for (size_t k = 0; k < x.size(); ++k) {
      const StaggeredBoxcarResult p = passing.step(x[k], m, 0.02);
      const StaggeredBoxcarResult a = averaging.step(x[k], 1.0, 0.02);
      ASSERT_EQ(bits(p.output), bits(x[k])) << "step " << k;
      // The sums run on while their result is unused, so averaging can be switched back on in
      // mid-run without a new settling time.
      ASSERT_EQ(bits(p.sum1), bits(a.sum1)) << "step " << k;
      ASSERT_EQ(bits(p.sum2), bits(a.sum2)) << "step " << k;
    }
    // Rings, indices and the pulse ran on as with averaging.
    EXPECT_EQ(passing.sum1.data, averaging.sum1.data);
    EXPECT_EQ(passing.sum2.data, averaging.sum2.data);
    EXPECT_EQ(passing.inputs.data, averaging.inputs.data);
    EXPECT_EQ(passing.sum1.index, static_cast<int32_t>(x.size() % static_cast<size_t>(rc.shortRingLength)));
    EXPECT_EQ(passing.sum2.index, passing.sum1.index);
    EXPECT_EQ(passing.inputs.index, passing.sum1.index);
    EXPECT_EQ(passing.counter, averaging.counter);
  }
}

// On a ramp of slope s the mean over q intervals trails the ramp by s q / 2,
// which shows the window in use.
TEST(StaggeredBoxcar, SaturatesTheWindowToTwoSampleTimesAndFortyMilliseconds) {
  const RateConstants rc = makeRateConstants(4800);
  const double slope = 0.001;
  struct Case {
    double multiplier, baseWindow, samples;
  };
  const Case cases[] = {
      {1.0, 1.0, 192.0},     // 0.04 s
      {50.0, 0.02, 192.0},   // 0.04 s
      {1e-9, 0.02, 2.0},     // 2 sample times
      {1.5, 0.02, 144.0},    // 0.03 s, unsaturated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.multiplier << " x " << c.baseWindow);
    StaggeredRig rig(rc);
    double out = 0.0;
    double x = 0.0;
    // At step 700 the pulse is low and the second sum, restarted at 404, is 296 steps old, more
    // than the longest window of 192.
    for (int k = 0; k <= 700; ++k) {
      x = slope * k;
      out = rig.step(x, c.multiplier, c.baseWindow).output;
    }
    // A window of 192 samples trails by 0.001 * 96 = 0.096, so the output is 0.604 when the ramp
    // is at 0.7.
    EXPECT_NEAR(out, x - slope * c.samples / 2.0, 1e-9);
  }
}

struct StaggeredCase {
  int32_t rate;
  double multiplier, baseWindow;
};

void PrintTo(const StaggeredCase& c, std::ostream* os) {
  *os << c.rate << " Hz, m " << c.multiplier << ", T " << c.baseWindow;
}

std::vector<StaggeredCase> staggeredCases() {
  std::vector<StaggeredCase> cases;
  for (int32_t rate : kRates) {
    cases.push_back({rate, 1.0, 1.0 / 50.0});
    // Besides whole windows the list has fractional ones: 1.7 / 61.3 s is about 133.1 samples at
    // 4800 Hz, and 0.5 / 45 s about 53.3.
    cases.push_back({rate, 1.7, 1.0 / 61.3});
    cases.push_back({rate, 0.5, 1.0 / 45.0});
    cases.push_back({rate, 3.0, 1.0 / 50.0});  // saturated at 0.04 s
  }
  return cases;
}

class StaggeredBoxcarWindow : public ::testing::TestWithParam<StaggeredCase> {
 protected:
  RateConstants rc = makeRateConstants(GetParam().rate);
  double window() const {
    const double w = GetParam().multiplier * GetParam().baseWindow;
    // Repeats the upper saturation for the reference. The lower one is left out because the
    // shortest window listed, about 0.011 s, is far above two sample times at these rates.
    return w > 0.04 ? 0.04 : w;
  }
};

// Both sums, switched at every pulse edge, give the interpolant mean of the
// whole history once the first N steps have passed.
TEST_P(StaggeredBoxcarWindow, MatchesTheNaiveInterpolantMeanAcrossPulseEdges) {
  const double q = rc.sampleRateAsDouble * window();
  const int32_t count = boxcarCount(window(), rc.shortRingLength - 1, rc);
  // Two and a half periods, multiplied before dividing to keep the half. At 4800 Hz that is 1010
  // steps, with falls at 202 and 606 and rises at 404 and 808, so the output changes sums four
  // times.
  const size_t steps = static_cast<size_t>(rc.pulsePeriodSamples * 5 / 2);
  const std::vector<double> x = randomSignal(steps, 17u, -0.4);
  StaggeredRig rig(rc);
  std::vector<double> history;
  for (size_t k = 0; k < steps; ++k) {
    history.push_back(x[k]);
    const double out = rig.step(x[k], GetParam().multiplier, GetParam().baseWindow).output;
    if (k >= static_cast<size_t>(count)) {
      // The message names the sum in use, which tells a fault in one sum from a fault in the
      // switching.
      ASSERT_NEAR(out, referenceMean(history, q), 1e-11) << "step " << k << (rig.pulse ? ", sum 1" : ", sum 2");
    }
  }
}

TEST_P(StaggeredBoxcarWindow, ConstantInputGivesTheConstantAfterNSteps) {
  const int32_t count = boxcarCount(window(), rc.shortRingLength - 1, rc);
  const double c = 50.03;
  StaggeredRig rig(rc);
  // Three periods restart each sum at least once; a constant input would reveal a jump at a
  // switch-over directly, as the mean must not move.
  for (int32_t k = 0; k < 3 * rc.pulsePeriodSamples; ++k) {
    const double out = rig.step(c, GetParam().multiplier, GetParam().baseWindow).output;
    if (k >= count) {
      ASSERT_NEAR(out, c, 1e-12 * c) << "step " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndWindows, StaggeredBoxcarWindow, ::testing::ValuesIn(staggeredCases()),
                         [](const ::testing::TestParamInfo<StaggeredCase>& info) {
                           // Multiplier and base window are left to PrintTo, since their decimal
                           // points are not allowed in a test name.
                           return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace pmu
