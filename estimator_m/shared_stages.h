// The stages that both estimator classes run alike, on a class's own work
// records and BlockSignals.
//
// A class describes itself in a traits struct C (MClass in m_step.h,
// PClass in the P class's step): its Signals type, its record table kTable,
// its EstimatorClassParameters kParameters, the numbers of the records
// these stages read (kRecords, a StageRecordNumbers), demodulationBoxcar(
// bank, phase, k) for the boxcars of its demodulation, and the three places
// where its BlockSignals differ (storeTuning, pulseFlag, storeAveraging).
// Each stage is a template on C and, where it runs per bank, on the bank,
// so that every record number is a constant of the build: the accessor's
// range tests then fold, and a record costs one load.
//
// A stage reads its records before its first store, and a boxcar right
// where it runs after one range test of its highest record, which covers
// the rest. What a later stage of the same call needs passes in StepValues
// (or the class's step struct built on it).
#ifndef PMU_ESTIMATOR_M_SHARED_STAGES_H
#define PMU_ESTIMATOR_M_SHARED_STAGES_H

#include <array>
#include <cstdint>
#include <type_traits>

#include "estimator_m/bank_control.h"
#include "estimator_m/bank_frequency.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/correction.h"
#include "estimator_m/estimator_ports.h"
#include "estimator_m/numeric.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/reporting.h"
#include "estimator_m/work_record_table.h"
#include "host/sfun/simstruc.h"

namespace pmu {

inline constexpr int kStageBankA = 0;
inline constexpr int kStageBankB = 1;
inline constexpr int kStageBankCount = 2;
inline constexpr int kStagePhaseCount = 3;

template <int Bank>
using BankConstant = std::integral_constant<int, Bank>;

// f(BankConstant<0>{}) for bank A, f(BankConstant<1>{}) for bank B: a stage
// compiled once per bank, called with a bank known only at run time.
template <class F>
inline void forBank(int bank, F&& f) {
  if (bank == kStageBankA) {
    f(BankConstant<kStageBankA>{});
  } else {
    f(BankConstant<kStageBankB>{});
  }
}

// ---------------------------------------------------------------------------
// Values passed between the stages of one call

struct StepValues {
  double reportRate;                              // the ReportRate input
  FilterBankPrevious previous[kStageBankCount];  // read once, at the start of the call
  BankSelection selection;
  double reportInterval;
  FilterBankStep bank[kStageBankCount];
  TimeBase time;
  double calibrationFrequency;  // the previous step's, for both polynomials and the gain
  double magnitudePolynomial;
  double inverseSincGain;
  OscillatorStage oscillator[kStageBankCount];
  bool pulse[kStageBankCount];  // of each bank's frequency averaging
  std::array<Phasor, kStagePhaseCount> phasePhasors[kStageBankCount];
  BankFrequency frequency[kStageBankCount];
  InUseFrequency inUse;  // Rocof, Frequency and the kept frequencies
  CorrectedSequence corrected;
};

constexpr int bankIndexInUse(const StepValues& v) { return v.selection.activeBank ? kStageBankA : kStageBankB; }

constexpr const FilterBankStep& tuningInUse(const StepValues& v) { return v.bank[bankIndexInUse(v)]; }

// ---------------------------------------------------------------------------
// Record views with constant record numbers

// Ring `RingRecord` of the class's table and its write index.
template <class C, int RingRecord>
inline Ring ringAt(SimStruct* S, const RateConstants& rc) {
  return ringRecordView<C::kTable, RingRecord>(S, rc);
}

// The records of one fractional boxcar: its two unit delays and two rings.
struct BoxcarRecordNumbers {
  int input;
  int runningSum;
  int sumRing;
  int inputRing;
};

template <class C, BoxcarRecordNumbers R>
inline FractionalBoxcarView boxcarView(SimStruct* S, const RateConstants& rc) {
  return FractionalBoxcarView{readDoubleRecord(S, R.input), readDoubleRecord(S, R.runningSum),
                              ringAt<C, R.sumRing>(S, rc), ringAt<C, R.inputRing>(S, rc)};
}

// One range test of the highest of a group of records, first: the tests of
// the lower ones then fold, until a store to an int32 or a boolean (which
// may be the host's record count, for all the compiler knows) comes between.
inline void testRecordRange(SimStruct* S, int highestRecord) { (void)stepRecordData(S, highestRecord); }

constexpr int highestRecord(BoxcarRecordNumbers r) {
  const int a = r.input > r.runningSum ? r.input : r.runningSum;
  const int b = r.sumRing > r.inputRing ? r.sumRing : r.inputRing;
  return a > b ? a : b;
}

// One step of a fractional boxcar, its records read right where it runs.
template <class C, BoxcarRecordNumbers R>
inline FractionalBoxcarStep boxcarOnRecords(SimStruct* S, double x, bool reset, const BoxcarWindow& window,
                                            const RateConstants& rc) {
  constexpr int highestRing = R.sumRing > R.inputRing ? R.sumRing : R.inputRing;
  constexpr int highestIndex = C::kTable[highestRing].link;
  testRecordRange(S, highestIndex > highestRecord(R) ? highestIndex : highestRecord(R));
  return runFractionalBoxcar(x, reset, window, boxcarView<C, R>(S, rc));
}

// A boxcar on the class's records as a unit's view member: the units that
// take a view type (polar smoothing) then run it through the overload
// below, which reads its records where it runs.
template <class C, BoxcarRecordNumbers R>
struct BoxcarOnRecords {
  SimStruct* S;
  const RateConstants* rc;
};

template <class C, BoxcarRecordNumbers R>
inline FractionalBoxcarStep runFractionalBoxcar(double x, bool reset, const BoxcarWindow& window,
                                                const BoxcarOnRecords<C, R>& boxcar) {
  return boxcarOnRecords<C, R>(boxcar.S, x, reset, window, *boxcar.rc);
}

// The records of a staggered boxcar: four unit delays, the two pulse flags
// kept from the previous step, three rings (falling-edge sums, rising-edge
// sums, inputs) and the pulse counter.
struct StaggeredRecordNumbers {
  int fallingInput, fallingSum, risingInput, risingSum;
  int pulseFlag, notPulseFlag;
  int fallingSumRing, risingSumRing, inputRing;
  int pulseCounter;
};

// The records that the shared stages read of one bank, and of the block.
struct BankRecordNumbers {
  int latchedReportRate, nominalFrequency, tuningFrequency, averagingMultiplier, settleTime;
  int bankSettled, settleEdge;  // booleans: this bank's last bankSettled, its edge flag
  int restartTest;              // boolean: what this bank's restart test reads
  int oscillatorPhase, bankAngle, averagedFrequency;
  StaggeredRecordNumbers frequencyAveraging;
};

struct StageRecordNumbers {
  int activeBank;    // boolean, for the selection
  int retuneSource;  // the frequency a restarting bank is tuned to
  int weightReportOffset, calibrationFrequency;
  int strobeReportOffset, strobeTimeTag, reportedValues, angle, reportedAngle;
  BankRecordNumbers bank[kStageBankCount];
};

template <StaggeredRecordNumbers R>
inline StaggeredBoxcarState staggeredState(SimStruct* S) {
  const bool notPulse = readBooleanRecord(S, R.notPulseFlag);
  const bool pulse = readBooleanRecord(S, R.pulseFlag);
  return StaggeredBoxcarState{readDoubleRecord(S, R.fallingInput), readDoubleRecord(S, R.fallingSum),
                              readDoubleRecord(S, R.risingInput),  readDoubleRecord(S, R.risingSum),
                              pulse,                               notPulse};
}

// The frequency path of bank Bank.
template <class C, int Bank>
inline FrequencyPathView frequencyPathView(SimStruct* S, const RateConstants& rc) {
  constexpr BankRecordNumbers r = C::kRecords.bank[Bank];
  return FrequencyPathView{readDoubleRecord(S, r.bankAngle),
                           readDoubleRecord(S, r.averagedFrequency),
                           staggeredState<r.frequencyAveraging>(S),
                           ringAt<C, r.frequencyAveraging.fallingSumRing>(S, rc),
                           ringAt<C, r.frequencyAveraging.risingSumRing>(S, rc),
                           ringAt<C, r.frequencyAveraging.inputRing>(S, rc)};
}

template <class C, int Bank>
inline FilterBankPrevious readFilterBankPrevious(SimStruct* S) {
  constexpr BankRecordNumbers r = C::kRecords.bank[Bank];
  const bool settleEdge = readBooleanRecord(S, r.settleEdge);
  const bool settled = readBooleanRecord(S, r.bankSettled);
  const int32_t rate = readInt32Record(S, r.latchedReportRate);
  return FilterBankPrevious{rate,
                            readDoubleRecord(S, r.nominalFrequency),
                            readDoubleRecord(S, r.tuningFrequency),
                            readDoubleRecord(S, r.averagingMultiplier),
                            readDoubleRecord(S, r.settleTime),
                            settled,
                            settleEdge};
}

// ---------------------------------------------------------------------------
// The stages

// The requested rate, both rises, the selection, both restarts and rate
// latches, the rate in use and its interval.
template <class C>
inline void bankSelectionStage(SimStruct* S, StepValues& v, typename C::Signals& out) {
  const SelectionRecords selection{readBooleanRecord(S, C::kRecords.activeBank),
                                   readBooleanRecord(S, C::kRecords.bank[kStageBankA].restartTest),
                                   readBooleanRecord(S, C::kRecords.bank[kStageBankB].restartTest)};
  v.previous[kStageBankB] = readFilterBankPrevious<C, kStageBankB>(S);
  v.previous[kStageBankA] = readFilterBankPrevious<C, kStageBankA>(S);
  v.reportRate = readRealInput(S, kReportRatePort);
  v.selection = selectBanks(v.reportRate, selection, v.previous[kStageBankA], v.previous[kStageBankB]);
  v.reportInterval = reportInterval(v.selection.reportRateInUse);

  out.requestedReportRate = v.selection.request.requestedReportRate;
  out.reportRateInUse = v.selection.reportRateInUse;
  out.reportInterval = v.reportInterval;
  out.bank[kStageBankA].latchedReportRate = v.selection.latchedReportRateA;
  out.bank[kStageBankB].latchedReportRate = v.selection.latchedReportRateB;
  out.flags.activeBank = v.selection.activeBank;
  out.flags.bankRestart[kStageBankA] = v.selection.bankRestartA;
  out.flags.bankRestart[kStageBankB] = v.selection.bankRestartB;
}

// Each bank's latches and windows. Both banks read the same retune source,
// the previous step's C::kRecords.retuneSource; C::storeTuning keeps what
// the class's update copies of them.
template <class C>
inline void bankTuningStage(SimStruct* S, StepValues& v, typename C::Signals& out, const RateConstants& rc) {
  const double candidate = nominalFrequencyCandidate(v.reportRate);
  const double retune = readDoubleRecord(S, C::kRecords.retuneSource);
  const bool restart[kStageBankCount] = {v.selection.bankRestartA, v.selection.bankRestartB};
  const int32_t latchedRate[kStageBankCount] = {v.selection.latchedReportRateA, v.selection.latchedReportRateB};
  for (int c = kStageBankA; c < kStageBankCount; ++c) {
    v.bank[c] = tuneBank(C::kParameters, restart[c], latchedRate[c], candidate, retune, v.previous[c], rc);
    C::storeTuning(out.bank[c], v.bank[c]);
  }
}

// The time tag of the bank in use, its place among the report instants and
// the report weight.
template <class C>
inline void timeBaseStage(SimStruct* S, StepValues& v, typename C::Signals& out) {
  const double previousOffset = readDoubleRecord(S, C::kRecords.weightReportOffset);
  v.time = timeBase(readRealInput(S, kSampleClockPort), tuningInUse(v).groupDelay, v.reportInterval, previousOffset);
  out.sample.timeTag = v.time.timeTag;
  out.reportOffset = v.time.offset.reportOffset;
  out.reportWeight = v.time.reportWeight;
}

// The magnitude polynomial and inverseSincGain at the previous step's
// calibration frequency, for the tuning and base window of the bank in use.
template <class C>
inline void magnitudeCalibrationStage(SimStruct* S, StepValues& v, typename C::Signals& out) {
  v.calibrationFrequency = readDoubleRecord(S, C::kRecords.calibrationFrequency);
  const FilterBankStep& b = tuningInUse(v);
  v.magnitudePolynomial =
      calibrationPolynomial(v.calibrationFrequency, readCoefficients(S, kMagnitudeCoefficientsPort));
  v.inverseSincGain = inverseSincGain(v.calibrationFrequency, b.tuningFrequency, b.baseWindow);
  out.magnitudePolynomial = v.magnitudePolynomial;
  out.inverseSincGain = v.inverseSincGain;
}

// Both oscillators and their reference phases, from the clock fraction
// shared by both banks.
template <class C>
inline void bankOscillatorStage(SimStruct* S, StepValues& v, typename C::Signals& out, const RateConstants& rc) {
  const double previousB = readDoubleRecord(S, C::kRecords.bank[kStageBankB].oscillatorPhase);
  const double previousA = readDoubleRecord(S, C::kRecords.bank[kStageBankA].oscillatorPhase);
  const double previous[kStageBankCount] = {previousA, previousB};
  const double fraction = clockFraction(readRealInput(S, kSampleClockPort)).fraction;
  for (int c = kStageBankA; c < kStageBankCount; ++c) {
    const FilterBankStep& b = v.bank[c];
    v.oscillator[c] =
        oscillatorStage(b.tuningFrequency, b.nominalFrequency, b.groupDelay, previous[c], fraction, rc);
    out.bank[c].oscillatorPhase = v.oscillator[c].phase;
  }
}

// What a bank's twelve demodulation boxcars share in a step: the reset,
// the oscillator, the gain and the window.
struct DemodulationBank {
  bool reset;
  OscillatorRotor rotor;
  double gain;
  BoxcarWindow window;
};

template <int Bank>
inline DemodulationBank demodulationBank(const StepValues& v, const RateConstants& rc) {
  const FilterBankStep& tuning = v.bank[Bank];
  return DemodulationBank{tuning.bankRestart, v.oscillator[Bank].rotor, demodulationGain(tuning.tuningFrequency),
                          demodulationWindow(tuning.baseWindow, rc)};
}

// One phase of bank Bank on the class's records, each boxcar's read where
// it runs.
template <class C, int Bank, int Phase>
inline DemodulatedPhase demodulatePhaseOnRecords(SimStruct* S, double sample, const DemodulationBank& d,
                                                 const RateConstants& rc) {
  return demodulatePhaseWith(sample, d.rotor, d.gain, [&](auto k, double x) {
    return boxcarOnRecords<C, C::demodulationBoxcar(Bank, Phase, decltype(k)::value)>(S, x, d.reset, d.window, rc);
  });
}

// The bank's pulse generator (of its frequency averaging).
template <class C, int Bank>
inline void pulseStage(SimStruct* S, StepValues& v, typename C::Signals& out, const RateConstants& rc) {
  v.pulse[Bank] = pulseGenerator(counterRecord(S, C::kRecords.bank[Bank].frequencyAveraging.pulseCounter), rc);
  C::pulseFlag(out, Bank) = v.pulse[Bank];
}

// The bank's angle, instantaneous and averaged frequency and ROCOF, from
// its own uncorrected phasors; C::storeAveraging keeps the averaging's sums
// and multiplier.
template <class C, int Bank>
[[gnu::flatten]] inline void frequencyPathStage(SimStruct* S, StepValues& v, typename C::Signals& out,
                                                const RateConstants& rc) {
  const FrequencyPathView view = frequencyPathView<C, Bank>(S, rc);
  const FilterBankStep& b = v.bank[Bank];
  const BankFrequency& f = v.frequency[Bank] =
      bankFrequency(v.phasePhasors[Bank], v.oscillator[Bank].rotor, b.nominalFrequency, b.baseWindow,
                    b.averagingMultiplier, v.pulse[Bank], view, rc);
  auto& s = out.bank[Bank];
  s.bankAngle = f.bankAngle;
  s.instantaneousFrequency = f.instantaneousFrequency;
  C::storeAveraging(s, f);
  s.averagedFrequency = f.averagedFrequency;
  s.bankRocof = f.bankRocof;
}

// The strobe and the reported values; the seven outputs, with the two reads
// of HoldReported, Angle formed between them.
template <class C>
inline void reportingStage(SimStruct* S, const ReportableValues& previous, const StepValues& v,
                           typename C::Signals& out) {
  const double reportedAngleBefore = readDoubleRecord(S, C::kRecords.reportedAngle);
  const double angleBefore = readDoubleRecord(S, C::kRecords.angle);
  const ReportableValues held = readFourDoubleRecord<ReportableValues>(S, C::kRecords.reportedValues);
  const double timeTagBefore = readDoubleRecord(S, C::kRecords.strobeTimeTag);
  const double offsetBefore = readDoubleRecord(S, C::kRecords.strobeReportOffset);
  const ReportInterpolation report =
      interpolateReport(v.time, v.reportInterval, offsetBefore, timeTagBefore, out.sample, previous, held);
  out.reported = report.reported;
  writeReportableOutputs(S, selectOutputs(readHoldReported(S), report.reported, out.sample));

  out.angle = phasorAngle(v.corrected.positive);
  out.reportedAngle = reportedAngle(report.strobe, v.time.reportWeight, out.angle, angleBefore, reportedAngleBefore);
  writeRealOutput(S, kAnglePort, selectOutput(readHoldReported(S), out.reportedAngle, out.angle));

  writeReportStrobe(S, report.strobe);
  writeReportRateInUse(S, v.selection.reportRateInUse);
  out.flags.reportStrobe = report.strobe;
}

// The negations of both bankSettled values read in the selection and of
// activeBank, for the next step's rises and restart tests.
template <class C>
inline void bankEdgeStage(const StepValues& v, typename C::Signals& out) {
  const BankEdgeFlags edges = bankEdgeFlags(v.previous[kStageBankA].bankSettled,
                                            v.previous[kStageBankB].bankSettled, v.selection.activeBank);
  out.flags.settleEdge[kStageBankA] = edges.settleEdgeA;
  out.flags.settleEdge[kStageBankB] = edges.settleEdgeB;
  out.flags.notActiveBank = edges.notActiveBank;
}

// Each bank's settle time and whether it has settled. A class whose settle
// sum counts the second averaging's window gives its multipliers; the other
// passes zeros, which it ignores.
template <class C>
inline void settleStage(const StepValues& v, const double (&secondWindowMultiplier)[kStageBankCount],
                        typename C::Signals& out, const RateConstants& rc) {
  for (int c = kStageBankA; c < kStageBankCount; ++c) {
    const FilterBankStep& b = v.bank[c];
    const double spanSum =
        settleSpanSum(C::kParameters, b.filterSpan, b.averagingMultiplier, secondWindowMultiplier[c]);
    const BankSettle settle = settleBank(b.bankRestart, v.previous[c].settleTime, spanSum, b.baseWindow, rc);
    out.bank[c].settleTime = settle.settleTime;
    out.flags.bankSettled[c] = settle.bankSettled;
  }
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_SHARED_STAGES_H
