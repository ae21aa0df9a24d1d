// The tracked frequency on its own: both banks' second averagings on local
// rings, kept from step to step as the host's update would keep them.
#include "estimator_p/tracked_frequency.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "estimator_m/bank_frequency.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/tests/stage_records.h"

namespace {

using namespace pmu;
using namespace pmu::p;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// One bank's second averaging: its rings, indices and pulse counter, and
// the unit delays that the update stores.
struct SecondAveragingRecords {
  test::RingRecord sum1, sum2, inputs;
  int32_t counter = 0;
  StaggeredBoxcarState state{};
  double multiplier = kSecondAveragingMultiplier;

  explicit SecondAveragingRecords(const RateConstants& rc)
      : sum1(rc.shortRingLength), sum2(rc.shortRingLength), inputs(rc.shortRingLength) {}

  SecondAveragingView view() {
    return SecondAveragingView{&counter, state, multiplier, sum1.view(), sum2.view(), inputs.view()};
  }

  void update(const SecondAveragingInput& in, const SecondAveraging& a) {
    state = StaggeredBoxcarState{in.averagedFrequency, a.averaging.sum1, in.averagedFrequency, a.averaging.sum2,
                                 a.pulse, !a.pulse};
    multiplier = a.multiplier;
  }
};

// Both banks with the P-class values (averaging multipliers 1.0, base
// window 0.02 s), the tracked frequency starting from 50.0.
struct TrackedRun {
  RateConstants rc;
  SecondAveragingRecords records[2];
  double tracked = 50.0;
  double averagingMultiplier[2] = {1.0, 1.0};
  bool restart[2] = {false, false};

  explicit TrackedRun(int32_t rate) : rc(makeRateConstants(rate)), records{SecondAveragingRecords(rc), SecondAveragingRecords(rc)} {}

  TrackedFrequencyStage step(double averagedA, double averagedB, bool activeBank = true,
                             FrequencyLimits limits = frequencyLimits(50.0)) {
    const SecondAveragingInput in[2] = {{averagedA, restart[0], averagingMultiplier[0], 0.02},
                                        {averagedB, restart[1], averagingMultiplier[1], 0.02}};
    const SecondAveragingView views[2] = {records[0].view(), records[1].view()};
    const TrackedFrequencyStage stage = trackFrequency(in, views, activeBank, limits, tracked, rc);
    for (int c = 0; c < 2; ++c) records[c].update(in[c], stage.bank[c]);
    tracked = stage.trackedFrequency;
    return stage;
  }
};

std::string rateName(const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param) + "Hz"; }

class TrackedFrequencyAtRate : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(FiveRates, TrackedFrequencyAtRate, ::testing::ValuesIn(test::kSampleRates), rateName);

// The first step of the block: bank A's averaged frequency sits at its
// floor 35.0, so the tracked frequency takes one full slew step down.
TEST_P(TrackedFrequencyAtRate, FirstStepSlewsOneStepTowardsTheFloor) {
  struct Case {
    int32_t rate;
    double tracked;
  };
  const Case cases[] = {{4000, 49.9975},
                        {4800, 49.99791666666667},
                        {10000, 49.999},
                        {12800, 49.99921875},
                        {15360, 49.999348958333336}};
  TrackedRun run(GetParam());
  run.step(35.0, 35.0);
  for (const Case& c : cases) {
    if (c.rate == GetParam()) {
      EXPECT_EQ(bits(run.tracked), bits(c.tracked));
    }
  }
  EXPECT_EQ(bits(run.tracked), bits(-run.rc.slewStep + 50.0));
}

// A jump of the averaged frequency from a steady 50.0 to 51.0 Hz: the
// tracked frequency rises by at most a slew step per step, first equals
// 51.0 after rate / 10 full steps and one short one, and stays there.
TEST_P(TrackedFrequencyAtRate, JumpOfOneHertzIsFollowedAtTheSlewLimit) {
  const int32_t rate = GetParam();
  const int expectedStep = rate == 4000    ? 401
                           : rate == 4800  ? 481
                           : rate == 10000 ? 1001
                           : rate == 12800 ? 1280
                                           : 1537;
  TrackedRun run(rate);
  for (int n = 0; n < 50; ++n) {
    run.step(50.0, 50.0);
    ASSERT_EQ(bits(run.tracked), bits(50.0)) << "steady step " << n;
  }
  int reached = 0;
  double before = run.tracked;
  for (int n = 1; n <= expectedStep + 100; ++n) {
    run.step(51.0, 51.0);
    if (reached != 0) {
      ASSERT_EQ(run.tracked, 51.0) << "step " << n;
      continue;
    }
    ASSERT_GT(run.tracked, before) << "step " << n;
    ASSERT_LE(run.tracked - before, run.rc.slewStep * (1.0 + 1e-9)) << "step " << n;
    if (run.tracked == 51.0) reached = n;
    before = run.tracked;
  }
  EXPECT_EQ(reached, expectedStep);
}

// With the P-class multipliers the second averaging is bypassed, but its
// pulse, sums and rings run: a window of two samples with no fractional
// part, every ring index and the counter moving on by one per step, the
// falling-edge sum restarting when the pulse falls.
TEST_P(TrackedFrequencyAtRate, SecondAveragingIsBypassedButRunsEveryStep) {
  TrackedRun run(GetParam());
  const RateConstants& rc = run.rc;
  const int steps = rc.pulsePeriodSamples + 3;
  double averaged = 0.0;
  for (int n = 0; n < steps; ++n) {
    averaged = 50.0 + 0.001 * std::sin(0.01 * n);
    const TrackedFrequencyStage s = run.step(averaged, averaged + 1.0);
    for (int c = 0; c < 2; ++c) {
      const SecondAveraging& a = s.bank[c];
      ASSERT_EQ(bits(a.windowMultiplier), bits(0.0));
      ASSERT_EQ(bits(a.multiplier), bits(1.0));
      ASSERT_EQ(a.pulse, n % rc.pulsePeriodSamples < rc.pulseWidthSamples) << "step " << n;
      ASSERT_EQ(bits(a.averaging.output), bits(c == 0 ? averaged : averaged + 1.0)) << "step " << n;
      if (n == rc.pulseWidthSamples) {
        ASSERT_EQ(bits(a.averaging.sum1), bits(0.0));
      }
      if (n == rc.pulsePeriodSamples) {
        ASSERT_EQ(bits(a.averaging.sum2), bits(0.0));
      }
    }
  }
  for (int c = 0; c < 2; ++c) {
    const SecondAveragingRecords& r = run.records[c];
    EXPECT_EQ(r.counter, steps % rc.pulsePeriodSamples);
    for (const test::RingRecord* ring : {&r.sum1, &r.sum2, &r.inputs}) {
      EXPECT_EQ(ring->index, steps % rc.shortRingLength);
    }
    const size_t last = static_cast<size_t>((steps - 1) % rc.shortRingLength);
    EXPECT_EQ(bits(r.inputs.data[last]), bits(c == 0 ? averaged : averaged + 1.0));
  }
}

// Once the averaged frequency of the bank in use is NaN, the tracked
// frequency is NaN for good, whatever follows.
TEST(TrackedFrequency, NaNInTheBankInUseStaysForGood) {
  TrackedRun run(4800);
  for (int n = 0; n < 10; ++n) run.step(50.0, 50.0);
  run.step(kNaN, 50.0);
  for (int n = 0; n < 2000; ++n) {
    run.step(50.0, 50.0, n % 2 == 0);
    ASSERT_TRUE(std::isnan(run.tracked)) << "step " << n;
  }
}

// Only the bank in use reaches the tracked frequency: a NaN in the other
// bank changes nothing, and after a bank switch the slew continues from the
// value the first bank left, towards the other bank's averaged frequency,
// within the limits of the bank now in use.
TEST(TrackedFrequency, FollowsOnlyTheBankInUseWithinItsLimits) {
  TrackedRun run(4800);
  for (int n = 0; n < 100; ++n) run.step(50.0, kNaN);
  EXPECT_EQ(run.tracked, 50.0);

  const FrequencyLimits floorLimits = frequencyLimits(35.714285714285715);  // [25.0, 46.42857142857143]
  const double hi = floorLimits.hi;
  const double start = run.tracked;
  run.step(kNaN, 60.0, false, floorLimits);
  EXPECT_EQ(bits(run.tracked), bits(-run.rc.slewStep + start));
  int steps = 1;
  while (run.tracked > hi && steps < 10000) {
    run.step(kNaN, 60.0, false, floorLimits);
    ++steps;
  }
  EXPECT_EQ(bits(run.tracked), bits(hi));
  EXPECT_NEAR(static_cast<double>(steps), (50.0 - hi) / run.rc.slewStep, 1.0);
  for (int n = 0; n < 10; ++n) run.step(kNaN, 60.0, false, floorLimits);
  EXPECT_EQ(bits(run.tracked), bits(hi));
}

// A restart relatches the second multiplier at 1.0; with another first
// multiplier (not a P-class value) the second averaging's window opens, the
// bank in use's output becomes its mean, and the settle sum's term follows.
TEST(TrackedFrequency, SecondWindowOpensWhenTheFirstMultiplierIsSmaller) {
  TrackedRun run(4800);
  run.records[0].multiplier = 0.25;
  run.averagingMultiplier[0] = 0.5;
  TrackedFrequencyStage s = run.step(50.0, 50.0);
  EXPECT_EQ(bits(s.bank[0].multiplier), bits(0.25));
  EXPECT_EQ(bits(s.bank[0].windowMultiplier), bits(0.0));  // 0.25 - 0.5 raised to 0.0

  run.restart[0] = true;
  s = run.step(50.0, 50.0);
  run.restart[0] = false;
  EXPECT_EQ(bits(s.bank[0].multiplier), bits(1.0));
  EXPECT_EQ(bits(s.bank[0].windowMultiplier), bits(0.5));

  // A window of 0.01 s: the mean of a ramp lags it by half a window.
  const double slope = 0.1;  // Hz per second, well inside the slew limit
  double lastInput = 0.0;
  for (int n = 0; n < 400; ++n) {
    lastInput = 50.0 + slope * (n * run.rc.sampleTime);
    s = run.step(lastInput, 50.0);
  }
  EXPECT_NEAR(s.bank[0].averaging.output, lastInput - slope * 0.005, 1e-9);
  EXPECT_NE(bits(s.bank[0].averaging.output), bits(lastInput));
}

TEST(TrackedFrequency, SecondWindowMultiplierIsNeverNegative) {
  struct Case {
    double second, first, expected;
  };
  const Case cases[] = {{1.0, 1.0, 0.0}, {1.0, 0.25, 0.75}, {0.5, 1.0, 0.0}, {1.0, 1.5, 0.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(bits(secondWindowMultiplier(c.second, c.first)), bits(c.expected)) << c.second << " - " << c.first;
  }
  EXPECT_TRUE(std::isnan(secondWindowMultiplier(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(secondWindowMultiplier(1.0, kNaN)));
}

}  // namespace
