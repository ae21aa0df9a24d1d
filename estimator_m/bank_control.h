// Control of the two filter banks: which bank is in use, which one restarts,
// what each bank latches at its restart, the windows that follow from its
// tuning, and the settle timers that time the next hand-over.
//
// A bank restarts in the step in which it is deselected, settles while the
// other bank is in use, and is selected one step after it has settled; that
// step restarts the other bank. So from the first hand-over on the outputs
// always come from a bank that has settled since its last restart.
//
// Every function is pure: the previous values of the state records come in
// as values, and the caller stores what the next step must read (see
// nextSelectionRecords and nextFilterBankPrevious). Both estimator classes
// call the same functions; where they differ, EstimatorClassParameters says
// how.
#ifndef PMU_ESTIMATOR_M_BANK_CONTROL_H
#define PMU_ESTIMATOR_M_BANK_CONTROL_H

#include <cstdint>

#include "estimator_m/numeric.h"
#include "estimator_m/rate_constants.h"

namespace pmu {

// ---------------------------------------------------------------------------
// Class parameters

// What sets the two estimator classes apart in bank control and correction.
struct EstimatorClassParameters {
  // The filter spans filterSpanFactor base windows, times windowMultiplier
  // when filterSpanScalesWithWindowMultiplier (M), else flat (P, which forms
  // no windowMultiplier).
  double filterSpanFactor;
  bool filterSpanScalesWithWindowMultiplier;
  // The averagingMultiplier latched at every restart (and its initial value).
  double averagingConstant;
  // Whether the settle sum also counts the second averaging's window (P).
  bool settleSumAddsSecondWindowMultiplier;
  // Whether the correction turns by a ROCOF-dependent phase (M). The
  // correction runs at a different point of the step in each class, so the
  // caller picks the matching correctionAngle overload by this flag.
  bool appliesRocofPhaseTerm;
};

inline constexpr EstimatorClassParameters kMClassParameters{6.0, true, 0.5, false, true};
inline constexpr EstimatorClassParameters kPClassParameters{2.0, false, 1.0, true, false};

// The value of the bank in use: bank A when activeBank is true.
template <class T>
constexpr T bankInUse(bool activeBank, T bankA, T bankB) {
  return activeBank ? bankA : bankB;
}

// A latch that takes a new value only in its bank's restart step.
template <class T>
constexpr T latchOnRestart(bool bankRestart, T onRestart, T previous) {
  return bankRestart ? onRestart : previous;
}

// ---------------------------------------------------------------------------
// Report rate

struct ReportRateRequest {
  int32_t rounded;              // the rounded input before the clamp
  int32_t requestedReportRate;  // in 1..1200
};

// Rounded half away from zero, then clamped with integer tests. Whatever
// does not round into int32 (NaN, infinities, 1e10) becomes INT32_MIN and so
// requests 1, not 1200.
constexpr ReportRateRequest requestReportRate(double reportRate) {
  const int32_t rounded = roundHalfAwayToInt32(reportRate);
  const int32_t clamped = (rounded < 1) ? 1 : ((rounded > 1200) ? 1200 : rounded);
  return ReportRateRequest{rounded, clamped};
}

// The unrounded rate input, at least 250/7 Hz (so that 0.7 of it, the lower
// frequency limit, is at least 25 Hz). A NaN passes.
constexpr double nominalFrequencyCandidate(double reportRate) {
  return (35.714285714285715 > reportRate) ? 35.714285714285715 : reportRate;
}

// ---------------------------------------------------------------------------
// Selection and restarts

// What the selection reads of the previous step: three records that receive
// related values but start differently.
struct SelectionRecords {
  bool activeBank;                // read by the selection; starts true
  bool activeBankForRestartA;     // the same value, read by bank A's restart; starts false
  bool notActiveBankForRestartB;  // its negation, read by bank B's restart; starts false
};

// True in the step after the first step at whose end the bank was settled:
// previousSettled is last step's bankSettled, previousSettleEdge the negation
// of the value read one step earlier.
constexpr bool settledRise(bool previousSettled, bool previousSettleEdge) {
  return previousSettled && previousSettleEdge;
}

// Both rises at once toggle; a single rise selects its bank, even if it is
// already selected; no rise keeps the previous selection.
constexpr bool selectActiveBank(bool settledRiseA, bool settledRiseB, bool previousActiveBank) {
  return (settledRiseA && settledRiseB) ? !previousActiveBank
                                        : ((settledRiseA || previousActiveBank) && !settledRiseB);
}

// A bank restarts in the step in which it is deselected. For bank A,
// selectedNow is activeBank and selectedBefore its restart record; for bank
// B, !activeBank and the record of NOT activeBank.
constexpr bool bankRestart(bool selectedNow, bool selectedBefore) { return !selectedNow && selectedBefore; }

// ---------------------------------------------------------------------------
// Per-bank values

// What one bank carries from one step to the next, as read from its state
// records (the previous step's values).
struct FilterBankPrevious {
  int32_t latchedReportRate;
  double nominalFrequency;
  double tuningFrequency;
  double averagingMultiplier;
  double settleTime;
  bool bankSettled;
  bool settleEdge;  // NOT bankSettled as read one step earlier
};

// Items of the step shared by both classes and formed first: the requested
// rate, both rises, the selection, both restarts and rate latches, and the
// rate in use.
struct BankSelection {
  ReportRateRequest request;
  bool settledRiseA, settledRiseB;
  bool activeBank;
  bool bankRestartA, bankRestartB;
  int32_t latchedReportRateA, latchedReportRateB;
  int32_t reportRateInUse;
};

constexpr BankSelection selectBanks(double reportRate, const SelectionRecords& previous,
                                    const FilterBankPrevious& previousA, const FilterBankPrevious& previousB) {
  const ReportRateRequest request = requestReportRate(reportRate);
  const bool riseA = settledRise(previousA.bankSettled, previousA.settleEdge);
  const bool riseB = settledRise(previousB.bankSettled, previousB.settleEdge);
  const bool active = selectActiveBank(riseA, riseB, previous.activeBank);
  const bool restartA = bankRestart(active, previous.activeBankForRestartA);
  const bool restartB = bankRestart(!active, previous.notActiveBankForRestartB);
  const int32_t rateA = latchOnRestart(restartA, request.requestedReportRate, previousA.latchedReportRate);
  const int32_t rateB = latchOnRestart(restartB, request.requestedReportRate, previousB.latchedReportRate);
  return BankSelection{request,  riseA, riseB, active, restartA,
                       restartB, rateA, rateB, bankInUse(active, rateA, rateB)};
}

// The ratio of the nominal frequency to the latched rate (at least 10 and at
// most the nominal frequency), saturated to [1.0, 1.0]: exactly 1.0 for
// every nominal frequency but NaN, which gives NaN.
constexpr double windowMultiplier(int32_t latchedReportRate, double nominalFrequency) {
  double x = (latchedReportRate < 10) ? 10.0 : static_cast<double>(latchedReportRate);
  x = (x > nominalFrequency) ? nominalFrequency : x;
  const double v = (1.0 / x) * nominalFrequency;
  return (1.0 > v) ? 1.0 : ((v > 1.0) ? 1.0 : v);
}

// The span of the filter in base windows. A class with a flat span ignores
// windowMultiplier.
constexpr double filterSpan(const EstimatorClassParameters& cls, double windowMultiplier) {
  return cls.filterSpanScalesWithWindowMultiplier ? cls.filterSpanFactor * windowMultiplier : cls.filterSpanFactor;
}

// One period of the tuning frequency, 0.04 s at or below 25 Hz, and never
// shorter than two samples. A NaN passes.
constexpr double baseWindow(double tuningFrequency, const RateConstants& rc) {
  const double v = 1.0 / ((25.0 > tuningFrequency) ? 25.0 : tuningFrequency);
  return (rc.twoSampleTimes > v) ? rc.twoSampleTimes : ((v > 0.04) ? 0.04 : v);
}

// Half the filter's span: three base windows in M, one in P.
constexpr double groupDelay(double filterSpan, double baseWindow) { return (filterSpan * baseWindow) * 0.5; }

constexpr double latchAveragingMultiplier(const EstimatorClassParameters& cls, bool bankRestart, double previous) {
  return latchOnRestart(bankRestart, cls.averagingConstant, previous);
}

// One bank's values of this step after its restart latches.
struct FilterBankStep {
  bool bankRestart;
  int32_t latchedReportRate;
  double nominalFrequency;
  double windowMultiplier;  // 1.0 where the class forms none
  double filterSpan;
  double tuningFrequency;
  double baseWindow;
  double groupDelay;
  double averagingMultiplier;
};

// Latches and windows of one bank. retuneSource is the frequency a
// restarting bank is tuned to: last step's retuneFrequency (M) or
// trackedFrequency (P), the same value for both banks. The values are pure,
// so a class that stores nominalFrequency later in its step (P) may still
// take it from here.
constexpr FilterBankStep tuneBank(const EstimatorClassParameters& cls, bool bankRestart, int32_t latchedReportRate,
                                  double nominalCandidate, double retuneSource, const FilterBankPrevious& previous,
                                  const RateConstants& rc) {
  const double nominal = latchOnRestart(bankRestart, nominalCandidate, previous.nominalFrequency);
  const double multiplier =
      cls.filterSpanScalesWithWindowMultiplier ? windowMultiplier(latchedReportRate, nominal) : 1.0;
  const double span = filterSpan(cls, multiplier);
  const double tuning = latchOnRestart(bankRestart, retuneSource, previous.tuningFrequency);
  const double window = baseWindow(tuning, rc);
  return FilterBankStep{bankRestart,
                        latchedReportRate,
                        nominal,
                        multiplier,
                        span,
                        tuning,
                        window,
                        groupDelay(span, window),
                        latchAveragingMultiplier(cls, bankRestart, previous.averagingMultiplier)};
}

// ---------------------------------------------------------------------------
// End of the step: edge flags and settle timers

// The negations kept for the next step's rises and restart tests. The
// settled values are those read at the start of this step, not this step's.
struct BankEdgeFlags {
  bool settleEdgeA, settleEdgeB;
  bool notActiveBank;
};

constexpr BankEdgeFlags bankEdgeFlags(bool settledReadA, bool settledReadB, bool activeBank) {
  return BankEdgeFlags{!settledReadA, !settledReadB, !activeBank};
}

// Base windows that a bank must run before it counts as settled, less the
// 0.5 that settleBank adds: filterSpan + averagingMultiplier, plus the second
// averaging's window multiplier in a class that counts it (P).
constexpr double settleSpanSum(const EstimatorClassParameters& cls, double filterSpan, double averagingMultiplier,
                               double secondWindowMultiplier = 0.0) {
  const double s = filterSpan + averagingMultiplier;
  return cls.settleSumAddsSecondWindowMultiplier ? s + secondWindowMultiplier : s;
}

struct BankSettle {
  double settleTime;
  double settleThreshold;
  bool bankSettled;
};

// The settle time restarts at 0.0 and grows by one sampleTime per step: an
// accumulated sum, whose rounding decides the step in which the bank
// settles. Settled means strictly past the threshold; NaN never settles.
constexpr BankSettle settleBank(bool bankRestart, double previousSettleTime, double spanSum, double baseWindow,
                                const RateConstants& rc) {
  const double time = bankRestart ? 0.0 : previousSettleTime + rc.sampleTime;
  const double threshold = (spanSum + 0.5) * baseWindow;
  return BankSettle{time, threshold, time > threshold};
}

// ---------------------------------------------------------------------------
// What the next step reads

constexpr SelectionRecords nextSelectionRecords(bool activeBank) {
  return SelectionRecords{activeBank, activeBank, !activeBank};
}

// settleEdge is this bank's flag from bankEdgeFlags.
constexpr FilterBankPrevious nextFilterBankPrevious(const FilterBankStep& step, const BankSettle& settle,
                                                    bool settleEdge) {
  return FilterBankPrevious{step.latchedReportRate, step.nominalFrequency, step.tuningFrequency,
                            step.averagingMultiplier, settle.settleTime,    settle.bankSettled,
                            settleEdge};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_BANK_CONTROL_H
