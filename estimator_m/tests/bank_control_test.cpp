/*
 * Tests the control that alternates two filter banks, A and B: the report rate request, the bank
 * selection and restarts, the tuning windows and the settle test. The first tests call each
 * function alone with hand-made previous values. The control runs then chain them through
 * stepControl, which feeds each step's results back as the next step's ControlState, and
 * runControl records the steps in which a bank restarts. Hand-over steps are compared as exact
 * integers, so a change in the order of the calls or in the rounding of the settle time shows up
 * as a shifted restart.
 */
#include "estimator_m/bank_control.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace pmu {
namespace {

// Doubles are compared by bit pattern, so a difference in the last place or in the sign of zero
// fails a test. NaN results are checked with isnan instead, since a NaN has many patterns.
constexpr uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNominalFloor = 35.714285714285715;

// ---------------------------------------------------------------------------
// Report rate

TEST(RequestReportRate, RoundsHalfAwayAndClampsToOneThroughTwelveHundred) {
  struct Case {
    double input;
    int32_t requested;
  };
  // Halves tell the rounding modes apart: 2.5 must give 3, where rounding to even would give 2,
  // and -2.5 goes to -3 before the clamp raises it to 1. 2147483647.4 still rounds to an int32, so
  // it clamps down to 1200, while 1e10 does not fit and ends at 1.
  const Case cases[] = {
      {2.5, 3},     {0.49, 1},    {-2.5, 1},    {-0.0, 1},  {1199.5, 1200}, {1200.4, 1200},
      {50.4, 50},   {10.0, 10},   {1.5, 2},     {1.49, 1},  {1e10, 1},      {-1e10, 1},
      {kNaN, 1},    {kInf, 1},    {-kInf, 1},   {2147483647.4, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(requestReportRate(c.input).requestedReportRate, c.requested);
  }
  // Beyond int32 the rounding gives the smallest int32, which the clamp
  // raises to 1, not 1200.
  EXPECT_EQ(requestReportRate(1e10).rounded, std::numeric_limits<int32_t>::min());
}

TEST(NominalFrequencyCandidate, IsTheUnroundedRateRaisedToItsFloor) {
  // The candidate keeps the fraction that the requested rate drops: 50.4 stays 50.4 here but is
  // requested as 50. Infinity and NaN pass through as well, although the request turns both into
  // 1.
  EXPECT_EQ(bits(nominalFrequencyCandidate(50.4)), bits(50.4));
  EXPECT_EQ(bits(nominalFrequencyCandidate(10.0)), bits(kNominalFloor));
  EXPECT_EQ(bits(nominalFrequencyCandidate(kNominalFloor)), bits(kNominalFloor));
  EXPECT_EQ(bits(nominalFrequencyCandidate(kInf)), bits(kInf));
  EXPECT_TRUE(std::isnan(nominalFrequencyCandidate(kNaN)));
}

// ---------------------------------------------------------------------------
// Selection and restarts

TEST(SelectActiveBank, FollowsTheTruthTable) {
  struct Case {
    bool riseA, riseB, previous, active;
  };
  const Case cases[] = {
      {true, true, true, false},    {true, true, false, true},     // both rise: toggle
      {true, false, true, true},    {true, false, false, true},    // A rises: A, even if already in use
      {false, true, true, false},   {false, true, false, false},   // B rises: B
      {false, false, true, true},   {false, false, false, false},  // none: keep
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.riseA << c.riseB << c.previous);
    EXPECT_EQ(selectActiveBank(c.riseA, c.riseB, c.previous), c.active);
  }
}

TEST(SettledRise, NeedsSettledNowAndUnsettledTheStepBefore) {
  // The second argument is the settle edge flag, the negation of bankSettled one step earlier, so
  // true there means the bank was not yet settled.
  EXPECT_TRUE(settledRise(true, true));
  EXPECT_FALSE(settledRise(true, false));
  EXPECT_FALSE(settledRise(false, true));
  EXPECT_FALSE(settledRise(false, false));
}

// The restarting bank is the one just deselected, never the one in use.
TEST(SelectBanks, RestartsOnlyTheBankThatWasJustDeselected) {
  struct Case {
    bool activeBefore, activeNow, restartA, restartB;
  };
  const Case cases[] = {
      {true, true, false, false},
      {true, false, true, false},
      {false, true, false, true},
      {false, false, false, false},
  };
  // The last two fields are bankSettled and the settle edge flag. Both true makes a rise in this
  // step; both false makes none.
  const FilterBankPrevious settled{50, 50.0, 50.0, 0.5, 0.0, true, true};
  const FilterBankPrevious unsettled{50, 50.0, 50.0, 0.5, 0.0, false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.activeBefore << c.activeNow);
    // Select the wanted bank by a single rise of it.
    const FilterBankPrevious& a = c.activeNow ? settled : unsettled;
    const FilterBankPrevious& b = c.activeNow ? unsettled : settled;
    // The records carry the selection of the step before. A rise of the bank already in use
    // changes nothing, so the first and last cases expect no restart.
    const BankSelection s = selectBanks(50.0, nextSelectionRecords(c.activeBefore), a, b);
    EXPECT_EQ(s.activeBank, c.activeNow);
    EXPECT_EQ(s.bankRestartA, c.restartA);
    EXPECT_EQ(s.bankRestartB, c.restartB);
  }
}

TEST(SelectBanks, LatchesTheRequestedRateIntoTheRestartingBankOnly) {
  // A is settled with its edge flag false, so it does not rise; B has both flags true and does.
  // The latched rates differ, 50 and 30, to show which bank each result came from.
  const FilterBankPrevious a{50, 50.0, 50.0, 0.5, 0.2, true, false};
  const FilterBankPrevious b{30, 50.0, 50.0, 0.5, 0.2, true, true};
  // B rises while A is in use: B is selected, A restarts and latches 120.
  const BankSelection s = selectBanks(119.5, nextSelectionRecords(true), a, b);
  EXPECT_FALSE(s.activeBank);
  EXPECT_TRUE(s.bankRestartA);
  EXPECT_EQ(s.latchedReportRateA, 120);
  EXPECT_EQ(s.latchedReportRateB, 30);
  // The rate in use is the one B latched at its own earlier restart, not the 120 just requested,
  // which waits in A until A is selected.
  EXPECT_EQ(s.reportRateInUse, 30);
}

// ---------------------------------------------------------------------------
// Windows

TEST(WindowMultiplier, IsOneForEveryNominalFrequencyButNaN) {
  EXPECT_EQ(bits(windowMultiplier(1, kNominalFloor)), bits(1.0));  // v = 3.5714285714285716
  EXPECT_EQ(bits(windowMultiplier(1200, 60.0)), bits(1.0));        // v = 1.0
  EXPECT_EQ(bits(windowMultiplier(50, 50.0)), bits(1.0));
  EXPECT_EQ(bits(windowMultiplier(50, kInf)), bits(1.0));
  EXPECT_TRUE(std::isnan(windowMultiplier(50, kNaN)));
}

TEST(BaseWindow, IsOnePeriodWithinTwoSamplesAndFortyMilliseconds) {
  const RateConstants rc = makeRateConstants(4800);
  // One period of 20 Hz is 0.05 s and is cut to 0.04, and 25 Hz lies exactly on that limit. At
  // 1.0e4 Hz the period of 0.0001 s is raised to two samples, 2 / 4800 s. NaN passes both limits.
  EXPECT_EQ(bits(baseWindow(20.0, rc)), bits(0.04));
  EXPECT_EQ(bits(baseWindow(25.0, rc)), bits(0.04));
  EXPECT_EQ(bits(baseWindow(50.0, rc)), bits(0.02));
  EXPECT_EQ(bits(baseWindow(1.0e4, rc)), bits(0.0004166666666666667));
  EXPECT_TRUE(std::isnan(baseWindow(kNaN, rc)));
}

TEST(TuneBank, LatchesOnlyInTheRestartStep) {
  const RateConstants rc = makeRateConstants(4800);
  const FilterBankPrevious previous{50, 50.0, 50.0, 0.5, 0.1, true, false};
  const double candidate = nominalFrequencyCandidate(25.4);

  // Candidate and retune value both differ from the previous 50.0, so a latch that opened without
  // a restart would show in the results.
  const FilterBankStep kept = tuneBank(kMClassParameters, false, 50, candidate, 49.0, previous, rc);
  EXPECT_EQ(bits(kept.nominalFrequency), bits(50.0));
  EXPECT_EQ(bits(kept.tuningFrequency), bits(50.0));
  EXPECT_EQ(bits(kept.baseWindow), bits(0.02));

  // The latched rate is passed in already chosen by the selection. The nominal frequency comes
  // from the candidate, 25.4 raised to the floor, and the tuning from the retune source, 49.0,
  // which also sets the base window.
  const FilterBankStep restarted = tuneBank(kMClassParameters, true, 25, candidate, 49.0, previous, rc);
  EXPECT_EQ(restarted.latchedReportRate, 25);
  EXPECT_EQ(bits(restarted.nominalFrequency), bits(kNominalFloor));
  EXPECT_EQ(bits(restarted.tuningFrequency), bits(49.0));
  EXPECT_EQ(bits(restarted.baseWindow), bits(1.0 / 49.0));
  EXPECT_EQ(bits(restarted.groupDelay), bits((6.0 * (1.0 / 49.0)) * 0.5));
  EXPECT_EQ(bits(restarted.averagingMultiplier), bits(0.5));
}

TEST(TuneBank, GivesEachClassItsSpanDelayAndAveraging) {
  const RateConstants rc = makeRateConstants(4800);
  // The previous averaging multiplier is 0.0, so the 0.5 and 1.0 expected below can only come from
  // the class parameters latched at the restart.
  const FilterBankPrevious previous{50, 50.0, 50.0, 0.0, 0.0, false, false};

  const FilterBankStep m = tuneBank(kMClassParameters, true, 50, 50.0, 50.0, previous, rc);
  EXPECT_EQ(bits(m.filterSpan), bits(6.0));
  EXPECT_EQ(bits(m.groupDelay), bits(0.06));
  EXPECT_EQ(bits(m.averagingMultiplier), bits(0.5));

  // In P the group delay is one base window, exactly, at any tuning.
  for (const double tuning : {50.0, 49.3, 53.0, 61.7, 1.0e4}) {
    SCOPED_TRACE(tuning);
    const FilterBankStep p = tuneBank(kPClassParameters, true, 50, 50.0, tuning, previous, rc);
    EXPECT_EQ(bits(p.filterSpan), bits(2.0));
    // The delay is half the span times the base window. With a span of 2 this multiplies by 2 and
    // then by 0.5, both exact in binary, so bitwise equality holds even for 49.3 or 61.7.
    EXPECT_EQ(bits(p.groupDelay), bits(p.baseWindow));
    EXPECT_EQ(bits(p.averagingMultiplier), bits(1.0));
  }
}

// A NaN nominal frequency spoils the M span and so its settle threshold;
// the P span does not depend on it.
TEST(TuneBank, NaNNominalFrequencyReachesOnlyTheMSpan) {
  const RateConstants rc = makeRateConstants(4800);
  const FilterBankPrevious previous{50, 50.0, 50.0, 0.5, 0.0, false, false};

  const FilterBankStep m = tuneBank(kMClassParameters, true, 1, kNaN, 50.0, previous, rc);
  EXPECT_TRUE(std::isnan(m.windowMultiplier));
  EXPECT_TRUE(std::isnan(m.filterSpan));
  EXPECT_TRUE(std::isnan(m.groupDelay));
  const double mSum = settleSpanSum(kMClassParameters, m.filterSpan, m.averagingMultiplier);
  // A settle time of 100 s is far beyond any ordinary threshold, yet a comparison with a NaN
  // threshold is false, so the bank stays unsettled.
  EXPECT_FALSE(settleBank(false, 100.0, mSum, m.baseWindow, rc).bankSettled);

  const FilterBankStep p = tuneBank(kPClassParameters, true, 1, kNaN, 50.0, previous, rc);
  EXPECT_TRUE(std::isnan(p.nominalFrequency));
  EXPECT_EQ(bits(p.groupDelay), bits(0.02));
}

// ---------------------------------------------------------------------------
// Settle test

TEST(SettleBank, SevenBaseWindowsInMAndThreeAndAHalfInP) {
  // The sum adds the filter span and the averaging multiplier, 6 + 0.5 for M. P also adds the
  // second averaging's multiplier, so 2 + 1 + 0.25 gives 3.25.
  EXPECT_EQ(bits(settleSpanSum(kMClassParameters, 6.0, 0.5)), bits(6.5));
  EXPECT_EQ(bits(settleSpanSum(kPClassParameters, 2.0, 1.0, 0.0)), bits(3.0));
  EXPECT_EQ(bits(settleSpanSum(kPClassParameters, 2.0, 1.0, 0.25)), bits(3.25));
  // M has no second averaging window to count.
  EXPECT_EQ(bits(settleSpanSum(kMClassParameters, 6.0, 0.5, 0.25)), bits(6.5));

  const RateConstants rc = makeRateConstants(4800);
  // The threshold is the sum plus one half, times the base window: (6.5 + 0.5) * 0.02 = 0.14 s for
  // M and (3.0 + 0.5) * 0.02 = 0.07 s for P.
  EXPECT_EQ(bits(settleBank(false, 0.0, 6.5, 0.02, rc).settleThreshold), bits(0.14));
  EXPECT_EQ(bits(settleBank(false, 0.0, 3.0, 0.02, rc).settleThreshold), bits(0.07));
}

TEST(SettleBank, RestartZeroesTheTimeAndEqualityIsNotSettled) {
  const RateConstants rc = makeRateConstants(4000);
  // The 5.0 s already counted would pass the 0.14 s threshold, so the unsettled result shows that
  // the restart clears the time before the test, not after it.
  const BankSettle restarted = settleBank(true, 5.0, 6.5, 0.02, rc);
  EXPECT_EQ(bits(restarted.settleTime), bits(0.0));
  EXPECT_FALSE(restarted.bankSettled);

  // Span sum 0.5 makes the threshold one base window: set it to one sample
  // time, which one step after a restart reaches exactly.
  const BankSettle equal = settleBank(false, 0.0, 0.5, rc.sampleTime, rc);
  EXPECT_EQ(bits(equal.settleTime), bits(equal.settleThreshold));
  EXPECT_FALSE(equal.bankSettled);
  // The smallest possible cut of the base window puts the threshold just below one sample time,
  // and the same settle time now counts as settled.
  EXPECT_TRUE(settleBank(false, 0.0, 0.5, std::nextafter(rc.sampleTime, 0.0), rc).bankSettled);
}

TEST(BankEdgeFlags, NegateTheValuesReadAtTheStartOfTheStep) {
  const BankEdgeFlags f = bankEdgeFlags(true, false, true);
  EXPECT_FALSE(f.settleEdgeA);
  EXPECT_TRUE(f.settleEdgeB);
  EXPECT_FALSE(f.notActiveBank);
}

// ---------------------------------------------------------------------------
// The control run on its own, each step's results fed back as the next
// step's previous values, with the restart frequency held at 50.0.

struct ControlState {
  // The selection records and both banks' previous values are all that one step of the control
  // hands to the next.
  SelectionRecords selection;
  FilterBankPrevious a, b;
};

ControlState initialControlState(const EstimatorClassParameters& cls) {
  // Without a restart, tuneBank keeps the previous averaging multiplier. The start values must
  // therefore hold the class's own constant, or the first settle sum would be wrong.
  const double am = cls.averagingConstant;
  // A starts in use, and both restart tests start false, so step 0 restarts nothing. A's initial
  // settled flag makes no rise because its edge flag is false.
  return ControlState{{true, false, false},
                      {50, 50.0, 50.0, am, 0.0, true, false},
                      {50, 50.0, 50.0, am, 0.0, false, false}};
}

struct ControlStep {
  BankSelection selection;
  FilterBankStep a, b;
  BankSettle settleA, settleB;
};

ControlStep stepControl(const EstimatorClassParameters& cls, const RateConstants& rc, double reportRate,
                        ControlState& state) {
  // A fixed retune frequency keeps the base window at 0.02 s whatever rate is requested, so the
  // hand-over steps depend only on the class and the sample rate.
  constexpr double kRetune = 50.0;
  constexpr double kSecondWindowMultiplier = 0.0;  // P's second averaging is bypassed
  const BankSelection s = selectBanks(reportRate, state.selection, state.a, state.b);
  const double candidate = nominalFrequencyCandidate(reportRate);
  const FilterBankStep a = tuneBank(cls, s.bankRestartA, s.latchedReportRateA, candidate, kRetune, state.a, rc);
  const FilterBankStep b = tuneBank(cls, s.bankRestartB, s.latchedReportRateB, candidate, kRetune, state.b, rc);
  // The edge flags must be formed from the settled values read at the start of the step, before
  // state is overwritten below. Taken from the new settle results, they could never be true
  // together with bankSettled in the next step, and no bank would rise.
  const BankEdgeFlags edges = bankEdgeFlags(state.a.bankSettled, state.b.bankSettled, s.activeBank);
  const BankSettle settleA =
      settleBank(a.bankRestart, state.a.settleTime,
                 settleSpanSum(cls, a.filterSpan, a.averagingMultiplier, kSecondWindowMultiplier), a.baseWindow, rc);
  const BankSettle settleB =
      settleBank(b.bankRestart, state.b.settleTime,
                 settleSpanSum(cls, b.filterSpan, b.averagingMultiplier, kSecondWindowMultiplier), b.baseWindow, rc);
  state = ControlState{nextSelectionRecords(s.activeBank), nextFilterBankPrevious(a, settleA, edges.settleEdgeA),
                       nextFilterBankPrevious(b, settleB, edges.settleEdgeB)};
  return ControlStep{s, a, b, settleA, settleB};
}

struct Restart {
  int step;
  bool bankA;
  bool operator==(const Restart&) const = default;
};

// Runs `steps` steps and lists every restart. observe sees each step.
std::vector<Restart> runControl(const EstimatorClassParameters& cls, const RateConstants& rc, int steps,
                                const std::function<double(int)>& reportRate,
                                const std::function<void(int, const ControlStep&)>& observe = nullptr) {
  ControlState state = initialControlState(cls);
  std::vector<Restart> restarts;
  for (int n = 0; n < steps; ++n) {
    const ControlStep step = stepControl(cls, rc, reportRate(n), state);
    // Restart records only whether bank A restarted, so a step restarting both would be listed as
    // A alone; this check catches it.
    EXPECT_FALSE(step.selection.bankRestartA && step.selection.bankRestartB) << "step " << n;
    if (step.selection.bankRestartA || step.selection.bankRestartB) {
      restarts.push_back(Restart{n, step.selection.bankRestartA});
    }
    if (observe) {
      observe(n, step);
    }
  }
  return restarts;
}

double steadyRate(int) { return 50.0; }

struct StartUpCase {
  int32_t sampleRate;
  int settled;  // first step with both banks settled
};

void expectStartUp(const EstimatorClassParameters& cls, const StartUpCase& c) {
  SCOPED_TRACE(c.sampleRate);
  const RateConstants rc = makeRateConstants(c.sampleRate);
  // -1 means not settled yet, and selectionAtRestart starts true so that the final check fails if
  // the restart step is never observed.
  int firstSettledA = -1, firstSettledB = -1;
  bool selectionAtRestart = true;
  const std::vector<Restart> restarts =
      runControl(cls, rc, c.settled + 2, steadyRate, [&](int n, const ControlStep& s) {
        if (n == 0) {
          EXPECT_TRUE(s.selection.activeBank);
          EXPECT_EQ(s.selection.reportRateInUse, 50);
        }
        if (s.settleA.bankSettled && firstSettledA < 0) firstSettledA = n;
        if (s.settleB.bankSettled && firstSettledB < 0) firstSettledB = n;
        if (n == c.settled + 1) selectionAtRestart = s.selection.activeBank;
      });
  EXPECT_EQ(firstSettledA, c.settled);
  EXPECT_EQ(firstSettledB, c.settled);
  // The first restart: bank A, in the next step, with bank B selected.
  EXPECT_EQ(restarts, (std::vector<Restart>{{c.settled + 1, true}}));
  EXPECT_FALSE(selectionAtRestart);
}

TEST(BankControlRun, MClassStartUpAtEveryRate) {
  // The settle time after step n is the sum of n + 1 sample times and must exceed 0.14 s. At 15360
  // Hz that is 2150.4 samples, so sample 2151, step 2150, is the first. At 4800 Hz it is 672
  // samples exactly, and the rounding of the running sum decides between steps 671 and 672.
  for (const StartUpCase& c : {StartUpCase{4000, 559}, StartUpCase{4800, 671}, StartUpCase{10000, 1399},
                               StartUpCase{12800, 1792}, StartUpCase{15360, 2150}}) {
    expectStartUp(kMClassParameters, c);
  }
}

TEST(BankControlRun, PClassStartUpAtEveryRate) {
  // The same count with 0.07 s: 336 samples at 4800 Hz, where the rounded sum needs one more step
  // and settles at 336, but 280 at 4000 Hz, where it already settles at step 279.
  for (const StartUpCase& c : {StartUpCase{4000, 279}, StartUpCase{4800, 336}, StartUpCase{10000, 699},
                               StartUpCase{12800, 896}, StartUpCase{15360, 1075}}) {
    expectStartUp(kPClassParameters, c);
  }
}

std::vector<Restart> alternation(int first, int halfCycle, int count) {
  std::vector<Restart> r;
  for (int k = 0; k < count; ++k) {
    // Bank A restarts first, so even entries are A: alternation(672, 673, 3) lists 672 for A, 1345
    // for B and 2018 for A.
    r.push_back(Restart{first + k * halfCycle, k % 2 == 0});
  }
  return r;
}

TEST(BankControlRun, BanksAlternateEveryHalfCycleAt4800Hz) {
  const RateConstants rc = makeRateConstants(4800);
  // A restarted bank spends one step at zero, settles 672 steps later and is selected in the step
  // after, hence 673. The run ends just before the ninth restart would come, which leaves exactly
  // eight.
  EXPECT_EQ(runControl(kMClassParameters, rc, 672 + 8 * 673, steadyRate), alternation(672, 673, 8));
  EXPECT_EQ(runControl(kPClassParameters, rc, 337 + 8 * 338, steadyRate), alternation(337, 338, 8));
}

// A new rate is latched by the bank that restarts at the first hand-over
// after the change and is used from the following hand-over on.
TEST(BankControlRun, NewRateIsUsedFromTheSecondHandOverAfterTheChange) {
  const RateConstants rc = makeRateConstants(4800);
  // Restarts at 672 (A), 1345 (B), 2018 (A); the rate changes at 800.
  const std::vector<Restart> restarts = runControl(
      kMClassParameters, rc, 2100, [](int n) { return n < 800 ? 50.0 : 25.0; },
      [](int n, const ControlStep& s) {
        // A latched 50 at step 672, before the change, and is in use from 1345 to 2017. B latches
        // 25 at 1345 and comes into use at 2018.
        EXPECT_EQ(s.selection.reportRateInUse, n < 2018 ? 50 : 25) << "step " << n;
        if (n == 1345) {
          EXPECT_EQ(s.selection.latchedReportRateB, 25);
        }
      });
  EXPECT_EQ(restarts, alternation(672, 673, 3));
}

// A NaN rate input in a restart step latches a NaN nominal frequency. In M
// the restarted bank then never settles, so the bank in use stays in use; in
// P the threshold does not depend on it and the banks go on alternating.
TEST(BankControlRun, NaNRateAtARestartStopsMButNotP) {
  const RateConstants rc = makeRateConstants(4800);
  bool inUseAlwaysB = true;
  const std::vector<Restart> m = runControl(
      kMClassParameters, rc, 5000, [](int n) { return n == 672 ? kNaN : 50.0; },
      [&](int n, const ControlStep& s) {
        if (n >= 672) inUseAlwaysB = inUseAlwaysB && !s.selection.activeBank;
      });
  EXPECT_EQ(m, (std::vector<Restart>{{672, true}}));
  EXPECT_TRUE(inUseAlwaysB);

  const std::vector<Restart> p =
      runControl(kPClassParameters, rc, 337 + 4 * 338, [](int n) { return n == 337 ? kNaN : 50.0; });
  EXPECT_EQ(p, alternation(337, 338, 4));
}

}  // namespace
}  // namespace pmu
