// The P-class step through the five deliverables on the simulation host:
// the start-up hand-over, the first step, the time tag, the tracked
// frequency at restarts, the NaN paths that differ from the M class, and
// the bookkeeping of rings, counters and state records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "estimator_m/tests/stage_records.h"
#include "estimator_p/p_records.h"
#include "estimator_p/tests/p_block_run.h"
#include "tests/support/step_checks.h"

namespace pmu::test {
namespace {

using p::BlockSignals;
using p::kBankA;
using p::kBankB;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class PStepAtRate : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, PStepAtRate, ::testing::ValuesIn(kSampleRates), rateName);

int inUse(const BlockSignals& s) { return s.flags.activeBank ? kBankA : kBankB; }

// The first step at whose end both banks have settled: 3.5 base windows
// of 0.02 s, by accumulated sample times.
int64_t startUpSettledStep(int32_t rate) {
  switch (rate) {
    case 4000: return 279;
    case 4800: return 336;
    case 10000: return 699;
    case 12800: return 896;
    default: return 1075;  // 15360
  }
}

// Both banks settle in the same step; in the next one bank B is selected
// and bank A restarts, tuned to the tracked frequency of the step before,
// which still lags a 53 Hz signal, not to its own averaged frequency.
TEST_P(PStepAtRate, BothBanksSettleTogetherThenBankARestartsOnTheTrackedFrequency) {
  PBlockRun run(GetParam());
  BlockSignals before{};
  ASSERT_NO_FATAL_FAILURE(expectStartUpHandOver(run, startUpSettledStep(GetParam()), 53.0, before));
  const double trackedBefore = before.trackedFrequency;
  const double averagedBefore = before.bank[kBankA].averagedFrequency;
  const BlockSignals& s = run.signals();
  EXPECT_EQ(bits(s.bank[kBankA].tuningFrequency), bits(trackedBefore));
  EXPECT_GT(averagedBefore - trackedBefore, 2.0);
  EXPECT_NEAR(averagedBefore, 53.0, 1e-6);
  EXPECT_EQ(bits(s.bank[kBankB].tuningFrequency), bits(50.0));
}

// Both banks start from 50 Hz on zero records: bank A's averaged frequency
// is raised to its floor 35.0, ROCOF is 35 Hz a step, Frequency leads by
// half a base window, and the tracked frequency takes one slew step down.
TEST_P(PStepAtRate, FirstStep) {
  struct Expected {
    int32_t rate;
    double frequency;
    double tracked;
  };
  const Expected table[] = {{4000, 1435.0, 49.9975},
                            {4800, 1715.0, 49.99791666666667},
                            {10000, 3535.0, 49.999},
                            {12800, 4515.0, 49.99921875},
                            {15360, 5411.0, 49.999348958333336}};
  const int32_t rate = GetParam();
  PBlockRun run(rate);
  PInputs in = run.balanced(50.0);
  in.reportRate = 7.0;
  const POutputs out = run.step(in);
  const BlockSignals& s = run.signals();

  EXPECT_EQ(out.reportRateInUse, 50);
  EXPECT_EQ(s.requestedReportRate, 7);
  EXPECT_FALSE(out.strobe);
  EXPECT_EQ(bits(out.timeTag), bits(-0.02));
  for (int c = kBankA; c <= kBankB; ++c) {
    EXPECT_EQ(s.bank[c].averagedFrequency, 35.0);
  }
  EXPECT_EQ(out.rocof, 35.0 * static_cast<double>(rate));
  for (const Expected& e : table) {
    if (e.rate != rate) continue;
    EXPECT_EQ(bits(out.frequency), bits(e.frequency));
    EXPECT_EQ(bits(s.trackedFrequency), bits(e.tracked));
  }
}

// TimeTag is SampleClock less the base window of the bank in use, exactly,
// through several hand-overs; after the first one that window is a period
// of the tracked frequency that the bank took at its restart.
TEST(PStepTimeTag, IsSampleClockLessTheBaseWindowInUse) {
  PBlockRun run(4800);
  std::vector<Restart> restarts;
  double trackedBefore = 50.0;
  bool sawOtherWindow = false;
  for (int64_t n = 0; n < 2000; ++n) {
    const PInputs in = run.balanced(53.0, 0.7);
    const POutputs out = run.step(in);
    const BlockSignals& s = run.signals();
    const double window = s.bank[inUse(s)].baseWindow;
    ASSERT_EQ(bits(out.timeTag), bits(in.sampleClock - window)) << "step " << n;
    sawOtherWindow = sawOtherWindow || window != 0.02;
    const size_t before = restarts.size();
    noteRestarts(s, n, restarts);
    if (restarts.size() > before) {
      const p::BankSignals& b = s.bank[restarts.back().bank];
      EXPECT_EQ(bits(b.tuningFrequency), bits(trackedBefore)) << "restart at step " << n;
      EXPECT_EQ(bits(b.baseWindow), bits(1.0 / trackedBefore)) << "restart at step " << n;
    }
    trackedBefore = s.trackedFrequency;
  }
  EXPECT_TRUE(sawOtherWindow);
  EXPECT_GE(restarts.size(), 4u);
}

// A ReportRate below 250/7 Hz: the bank that restarts latches the floor as
// its nominal frequency, and the rounded rate reaches use from the second
// hand-over on.
TEST(PStepReportRate, LowRateLatchesTheNominalFloorAtTheNextRestart) {
  PBlockRun run(4800);
  std::vector<Restart> restarts;
  for (int64_t n = 0; restarts.size() < 3 && n < 1200; ++n) {
    PInputs in = run.balanced(50.0);
    in.reportRate = 10.0;
    const POutputs out = run.step(in);
    const BlockSignals& s = run.signals();
    const size_t before = restarts.size();
    noteRestarts(s, n, restarts);
    if (restarts.size() > before) {
      const p::BankSignals& b = s.bank[restarts.back().bank];
      EXPECT_EQ(bits(b.nominalFrequency), bits(35.714285714285715));
      EXPECT_EQ(b.latchedReportRate, 10);
    }
    ASSERT_EQ(out.reportRateInUse, restarts.size() < 2 ? 50 : 10) << "step " << n;
  }
  ASSERT_EQ(restarts.size(), 3u);
  EXPECT_EQ(restarts[0].step, 337);
  EXPECT_EQ(restarts[0].bank, kBankA);
  EXPECT_EQ(restarts[1].bank, kBankB);
  EXPECT_EQ(restarts[2].bank, kBankA);
}

// ---------------------------------------------------------------------------
// NaN paths that differ from the M class

// A NaN ReportRate in a restart step makes the restarting bank's nominal
// frequency NaN, but its settle threshold does not depend on it: the bank
// settles, is selected in its turn (with NaN Magnitude and Angle while in
// use) and the alternation goes on.
TEST(PStepNaN, NaNReportRateAtARestartDoesNotStopTheAlternation) {
  PBlockRun run(4800);
  std::vector<Restart> restarts;
  int64_t nanInUseSteps = 0;
  for (int64_t n = 0; n < 2400; ++n) {
    PInputs in = run.balanced(50.0);
    if (n == 337) in.reportRate = kNaN;
    const POutputs out = run.step(in);
    const BlockSignals& s = run.signals();
    noteRestarts(s, n, restarts);
    if (n == 337) {
      ASSERT_TRUE(s.flags.bankRestart[kBankA]);
      EXPECT_TRUE(std::isnan(s.bank[kBankA].nominalFrequency));
    }
    const bool aHoldsNaN = restarts.size() >= 1 && restarts.size() < 3;  // until bank A's next restart
    if (aHoldsNaN && s.flags.activeBank) {
      ++nanInUseSteps;
      ASSERT_TRUE(std::isnan(out.magnitude)) << "step " << n;
      ASSERT_TRUE(std::isnan(out.angle)) << "step " << n;
    } else if (restarts.size() >= 3 && s.flags.activeBank) {
      ASSERT_TRUE(std::isfinite(out.magnitude)) << "step " << n;
    }
  }
  EXPECT_GT(nanInUseSteps, 300);
  ASSERT_GE(restarts.size(), 5u);
  for (size_t i = 0; i < restarts.size(); ++i) {
    EXPECT_EQ(restarts[i].bank, i % 2 == 0 ? kBankA : kBankB) << "restart " << i;
  }
}

// A NaN phase sample reaches the frequency path of the bank in use and
// turns the tracked frequency NaN for good: the next restart tunes its bank
// to NaN, that bank never settles, and the block stays on the other bank.
TEST(PStepNaN, NaNSampleMakesTheTrackedFrequencyNaNForGood) {
  PBlockRun run(4800);
  std::vector<Restart> restarts;
  for (int64_t n = 0; n < 3000; ++n) {
    PInputs in = run.balanced(50.0);
    if (n == 500) in.samples[0] = kNaN;
    run.step(in);
    const BlockSignals& s = run.signals();
    const size_t before = restarts.size();
    noteRestarts(s, n, restarts);
    if (n >= 500) {
      ASSERT_TRUE(std::isnan(s.trackedFrequency)) << "step " << n;
    }
    if (restarts.size() > before && n > 500) {
      EXPECT_TRUE(std::isnan(s.bank[restarts.back().bank].tuningFrequency)) << "restart at step " << n;
    }
  }
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[0].step, 337);
  EXPECT_GT(restarts[1].step, 500);
}

// ---------------------------------------------------------------------------
// Bookkeeping

// Every ring, its write index and the four pulse counters move on by one in
// every step, whatever the banks do; the four pulse flags are equal.
TEST_P(PStepAtRate, EveryRingAndCounterAdvancesOncePerStep) {
  const RateConstants rc = makeRateConstants(GetParam());
  PBlockRun run(GetParam());
  const int64_t steps = rc.pulsePeriodSamples + 7;
  for (int64_t n = 0; n < steps; ++n) {
    run.step(run.balanced(50.0));
    const p::BlockFlags& f = run.signals().flags;
    const bool expected = n % rc.pulsePeriodSamples < rc.pulseWidthSamples;
    for (int c = kBankA; c <= kBankB; ++c) {
      for (int a = 0; a < p::kAveragingCount; ++a) {
        ASSERT_EQ(f.pulse[c][a] != 0, expected) << "step " << n;
        ASSERT_EQ(f.notPulse[c][a] != 0, !expected) << "step " << n;
      }
    }
  }
  for (int ring = p::kFirstRing; ring <= p::kLastRing; ++ring) {
    EXPECT_EQ(run.record<int32_t>(p::ringIndexRecord(ring)), steps % rc.shortRingLength) << "DWORK" << ring;
  }
  for (int c = kBankA; c <= kBankB; ++c) {
    for (int a = 0; a < p::kAveragingCount; ++a) {
      EXPECT_EQ(run.record<int32_t>(p::pulseCounterRecord(c, static_cast<p::Averaging>(a))),
                steps % rc.pulsePeriodSamples);
    }
  }
}

// mdlOutputs reads the state records and leaves them alone.
TEST(PStepFrame, OutputsLeaveEveryStateRecordAsItWas) {
  PBlockRun run(4800);
  for (int n = 0; n < 400; ++n) run.step(run.balanced(50.0, 0.4));
  expectOutputsLeaveEveryStateRecord(run, p::kPRecordTable, run.balanced(50.0, 0.4));
}

}  // namespace
}  // namespace pmu::test
