// The M-class block's 370 work records and its BlockSignals.
//
// Record numbers come from the functions and constants below, never from
// literals in the step: each one is written here once, and kMRecordTable is
// built from them. The step reads a state record (the previous value), writes
// the new value into BlockSignals, and the update copies it back along the
// table.
#ifndef PMU_ESTIMATOR_M_M_RECORDS_H
#define PMU_ESTIMATOR_M_M_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "estimator_m/bank_control_records.h"
#include "estimator_m/numeric.h"
#include "estimator_m/reporting.h"
#include "estimator_m/work_record_table.h"

namespace pmu::m {

inline constexpr int kBankA = 0;
inline constexpr int kBankB = 1;
inline constexpr int kBankCount = 2;
inline constexpr int kPhaseCount = 3;

// ---------------------------------------------------------------------------
// BlockSignals: what one step forms and keeps for later in the same step and
// for the update. Every field a step reads was written earlier in that step.

// One bank and phase: the 20 unit-delay values of its phasor pipeline, in
// record order (field i goes to record pipelineFirstRecord + i).
struct PipelineSignals {
  double sine1Input;  // the sine product
  double sine1Sum;
  double sine2Input;  // sine stage 1's output
  double sine2Sum;
  double cosine1Input;  // the cosine product
  double cosine1Sum;
  double cosine2Input;
  double cosine2Sum;
  double magnitude1Input;  // phaseMagnitude
  double magnitude1Sum;
  double magnitude2Input;
  double magnitude2Sum;
  double phaseAngle;      // raw angle of the first unwrap
  double unwrappedAngle;  // its result
  double angle1Input;     // the same unwrapped angle, kept for angle stage 1
  double angle1Sum;
  double rewrappedAngle;        // raw angle of the second unwrap
  double secondUnwrappedAngle;  // its result
  double angle2Input;           // the same, kept for angle stage 2
  double angle2Sum;
};
static_assert(sizeof(PipelineSignals) == 20 * sizeof(double));

struct BankSignals {
  // Control (latched at the bank's restart) and the windows they give.
  double nominalFrequency;
  double tuningFrequency;
  double windowMultiplier;
  double filterSpan;
  double baseWindow;
  double groupDelay;
  double oscillatorPhase;
  PipelineSignals phase[kPhaseCount];
  Phasor phasePhasor[kPhaseCount];  // the smoothed phasors
  // Frequency path.
  double bankAngle;
  double instantaneousFrequency;  // input of both running sums of the frequency boxcar
  double averagingMultiplier;
  double fallingSum;  // the running sum restarted on the falling pulse edge
  double risingSum;   // the one restarted on the rising edge
  double averagedFrequency;
  double bankRocof;
  double settleTime;
  int32_t latchedReportRate;
};

// The per-sample values the report interpolates from, and the held ones;
// each set is one four-element record, in this order.
using ReportValues = ReportableValues;
static_assert(sizeof(ReportValues) == 4 * sizeof(double));

struct BlockFlags {
  boolean_T activeBank;
  boolean_T notActiveBank;
  boolean_T bankRestart[kBankCount];
  // NOT the bank's bankSettled as read at the start of the step.
  boolean_T settleEdge[kBankCount];
  boolean_T bankSettled[kBankCount];
  boolean_T pulse[kBankCount];  // the bank's PulseGenerator flag
  boolean_T notPulse[kBankCount];
  boolean_T reportStrobe;
};

struct BlockSignals {
  BankSignals bank[kBankCount];
  // The bank in use and the report.
  ReportValues sample;    // per sample: TimeTag, Magnitude, Frequency, Rocof
  ReportValues reported;  // held at the last report instant
  double angle;
  double reportedAngle;
  double reportOffset;
  double reportWeight;
  double reportInterval;
  double correctionPhase;
  double rocofPhaseTerm;
  double magnitudePolynomial;
  double inverseSincGain;
  double phasePolynomial;
  double calibrationFrequency;  // for the next step's calibration
  double retuneFrequency;       // for the next restart's tuning
  int32_t requestedReportRate;
  int32_t reportRateInUse;
  BlockFlags flags;
};

// ---------------------------------------------------------------------------
// Record numbers

inline constexpr int kRecordCount = 370;

// Per bank, bank B's double states are bank A's plus 67 and its rings bank
// A's plus 51.
inline constexpr int kBankRecordStride = 67;
inline constexpr int kBankRingStride = 51;

// Double states outside the per-bank runs.
inline constexpr int kSampleValuesRecord = 0;  // four elements: ReportValues order
inline constexpr int kRetuneFrequencyRecord = 2;
inline constexpr int kWeightReportOffsetRecord = 6;  // reportOffset, for reportWeight
inline constexpr int kCalibrationFrequencyRecord = 7;
inline constexpr int kStrobeReportOffsetRecord = 144;  // reportOffset, for the strobe
inline constexpr int kStrobeTimeTagRecord = 145;       // TimeTag, for the strobe's time step
inline constexpr int kReportedValuesRecord = 146;      // four elements: ReportValues order
inline constexpr int kAngleRecord = 147;
inline constexpr int kReportedAngleRecord = 148;

constexpr int nominalFrequencyRecord(int bank) { return bank == kBankA ? 1 : 4; }
constexpr int tuningFrequencyRecord(int bank) { return bank == kBankA ? 3 : 5; }
constexpr int oscillatorPhaseRecord(int bank) { return 8 + bank; }
constexpr int settleTimeRecord(int bank) { return 149 + bank; }

// Per-bank double states.
constexpr int averagedFrequencyRecord(int bank) { return 10 + kBankRecordStride * bank; }
constexpr int bankAngleRecord(int bank) { return 11 + kBankRecordStride * bank; }
constexpr int fallingInputRecord(int bank) { return 72 + kBankRecordStride * bank; }
constexpr int fallingSumRecord(int bank) { return 73 + kBankRecordStride * bank; }
constexpr int averagingMultiplierRecord(int bank) { return 74 + kBankRecordStride * bank; }
constexpr int risingInputRecord(int bank) { return 75 + kBankRecordStride * bank; }
constexpr int risingSumRecord(int bank) { return 76 + kBankRecordStride * bank; }

// A pipeline's 20 unit delays start here; add a PipelineDelay.
constexpr int pipelineFirstRecord(int bank, int phase) { return 12 + kBankRecordStride * bank + 20 * phase; }

enum PipelineDelay : int {
  kSine1Input,
  kSine1Sum,
  kSine2Input,
  kSine2Sum,
  kCosine1Input,
  kCosine1Sum,
  kCosine2Input,
  kCosine2Sum,
  kMagnitude1Input,
  kMagnitude1Sum,
  kMagnitude2Input,
  kMagnitude2Sum,
  kPhaseAngle,
  kUnwrappedAngle,
  kAngle1Input,
  kAngle1Sum,
  kRewrappedAngle,
  kSecondUnwrappedAngle,
  kAngle2Input,
  kAngle2Sum,
  kPipelineDelayCount,
};

// The field of PipelineSignals that the update copies into each of a
// pipeline's records, by PipelineDelay.
inline constexpr double PipelineSignals::*kPipelineFields[kPipelineDelayCount] = {
    &PipelineSignals::sine1Input,      &PipelineSignals::sine1Sum,       &PipelineSignals::sine2Input,
    &PipelineSignals::sine2Sum,        &PipelineSignals::cosine1Input,   &PipelineSignals::cosine1Sum,
    &PipelineSignals::cosine2Input,    &PipelineSignals::cosine2Sum,     &PipelineSignals::magnitude1Input,
    &PipelineSignals::magnitude1Sum,   &PipelineSignals::magnitude2Input, &PipelineSignals::magnitude2Sum,
    &PipelineSignals::phaseAngle,      &PipelineSignals::unwrappedAngle, &PipelineSignals::angle1Input,
    &PipelineSignals::angle1Sum,       &PipelineSignals::rewrappedAngle, &PipelineSignals::secondUnwrappedAngle,
    &PipelineSignals::angle2Input,     &PipelineSignals::angle2Sum,
};

// The eight boxcars of a pipeline, in ring order: each has a sum ring and,
// right after it, an input ring. The first four have short rings, the last
// four long ones.
enum PipelineBoxcar : int {
  kSine1,
  kSine2,
  kCosine1,
  kCosine2,
  kMagnitude1,
  kMagnitude2,
  kAngle1,
  kAngle2,
  kPipelineBoxcarCount,
};

// The two unit delays of each pipeline boxcar, by PipelineBoxcar.
struct BoxcarDelays {
  PipelineDelay input;
  PipelineDelay runningSum;
};
inline constexpr BoxcarDelays kPipelineBoxcarDelays[kPipelineBoxcarCount] = {
    {kSine1Input, kSine1Sum},           {kSine2Input, kSine2Sum},
    {kCosine1Input, kCosine1Sum},       {kCosine2Input, kCosine2Sum},
    {kMagnitude1Input, kMagnitude1Sum}, {kMagnitude2Input, kMagnitude2Sum},
    {kAngle1Input, kAngle1Sum},         {kAngle2Input, kAngle2Sum},
};

constexpr int pipelineFirstRing(int bank, int phase) { return 151 + kBankRingStride * bank + 16 * phase; }
constexpr int pipelineSumRing(int bank, int phase, PipelineBoxcar b) { return pipelineFirstRing(bank, phase) + 2 * b; }
constexpr int pipelineInputRing(int bank, int phase, PipelineBoxcar b) {
  return pipelineSumRing(bank, phase, b) + 1;
}

// The frequency StaggeredBoxcar's three short rings.
constexpr int fallingSumRing(int bank) { return 199 + kBankRingStride * bank; }
constexpr int risingSumRing(int bank) { return 200 + kBankRingStride * bank; }
constexpr int frequencyInputRing(int bank) { return 201 + kBankRingStride * bank; }

inline constexpr int kFirstRing = 151;
inline constexpr int kLastRing = 252;
constexpr int ringIndexRecord(int ring) { return ring + 106; }

// Int32 records.
constexpr int latchedReportRateRecord(int bank) { return 253 + bank; }
constexpr int pulseCounterRecord(int bank) { return 255 + bank; }

// Boolean states.
inline constexpr int kActiveBankRecord = 359;  // for the selection
constexpr int bankSettledRecord(int bank) { return 360 + 2 * bank; }
constexpr int settleEdgeRecord(int bank) { return 361 + 2 * bank; }
// Bank A's restart test reads activeBank, bank B's NOT activeBank.
constexpr int restartTestRecord(int bank) { return 364 + bank; }
constexpr int pulseFlagRecord(int bank) { return 366 + 2 * bank; }
constexpr int notPulseFlagRecord(int bank) { return 367 + 2 * bank; }

// ---------------------------------------------------------------------------
// The table

namespace detail {

constexpr SignalRef bankSignal(int bank, SignalRef inBank) { return bankSignalIn<BlockSignals>(bank, inBank); }

constexpr SignalRef pipelineSignal(int bank, int phase, SignalRef inPipeline) {
  return bankSignal(bank, insideArray(offsetof(BankSignals, phase), sizeof(PipelineSignals), phase, inPipeline));
}

constexpr SignalRef bankFlag(int32_t arrayOffset, int bank) { return flagElementIn<BlockSignals>(arrayOffset, bank); }

// Field PipelineDelay i of a pipeline, in record order.
inline constexpr SignalRef kPipelineDelaySignals[kPipelineDelayCount] = {
    PMU_SIGNAL(PipelineSignals, sine1Input),      PMU_SIGNAL(PipelineSignals, sine1Sum),
    PMU_SIGNAL(PipelineSignals, sine2Input),      PMU_SIGNAL(PipelineSignals, sine2Sum),
    PMU_SIGNAL(PipelineSignals, cosine1Input),    PMU_SIGNAL(PipelineSignals, cosine1Sum),
    PMU_SIGNAL(PipelineSignals, cosine2Input),    PMU_SIGNAL(PipelineSignals, cosine2Sum),
    PMU_SIGNAL(PipelineSignals, magnitude1Input), PMU_SIGNAL(PipelineSignals, magnitude1Sum),
    PMU_SIGNAL(PipelineSignals, magnitude2Input), PMU_SIGNAL(PipelineSignals, magnitude2Sum),
    PMU_SIGNAL(PipelineSignals, phaseAngle),      PMU_SIGNAL(PipelineSignals, unwrappedAngle),
    PMU_SIGNAL(PipelineSignals, angle1Input),     PMU_SIGNAL(PipelineSignals, angle1Sum),
    PMU_SIGNAL(PipelineSignals, rewrappedAngle),  PMU_SIGNAL(PipelineSignals, secondUnwrappedAngle),
    PMU_SIGNAL(PipelineSignals, angle2Input),     PMU_SIGNAL(PipelineSignals, angle2Sum),
};

consteval WorkRecordTable<kRecordCount> buildRecordTable() {
  constexpr RecordWidth kOne = RecordWidth::One;
  constexpr RecordWidth kFour = RecordWidth::Four;
  WorkRecordDraft<kRecordCount> d;

  // Double states outside the per-bank runs.
  putState(d, kSampleValuesRecord, kFour, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, sample));
  putState(d, kRetuneFrequencyRecord, kOne, SS_DOUBLE, 50.0, PMU_SIGNAL(BlockSignals, retuneFrequency));
  putState(d, kWeightReportOffsetRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportOffset));
  putState(d, kCalibrationFrequencyRecord, kOne, SS_DOUBLE, 50.0, PMU_SIGNAL(BlockSignals, calibrationFrequency));
  putState(d, kStrobeReportOffsetRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportOffset));
  putState(d, kStrobeTimeTagRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, sample.timeTag));
  putState(d, kReportedValuesRecord, kFour, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reported));
  putState(d, kAngleRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, angle));
  putState(d, kReportedAngleRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportedAngle));

  for (int c = kBankA; c <= kBankB; ++c) {
    putState(d, nominalFrequencyRecord(c), kOne, SS_DOUBLE, 50.0, bankSignal(c, PMU_SIGNAL(BankSignals, nominalFrequency)));
    putState(d, tuningFrequencyRecord(c), kOne, SS_DOUBLE, 50.0, bankSignal(c, PMU_SIGNAL(BankSignals, tuningFrequency)));
    putState(d, oscillatorPhaseRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, oscillatorPhase)));
    putState(d, settleTimeRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, settleTime)));

    putState(d, averagedFrequencyRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, averagedFrequency)));
    putState(d, bankAngleRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, bankAngle)));
    for (int p = 0; p < kPhaseCount; ++p) {
      for (int i = 0; i < kPipelineDelayCount; ++i) {
        putState(d, pipelineFirstRecord(c, p) + i, kOne, SS_DOUBLE, 0.0, pipelineSignal(c, p, kPipelineDelaySignals[i]));
      }
    }
    const SignalRef frequency = bankSignal(c, PMU_SIGNAL(BankSignals, instantaneousFrequency));
    putState(d, fallingInputRecord(c), kOne, SS_DOUBLE, 0.0, frequency);
    putState(d, fallingSumRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, fallingSum)));
    putState(d, averagingMultiplierRecord(c), kOne, SS_DOUBLE, 0.5,
             bankSignal(c, PMU_SIGNAL(BankSignals, averagingMultiplier)));
    putState(d, risingInputRecord(c), kOne, SS_DOUBLE, 0.0, frequency);
    putState(d, risingSumRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, risingSum)));

    // Rings: per pipeline eight short then eight long; then the frequency
    // boxcar's three short ones. The pulse counter is cleared before the
    // bank's first ring.
    for (int p = 0; p < kPhaseCount; ++p) {
      for (int b = 0; b < kPipelineBoxcarCount; ++b) {
        const RecordWidth w = b < kMagnitude1 ? RecordWidth::ShortRing : RecordWidth::LongRing;
        const int sumRing = pipelineSumRing(c, p, static_cast<PipelineBoxcar>(b));
        putRing(d, sumRing, w, ringIndexRecord(sumRing));
        putRing(d, sumRing + 1, w, ringIndexRecord(sumRing + 1));
      }
    }
    for (const int ring : {fallingSumRing(c), risingSumRing(c), frequencyInputRing(c)}) {
      putRing(d, ring, RecordWidth::ShortRing, ringIndexRecord(ring));
    }
    putPulseCounter(d, pulseCounterRecord(c), pipelineFirstRing(c, 0));

    putState(d, pulseFlagRecord(c), kOne, SS_BOOLEAN, 0.0, bankFlag(offsetof(BlockFlags, pulse), c));
    putState(d, notPulseFlagRecord(c), kOne, SS_BOOLEAN, 0.0, bankFlag(offsetof(BlockFlags, notPulse), c));
  }
  putBankControlRecords<BlockSignals>(d, {.latchedReportRate = latchedReportRateRecord,
                                          .bankSettled = bankSettledRecord,
                                          .settleEdge = settleEdgeRecord,
                                          .activeBank = kActiveBankRecord,
                                          .restartTest = restartTestRecord});

  return finishTable(d);
}

}  // namespace detail

inline constexpr WorkRecordTable<kRecordCount> kMRecordTable = detail::buildRecordTable();

// Start-up clears bank A's counter, then its rings 151 to 201 each followed
// by its write index, then the same for bank B.
inline constexpr auto kStartUpClearOrder = startUpClearOrder<kMRecordTable>();

static_assert(countRecords(kMRecordTable, RecordRole::State) == 164);
static_assert(countStateValues(kMRecordTable) == 170);
static_assert(countRings(kMRecordTable, RecordWidth::ShortRing) == 54);
static_assert(countRings(kMRecordTable, RecordWidth::LongRing) == 48);
static_assert(countRecords(kMRecordTable, RecordRole::RingIndex) == 102);
static_assert(countRecords(kMRecordTable, RecordRole::PulseCounter) == 2);
static_assert(sourcesFit(kMRecordTable, sizeof(BlockSignals)));
static_assert(pipelineFirstRecord(kBankB, 2) + kPipelineDelayCount == fallingInputRecord(kBankB));
static_assert(frequencyInputRing(kBankB) == kLastRing);

// A view of ring `ring` and its write index for the boxcars.
inline Ring mRing(SimStruct* S, int ring, const RateConstants& rc) { return ringView(S, kMRecordTable, ring, rc); }

// The four elements of kSampleValuesRecord or kReportedValuesRecord.
inline ReportValues readReportValues(SimStruct* S, int record) {
  const real_T* v = static_cast<const real_T*>(ssGetDWork(S, record));
  return ReportValues{v[0], v[1], v[2], v[3]};
}

}  // namespace pmu::m

#endif  // PMU_ESTIMATOR_M_M_RECORDS_H
