// The stages of the M-class measurement step, on the block's work records.
//
// Each stage maps record numbers to the previous values and ring views that
// the stage units take, calls the units, and leaves in BlockSignals what
// the update copies into the state records (and the step's other block
// signals). What a later stage of the same call needs passes in MStep.
// State records are only read here; rings, write indices and pulse counters
// are advanced by the boxcars and pulse generators, once per call.
//
// The per-bank stages take the bank's index and run the same code for bank
// A and bank B; every other stage takes the bank in use from the selection.
// mdlOutputs calls the stages in the order of the step frame.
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
#include "estimator_m/work_record_table.h"
#include "host/sfun/simstruc.h"

namespace pmu::m {

// ---------------------------------------------------------------------------
// Values passed between the stages of one call

struct MStep {
  double reportRate;                        // the ReportRate input
  FilterBankPrevious previous[kBankCount];  // read once, at the start of the call
  BankSelection selection;
  double reportInterval;
  FilterBankStep bank[kBankCount];
  TimeBase time;
  double calibrationFrequency;  // the previous step's, for both polynomials and the gain
  double magnitudePolynomial;
  double inverseSincGain;
  OscillatorStage oscillator[kBankCount];
  double correctionPhase;
  double phasePolynomial;
  bool pulse[kBankCount];
  std::array<Phasor, kPhaseCount> phasePhasors[kBankCount];
  BankFrequency frequency[kBankCount];
  InUseFrequency inUse;  // Rocof, Frequency and the two kept frequencies
  CorrectedSequence corrected;
};

constexpr int inUseBank(const MStep& m) { return m.selection.activeBank ? kBankA : kBankB; }

constexpr const FilterBankStep& tuningInUse(const MStep& m) { return m.bank[inUseBank(m)]; }

// ---------------------------------------------------------------------------
// Views of one bank's records

inline FilterBankPrevious readFilterBankPrevious(SimStruct* S, int bank) {
  return FilterBankPrevious{readInt32Record(S, latchedReportRateRecord(bank)),
                            readDoubleRecord(S, nominalFrequencyRecord(bank)),
                            readDoubleRecord(S, tuningFrequencyRecord(bank)),
                            readDoubleRecord(S, averagingMultiplierRecord(bank)),
                            readDoubleRecord(S, settleTimeRecord(bank)),
                            readBooleanRecord(S, bankSettledRecord(bank)),
                            readBooleanRecord(S, settleEdgeRecord(bank))};
}

inline SelectionRecords readSelectionRecords(SimStruct* S) {
  return SelectionRecords{readBooleanRecord(S, kActiveBankRecord), readBooleanRecord(S, restartTestRecord(kBankA)),
                          readBooleanRecord(S, restartTestRecord(kBankB))};
}

inline FractionalBoxcarView pipelineBoxcarView(SimStruct* S, int bank, int phase, PipelineBoxcar boxcar,
                                               const RateConstants& rc) {
  const int first = pipelineFirstRecord(bank, phase);
  const BoxcarDelays& d = kPipelineBoxcarDelays[boxcar];
  return FractionalBoxcarView{readDoubleRecord(S, first + d.input), readDoubleRecord(S, first + d.runningSum),
                              mRing(S, pipelineSumRing(bank, phase, boxcar), rc),
                              mRing(S, pipelineInputRing(bank, phase, boxcar), rc)};
}

inline UnwrapView pipelineUnwrapView(SimStruct* S, int bank, int phase, PipelineDelay angle, PipelineDelay unwrapped) {
  const int first = pipelineFirstRecord(bank, phase);
  return UnwrapView{readDoubleRecord(S, first + angle), readDoubleRecord(S, first + unwrapped)};
}

inline std::array<DemodulationPhaseView, kPhaseCount> demodulationViews(SimStruct* S, int bank,
                                                                        const RateConstants& rc) {
  std::array<DemodulationPhaseView, kPhaseCount> v;
  for (int p = 0; p < kPhaseCount; ++p) {
    v[p] = DemodulationPhaseView{pipelineBoxcarView(S, bank, p, kSine1, rc), pipelineBoxcarView(S, bank, p, kSine2, rc),
                                 pipelineBoxcarView(S, bank, p, kCosine1, rc),
                                 pipelineBoxcarView(S, bank, p, kCosine2, rc)};
  }
  return v;
}

inline std::array<PolarSmoothingView, kPhaseCount> smoothingViews(SimStruct* S, int bank, const RateConstants& rc) {
  std::array<PolarSmoothingView, kPhaseCount> v;
  for (int p = 0; p < kPhaseCount; ++p) {
    v[p] = PolarSmoothingView{pipelineBoxcarView(S, bank, p, kMagnitude1, rc),
                              pipelineBoxcarView(S, bank, p, kMagnitude2, rc),
                              pipelineUnwrapView(S, bank, p, kPhaseAngle, kUnwrappedAngle),
                              pipelineBoxcarView(S, bank, p, kAngle1, rc),
                              pipelineUnwrapView(S, bank, p, kRewrappedAngle, kSecondUnwrappedAngle),
                              pipelineBoxcarView(S, bank, p, kAngle2, rc)};
  }
  return v;
}

inline FrequencyPathView frequencyPathView(SimStruct* S, int bank, const RateConstants& rc) {
  return FrequencyPathView{
      readDoubleRecord(S, bankAngleRecord(bank)),
      readDoubleRecord(S, averagedFrequencyRecord(bank)),
      StaggeredBoxcarState{readDoubleRecord(S, fallingInputRecord(bank)), readDoubleRecord(S, fallingSumRecord(bank)),
                           readDoubleRecord(S, risingInputRecord(bank)), readDoubleRecord(S, risingSumRecord(bank)),
                           readBooleanRecord(S, pulseFlagRecord(bank)), readBooleanRecord(S, notPulseFlagRecord(bank))},
      mRing(S, fallingSumRing(bank), rc),
      mRing(S, risingSumRing(bank), rc),
      mRing(S, frequencyInputRing(bank), rc)};
}

// What the update copies into one pipeline's unit delays: each boxcar's
// input and running sum, into the records its view read them from, and the
// two unwraps' raw and unwrapped angles.
inline void storePipeline(PipelineSignals& s, const DemodulatedPhase& d, const SmoothedPhase& p) {
  const FractionalBoxcarStep* const boxcars[kPipelineBoxcarCount] = {
      &d.sine1, &d.sine2, &d.cosine1, &d.cosine2, &p.magnitude1, &p.magnitude2, &p.angle1, &p.angle2};
  for (int b = 0; b < kPipelineBoxcarCount; ++b) {
    s.*kPipelineFields[kPipelineBoxcarDelays[b].input] = boxcars[b]->input;
    s.*kPipelineFields[kPipelineBoxcarDelays[b].runningSum] = boxcars[b]->runningSum;
  }
  s.phaseAngle = p.phaseAngle;
  s.unwrappedAngle = p.unwrapped1;
  s.rewrappedAngle = p.rewrapped.angle;
  s.secondUnwrappedAngle = p.unwrapped2;
}

// ---------------------------------------------------------------------------
// The stages, in frame order

// 1: the requested rate, both rises, the selection, both restarts and rate
// latches, the rate in use and its interval.
inline void bankSelectionStage(SimStruct* S, MStep& m, BlockSignals& out) {
  m.reportRate = readRealInput(S, kReportRatePort);
  for (int c = kBankA; c < kBankCount; ++c) {
    m.previous[c] = readFilterBankPrevious(S, c);
  }
  m.selection = selectBanks(m.reportRate, readSelectionRecords(S), m.previous[kBankA], m.previous[kBankB]);
  m.reportInterval = reportInterval(m.selection.reportRateInUse);

  out.requestedReportRate = m.selection.request.requestedReportRate;
  out.reportRateInUse = m.selection.reportRateInUse;
  out.reportInterval = m.reportInterval;
  out.flags.activeBank = m.selection.activeBank;
  out.flags.bankRestart[kBankA] = m.selection.bankRestartA;
  out.flags.bankRestart[kBankB] = m.selection.bankRestartB;
  out.bank[kBankA].latchedReportRate = m.selection.latchedReportRateA;
  out.bank[kBankB].latchedReportRate = m.selection.latchedReportRateB;
}

// 2: each bank's latches (nominal and tuning frequency, averaging
// multiplier) and the windows they give. Both banks read the same retune
// frequency, the previous step's.
inline void bankTuningStage(SimStruct* S, MStep& m, BlockSignals& out, const RateConstants& rc) {
  const double candidate = nominalFrequencyCandidate(m.reportRate);
  const double retune = readDoubleRecord(S, kRetuneFrequencyRecord);
  const bool restart[kBankCount] = {m.selection.bankRestartA, m.selection.bankRestartB};
  const int32_t latchedRate[kBankCount] = {m.selection.latchedReportRateA, m.selection.latchedReportRateB};
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = m.bank[c] =
        tuneBank(kMClassParameters, restart[c], latchedRate[c], candidate, retune, m.previous[c], rc);
    BankSignals& s = out.bank[c];
    s.nominalFrequency = b.nominalFrequency;
    s.windowMultiplier = b.windowMultiplier;
    s.filterSpan = b.filterSpan;
    s.tuningFrequency = b.tuningFrequency;
    s.baseWindow = b.baseWindow;
    s.groupDelay = b.groupDelay;
    s.averagingMultiplier = b.averagingMultiplier;
  }
}

// 3: the time tag of the bank in use, its place among the report instants
// and the report weight.
inline void timeBaseStage(SimStruct* S, MStep& m, BlockSignals& out) {
  m.time = timeBase(readRealInput(S, kSampleClockPort), tuningInUse(m).groupDelay, m.reportInterval,
                    readDoubleRecord(S, kWeightReportOffsetRecord));
  out.sample.timeTag = m.time.timeTag;
  out.reportOffset = m.time.offset.reportOffset;
  out.reportWeight = m.time.reportWeight;
}

// 4: the magnitude polynomial and inverseSincGain at the previous step's
// calibration frequency, for the tuning and base window of the bank in use.
inline void magnitudeCalibrationStage(SimStruct* S, MStep& m, BlockSignals& out) {
  m.calibrationFrequency = readDoubleRecord(S, kCalibrationFrequencyRecord);
  const FilterBankStep& b = tuningInUse(m);
  m.magnitudePolynomial =
      calibrationPolynomial(m.calibrationFrequency, readCoefficients(S, kMagnitudeCoefficientsPort));
  m.inverseSincGain = inverseSincGain(m.calibrationFrequency, b.tuningFrequency, b.baseWindow);
  out.magnitudePolynomial = m.magnitudePolynomial;
  out.inverseSincGain = m.inverseSincGain;
}

// 5: both oscillators and reference phases; the correction phase of the
// bank in use.
inline void oscillatorAdvanceStage(SimStruct* S, MStep& m, BlockSignals& out, const RateConstants& rc) {
  const double fraction = clockFraction(readRealInput(S, kSampleClockPort)).fraction;
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = m.bank[c];
    m.oscillator[c] = oscillatorStage(b.tuningFrequency, b.nominalFrequency, b.groupDelay,
                                      readDoubleRecord(S, oscillatorPhaseRecord(c)), fraction, rc);
    out.bank[c].oscillatorPhase = m.oscillator[c].phase;
  }
  m.correctionPhase = correctionPhase(m.oscillator[inUseBank(m)]);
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
  m.pulse[bank] = pulseGenerator(counterRecord(S, pulseCounterRecord(bank)), rc);
  out.flags.pulse[bank] = m.pulse[bank];
}

// 8 (and 10): demodulation of phases a, b, c through their four boxcars,
// then their polar smoothing, into the bank's phase phasors.
inline void demodulationStage(SimStruct* S, int bank, const std::array<double, kPhaseCount>& samples, MStep& m,
                              BlockSignals& out, const RateConstants& rc) {
  const FilterBankStep& b = m.bank[bank];
  const BankDemodulation demodulated = demodulateBank(samples, m.oscillator[bank].rotor, b.tuningFrequency,
                                                      b.baseWindow, b.bankRestart, demodulationViews(S, bank, rc), rc);
  const SmoothingWindows windows = smoothingWindows(b.baseWindow, b.windowMultiplier, b.filterSpan, rc);
  const BankSmoothing smoothed = smoothBank(demodulated, b.bankRestart, windows, smoothingViews(S, bank, rc));
  m.phasePhasors[bank] = smoothed.phasePhasors;
  BankSignals& s = out.bank[bank];
  for (int p = 0; p < kPhaseCount; ++p) {
    storePipeline(s.phase[p], demodulated.phases[p], smoothed.phases[p]);
    s.phasePhasor[p] = smoothed.phasePhasors[p];
  }
}

// 9 (and 10): the bank's angle, instantaneous and averaged frequency and
// ROCOF, from its own uncorrected phasors.
inline void frequencyPathStage(SimStruct* S, int bank, MStep& m, BlockSignals& out, const RateConstants& rc) {
  const FilterBankStep& b = m.bank[bank];
  const BankFrequency& f = m.frequency[bank] =
      bankFrequency(m.phasePhasors[bank], m.oscillator[bank].rotor, b.nominalFrequency, b.baseWindow,
                    b.averagingMultiplier, m.pulse[bank], frequencyPathView(S, bank, rc), rc);
  BankSignals& s = out.bank[bank];
  s.bankAngle = f.bankAngle;
  s.instantaneousFrequency = f.instantaneousFrequency;
  s.fallingSum = f.averaging.sum1;
  s.risingSum = f.averaging.sum2;
  s.averagedFrequency = f.averagedFrequency;
  s.bankRocof = f.bankRocof;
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
  const std::array<Phasor, kPhaseCount>& p = m.phasePhasors[inUseBank(m)];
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
  const ReportInterpolation report =
      interpolateReport(m.time, m.reportInterval, readDoubleRecord(S, kStrobeReportOffsetRecord),
                        readDoubleRecord(S, kStrobeTimeTagRecord), out.sample, previous,
                        readReportValues(S, kReportedValuesRecord));
  out.reported = report.reported;
  out.flags.reportStrobe = report.strobe;
  writeReportableOutputs(S, selectOutputs(readHoldReported(S), report.reported, out.sample));

  out.angle = phasorAngle(m.corrected.positive);
  out.reportedAngle = reportedAngle(report.strobe, m.time.reportWeight, out.angle, readDoubleRecord(S, kAngleRecord),
                                    readDoubleRecord(S, kReportedAngleRecord));
  writeRealOutput(S, kAnglePort, selectOutput(readHoldReported(S), out.reportedAngle, out.angle));

  writeReportStrobe(S, report.strobe);
  writeReportRateInUse(S, m.selection.reportRateInUse);
}

// 14: the negations the next step reads: of both bankSettled values read in
// stage 1, of activeBank, of both pulse flags.
inline void negationStage(const MStep& m, BlockSignals& out) {
  const BankEdgeFlags edges =
      bankEdgeFlags(m.previous[kBankA].bankSettled, m.previous[kBankB].bankSettled, m.selection.activeBank);
  out.flags.settleEdge[kBankA] = edges.settleEdgeA;
  out.flags.settleEdge[kBankB] = edges.settleEdgeB;
  out.flags.notActiveBank = edges.notActiveBank;
  for (int c = kBankA; c < kBankCount; ++c) {
    out.flags.notPulse[c] = !m.pulse[c];
  }
}

// 15: each bank's settle time and whether it has settled.
inline void settleStage(const MStep& m, BlockSignals& out, const RateConstants& rc) {
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = m.bank[c];
    const BankSettle settle =
        settleBank(b.bankRestart, m.previous[c].settleTime,
                   settleSpanSum(kMClassParameters, b.filterSpan, b.averagingMultiplier), b.baseWindow, rc);
    out.bank[c].settleTime = settle.settleTime;
    out.flags.bankSettled[c] = settle.bankSettled;
  }
}

// 16: kept for the next step's calibration and the next restart's tuning.
inline void keptFrequencyStage(const MStep& m, BlockSignals& out) {
  out.calibrationFrequency = m.inUse.calibrationFrequency;
  out.retuneFrequency = m.inUse.retuneFrequency;
}

}  // namespace pmu::m

#endif  // PMU_ESTIMATOR_M_M_STEP_H
