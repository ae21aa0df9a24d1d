// The stages of the P-class measurement step, on the block's work records.
//
// The stages the P class runs as the M class does (selection, tuning, time
// base, calibration, oscillators, frequency paths, reporting, edge flags,
// settle timers) are the shared ones of estimator_m/shared_stages.h, on
// the P-class records that PClass names. Each per-bank stage is compiled
// once per bank, so that every record number is a constant of the build;
// results go straight into BlockSignals, which the update copies into the
// state records. What a later stage of the same call needs passes in
// PStep. State records are only read here; rings, write indices and pulse
// counters are advanced by the boxcars and pulse generators, once per call.
//
// Against the M class: the phasors come straight from the demodulation
// boxcars, the correction factor is formed before the demodulation (it has
// no ROCOF term) and the corrected phasors right after it, and the tracked
// frequency comes after the outputs, so that it reaches only the restarts
// of later steps. mdlOutputs calls the stages in this order.
#ifndef PMU_ESTIMATOR_P_P_STEP_H
#define PMU_ESTIMATOR_P_P_STEP_H

#include <array>
#include <cstdint>

#include "estimator_m/bank_control.h"
#include "estimator_m/bank_frequency.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/correction.h"
#include "estimator_m/estimator_ports.h"
#include "estimator_m/numeric.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/shared_stages.h"
#include "estimator_m/work_record_table.h"
#include "estimator_p/p_records.h"
#include "estimator_p/tracked_frequency.h"
#include "host/sfun/simstruc.h"

namespace pmu::p {

// ---------------------------------------------------------------------------
// The P class's records, for the stages it shares with the M class

constexpr StaggeredRecordNumbers averagingRecords(int c, Averaging a) {
  return StaggeredRecordNumbers{averagingRecord(c, a, kFallingInput), averagingRecord(c, a, kFallingSum),
                                averagingRecord(c, a, kRisingInput),  averagingRecord(c, a, kRisingSum),
                                pulseFlagRecord(c, a),                notPulseFlagRecord(c, a),
                                fallingSumRing(c, a),                 risingSumRing(c, a),
                                averagingInputRing(c, a),             pulseCounterRecord(c, a)};
}

constexpr BankRecordNumbers stageBankRecords(int c) {
  return BankRecordNumbers{latchedReportRateRecord(c),
                           nominalFrequencyRecord(c),
                           tuningFrequencyRecord(c),
                           averagingRecord(c, kFrequencyAveraging, kMultiplier),
                           settleTimeRecord(c),
                           bankSettledRecord(c),
                           settleEdgeRecord(c),
                           restartTestRecord(c),
                           oscillatorPhaseRecord(c),
                           bankAngleRecord(c),
                           averagedFrequencyRecord(c),
                           averagingRecords(c, kFrequencyAveraging)};
}

struct PClass {
  using Signals = BlockSignals;
  static constexpr const WorkRecordTable<kRecordCount>& kTable = kPRecordTable;
  static constexpr const EstimatorClassParameters& kParameters = kPClassParameters;
  // A restarting bank is tuned to the tracked frequency.
  static constexpr StageRecordNumbers kRecords{kActiveBankRecord,
                                               kRestartTrackedFrequencyRecord,
                                               kWeightReportOffsetRecord,
                                               kCalibrationFrequencyRecord,
                                               kStrobeReportOffsetRecord,
                                               kStrobeTimeTagRecord,
                                               kReportedValuesRecord,
                                               kAngleRecord,
                                               kReportedAngleRecord,
                                               {stageBankRecords(kBankA), stageBankRecords(kBankB)}};

  static constexpr BoxcarRecordNumbers demodulationBoxcar(int bank, int phase, int k) {
    const int b = demodulationBoxcarNumber(bank, phase, static_cast<DemodulationBoxcar>(k));
    return BoxcarRecordNumbers{boxcarInputRecord(b), boxcarSumRecord(b), boxcarSumRing(b), boxcarInputRing(b)};
  }

  // The P class latches no windowMultiplier and keeps nominalFrequency with
  // the oscillators, averagingMultiplier with the frequency averaging.
  static void storeTuning(BankSignals& s, const FilterBankStep& b) {
    s.tuningFrequency = b.tuningFrequency;
    s.baseWindow = b.baseWindow;
    s.groupDelay = b.groupDelay;
  }
  static boolean_T& pulseFlag(BlockSignals& out, int bank) { return out.flags.pulse[bank][kFrequencyAveraging]; }
  static void storeAveraging(BankSignals& s, const BankFrequency& f) {
    AveragingSignals& a = s.averaging[kFrequencyAveraging];
    a.fallingSum = f.averaging.sum1;
    a.multiplier = f.averagingMultiplier;
    a.risingSum = f.averaging.sum2;
  }
};

// ---------------------------------------------------------------------------
// Values passed between the stages of one call

struct PStep : StepValues {
  Phasor correctionFactor;
  double secondWindowMultiplier[kBankCount];  // for the settle thresholds
};

// ---------------------------------------------------------------------------
// The stages, in step order (1 to 4, 10, 11 and 13 are the shared ones)

// 5: both oscillators, nominal frequencies and reference phases, the phase
// polynomial, and the correction factor of the bank in use, which without
// a ROCOF term needs nothing of the frequency paths.
inline void correctionFactorStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  bankOscillatorStage<PClass>(S, p, out, rc);
  out.bank[kBankA].nominalFrequency = p.bank[kBankA].nominalFrequency;
  out.bank[kBankB].nominalFrequency = p.bank[kBankB].nominalFrequency;
  out.phasePolynomial = calibrationPolynomial(p.calibrationFrequency, readCoefficients(S, kPhaseCoefficientsPort));
  out.correctionPhase = correctionPhase(p.oscillator[bankIndexInUse(p)]);
  p.correctionFactor = correctionFactor(p.inverseSincGain, p.magnitudePolynomial,
                                        correctionAngle(out.correctionPhase, out.phasePolynomial));
  out.correctionFactor = p.correctionFactor;
}

// 6, for one bank: phases a, b, c through their four boxcars each; the
// filtered pairs are the bank's phase phasors as they are.
template <int Bank, int Phase>
inline void demodulatePhaseStage(SimStruct* S, double sample, const DemodulationBank& d, PStep& p, BankSignals& s,
                                 const RateConstants& rc) {
  const DemodulatedPhase r = demodulatePhaseOnRecords<PClass, Bank, Phase>(S, sample, d, rc);
  BoxcarDelays* delays = s.demodulation[Phase];
  delays[kSine1] = BoxcarDelays{r.sine1.input, r.sine1.runningSum};
  delays[kSine2] = BoxcarDelays{r.sine2.input, r.sine2.runningSum};
  delays[kCosine1] = BoxcarDelays{r.cosine1.input, r.cosine1.runningSum};
  delays[kCosine2] = BoxcarDelays{r.cosine2.input, r.cosine2.runningSum};
  p.phasePhasors[Bank][Phase] = r.filtered;
  s.phasePhasor[Phase] = r.filtered;
}

template <int Bank>
[[gnu::flatten]] inline void demodulationStage(SimStruct* S, const std::array<double, kPhaseCount>& samples, PStep& p,
                                               BlockSignals& out, const RateConstants& rc) {
  const DemodulationBank d = demodulationBank<Bank>(p, rc);
  BankSignals& s = out.bank[Bank];
  demodulatePhaseStage<Bank, 0>(S, samples[0], d, p, s, rc);
  demodulatePhaseStage<Bank, 1>(S, samples[1], d, p, s, rc);
  demodulatePhaseStage<Bank, 2>(S, samples[2], d, p, s, rc);
}

// 7: the phasors of the bank in use corrected and combined into Magnitude.
inline void correctionStage(PStep& p, BlockSignals& out) {
  const std::array<Phasor, kPhaseCount>& ph = p.phasePhasors[bankIndexInUse(p)];
  p.corrected = correctPositiveSequence(p.correctionFactor, ph[0], ph[1], ph[2]);
  out.sample.magnitude = p.corrected.magnitude;
}

// 8: the bank's frequency-averaging pulse, then its angle, instantaneous
// and averaged frequency and ROCOF, from its own uncorrected phasors.
template <int Bank>
inline void frequencyPathStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  pulseStage<PClass, Bank>(S, p, out, rc);
  pmu::frequencyPathStage<PClass, Bank>(S, p, out, rc);
}

// 9: Rocof and Frequency of the bank in use (and the frequency that stage
// 14 keeps for the next calibration).
inline void frequencyStage(PStep& p, BlockSignals& out) {
  p.inUse = selectInUseFrequency(p.selection.activeBank, p.frequency[kBankA], p.frequency[kBankB]);
  out.sample.frequency = p.inUse.frequency;
  out.sample.rocof = p.inUse.rocof;
}

// 12, for one bank: the records of its second averaging, its inputs and
// what the update copies of it.
template <int Bank>
inline SecondAveragingView secondAveragingView(SimStruct* S, const RateConstants& rc) {
  constexpr StaggeredRecordNumbers r = averagingRecords(Bank, kSecondAveraging);
  return SecondAveragingView{counterRecord(S, r.pulseCounter),
                             staggeredState<r>(S),
                             readDoubleRecord(S, averagingRecord(Bank, kSecondAveraging, kMultiplier)),
                             ringAt<PClass, r.fallingSumRing>(S, rc),
                             ringAt<PClass, r.risingSumRing>(S, rc),
                             ringAt<PClass, r.inputRing>(S, rc)};
}

template <int Bank>
inline SecondAveragingInput secondAveragingInput(const PStep& p) {
  const FilterBankStep& b = p.bank[Bank];
  return SecondAveragingInput{p.frequency[Bank].averagedFrequency, b.bankRestart, b.averagingMultiplier,
                              b.baseWindow};
}

template <int Bank>
inline void storeSecondAveraging(const SecondAveraging& a, PStep& p, BlockSignals& out) {
  AveragingSignals& s = out.bank[Bank].averaging[kSecondAveraging];
  s.fallingSum = a.averaging.sum1;
  s.multiplier = a.multiplier;
  s.risingSum = a.averaging.sum2;
  out.bank[Bank].secondWindowMultiplier = p.secondWindowMultiplier[Bank] = a.windowMultiplier;
}

// 12: both banks' second averagings and the tracked frequency, from the
// bank in use; then the negations of the frequency-averaging pulses.
[[gnu::flatten]] inline void trackedFrequencyStage(SimStruct* S, PStep& p, BlockSignals& out,
                                                   const RateConstants& rc) {
  const double previousTracked = readDoubleRecord(S, kSlewTrackedFrequencyRecord);
  const SecondAveragingView views[kBankCount] = {secondAveragingView<kBankA>(S, rc),
                                                 secondAveragingView<kBankB>(S, rc)};
  const SecondAveragingInput in[kBankCount] = {secondAveragingInput<kBankA>(p), secondAveragingInput<kBankB>(p)};
  const TrackedFrequencyStage t =
      trackFrequency(in, views, p.selection.activeBank, p.frequency[bankIndexInUse(p)].limits, previousTracked, rc);
  storeSecondAveraging<kBankA>(t.bank[kBankA], p, out);
  storeSecondAveraging<kBankB>(t.bank[kBankB], p, out);
  out.trackedFrequency = t.trackedFrequency;
  for (int c = kBankA; c < kBankCount; ++c) {
    out.flags.pulse[c][kSecondAveraging] = t.bank[c].pulse;
    out.flags.notPulse[c][kSecondAveraging] = !t.bank[c].pulse;
  }
  for (int c = kBankA; c < kBankCount; ++c) {
    out.flags.notPulse[c][kFrequencyAveraging] = !p.pulse[c];
  }
}

// 14: kept for the next step's calibration.
inline void keptFrequencyStage(const PStep& p, BlockSignals& out) {
  out.calibrationFrequency = p.inUse.calibrationFrequency;
}

}  // namespace pmu::p

#endif  // PMU_ESTIMATOR_P_P_STEP_H
