// What the step tests of both estimator classes check alike, on a
// ClassRun (estimator_run.h): the start-up hand-over of the bank control,
// the restarts of a run, and that mdlOutputs leaves the state records
// alone. Both classes' BlockSignals name the bank control's values the
// same: bank[c].settleTime, flags.activeBank, flags.bankRestart[c],
// flags.bankSettled[c].
#ifndef PMU_TESTS_SUPPORT_STEP_CHECKS_H
#define PMU_TESTS_SUPPORT_STEP_CHECKS_H

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "estimator_m/work_record_table.h"
#include "tests/support/estimator_run.h"

namespace pmu::test {

// The bits of a double, to compare values bit for bit.
inline uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// "4800Hz": the name of a test run at each SampleRate.
std::string rateName(const ::testing::TestParamInfo<int32_t>& info);

// A bank's restart, and the step it came in.
struct Restart {
  int64_t step;
  int bank;
};

// Appends the restarts of step n (bank A's first) to restarts.
template <class Signals>
void noteRestarts(const Signals& s, int64_t n, std::vector<Restart>& restarts) {
  for (int c = 0; c < 2; ++c) {
    if (s.flags.bankRestart[c]) restarts.push_back(Restart{n, c});
  }
}

// Runs a fresh instance on a balanced set at `frequency` through the
// start-up hand-over, ReportRate 50 throughout: bank A in use and no
// restart up to step `settled`, at whose end both banks have settled for
// the first time; in the step after, bank B is selected and bank A
// restarts, unsettled, its settle time back at zero. `beforeHandOver`
// receives the signals of step `settled`, which that restart reads.
template <class Run, class Signals>
void expectStartUpHandOver(Run& run, int64_t settled, double frequency, Signals& beforeHandOver) {
  int64_t firstSettled[2] = {-1, -1};
  for (int64_t n = 0; n <= settled + 1; ++n) {
    beforeHandOver = run.signals();
    const EstimatorOutputs out = run.step(run.balanced(frequency));
    const Signals& s = run.signals();
    for (int c = 0; c < 2; ++c) {
      if (s.flags.bankSettled[c] && firstSettled[c] < 0) firstSettled[c] = n;
    }
    ASSERT_EQ(out.reportRateInUse, 50) << "step " << n;
    if (n <= settled) {
      ASSERT_TRUE(s.flags.activeBank) << "step " << n;
      ASSERT_FALSE(s.flags.bankRestart[0] || s.flags.bankRestart[1]) << "step " << n;
    }
  }
  EXPECT_EQ(firstSettled[0], settled);
  EXPECT_EQ(firstSettled[1], settled);
  const Signals& s = run.signals();
  EXPECT_FALSE(s.flags.activeBank);
  EXPECT_TRUE(s.flags.bankRestart[0]);
  EXPECT_FALSE(s.flags.bankRestart[1]);
  EXPECT_EQ(bits(s.bank[0].settleTime), bits(0.0));
  EXPECT_FALSE(s.flags.bankSettled[0]);
  EXPECT_TRUE(s.flags.bankSettled[1]);
}

// mdlOutputs (FLAG 104) on inputs `in` leaves every state record of the
// class's table as it was.
void expectOutputsLeaveEveryStateRecord(EstimatorRun& run, std::span<const WorkRecordEntry> table,
                                        const EstimatorInputs& in);

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_STEP_CHECKS_H
