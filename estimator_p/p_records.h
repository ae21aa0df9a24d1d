// The P-class block's 231 work records and its BlockSignals.
//
// Record numbers come from the functions and constants below, never from
// literals in the step: each one is written here once, and kPRecordTable is
// built from them with the same table builder as the M class. The step
// reads a state record (the previous value), writes the new value into
// BlockSignals, and the update copies it back along the table.
//
// Layout in short: double states 0 to 89 (0 and 74 of four elements), 60
// short rings 90 to 149, the latched report rates 150 and 151, the four
// pulse counters 152 to 155, the write indices 156 to 215 (ring k + 66),
// boolean states 216 to 230.
#ifndef PMU_ESTIMATOR_P_P_RECORDS_H
#define PMU_ESTIMATOR_P_P_RECORDS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "estimator_m/bank_control.h"
#include "estimator_m/bank_control_records.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/numeric.h"
#include "estimator_m/reporting.h"
#include "estimator_m/work_record_table.h"
#include "estimator_p/tracked_frequency.h"

namespace pmu::p {

inline constexpr int kBankA = 0;
inline constexpr int kBankB = 1;
inline constexpr int kBankCount = 2;
inline constexpr int kPhaseCount = 3;

// The four demodulation boxcars of one bank and phase, in the order the
// step runs them: each product through two boxcars in series.
enum DemodulationBoxcar : int {
  kSine1,
  kSine2,
  kCosine1,
  kCosine2,
  kDemodulationBoxcarCount,
};

// The two staggered averagings of a bank: the frequency averaging of
// instantaneousFrequency and the second averaging of averagedFrequency.
enum Averaging : int {
  kFrequencyAveraging,
  kSecondAveraging,
  kAveragingCount,
};

// The value the frequency averaging's multiplier latches at a restart and
// starts from (kSecondAveragingMultiplier is the second averaging's).
inline constexpr double kAveragingMultiplier = kPClassParameters.averagingConstant;

// ---------------------------------------------------------------------------
// BlockSignals: what one step forms and keeps for later in the same step and
// for the update. Every field a step reads was written earlier in that step.

// The two unit delays of one boxcar's running sum, in record order.
struct BoxcarDelays {
  double input;
  double runningSum;
};
static_assert(sizeof(BoxcarDelays) == 2 * sizeof(double));

// One staggered averaging's running sums and window multiplier. Its input
// is a named value of the bank (instantaneousFrequency, averagedFrequency),
// which the update copies into both previous-input records.
struct AveragingSignals {
  double fallingSum;  // restarted on the falling pulse edge
  double multiplier;  // averagingMultiplier or secondAveragingMultiplier
  double risingSum;   // restarted on the rising pulse edge
};

struct BankSignals {
  // Control (latched at the bank's restart) and the windows they give.
  double tuningFrequency;
  double nominalFrequency;
  double baseWindow;
  double groupDelay;
  double oscillatorPhase;
  // The twelve demodulation boxcars, by phase and DemodulationBoxcar.
  BoxcarDelays demodulation[kPhaseCount][kDemodulationBoxcarCount];
  Phasor phasePhasor[kPhaseCount];  // (filteredSine, filteredCosine) of each phase
  // Frequency path.
  double bankAngle;
  double instantaneousFrequency;  // input of the frequency averaging
  double averagedFrequency;       // its limited output, input of the second averaging
  double bankRocof;
  AveragingSignals averaging[kAveragingCount];
  double secondWindowMultiplier;
  double settleTime;
  int32_t latchedReportRate;
};

struct BlockFlags {
  boolean_T activeBank;
  boolean_T notActiveBank;
  boolean_T bankRestart[kBankCount];
  // NOT the bank's bankSettled as read at the start of the step.
  boolean_T settleEdge[kBankCount];
  boolean_T bankSettled[kBankCount];
  // The PulseGenerator flag of each averaging, and its negation.
  boolean_T pulse[kBankCount][kAveragingCount];
  boolean_T notPulse[kBankCount][kAveragingCount];
  boolean_T reportStrobe;
};

struct BlockSignals {
  BankSignals bank[kBankCount];
  // The bank in use and the report.
  ReportableValues sample;    // per sample: TimeTag, Magnitude, Frequency, Rocof
  ReportableValues reported;  // held at the last report instant
  double angle;
  double reportedAngle;
  double reportOffset;
  double reportWeight;
  double reportInterval;
  double magnitudePolynomial;
  double inverseSincGain;
  double phasePolynomial;
  double correctionPhase;
  Phasor correctionFactor;
  double trackedFrequency;      // for the next restarts' tuning and the next slew
  double calibrationFrequency;  // for the next step's calibration
  int32_t requestedReportRate;
  int32_t reportRateInUse;
  BlockFlags flags;
};

// ---------------------------------------------------------------------------
// Record numbers

inline constexpr int kRecordCount = 231;

// Double states.
inline constexpr int kSampleValuesRecord = 0;        // four elements: ReportableValues order
inline constexpr int kRestartTrackedFrequencyRecord = 1;  // trackedFrequency, read by a restarting bank
inline constexpr int kWeightReportOffsetRecord = 4;  // reportOffset, for reportWeight
inline constexpr int kCalibrationFrequencyRecord = 5;
inline constexpr int kStrobeReportOffsetRecord = 72;  // reportOffset, for the strobe
inline constexpr int kStrobeTimeTagRecord = 73;       // TimeTag, for the strobe's time step
inline constexpr int kReportedValuesRecord = 74;      // four elements: ReportableValues order
inline constexpr int kAngleRecord = 75;
inline constexpr int kReportedAngleRecord = 76;
inline constexpr int kSlewTrackedFrequencyRecord = 87;  // trackedFrequency, the base of its slew

constexpr int tuningFrequencyRecord(int bank) { return 2 + bank; }
constexpr int oscillatorPhaseRecord(int bank) { return 6 + 2 * bank; }
constexpr int nominalFrequencyRecord(int bank) { return 7 + 2 * bank; }
constexpr int bankAngleRecord(int bank) { return 58 + 6 * bank; }
constexpr int averagedFrequencyRecord(int bank) { return 70 + bank; }
constexpr int settleTimeRecord(int bank) { return 88 + bank; }

// Demodulation boxcars are numbered b = 0 to 23 in the order the chains
// run: chain j = b / 2 (its first boxcar for even b, its second for odd b),
// the sine product for j < 6, else the cosine product, of phase
// (j mod 6) / 2 and bank j mod 2.
inline constexpr int kDemodulationBoxcarTotal = 24;

constexpr int demodulationBoxcarNumber(int bank, int phase, DemodulationBoxcar k) {
  const int product = k / 2;  // 0 sine, 1 cosine
  const int stage = k % 2;    // 0 first, 1 second
  const int chain = 6 * product + 2 * phase + bank;
  return 2 * chain + stage;
}

constexpr int boxcarInputRecord(int b) { return 10 + 2 * b; }
constexpr int boxcarSumRecord(int b) { return 11 + 2 * b; }
constexpr int boxcarSumRing(int b) { return 90 + 2 * b; }
constexpr int boxcarInputRing(int b) { return 91 + 2 * b; }

// An averaging's five double states start here; add an AveragingDelay. The
// frequency averagings follow each bank's bankAngle (59, 65), the second
// averagings come after the report records (77, 82).
constexpr int averagingFirstRecord(int bank, Averaging a) {
  return a == kFrequencyAveraging ? 59 + 6 * bank : 77 + 5 * bank;
}

enum AveragingDelay : int {
  kFallingInput,  // the averaging's input, for the falling-edge sum
  kFallingSum,
  kMultiplier,
  kRisingInput,  // the same input, for the rising-edge sum
  kRisingSum,
  kAveragingDelayCount,
};

constexpr int averagingRecord(int bank, Averaging a, AveragingDelay d) { return averagingFirstRecord(bank, a) + d; }

// The four averagings in record order: bank A and B frequency, then bank A
// and B second; each has its own PulseGenerator, three rings and two edge
// records at this position.
constexpr int averagingOrdinal(int bank, Averaging a) { return 2 * a + bank; }

constexpr int fallingSumRing(int bank, Averaging a) { return 138 + 3 * averagingOrdinal(bank, a); }
constexpr int risingSumRing(int bank, Averaging a) { return fallingSumRing(bank, a) + 1; }
constexpr int averagingInputRing(int bank, Averaging a) { return fallingSumRing(bank, a) + 2; }

inline constexpr int kFirstRing = 90;
inline constexpr int kLastRing = 149;
constexpr int ringIndexRecord(int ring) { return ring + 66; }

// Int32 records.
constexpr int latchedReportRateRecord(int bank) { return 150 + bank; }
constexpr int pulseCounterRecord(int bank, Averaging a) { return 152 + averagingOrdinal(bank, a); }

// Boolean states.
inline constexpr int kActiveBankRecord = 216;  // for the selection
constexpr int bankSettledRecord(int bank) { return 217 + 2 * bank; }
constexpr int settleEdgeRecord(int bank) { return 218 + 2 * bank; }
// Bank A's restart test reads activeBank, bank B's NOT activeBank.
constexpr int restartTestRecord(int bank) { return 221 + bank; }
constexpr int pulseFlagRecord(int bank, Averaging a) { return 223 + 2 * averagingOrdinal(bank, a); }
constexpr int notPulseFlagRecord(int bank, Averaging a) { return pulseFlagRecord(bank, a) + 1; }

// ---------------------------------------------------------------------------
// The table

namespace detail {

constexpr SignalRef bankSignal(int bank, SignalRef inBank) { return bankSignalIn<BlockSignals>(bank, inBank); }

constexpr SignalRef demodulationSignal(int bank, int phase, DemodulationBoxcar k, SignalRef inDelays) {
  const SignalRef inPhase = insideArray(0, sizeof(BoxcarDelays), k, inDelays);
  return bankSignal(bank, insideArray(offsetof(BankSignals, demodulation),
                                      sizeof(BoxcarDelays) * kDemodulationBoxcarCount, phase, inPhase));
}

constexpr SignalRef averagingSignal(int bank, Averaging a, SignalRef inAveraging) {
  return bankSignal(bank, insideArray(offsetof(BankSignals, averaging), sizeof(AveragingSignals), a, inAveraging));
}

// Element [bank][a] of a BlockFlags array of flags by bank and averaging at arrayOffset.
constexpr SignalRef averagingFlag(int32_t arrayOffset, int bank, Averaging a) {
  return flagElementIn<BlockSignals>(arrayOffset, kAveragingCount * bank + a);
}

consteval WorkRecordTable<kRecordCount> buildRecordTable() {
  constexpr RecordWidth kOne = RecordWidth::One;
  constexpr RecordWidth kFour = RecordWidth::Four;
  WorkRecordDraft<kRecordCount> d;

  // Double states outside the banks.
  putState(d, kSampleValuesRecord, kFour, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, sample));
  putState(d, kRestartTrackedFrequencyRecord, kOne, SS_DOUBLE, 50.0, PMU_SIGNAL(BlockSignals, trackedFrequency));
  putState(d, kWeightReportOffsetRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportOffset));
  putState(d, kCalibrationFrequencyRecord, kOne, SS_DOUBLE, 50.0, PMU_SIGNAL(BlockSignals, calibrationFrequency));
  putState(d, kStrobeReportOffsetRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportOffset));
  putState(d, kStrobeTimeTagRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, sample.timeTag));
  putState(d, kReportedValuesRecord, kFour, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reported));
  putState(d, kAngleRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, angle));
  putState(d, kReportedAngleRecord, kOne, SS_DOUBLE, 0.0, PMU_SIGNAL(BlockSignals, reportedAngle));
  putState(d, kSlewTrackedFrequencyRecord, kOne, SS_DOUBLE, 50.0, PMU_SIGNAL(BlockSignals, trackedFrequency));

  for (int c = kBankA; c <= kBankB; ++c) {
    putState(d, tuningFrequencyRecord(c), kOne, SS_DOUBLE, 50.0, bankSignal(c, PMU_SIGNAL(BankSignals, tuningFrequency)));
    putState(d, oscillatorPhaseRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, oscillatorPhase)));
    putState(d, nominalFrequencyRecord(c), kOne, SS_DOUBLE, 50.0,
             bankSignal(c, PMU_SIGNAL(BankSignals, nominalFrequency)));
    putState(d, bankAngleRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, bankAngle)));
    putState(d, averagedFrequencyRecord(c), kOne, SS_DOUBLE, 0.0,
             bankSignal(c, PMU_SIGNAL(BankSignals, averagedFrequency)));
    putState(d, settleTimeRecord(c), kOne, SS_DOUBLE, 0.0, bankSignal(c, PMU_SIGNAL(BankSignals, settleTime)));

    // The demodulation boxcars: two unit delays, a sum ring and an input
    // ring each.
    for (int p = 0; p < kPhaseCount; ++p) {
      for (int k = 0; k < kDemodulationBoxcarCount; ++k) {
        const DemodulationBoxcar boxcar = static_cast<DemodulationBoxcar>(k);
        const int b = demodulationBoxcarNumber(c, p, boxcar);
        putState(d, boxcarInputRecord(b), kOne, SS_DOUBLE, 0.0,
                 demodulationSignal(c, p, boxcar, PMU_SIGNAL(BoxcarDelays, input)));
        putState(d, boxcarSumRecord(b), kOne, SS_DOUBLE, 0.0,
                 demodulationSignal(c, p, boxcar, PMU_SIGNAL(BoxcarDelays, runningSum)));
        putRing(d, boxcarSumRing(b), RecordWidth::ShortRing, ringIndexRecord(boxcarSumRing(b)));
        putRing(d, boxcarInputRing(b), RecordWidth::ShortRing, ringIndexRecord(boxcarInputRing(b)));
      }
    }

    // The two averagings: five double states, three rings, a pulse counter
    // cleared just before the first ring, and the two edge records.
    for (int i = 0; i < kAveragingCount; ++i) {
      const Averaging a = static_cast<Averaging>(i);
      const SignalRef input = a == kFrequencyAveraging ? bankSignal(c, PMU_SIGNAL(BankSignals, instantaneousFrequency))
                                                       : bankSignal(c, PMU_SIGNAL(BankSignals, averagedFrequency));
      const double multiplier = a == kFrequencyAveraging ? kAveragingMultiplier : kSecondAveragingMultiplier;
      putState(d, averagingRecord(c, a, kFallingInput), kOne, SS_DOUBLE, 0.0, input);
      putState(d, averagingRecord(c, a, kFallingSum), kOne, SS_DOUBLE, 0.0,
               averagingSignal(c, a, PMU_SIGNAL(AveragingSignals, fallingSum)));
      putState(d, averagingRecord(c, a, kMultiplier), kOne, SS_DOUBLE, multiplier,
               averagingSignal(c, a, PMU_SIGNAL(AveragingSignals, multiplier)));
      putState(d, averagingRecord(c, a, kRisingInput), kOne, SS_DOUBLE, 0.0, input);
      putState(d, averagingRecord(c, a, kRisingSum), kOne, SS_DOUBLE, 0.0,
               averagingSignal(c, a, PMU_SIGNAL(AveragingSignals, risingSum)));
      for (const int ring : {fallingSumRing(c, a), risingSumRing(c, a), averagingInputRing(c, a)}) {
        putRing(d, ring, RecordWidth::ShortRing, ringIndexRecord(ring));
      }
      putPulseCounter(d, pulseCounterRecord(c, a), fallingSumRing(c, a));
      putState(d, pulseFlagRecord(c, a), kOne, SS_BOOLEAN, 0.0, averagingFlag(offsetof(BlockFlags, pulse), c, a));
      putState(d, notPulseFlagRecord(c, a), kOne, SS_BOOLEAN, 0.0,
               averagingFlag(offsetof(BlockFlags, notPulse), c, a));
    }
  }
  putBankControlRecords<BlockSignals>(d, {.latchedReportRate = latchedReportRateRecord,
                                          .bankSettled = bankSettledRecord,
                                          .settleEdge = settleEdgeRecord,
                                          .activeBank = kActiveBankRecord,
                                          .restartTest = restartTestRecord});

  return finishTable(d);
}

}  // namespace detail

inline constexpr WorkRecordTable<kRecordCount> kPRecordTable = detail::buildRecordTable();

// Start-up clears the rings 90 to 149 in order, each followed by its write
// index, with each pulse counter just before its averaging's first ring.
inline constexpr auto kStartUpClearOrder = startUpClearOrder<kPRecordTable>();

static_assert(countRecords(kPRecordTable, RecordRole::State) == 107);
static_assert(countStateValues(kPRecordTable) == 113);
static_assert(countRings(kPRecordTable, RecordWidth::ShortRing) == 60);
static_assert(countRings(kPRecordTable, RecordWidth::LongRing) == 0);
static_assert(countRecords(kPRecordTable, RecordRole::RingIndex) == 60);
static_assert(countRecords(kPRecordTable, RecordRole::PulseCounter) == 4);
static_assert(sourcesFit(kPRecordTable, sizeof(BlockSignals)));
static_assert(boxcarInputRing(kDemodulationBoxcarTotal - 1) + 1 == fallingSumRing(kBankA, kFrequencyAveraging));
static_assert(averagingInputRing(kBankB, kSecondAveraging) == kLastRing);
static_assert(ringIndexRecord(kLastRing) == 215);

// A view of ring `ring` and its write index for the boxcars.
inline Ring pRing(SimStruct* S, int ring, const RateConstants& rc) { return ringView(S, kPRecordTable, ring, rc); }

}  // namespace pmu::p

#endif  // PMU_ESTIMATOR_P_P_RECORDS_H
