// The M-class step frame, through the five deliverables on the simulation
// host: the start-up hand-over, the first step, the latching of report
// rates, the failure paths, and the bookkeeping of rings, counters and
// state records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "estimator_m/m_records.h"
#include "estimator_m/tests/m_block_run.h"
#include "tests/support/step_checks.h"

namespace pmu::test {
namespace {

using m::BlockSignals;
using m::kBankA;
using m::kBankB;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MStepAtRate : public ::testing::TestWithParam<int32_t> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, MStepAtRate, ::testing::ValuesIn(kSampleRates), rateName);

// The first step at whose end both banks have settled.
int64_t startUpSettledStep(int32_t rate) {
  switch (rate) {
    case 4000: return 559;
    case 4800: return 671;
    case 10000: return 1399;
    case 12800: return 1792;
    default: return 2150;  // 15360
  }
}

// Both banks settle in the same step; in the next one bank B is selected
// and bank A restarts, tuned to its own averaged frequency.
TEST_P(MStepAtRate, BothBanksSettleTogetherThenBankARestartsUnderBankB) {
  MBlockRun run(GetParam());
  BlockSignals before{};
  ASSERT_NO_FATAL_FAILURE(expectStartUpHandOver(run, startUpSettledStep(GetParam()), 50.0, before));
  EXPECT_EQ(bits(run.signals().bank[kBankA].tuningFrequency), bits(before.bank[kBankA].averagedFrequency));
}

// Both banks start from 50 Hz with zero records: the averaged frequency is
// raised to its floor, so ROCOF is 35 Hz a step.
TEST_P(MStepAtRate, FirstStep) {
  const int32_t rate = GetParam();
  MBlockRun run(rate);
  MInputs in = run.balanced(50.0);
  in.reportRate = 7.0;
  const MOutputs out = run.step(in);
  const BlockSignals& s = run.signals();

  EXPECT_EQ(out.reportRateInUse, 50);
  EXPECT_EQ(s.requestedReportRate, 7);
  EXPECT_FALSE(out.strobe);
  EXPECT_EQ(out.timeTag, -0.06);
  for (int c = kBankA; c <= kBankB; ++c) {
    EXPECT_EQ(s.bank[c].averagedFrequency, 35.0);
  }
  const double rocof = 35.0 * static_cast<double>(rate);
  EXPECT_EQ(out.rocof, rocof);
  EXPECT_EQ(out.frequency, (0.005 * rocof) + 35.0);
  if (rate == 4800) {
    EXPECT_EQ(out.rocof, 168000.0);
    EXPECT_EQ(out.frequency, 875.0);
    EXPECT_EQ(s.rocofPhaseTerm, -165.41566029023076);
  }
  if (rate == 4000) {
    EXPECT_EQ(out.rocof, 140000.0);
  }
  if (rate == 15360) {
    EXPECT_EQ(out.rocof, 537600.0);
  }
}

// With HoldReported the five value outputs give the held report, which
// starts at 0.0, changes only at a strobe and is the interpolated report.
TEST_P(MStepAtRate, HeldOutputsStartAtZeroAndChangeOnlyAtAStrobe) {
  MBlockRun run(GetParam());
  bool strobed = false;
  int strobes = 0;
  MOutputs held{0.0, 0.0, 0.0, 0.0, 0.0, false, 0};
  for (int n = 0; n < GetParam() / 5; ++n) {
    MInputs in = run.balanced(50.0);
    in.holdReported = true;
    const MOutputs out = run.step(in);
    const BlockSignals& s = run.signals();
    if (out.strobe) {
      ++strobes;
      strobed = true;
      held = out;
      EXPECT_EQ(bits(out.timeTag), bits(s.reported.timeTag));
      EXPECT_EQ(bits(out.magnitude), bits(s.reported.magnitude));
      EXPECT_EQ(bits(out.angle), bits(s.reportedAngle));
      EXPECT_EQ(bits(out.frequency), bits(s.reported.frequency));
      EXPECT_EQ(bits(out.rocof), bits(s.reported.rocof));
      continue;
    }
    const double values[5] = {out.timeTag, out.magnitude, out.angle, out.frequency, out.rocof};
    const double expected[5] = {held.timeTag, held.magnitude, held.angle, held.frequency, held.rocof};
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(bits(values[i]), bits(expected[i])) << "step " << n << " output " << i << (strobed ? "" : " (zero)");
    }
  }
  EXPECT_EQ(strobes, 10);  // 0.2 s at 50 reports a second
}

// Every ring, its write index and the pulse counters move on by one in
// every step, whatever the banks do.
TEST_P(MStepAtRate, EveryRingAndCounterAdvancesOncePerStep) {
  const RateConstants rc = makeRateConstants(GetParam());
  MBlockRun run(GetParam());
  const int64_t steps = rc.longRingLength + 7;
  for (int64_t n = 0; n < steps; ++n) run.step(run.balanced(50.0));
  for (int ring = m::kFirstRing; ring <= m::kLastRing; ++ring) {
    const int64_t length = run.block.workRecordBytes(ring).size() / sizeof(double);
    EXPECT_EQ(run.record<int32_t>(m::ringIndexRecord(ring)), steps % length) << "DWORK" << ring;
  }
  for (int c = kBankA; c <= kBankB; ++c) {
    EXPECT_EQ(run.record<int32_t>(m::pulseCounterRecord(c)), steps % rc.pulsePeriodSamples);
  }
}

// mdlOutputs reads the state records and leaves them alone; mdlUpdate
// stores the step.
TEST(MStepFrame, OutputsLeaveEveryStateRecordAsItWas) {
  MBlockRun run(4800);
  for (int n = 0; n < 700; ++n) run.step(run.balanced(50.0, 1.0, 0.4));
  expectOutputsLeaveEveryStateRecord(run, m::kMRecordTable, run.balanced(50.0, 1.0, 0.4));
}

// ---------------------------------------------------------------------------
// Report rates

struct RateCase {
  double input;
  int32_t requested;
  double nominalFrequency;  // the candidate that the restarting bank latches
};

// The rate the first restart latches is in use from the hand-over after it,
// when the restarted bank is selected again.
TEST(MStepReportRate, RoundedClampedAndInUseFromTheSecondHandOver) {
  const double floor = 35.714285714285715;
  const RateCase cases[] = {
      {2.5, 3, floor},         {0.49, 1, floor},        {-2.5, 1, floor},   {-0.0, 1, floor},
      {1199.5, 1200, 1199.5},  {1200.4, 1200, 1200.4},  {1e10, 1, 1e10},    {50.4, 50, 50.4},
      {10.0, 10, floor},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.input);
    MBlockRun run(4800);
    std::vector<Restart> restarts;
    for (int64_t n = 0; restarts.size() < 2 && n < 1400; ++n) {
      MInputs in = run.balanced(50.0);
      in.reportRate = c.input;
      const MOutputs out = run.step(in);
      const BlockSignals& s = run.signals();
      noteRestarts(s, n, restarts);
      ASSERT_EQ(s.requestedReportRate, c.requested) << "step " << n;
      ASSERT_EQ(out.reportRateInUse, restarts.size() < 2 ? 50 : c.requested) << "step " << n;
      if (n == 672) {
        EXPECT_EQ(s.bank[kBankA].latchedReportRate, c.requested);
        EXPECT_EQ(bits(s.bank[kBankA].nominalFrequency), bits(c.nominalFrequency));
      }
    }
    ASSERT_EQ(restarts.size(), 2u);
    EXPECT_EQ(restarts[0].step, 672);
    EXPECT_EQ(restarts[0].bank, kBankA);
    EXPECT_NEAR(static_cast<double>(restarts[1].step), 1345.0, 1.0);
    EXPECT_EQ(restarts[1].bank, kBankB);
  }
}

// A change after the first hand-over is latched by the bank that restarts
// at the next one, and used from the hand-over after that.
TEST(MStepReportRate, NewRateReachesUseOnlyAtTheHandOverAfterTheOneThatLatchedIt) {
  MBlockRun run(4800);
  std::vector<Restart> restarts;
  for (int64_t n = 0; restarts.size() < 3 && n < 2200; ++n) {
    MInputs in = run.balanced(50.0);
    in.reportRate = n < 800 ? 50.0 : 60.0;
    const MOutputs out = run.step(in);
    const size_t before = restarts.size();
    noteRestarts(run.signals(), n, restarts);
    if (restarts.size() == 2 && before == 1) {
      EXPECT_EQ(run.signals().bank[kBankB].latchedReportRate, 60);
      EXPECT_EQ(run.signals().bank[kBankB].nominalFrequency, 60.0);
    }
    ASSERT_EQ(out.reportRateInUse, restarts.size() < 3 ? 50 : 60) << "step " << n;
  }
  ASSERT_EQ(restarts.size(), 3u);
  EXPECT_EQ(restarts[0].step, 672);
  EXPECT_NEAR(static_cast<double>(restarts[1].step), 1345.0, 1.0);
  EXPECT_NEAR(static_cast<double>(restarts[2].step), 2018.0, 2.0);
  EXPECT_EQ(restarts[2].bank, kBankA);
}

// ---------------------------------------------------------------------------
// Failure paths

// A NaN clock makes that step's time tag and phasor NaN (the reference
// phase takes the clock's fraction), suppresses the strobe and keeps the
// held values; the frequency path does not read the clock.
TEST(MStepFailure, NaNSampleClockSpoilsOnlyItsOwnStep) {
  MBlockRun reference(4800);
  MBlockRun spoilt(4800);
  MBlockRun held(4800);
  const int64_t bad = 2000;
  for (int64_t n = 0; n < 2400; ++n) {
    MInputs in = reference.balanced(50.0, 1.0, 0.7);
    const MOutputs want = reference.step(in);
    if (n == bad) in.sampleClock = kNaN;
    const MOutputs got = spoilt.step(in);
    MInputs holding = in;
    holding.holdReported = true;
    const MOutputs previousHeld = held.outputs();
    const MOutputs gotHeld = held.step(holding);
    if (n == bad) {
      EXPECT_TRUE(std::isnan(got.timeTag));
      EXPECT_TRUE(std::isnan(got.magnitude));
      EXPECT_TRUE(std::isnan(got.angle));
      EXPECT_EQ(bits(got.frequency), bits(want.frequency));
      EXPECT_EQ(bits(got.rocof), bits(want.rocof));
      EXPECT_FALSE(got.strobe);
      EXPECT_EQ(bits(gotHeld.magnitude), bits(previousHeld.magnitude));
      EXPECT_EQ(bits(gotHeld.timeTag), bits(previousHeld.timeTag));
      continue;
    }
    // The step after sees a NaN previous offset: no strobe there either.
    if (n != bad + 1) {
      ASSERT_EQ(got.strobe, want.strobe) << "step " << n;
    }
    ASSERT_EQ(bits(got.timeTag), bits(want.timeTag)) << "step " << n;
    ASSERT_EQ(bits(got.magnitude), bits(want.magnitude)) << "step " << n;
    ASSERT_EQ(bits(got.angle), bits(want.angle)) << "step " << n;
    ASSERT_EQ(bits(got.frequency), bits(want.frequency)) << "step " << n;
    ASSERT_EQ(bits(got.rocof), bits(want.rocof)) << "step " << n;
  }
}

// A NaN rate at bank A's restart latches a NaN nominal frequency: bank A
// never settles, so bank B stays in use and goes on measuring.
TEST(MStepFailure, NaNReportRateAtARestartKeepsTheBankInUse) {
  MBlockRun run(4800);
  std::vector<Restart> restarts;
  MOutputs out{};
  for (int64_t n = 0; n < 4000; ++n) {
    MInputs in = run.balanced(50.0, 1.0, -0.3);
    if (n == 672) in.reportRate = kNaN;
    out = run.step(in);
    const BlockSignals& s = run.signals();
    noteRestarts(s, n, restarts);
    if (n >= 672) {
      ASSERT_FALSE(s.flags.activeBank) << "step " << n;
      ASSERT_FALSE(s.flags.bankSettled[kBankA]) << "step " << n;
      ASSERT_TRUE(std::isnan(s.bank[kBankA].nominalFrequency)) << "step " << n;
      ASSERT_EQ(s.bank[kBankA].latchedReportRate, 1);
    }
    ASSERT_EQ(out.reportRateInUse, 50);
  }
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].step, 672);
  EXPECT_NEAR(out.frequency, 50.0, 1e-9);
  EXPECT_NEAR(out.magnitude, 1.0, 1e-9);
  EXPECT_NEAR(out.rocof, 0.0, 1e-6);
}

// A NaN in the frequency path of the bank in use reaches Magnitude and
// Angle through Rocof and rocofPhaseTerm, with the phasors finite; the same
// in the other bank reaches no output.
TEST(MStepFailure, NaNInTheFrequencyPathReachesMagnitudeThroughTheRocofPhaseTerm) {
  MBlockRun reference(4800);
  MBlockRun inUse(4800);
  MBlockRun other(4800);
  for (int64_t n = 0; n < 1100; ++n) {
    const MInputs in = reference.balanced(50.0, 1.0, 1.2);
    const MOutputs want = reference.step(in);
    if (n == 1000) {
      ASSERT_FALSE(inUse.signals().flags.activeBank);  // bank B is in use
      inUse.setRecord(m::averagedFrequencyRecord(kBankB), kNaN);
      other.setRecord(m::averagedFrequencyRecord(kBankA), kNaN);
    }
    const MOutputs got = inUse.step(in);
    const MOutputs unaffected = other.step(in);
    ASSERT_EQ(bits(unaffected.magnitude), bits(want.magnitude)) << "step " << n;
    ASSERT_EQ(bits(unaffected.frequency), bits(want.frequency)) << "step " << n;
    if (n != 1000) {
      ASSERT_EQ(bits(got.magnitude), bits(want.magnitude)) << "step " << n;
      continue;
    }
    const BlockSignals& s = inUse.signals();
    EXPECT_TRUE(std::isnan(got.rocof));
    EXPECT_TRUE(std::isnan(s.rocofPhaseTerm));
    EXPECT_TRUE(std::isnan(got.magnitude));
    EXPECT_TRUE(std::isnan(got.angle));
    EXPECT_TRUE(std::isnan(got.frequency));
    EXPECT_EQ(bits(got.timeTag), bits(want.timeTag));
    for (int p = 0; p < m::kPhaseCount; ++p) {
      EXPECT_TRUE(std::isfinite(s.bank[kBankB].phasePhasor[p].re));
      EXPECT_TRUE(std::isfinite(s.bank[kBankB].phasePhasor[p].im));
    }
    EXPECT_TRUE(std::isfinite(s.retuneFrequency));
    EXPECT_TRUE(std::isfinite(s.calibrationFrequency));
  }
}

// A NaN sample in steady operation turns both banks' sums and the frequency
// path NaN. The next restart latches a NaN tuning frequency, so that bank
// never settles, and the bank in use keeps its NaN sums: the outputs stay
// NaN for the rest of the run, while the time tags go on.
TEST(MStepFailure, NaNSampleInSteadyOperationKeepsTheOutputsNaN) {
  MBlockRun run(4800);
  MBlockRun held(4800);
  const int64_t bad = 1500;
  std::vector<Restart> restarts;
  bool strobedSince = false;
  for (int64_t n = 0; n < 5000; ++n) {
    MInputs in = run.balanced(50.0, 1.0, 2.0);
    if (n == bad) in.samples[0] = kNaN;
    const MOutputs out = run.step(in);
    in.holdReported = true;
    const MOutputs outHeld = held.step(in);
    noteRestarts(run.signals(), n, restarts);
    ASSERT_TRUE(std::isfinite(out.timeTag)) << "step " << n;
    if (n < bad) continue;
    ASSERT_TRUE(std::isnan(out.magnitude)) << "step " << n;
    ASSERT_TRUE(std::isnan(out.angle)) << "step " << n;
    ASSERT_TRUE(std::isnan(out.frequency)) << "step " << n;
    ASSERT_TRUE(std::isnan(out.rocof)) << "step " << n;
    strobedSince = strobedSince || outHeld.strobe;
    if (strobedSince) {
      ASSERT_TRUE(std::isnan(outHeld.magnitude)) << "step " << n;
      ASSERT_TRUE(std::isfinite(outHeld.timeTag)) << "step " << n;
    }
  }
  ASSERT_EQ(restarts.size(), 3u);  // 672 (A), 1345 (B), then A once more
  EXPECT_EQ(restarts[2].bank, kBankA);
  EXPECT_GT(restarts[2].step, bad);
  const BlockSignals& s = run.signals();
  EXPECT_TRUE(std::isnan(s.bank[kBankA].tuningFrequency));
  EXPECT_FALSE(s.flags.bankSettled[kBankA]);
  EXPECT_FALSE(s.flags.activeBank);
}

}  // namespace
}  // namespace pmu::test
