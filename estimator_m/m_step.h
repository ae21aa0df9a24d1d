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

// The records of one phase's pipeline: its four demodulation boxcars and its
// polar smoothing.
struct PipelineViews {
  DemodulationPhaseView demodulation;
  PolarSmoothingView smoothing;
};

template <int Bank, int Phase>
inline PipelineViews pipelineViews(SimStruct* S, const RateConstants& rc) {
  return PipelineViews{
      DemodulationPhaseView{pipelineBoxcarView(S, Bank, Phase, kSine1, rc), pipelineBoxcarView(S, Bank, Phase, kSine2, rc),
                            pipelineBoxcarView(S, Bank, Phase, kCosine1, rc),
                            pipelineBoxcarView(S, Bank, Phase, kCosine2, rc)},
      PolarSmoothingView{pipelineBoxcarView(S, Bank, Phase, kMagnitude1, rc),
                         pipelineBoxcarView(S, Bank, Phase, kMagnitude2, rc),
                         pipelineUnwrapView(S, Bank, Phase, kPhaseAngle, kUnwrappedAngle),
                         pipelineBoxcarView(S, Bank, Phase, kAngle1, rc),
                         pipelineUnwrapView(S, Bank, Phase, kRewrappedAngle, kSecondUnwrappedAngle),
                         pipelineBoxcarView(S, Bank, Phase, kAngle2, rc)}};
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
  s.sine1Input = d.sine1.input;
  s.sine1Sum = d.sine1.runningSum;
  s.sine2Input = d.sine2.input;
  s.sine2Sum = d.sine2.runningSum;
  s.cosine1Input = d.cosine1.input;
  s.cosine1Sum = d.cosine1.runningSum;
  s.cosine2Input = d.cosine2.input;
  s.cosine2Sum = d.cosine2.runningSum;
  s.magnitude1Input = p.magnitude1.input;
  s.magnitude1Sum = p.magnitude1.runningSum;
  s.magnitude2Input = p.magnitude2.input;
  s.magnitude2Sum = p.magnitude2.runningSum;
  s.phaseAngle = p.phaseAngle;
  s.unwrappedAngle = p.unwrapped1;
  s.angle1Input = p.angle1.input;
  s.angle1Sum = p.angle1.runningSum;
  s.rewrappedAngle = p.rewrapped.angle;
  s.secondUnwrappedAngle = p.unwrapped2;
  s.angle2Input = p.angle2.input;
  s.angle2Sum = p.angle2.runningSum;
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
// then their polar smoothing, into the bank's phase phasors. The smoothing
// of the three phases runs part by part (smoothPhases), so that their
// chains of library calls and divisions overlap.
template <int Bank, int Phase>
inline void storePhase(const DemodulatedPhase& d, const SmoothedPhase& p, MStep& m, BankSignals& s) {
  storePipeline(s.phase[Phase], d, p);
  m.phasePhasors[Bank][Phase] = p.phasePhasor;
  s.phasePhasor[Phase] = p.phasePhasor;
}

// The bank's records are all read before its first ring moves, highest
// phase first, so that the accessor's range tests come together.
template <int Bank>
[[gnu::flatten]] inline void demodulationStage(SimStruct* S, const std::array<double, kPhaseCount>& samples,
                                               MStep& m, BlockSignals& out, const RateConstants& rc) {
  const PipelineViews c = pipelineViews<Bank, 2>(S, rc);
  const PipelineViews b = pipelineViews<Bank, 1>(S, rc);
  const PipelineViews a = pipelineViews<Bank, 0>(S, rc);
  const FilterBankStep& tuning = m.bank[Bank];
  const bool reset = tuning.bankRestart;
  const OscillatorRotor rotor = m.oscillator[Bank].rotor;
  const double gain = demodulationGain(tuning.tuningFrequency);
  const BoxcarWindow window = demodulationWindow(tuning.baseWindow, rc);
  const DemodulatedPhase da = demodulatePhase(samples[0], rotor, gain, reset, window, a.demodulation);
  const DemodulatedPhase db = demodulatePhase(samples[1], rotor, gain, reset, window, b.demodulation);
  const DemodulatedPhase dc = demodulatePhase(samples[2], rotor, gain, reset, window, c.demodulation);
  const SmoothingWindows windows = smoothingWindows(tuning.baseWindow, tuning.windowMultiplier, tuning.filterSpan, rc);
  std::array<SmoothedPhase, kPhaseCount> smoothed;
  smoothPhases(smoothed, {da.filtered, db.filtered, dc.filtered}, reset, windows,
               {&a.smoothing, &b.smoothing, &c.smoothing});
  BankSignals& s = out.bank[Bank];
  storePhase<Bank, 0>(da, smoothed[0], m, s);
  storePhase<Bank, 1>(db, smoothed[1], m, s);
  storePhase<Bank, 2>(dc, smoothed[2], m, s);
}

inline void demodulationStage(SimStruct* S, int bank, const std::array<double, kPhaseCount>& samples, MStep& m,
                              BlockSignals& out, const RateConstants& rc) {
  if (bank == kBankA) {
    demodulationStage<kBankA>(S, samples, m, out, rc);
  } else {
    demodulationStage<kBankB>(S, samples, m, out, rc);
  }
}

// 9 (and 10): the bank's angle, instantaneous and averaged frequency and
// ROCOF, from its own uncorrected phasors.
template <int Bank>
[[gnu::flatten]] inline void frequencyPathStage(SimStruct* S, MStep& m, BlockSignals& out, const RateConstants& rc) {
  const FrequencyPathView view = frequencyPathView(S, Bank, rc);
  const FilterBankStep& b = m.bank[Bank];
  const BankFrequency& f = m.frequency[Bank] =
      bankFrequency(m.phasePhasors[Bank], m.oscillator[Bank].rotor, b.nominalFrequency, b.baseWindow,
                    b.averagingMultiplier, m.pulse[Bank], view, rc);
  BankSignals& s = out.bank[Bank];
  s.bankAngle = f.bankAngle;
  s.instantaneousFrequency = f.instantaneousFrequency;
  s.fallingSum = f.averaging.sum1;
  s.risingSum = f.averaging.sum2;
  s.averagedFrequency = f.averagedFrequency;
  s.bankRocof = f.bankRocof;
}

inline void frequencyPathStage(SimStruct* S, int bank, MStep& m, BlockSignals& out, const RateConstants& rc) {
  if (bank == kBankA) {
    frequencyPathStage<kBankA>(S, m, out, rc);
  } else {
    frequencyPathStage<kBankB>(S, m, out, rc);
  }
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
