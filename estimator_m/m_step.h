// The stages of the M-class measurement step, on the block's work records.
//
// The stages the M class runs as the P class does are the shared ones of
// shared_stages.h, on the M-class records that MClass names; the others
// are here. Each stage maps record numbers to the previous values and ring
// views that the stage units take, calls the units, and leaves in
// BlockSignals what the update copies into the state records (and the
// step's other block signals). What a later stage of the same call needs
// passes in MStep. State records are only read here; rings, write indices
// and pulse counters are advanced by the boxcars and pulse generators, once
// per call.
//
// The per-bank stages are compiled once per bank, so that every record
// number is a constant, and take the bank's index at run time; every other
// stage takes the bank in use from the selection. mdlOutputs calls the
// stages in the order of the step frame.
#ifndef PMU_ESTIMATOR_M_M_STEP_H
#define PMU_ESTIMATOR_M_M_STEP_H

#include <array>
#include <cstdint>

#include "estimator_m/bank_control.h"
#include "estimator_m/bank_frequency.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/correction.h"
#include "estimator_m/estimator_ports.h"
#include "estimator_m/m_records.h"
#include "estimator_m/numeric.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/polar_smoothing.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/reporting.h"
#include "estimator_m/shared_stages.h"
#include "estimator_m/work_record_table.h"
#include "host/sfun/simstruc.h"

namespace pmu::m {

// ---------------------------------------------------------------------------
// The M class's records, for the stages it shares with the P class

constexpr BankRecordNumbers stageBankRecords(int c) {
  const StaggeredRecordNumbers averaging{fallingInputRecord(c), fallingSumRecord(c),   risingInputRecord(c),
                                         risingSumRecord(c),    pulseFlagRecord(c),    notPulseFlagRecord(c),
                                         fallingSumRing(c),     risingSumRing(c),      frequencyInputRing(c),
                                         pulseCounterRecord(c)};
  return BankRecordNumbers{latchedReportRateRecord(c), nominalFrequencyRecord(c), tuningFrequencyRecord(c),
                           averagingMultiplierRecord(c), settleTimeRecord(c), bankSettledRecord(c),
                           settleEdgeRecord(c), restartTestRecord(c), oscillatorPhaseRecord(c), bankAngleRecord(c),
                           averagedFrequencyRecord(c), averaging};
}

struct MClass {
  using Signals = BlockSignals;
  static constexpr const WorkRecordTable<kRecordCount>& kTable = kMRecordTable;
  static constexpr const EstimatorClassParameters& kParameters = kMClassParameters;
  // A restarting bank is tuned to the retune frequency.
  static constexpr StageRecordNumbers kRecords{
      kActiveBankRecord,         kRetuneFrequencyRecord, kWeightReportOffsetRecord, kCalibrationFrequencyRecord,
      kStrobeReportOffsetRecord, kStrobeTimeTagRecord,   kReportedValuesRecord,     kAngleRecord,
      kReportedAngleRecord,      {stageBankRecords(kBankA), stageBankRecords(kBankB)}};

  // Boxcar `boxcar` of a pipeline (the first four are its demodulation).
  static constexpr BoxcarRecordNumbers pipelineBoxcar(int bank, int phase, PipelineBoxcar boxcar) {
    const int first = pipelineFirstRecord(bank, phase);
    const BoxcarDelays& d = kPipelineBoxcarDelays[boxcar];
    return BoxcarRecordNumbers{first + d.input, first + d.runningSum, pipelineSumRing(bank, phase, boxcar),
                               pipelineInputRing(bank, phase, boxcar)};
  }
  static constexpr BoxcarRecordNumbers demodulationBoxcar(int bank, int phase, int k) {
    return pipelineBoxcar(bank, phase, static_cast<PipelineBoxcar>(k));
  }

  static void storeTuning(BankSignals& s, const FilterBankStep& b) {
    s.nominalFrequency = b.nominalFrequency;
    s.windowMultiplier = b.windowMultiplier;
    s.filterSpan = b.filterSpan;
    s.tuningFrequency = b.tuningFrequency;
    s.baseWindow = b.baseWindow;
    s.groupDelay = b.groupDelay;
    s.averagingMultiplier = b.averagingMultiplier;
  }
  static boolean_T& pulseFlag(BlockSignals& out, int bank) { return out.flags.pulse[bank]; }
  static void storeAveraging(BankSignals& s, const BankFrequency& f) {
    s.fallingSum = f.averaging.sum1;
    s.risingSum = f.averaging.sum2;
  }
};

// ---------------------------------------------------------------------------
// Values passed between the stages of one call

struct MStep : StepValues {
  double correctionPhase;
  double phasePolynomial;
};

// ---------------------------------------------------------------------------
// The records of one phase's polar smoothing

template <int Bank, int Phase>
inline UnwrapView pipelineUnwrapView(SimStruct* S, PipelineDelay angle, PipelineDelay unwrapped) {
  const int first = pipelineFirstRecord(Bank, Phase);
  return UnwrapView{readDoubleRecord(S, first + angle), readDoubleRecord(S, first + unwrapped)};
}

// The records of one phase's polar smoothing: the two unwraps' previous
// values, read with the view, and the four boxcars, each read where it runs.
template <int Bank, int Phase>
struct SmoothingRecords {
  BoxcarOnRecords<MClass, MClass::pipelineBoxcar(Bank, Phase, kMagnitude1)> magnitude1;
  BoxcarOnRecords<MClass, MClass::pipelineBoxcar(Bank, Phase, kMagnitude2)> magnitude2;
  UnwrapView unwrap1;
  BoxcarOnRecords<MClass, MClass::pipelineBoxcar(Bank, Phase, kAngle1)> angle1;
  UnwrapView unwrap2;
  BoxcarOnRecords<MClass, MClass::pipelineBoxcar(Bank, Phase, kAngle2)> angle2;
};

template <int Bank, int Phase>
inline SmoothingRecords<Bank, Phase> smoothingRecords(SimStruct* S, const RateConstants& rc) {
  return SmoothingRecords<Bank, Phase>{{S, &rc},
                                       {S, &rc},
                                       pipelineUnwrapView<Bank, Phase>(S, kPhaseAngle, kUnwrappedAngle),
                                       {S, &rc},
                                       pipelineUnwrapView<Bank, Phase>(S, kRewrappedAngle, kSecondUnwrappedAngle),
                                       {S, &rc}};
}

// What the update copies into one pipeline's unit delays, in record order:
// each boxcar's input and running sum, into the records its view read them
// from, and the two unwraps' raw and unwrapped angles.
inline void storePipeline(PipelineSignals& s, const DemodulatedPhase& d, const SmoothedPhase& p) {
  s = PipelineSignals{d.sine1.input,      d.sine1.runningSum,      d.sine2.input,      d.sine2.runningSum,
                      d.cosine1.input,    d.cosine1.runningSum,    d.cosine2.input,    d.cosine2.runningSum,
                      p.magnitude1.input, p.magnitude1.runningSum, p.magnitude2.input, p.magnitude2.runningSum,
                      p.phaseAngle,       p.unwrapped1,            p.angle1.input,     p.angle1.runningSum,
                      p.rewrapped.angle,  p.unwrapped2,            p.angle2.input,     p.angle2.runningSum};
}

// ---------------------------------------------------------------------------
// The stages, in frame order

// 1: the requested rate, both rises, the selection, both restarts and rate
// latches, the rate in use and its interval.
inline void bankSelectionStage(SimStruct* S, MStep& m, BlockSignals& out) {
  pmu::bankSelectionStage<MClass>(S, m, out);
}

// 2: each bank's latches (nominal and tuning frequency, averaging
// multiplier) and the windows they give. Both banks read the same retune
// frequency, the previous step's.
inline void bankTuningStage(SimStruct* S, MStep& m, BlockSignals& out, const RateConstants& rc) {
  pmu::bankTuningStage<MClass>(S, m, out, rc);
}

// 3: the time tag of the bank in use, its place among the report instants
// and the report weight.
inline void timeBaseStage(SimStruct* S, MStep& m, BlockSignals& out) { pmu::timeBaseStage<MClass>(S, m, out); }

// 4: the magnitude polynomial and inverseSincGain at the previous step's
// calibration frequency, for the tuning and base window of the bank in use.
inline void magnitudeCalibrationStage(SimStruct* S, MStep& m, BlockSignals& out) {
  pmu::magnitudeCalibrationStage<MClass>(S, m, out);
}

// 5: both oscillators and reference phases; the correction phase of the
// bank in use.
inline void oscillatorAdvanceStage(SimStruct* S, MStep& m, BlockSignals& out, const RateConstants& rc) {
  bankOscillatorStage<MClass>(S, m, out, rc);
  m.correctionPhase = correctionPhase(m.oscillator[bankIndexInUse(m)]);
  out.correctionPhase = m.correctionPhase;
}

// 6.
inline void phaseCalibrationStage(SimStruct* S, MStep& m, BlockSignals& out) {
  m.phasePolynomial = calibrationPolynomial(m.calibrationFrequency, readCoefficients(S, kPhaseCoefficientsPort));
  out.phasePolynomial = m.phasePolynomial;
}

// 7 (and 10 for bank B): the bank's pulse generator; its frequency limits
// are formed with its frequency path (stage 9).
inline void pulseStage(SimStruct* S, int bank, MStep& m, BlockSignals& out, const RateConstants& rc) {
  forBank(bank, [&](auto b) { pmu::pulseStage<MClass, decltype(b)::value>(S, m, out, rc); });
}

// 8 (and 10): demodulation of phases a, b, c through their four boxcars,
// then their polar smoothing, into the bank's phase phasors. The smoothing
// of the three phases runs part by part (smoothPhases), so that their
// chains of library calls and divisions overlap.
template <int Bank, int Phase>
inline void storePhase(const DemodulatedPhase& d, const SmoothedPhase& p, MStep& m, BankSignals& s) {
  storePipeline(s.phase[Phase], d, p);
  m.phasePhasors[Bank][Phase] = p.phasePhasor;
  s.phasePhasor[Phase] = p.phasePhasor;
}

// Every boxcar reads its records where it runs.
template <int Bank>
[[gnu::flatten]] inline void demodulationStage(SimStruct* S, const std::array<double, kPhaseCount>& samples,
                                               MStep& m, BlockSignals& out, const RateConstants& rc) {
  const FilterBankStep& tuning = m.bank[Bank];
  const DemodulationBank bank = demodulationBank<Bank>(m, rc);
  const DemodulatedPhase da = demodulatePhaseOnRecords<MClass, Bank, 0>(S, samples[0], bank, rc);
  const DemodulatedPhase db = demodulatePhaseOnRecords<MClass, Bank, 1>(S, samples[1], bank, rc);
  const DemodulatedPhase dc = demodulatePhaseOnRecords<MClass, Bank, 2>(S, samples[2], bank, rc);
  const SmoothingWindows windows = smoothingWindows(tuning.baseWindow, tuning.windowMultiplier, tuning.filterSpan, rc);
  std::array<SmoothedPhase, kPhaseCount> smoothed;
  smoothPhases(smoothed, {da.filtered, db.filtered, dc.filtered}, bank.reset, windows,
               smoothingRecords<Bank, 0>(S, rc), smoothingRecords<Bank, 1>(S, rc), smoothingRecords<Bank, 2>(S, rc));
  BankSignals& s = out.bank[Bank];
  storePhase<Bank, 0>(da, smoothed[0], m, s);
  storePhase<Bank, 1>(db, smoothed[1], m, s);
  storePhase<Bank, 2>(dc, smoothed[2], m, s);
}

inline void demodulationStage(SimStruct* S, int bank, const std::array<double, kPhaseCount>& samples, MStep& m,
                              BlockSignals& out, const RateConstants& rc) {
  forBank(bank, [&](auto b) { demodulationStage<decltype(b)::value>(S, samples, m, out, rc); });
}

// 9 (and 10): the bank's angle, instantaneous and averaged frequency and
// ROCOF, from its own uncorrected phasors.
inline void frequencyPathStage(SimStruct* S, int bank, MStep& m, BlockSignals& out, const RateConstants& rc) {
  forBank(bank, [&](auto b) { pmu::frequencyPathStage<MClass, decltype(b)::value>(S, m, out, rc); });
}

// 11: Rocof of the bank in use, then its phasors corrected (by a phase term
// that uses this Rocof) and combined into Magnitude. The bank in use's
// other frequencies are selected here with Rocof; stages 12 and 16 take
// them.
inline void correctionStage(MStep& m, BlockSignals& out) {
  const FilterBankStep& b = tuningInUse(m);
  m.inUse = selectInUseFrequency(m.selection.activeBank, m.frequency[kBankA], m.frequency[kBankB]);
  const double phaseTerm = rocofPhaseTerm(b.filterSpan, m.inUse.rocof, b.groupDelay);
  const Phasor factor = correctionFactor(m.inverseSincGain, m.magnitudePolynomial,
                                         correctionAngle(m.correctionPhase, m.phasePolynomial, phaseTerm));
  const std::array<Phasor, kPhaseCount>& p = m.phasePhasors[bankIndexInUse(m)];
  m.corrected = correctPositiveSequence(factor, p[0], p[1], p[2]);
  out.sample.rocof = m.inUse.rocof;
  out.rocofPhaseTerm = phaseTerm;
  out.sample.magnitude = m.corrected.magnitude;
}

// 12.
inline void frequencyStage(const MStep& m, BlockSignals& out) { out.sample.frequency = m.inUse.frequency; }

// 13: the strobe and the reported values; the seven outputs, with the two
// reads of HoldReported, Angle formed between them.
inline void reportingStage(SimStruct* S, const ReportableValues& previous, const MStep& m, BlockSignals& out) {
  pmu::reportingStage<MClass>(S, previous, m, out);
}

// 14: the negations the next step reads: of both bankSettled values read in
// stage 1, of activeBank, of both pulse flags.
inline void negationStage(const MStep& m, BlockSignals& out) {
  bankEdgeStage<MClass>(m, out);
  out.flags.notPulse[kBankA] = !m.pulse[kBankA];
  out.flags.notPulse[kBankB] = !m.pulse[kBankB];
}

// 15: each bank's settle time and whether it has settled; the M class has
// no second averaging.
inline void settleStage(const MStep& m, BlockSignals& out, const RateConstants& rc) {
  pmu::settleStage<MClass>(m, {0.0, 0.0}, out, rc);
}

// 16: kept for the next step's calibration and the next restart's tuning.
inline void keptFrequencyStage(const MStep& m, BlockSignals& out) {
  out.calibrationFrequency = m.inUse.calibrationFrequency;
  out.retuneFrequency = m.inUse.retuneFrequency;
}

}  // namespace pmu::m

#endif  // PMU_ESTIMATOR_M_M_STEP_H
