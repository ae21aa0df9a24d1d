// The stages of the P-class measurement step, on the block's work records.
//
// Each stage maps record numbers to the previous values and ring views that
// the shared stage units take, calls the units with the P-class parameters,
// and leaves in BlockSignals what the update copies into the state records
// (and the step's other block signals). What a later stage of the same call
// needs passes in PStep. State records are only read here; rings, write
// indices and pulse counters are advanced by the boxcars and pulse
// generators, once per call.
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
#include "estimator_m/reporting.h"
#include "estimator_m/work_record_table.h"
#include "estimator_p/p_records.h"
#include "estimator_p/tracked_frequency.h"
#include "host/sfun/simstruc.h"

namespace pmu::p {

// ---------------------------------------------------------------------------
// Values passed between the stages of one call

struct PStep {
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
  Phasor correctionFactor;
  std::array<Phasor, kPhaseCount> phasePhasors[kBankCount];
  CorrectedSequence corrected;
  bool pulse[kBankCount];  // of each bank's frequency averaging
  BankFrequency frequency[kBankCount];
  InUseFrequency inUse;  // Rocof, Frequency and calibrationFrequency
  double secondWindowMultiplier[kBankCount];  // for the settle thresholds
};

constexpr int bankIndexInUse(const PStep& p) { return p.selection.activeBank ? kBankA : kBankB; }

constexpr const FilterBankStep& bankInUse(const PStep& p) { return p.bank[bankIndexInUse(p)]; }

// ---------------------------------------------------------------------------
// Views of the records

inline FilterBankPrevious readFilterBankPrevious(SimStruct* S, int bank) {
  return FilterBankPrevious{readInt32Record(S, latchedReportRateRecord(bank)),
                            readDoubleRecord(S, nominalFrequencyRecord(bank)),
                            readDoubleRecord(S, tuningFrequencyRecord(bank)),
                            readDoubleRecord(S, averagingRecord(bank, kFrequencyAveraging, kMultiplier)),
                            readDoubleRecord(S, settleTimeRecord(bank)),
                            readBooleanRecord(S, bankSettledRecord(bank)),
                            readBooleanRecord(S, settleEdgeRecord(bank))};
}

inline SelectionRecords readSelectionRecords(SimStruct* S) {
  return SelectionRecords{readBooleanRecord(S, kActiveBankRecord), readBooleanRecord(S, restartTestRecord(kBankA)),
                          readBooleanRecord(S, restartTestRecord(kBankB))};
}

// Demodulation boxcar k of a bank and phase, on the records of its number.
inline FractionalBoxcarView demodulationBoxcarView(SimStruct* S, int bank, int phase, DemodulationBoxcar k,
                                                   const RateConstants& rc) {
  const int b = demodulationBoxcarNumber(bank, phase, k);
  return FractionalBoxcarView{readDoubleRecord(S, boxcarInputRecord(b)), readDoubleRecord(S, boxcarSumRecord(b)),
                              pRing(S, boxcarSumRing(b), rc), pRing(S, boxcarInputRing(b), rc)};
}

inline std::array<DemodulationPhaseView, kPhaseCount> demodulationViews(SimStruct* S, int bank,
                                                                        const RateConstants& rc) {
  std::array<DemodulationPhaseView, kPhaseCount> v;
  for (int p = 0; p < kPhaseCount; ++p) {
    v[p] = DemodulationPhaseView{
        demodulationBoxcarView(S, bank, p, kSine1, rc), demodulationBoxcarView(S, bank, p, kSine2, rc),
        demodulationBoxcarView(S, bank, p, kCosine1, rc), demodulationBoxcarView(S, bank, p, kCosine2, rc)};
  }
  return v;
}

// The unit delays of one of a bank's two staggered averagings.
inline StaggeredBoxcarState averagingState(SimStruct* S, int bank, Averaging a) {
  return StaggeredBoxcarState{readDoubleRecord(S, averagingRecord(bank, a, kFallingInput)),
                              readDoubleRecord(S, averagingRecord(bank, a, kFallingSum)),
                              readDoubleRecord(S, averagingRecord(bank, a, kRisingInput)),
                              readDoubleRecord(S, averagingRecord(bank, a, kRisingSum)),
                              readBooleanRecord(S, pulseFlagRecord(bank, a)),
                              readBooleanRecord(S, notPulseFlagRecord(bank, a))};
}

inline FrequencyPathView frequencyPathView(SimStruct* S, int bank, const RateConstants& rc) {
  return FrequencyPathView{readDoubleRecord(S, bankAngleRecord(bank)),
                           readDoubleRecord(S, averagedFrequencyRecord(bank)),
                           averagingState(S, bank, kFrequencyAveraging),
                           pRing(S, fallingSumRing(bank, kFrequencyAveraging), rc),
                           pRing(S, risingSumRing(bank, kFrequencyAveraging), rc),
                           pRing(S, averagingInputRing(bank, kFrequencyAveraging), rc)};
}

inline SecondAveragingView secondAveragingView(SimStruct* S, int bank, const RateConstants& rc) {
  return SecondAveragingView{counterRecord(S, pulseCounterRecord(bank, kSecondAveraging)),
                             averagingState(S, bank, kSecondAveraging),
                             readDoubleRecord(S, averagingRecord(bank, kSecondAveraging, kMultiplier)),
                             pRing(S, fallingSumRing(bank, kSecondAveraging), rc),
                             pRing(S, risingSumRing(bank, kSecondAveraging), rc),
                             pRing(S, averagingInputRing(bank, kSecondAveraging), rc)};
}

// What the update copies of one staggered averaging (its input is a named
// value of the bank).
inline void storeAveraging(AveragingSignals& s, const StaggeredBoxcarResult& r, double multiplier) {
  s.fallingSum = r.sum1;
  s.multiplier = multiplier;
  s.risingSum = r.sum2;
}

// ---------------------------------------------------------------------------
// The stages, in step order

// 1: the requested rate, both rises, the selection, both restarts and rate
// latches, the rate in use and its interval.
inline void bankSelectionStage(SimStruct* S, PStep& p, BlockSignals& out) {
  p.reportRate = readRealInput(S, kReportRatePort);
  for (int c = kBankA; c < kBankCount; ++c) {
    p.previous[c] = readFilterBankPrevious(S, c);
  }
  p.selection = selectBanks(p.reportRate, readSelectionRecords(S), p.previous[kBankA], p.previous[kBankB]);
  p.reportInterval = reportInterval(p.selection.reportRateInUse);

  out.requestedReportRate = p.selection.request.requestedReportRate;
  out.reportRateInUse = p.selection.reportRateInUse;
  out.reportInterval = p.reportInterval;
  out.flags.activeBank = p.selection.activeBank;
  out.flags.bankRestart[kBankA] = p.selection.bankRestartA;
  out.flags.bankRestart[kBankB] = p.selection.bankRestartB;
  out.bank[kBankA].latchedReportRate = p.selection.latchedReportRateA;
  out.bank[kBankB].latchedReportRate = p.selection.latchedReportRateB;
}

// 2: each bank's tuning (a restarting bank takes the previous step's
// tracked frequency, the same record for both), base window and group
// delay, one base window. The latched nominal frequency is kept with the
// oscillators (stage 5); its value does not depend on where.
inline void bankTuningStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  const double candidate = nominalFrequencyCandidate(p.reportRate);
  const double tracked = readDoubleRecord(S, kRestartTrackedFrequencyRecord);
  const bool restart[kBankCount] = {p.selection.bankRestartA, p.selection.bankRestartB};
  const int32_t latchedRate[kBankCount] = {p.selection.latchedReportRateA, p.selection.latchedReportRateB};
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = p.bank[c] =
        tuneBank(kPClassParameters, restart[c], latchedRate[c], candidate, tracked, p.previous[c], rc);
    BankSignals& s = out.bank[c];
    s.tuningFrequency = b.tuningFrequency;
    s.baseWindow = b.baseWindow;
    s.groupDelay = b.groupDelay;
  }
}

// 3: the time tag of the bank in use, its place among the report instants
// and the report weight.
inline void timeBaseStage(SimStruct* S, PStep& p, BlockSignals& out) {
  p.time = timeBase(readRealInput(S, kSampleClockPort), bankInUse(p).groupDelay, p.reportInterval,
                    readDoubleRecord(S, kWeightReportOffsetRecord));
  out.sample.timeTag = p.time.timeTag;
  out.reportOffset = p.time.offset.reportOffset;
  out.reportWeight = p.time.reportWeight;
}

// 4: the magnitude polynomial and inverseSincGain at the previous step's
// calibration frequency, for the tuning and base window of the bank in use.
inline void magnitudeCalibrationStage(SimStruct* S, PStep& p, BlockSignals& out) {
  p.calibrationFrequency = readDoubleRecord(S, kCalibrationFrequencyRecord);
  const FilterBankStep& b = bankInUse(p);
  p.magnitudePolynomial =
      calibrationPolynomial(p.calibrationFrequency, readCoefficients(S, kMagnitudeCoefficientsPort));
  p.inverseSincGain = inverseSincGain(p.calibrationFrequency, b.tuningFrequency, b.baseWindow);
  out.magnitudePolynomial = p.magnitudePolynomial;
  out.inverseSincGain = p.inverseSincGain;
}

// 5: both oscillators, nominal frequencies and reference phases, the phase
// polynomial, and the correction factor of the bank in use, which without
// a ROCOF term needs nothing of the frequency paths.
inline void correctionFactorStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  const double fraction = clockFraction(readRealInput(S, kSampleClockPort)).fraction;
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = p.bank[c];
    p.oscillator[c] = oscillatorStage(b.tuningFrequency, b.nominalFrequency, b.groupDelay,
                                      readDoubleRecord(S, oscillatorPhaseRecord(c)), fraction, rc);
    out.bank[c].oscillatorPhase = p.oscillator[c].phase;
    out.bank[c].nominalFrequency = b.nominalFrequency;
  }
  out.phasePolynomial =
      calibrationPolynomial(p.calibrationFrequency, readCoefficients(S, kPhaseCoefficientsPort));
  out.correctionPhase = correctionPhase(p.oscillator[bankIndexInUse(p)]);
  p.correctionFactor = correctionFactor(p.inverseSincGain, p.magnitudePolynomial,
                                        correctionAngle(out.correctionPhase, out.phasePolynomial));
  out.correctionFactor = p.correctionFactor;
}

// 6: bank by bank, phases a, b, c through their four boxcars each; the
// filtered pairs are the bank's phase phasors as they are.
inline void demodulationStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  const std::array<double, kPhaseCount> samples = readPhaseSamples(S);
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = p.bank[c];
    const BankDemodulation demodulated = demodulateBank(samples, p.oscillator[c].rotor, b.tuningFrequency,
                                                        b.baseWindow, b.bankRestart, demodulationViews(S, c, rc), rc);
    p.phasePhasors[c] = filteredPhasors(demodulated);
    BankSignals& s = out.bank[c];
    for (int ph = 0; ph < kPhaseCount; ++ph) {
      const DemodulatedPhase& d = demodulated.phases[ph];
      const FractionalBoxcarStep* steps[kDemodulationBoxcarCount] = {&d.sine1, &d.sine2, &d.cosine1, &d.cosine2};
      for (int k = 0; k < kDemodulationBoxcarCount; ++k) {
        s.demodulation[ph][k] = BoxcarDelays{steps[k]->input, steps[k]->runningSum};
      }
      s.phasePhasor[ph] = p.phasePhasors[c][ph];
    }
  }
}

// 7: the phasors of the bank in use corrected and combined into Magnitude.
inline void correctionStage(PStep& p, BlockSignals& out) {
  const std::array<Phasor, kPhaseCount>& ph = p.phasePhasors[bankIndexInUse(p)];
  p.corrected = correctPositiveSequence(p.correctionFactor, ph[0], ph[1], ph[2]);
  out.sample.magnitude = p.corrected.magnitude;
}

// 8: the bank's frequency-averaging pulse, then its angle, instantaneous
// and averaged frequency and ROCOF, from its own uncorrected phasors.
inline void frequencyPathStage(SimStruct* S, int bank, PStep& p, BlockSignals& out, const RateConstants& rc) {
  p.pulse[bank] = pulseGenerator(counterRecord(S, pulseCounterRecord(bank, kFrequencyAveraging)), rc);
  const FilterBankStep& b = p.bank[bank];
  const BankFrequency& f = p.frequency[bank] =
      bankFrequency(p.phasePhasors[bank], p.oscillator[bank].rotor, b.nominalFrequency, b.baseWindow,
                    b.averagingMultiplier, p.pulse[bank], frequencyPathView(S, bank, rc), rc);
  BankSignals& s = out.bank[bank];
  s.bankAngle = f.bankAngle;
  s.instantaneousFrequency = f.instantaneousFrequency;
  storeAveraging(s.averaging[kFrequencyAveraging], f.averaging, f.averagingMultiplier);
  s.averagedFrequency = f.averagedFrequency;
  s.bankRocof = f.bankRocof;
  out.flags.pulse[bank][kFrequencyAveraging] = p.pulse[bank];
}

// 9: Rocof and Frequency of the bank in use (and the frequency that stage
// 14 keeps for the next calibration).
inline void frequencyStage(PStep& p, BlockSignals& out) {
  p.inUse = selectInUseFrequency(p.selection.activeBank, p.frequency[kBankA], p.frequency[kBankB]);
  out.sample.frequency = p.inUse.frequency;
  out.sample.rocof = p.inUse.rocof;
}

// 10: the strobe and the reported values; the seven outputs, with the two
// reads of HoldReported, Angle formed between them.
inline void reportingStage(SimStruct* S, const ReportableValues& previous, const PStep& p, BlockSignals& out) {
  const ReportInterpolation report =
      interpolateReport(p.time, p.reportInterval, readDoubleRecord(S, kStrobeReportOffsetRecord),
                        readDoubleRecord(S, kStrobeTimeTagRecord), out.sample, previous,
                        readFourDoubleRecord<ReportableValues>(S, kReportedValuesRecord));
  out.reported = report.reported;
  out.flags.reportStrobe = report.strobe;
  writeReportableOutputs(S, selectOutputs(readHoldReported(S), report.reported, out.sample));

  out.angle = phasorAngle(p.corrected.positive);
  out.reportedAngle = reportedAngle(report.strobe, p.time.reportWeight, out.angle, readDoubleRecord(S, kAngleRecord),
                                    readDoubleRecord(S, kReportedAngleRecord));
  writeRealOutput(S, kAnglePort, selectOutput(readHoldReported(S), out.reportedAngle, out.angle));

  writeReportStrobe(S, report.strobe);
  writeReportRateInUse(S, p.selection.reportRateInUse);
}

// 11: the negations of both bankSettled values read in stage 1 and of
// activeBank.
inline void bankEdgeStage(const PStep& p, BlockSignals& out) {
  const BankEdgeFlags edges =
      bankEdgeFlags(p.previous[kBankA].bankSettled, p.previous[kBankB].bankSettled, p.selection.activeBank);
  out.flags.settleEdge[kBankA] = edges.settleEdgeA;
  out.flags.settleEdge[kBankB] = edges.settleEdgeB;
  out.flags.notActiveBank = edges.notActiveBank;
}

// 12: both banks' second averagings and the tracked frequency, from the
// bank in use; then the negations of the frequency-averaging pulses.
inline void trackedFrequencyStage(SimStruct* S, PStep& p, BlockSignals& out, const RateConstants& rc) {
  SecondAveragingInput in[kBankCount];
  SecondAveragingView views[kBankCount];
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = p.bank[c];
    in[c] = SecondAveragingInput{p.frequency[c].averagedFrequency, b.bankRestart, b.averagingMultiplier,
                                 b.baseWindow};
    views[c] = secondAveragingView(S, c, rc);
  }
  const TrackedFrequencyStage t =
      trackFrequency(in, views, p.selection.activeBank, p.frequency[bankIndexInUse(p)].limits,
                     readDoubleRecord(S, kSlewTrackedFrequencyRecord), rc);
  for (int c = kBankA; c < kBankCount; ++c) {
    const SecondAveraging& a = t.bank[c];
    BankSignals& s = out.bank[c];
    storeAveraging(s.averaging[kSecondAveraging], a.averaging, a.multiplier);
    s.secondWindowMultiplier = p.secondWindowMultiplier[c] = a.windowMultiplier;
    out.flags.pulse[c][kSecondAveraging] = a.pulse;
    out.flags.notPulse[c][kSecondAveraging] = !a.pulse;
  }
  for (int c = kBankA; c < kBankCount; ++c) {
    out.flags.notPulse[c][kFrequencyAveraging] = !p.pulse[c];
  }
  out.trackedFrequency = t.trackedFrequency;
}

// 13: each bank's settle time and whether it has settled; the threshold
// counts the second averaging's window too.
inline void settleStage(const PStep& p, BlockSignals& out, const RateConstants& rc) {
  for (int c = kBankA; c < kBankCount; ++c) {
    const FilterBankStep& b = p.bank[c];
    const double spanSum =
        settleSpanSum(kPClassParameters, b.filterSpan, b.averagingMultiplier, p.secondWindowMultiplier[c]);
    const BankSettle settle = settleBank(b.bankRestart, p.previous[c].settleTime, spanSum, b.baseWindow, rc);
    out.bank[c].settleTime = settle.settleTime;
    out.flags.bankSettled[c] = settle.bankSettled;
  }
}

// 14: kept for the next step's calibration.
inline void keptFrequencyStage(const PStep& p, BlockSignals& out) {
  out.calibrationFrequency = p.inUse.calibrationFrequency;
}

}  // namespace pmu::p

#endif  // PMU_ESTIMATOR_P_P_STEP_H
