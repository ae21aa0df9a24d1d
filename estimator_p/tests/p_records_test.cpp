// The record numbers the P-class step takes its boxcars, averagings and
// flags from, against the wiring tables of the layout.
#include "estimator_p/p_records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace pmu::p;

// The twelve demodulation chains: product, phase, bank, then the first and
// the second boxcar's delays (input, sum), rings (sum, input) and indices.
struct Chain {
  DemodulationBoxcar first;  // kSine1 or kCosine1
  int phase;
  int bank;
  // The delays list the input before the sum, but the rings list the sum before the input, and the
  // two index records follow the ring order.
  int records[2][6];
};

// Row order matters, because the test expects boxcar number 2 * row + stage. For boxcar b the
// records are 10 + 2b, 11 + 2b, 90 + 2b and 91 + 2b, and each index record is its ring plus 66.
// Row 5, stage 1 is b = 11, which gives 32, 33, 112, 113, 178 and 179.
const Chain kChains[] = {
    {kSine1, 0, kBankA, {{10, 11, 90, 91, 156, 157}, {12, 13, 92, 93, 158, 159}}},
    {kSine1, 0, kBankB, {{14, 15, 94, 95, 160, 161}, {16, 17, 96, 97, 162, 163}}},
    {kSine1, 1, kBankA, {{18, 19, 98, 99, 164, 165}, {20, 21, 100, 101, 166, 167}}},
    {kSine1, 1, kBankB, {{22, 23, 102, 103, 168, 169}, {24, 25, 104, 105, 170, 171}}},
    {kSine1, 2, kBankA, {{26, 27, 106, 107, 172, 173}, {28, 29, 108, 109, 174, 175}}},
    {kSine1, 2, kBankB, {{30, 31, 110, 111, 176, 177}, {32, 33, 112, 113, 178, 179}}},
    {kCosine1, 0, kBankA, {{34, 35, 114, 115, 180, 181}, {36, 37, 116, 117, 182, 183}}},
    {kCosine1, 0, kBankB, {{38, 39, 118, 119, 184, 185}, {40, 41, 120, 121, 186, 187}}},
    {kCosine1, 1, kBankA, {{42, 43, 122, 123, 188, 189}, {44, 45, 124, 125, 190, 191}}},
    {kCosine1, 1, kBankB, {{46, 47, 126, 127, 192, 193}, {48, 49, 128, 129, 194, 195}}},
    {kCosine1, 2, kBankA, {{50, 51, 130, 131, 196, 197}, {52, 53, 132, 133, 198, 199}}},
    {kCosine1, 2, kBankB, {{54, 55, 134, 135, 200, 201}, {56, 57, 136, 137, 202, 203}}},
};

// Checks the numbering in two steps: bank, phase and boxcar must give the expected number, then
// that number must lead to the six records.
TEST(PRecords, DemodulationChains) {
  std::set<int> boxcars;
  for (std::size_t j = 0; j < std::size(kChains); ++j) {
    const Chain& chain = kChains[j];
    for (int stage = 0; stage < 2; ++stage) {
      SCOPED_TRACE("chain " + std::to_string(j) + " stage " + std::to_string(stage));
      // The second boxcar is reached by adding one to the first one's enumerator, so it must
      // directly follow the first in DemodulationBoxcar. The cast itself would not notice a
      // reordering.
      const auto k = static_cast<DemodulationBoxcar>(chain.first + stage);
      const int b = demodulationBoxcarNumber(chain.bank, chain.phase, k);
      EXPECT_EQ(b, static_cast<int>(2 * j) + stage);
      boxcars.insert(b);
      const int* r = chain.records[stage];
      EXPECT_EQ(boxcarInputRecord(b), r[0]);
      EXPECT_EQ(boxcarSumRecord(b), r[1]);
      EXPECT_EQ(boxcarSumRing(b), r[2]);
      EXPECT_EQ(boxcarInputRing(b), r[3]);
      // The index is looked up through the ring number the code returned, so a wrong ring usually
      // fails here as well.
      EXPECT_EQ(ringIndexRecord(boxcarSumRing(b)), r[4]);
      EXPECT_EQ(ringIndexRecord(boxcarInputRing(b)), r[5]);
    }
  }
  // Twelve chains of two stages give 24 numbers. A duplicate would collapse in the set and leave
  // it smaller.
  EXPECT_EQ(boxcars.size(), 24u);
}

// The four staggered averagings: pulse counter, edge records, the five
// double states, the three rings (falling-edge sum, rising-edge sum, input)
// and their indices.
TEST(PRecords, Averagings) {
  struct Row {
    int bank;
    Averaging averaging;
    int counter, pulse, notPulse;
    int delays[5];
    int rings[3];
    int indices[3];
  };
  // The rings and indices advance by three per row, but the delays have no common stride: they
  // start at 59, 65, 77 and 82, because other records such as bank B's angle at 64 lie between
  // them. Each flag pair is adjacent, the pulse first.
  const Row rows[] = {
      {kBankA, kFrequencyAveraging, 152, 223, 224, {59, 60, 61, 62, 63}, {138, 139, 140}, {204, 205, 206}},
      {kBankB, kFrequencyAveraging, 153, 225, 226, {65, 66, 67, 68, 69}, {141, 142, 143}, {207, 208, 209}},
      {kBankA, kSecondAveraging, 154, 227, 228, {77, 78, 79, 80, 81}, {144, 145, 146}, {210, 211, 212}},
      {kBankB, kSecondAveraging, 155, 229, 230, {82, 83, 84, 85, 86}, {147, 148, 149}, {213, 214, 215}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("averaging counted by DWORK" + std::to_string(row.counter));
    EXPECT_EQ(pulseCounterRecord(row.bank, row.averaging), row.counter);
    EXPECT_EQ(pulseFlagRecord(row.bank, row.averaging), row.pulse);
    EXPECT_EQ(notPulseFlagRecord(row.bank, row.averaging), row.notPulse);
    // The loop variable is cast to the enumerator, so row.delays must be in AveragingDelay order.
    // It holds five entries, which the count must not exceed.
    for (int d = 0; d < kAveragingDelayCount; ++d) {
      EXPECT_EQ(averagingRecord(row.bank, row.averaging, static_cast<AveragingDelay>(d)), row.delays[d]);
    }
    // Same order as Row::rings, since the loop below compares the two by position.
    const int rings[3] = {fallingSumRing(row.bank, row.averaging), risingSumRing(row.bank, row.averaging),
                          averagingInputRing(row.bank, row.averaging)};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rings[i], row.rings[i]);
      EXPECT_EQ(ringIndexRecord(rings[i]), row.indices[i]);
    }
  }
}

// The records the selection, restarts, settle timers and report read.
TEST(PRecords, BankAndBlockRecords) {
  // Every accessor takes only the bank, so one function pointer type serves the whole table.
  struct Pair {
    int (*record)(int);
    int bankA, bankB;
  };
  // The distance between the banks varies. Tuning frequency uses neighbours 2 and 3, phase and
  // nominal frequency interleave as 6, 8 and 7, 9, and the angles are six apart, so no single
  // offset from bank A works.
  const Pair pairs[] = {
      {tuningFrequencyRecord, 2, 3},  {oscillatorPhaseRecord, 6, 8}, {nominalFrequencyRecord, 7, 9},
      {bankAngleRecord, 58, 64},      {averagedFrequencyRecord, 70, 71}, {settleTimeRecord, 88, 89},
      {latchedReportRateRecord, 150, 151}, {bankSettledRecord, 217, 219}, {settleEdgeRecord, 218, 220},
      {restartTestRecord, 221, 222},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(p.record(kBankA), p.bankA);
    EXPECT_EQ(p.record(kBankB), p.bankB);
  }
  const std::vector<int> block = {kSampleValuesRecord,    kRestartTrackedFrequencyRecord, kWeightReportOffsetRecord,
                                  kCalibrationFrequencyRecord, kStrobeReportOffsetRecord, kStrobeTimeTagRecord,
                                  kReportedValuesRecord,  kAngleRecord,                   kReportedAngleRecord,
                                  kSlewTrackedFrequencyRecord, kActiveBankRecord};
  // With these eleven, the three tests name each record from 0 to 230 exactly once: 144 for the
  // boxcars, 56 for the averagings, 20 for the bank pairs and 11 here, 231 in all. A new record
  // needs a place in one of the tables.
  EXPECT_EQ(block, (std::vector<int>{0, 1, 4, 5, 72, 73, 74, 75, 76, 87, 216}));
}

}  // namespace
