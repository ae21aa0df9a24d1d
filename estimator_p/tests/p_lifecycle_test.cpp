// Instance data and lifecycle of the P-class block: through the host with
// the real deliverables, and, for the allocation failures, with the 4800 Hz
// block source linked in directly over a failing allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "estimator_m/tests/estimator_block_checks.h"
#include "estimator_p/p_records.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

// The directly linked 4800 Hz block's entry.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using pmu::p::BlockSignals;
using pmu::sim::Instance;
using pmu::test::dirtyRecords;
using pmu::test::elements;

constexpr int kRecordCount = 231;
constexpr char kName4800[] = "TorvixPMU_P_4800Hz_sf";

// Record kinds by number, as the layout gives them.
bool isRing(int k) { return k >= 90 && k <= 149; }
bool isPulseCounter(int k) { return k >= 152 && k <= 155; }
bool isRingIndex(int k) { return k >= 156 && k <= 215; }
bool isState(int k) { return !isRing(k) && !isPulseCounter(k) && !isRingIndex(k); }
bool isDoubleState(int k) { return k <= 89; }
bool isBooleanState(int k) { return k >= 216; }
bool isFourWide(int k) { return k == 0 || k == 74; }

// Every state record at its initial value: doubles 0.0, int32 0, booleans
// false, but for these.
void expectInitialStates(Instance& block) {
  const std::set<int> fifty = {1, 87, 2, 3, 5, 7, 9};
  const std::set<int> one = {61, 67, 79, 84};
  for (int k = 0; k < kRecordCount; ++k) {
    if (!isState(k)) continue;
    SCOPED_TRACE("DWORK" + std::to_string(k));
    auto bytes = block.workRecordBytes(k);
    if (isDoubleState(k)) {
      const double expected = fifty.count(k) ? 50.0 : (one.count(k) ? 1.0 : 0.0);
      const std::vector<double> v = elements<double>(bytes);
      ASSERT_EQ(v.size(), isFourWide(k) ? 4u : 1u);
      for (double x : v) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(expected));
      }
    } else if (isBooleanState(k)) {
      const std::uint8_t expected = (k == 216 || k == 217) ? 1 : 0;
      EXPECT_EQ(elements<std::uint8_t>(bytes), std::vector<std::uint8_t>{expected});
    } else {
      EXPECT_EQ(elements<std::int32_t>(bytes), std::vector<std::int32_t>{50});
    }
  }
}

BlockSignals& signalsOf(Instance& block) { return *static_cast<BlockSignals*>(pmu::test::instanceSignals(block)); }

// A started 4800 Hz instance whose rings, indices and counters are dirtied,
// so that an update writing one of them shows.
struct StartedBlock {
  Instance block{pmu::test::deliverable(kName4800)};
  StartedBlock() {
    block.size();
    block.start();
    dirtyRecords(block, kRecordCount, [](int k) { return !isState(k); });
  }
  BlockSignals& signals() { return signalsOf(block); }
};

// ---------------------------------------------------------------------------
// Through the host

TEST(PLifecycle, StartClearsRingsIndicesAndCountersOnly) {
  pmu::test::expectStartClearsRingsIndicesAndCountersOnly(kName4800, kRecordCount, isState);
}

// Rings 90 to 149 in order, each followed by its write index, and each pulse
// counter just before the first ring of the averaging that it drives.
TEST(PLifecycle, StartClearsInRingOrder) {
  const std::map<int, int> counterBefore = {{138, 152}, {141, 153}, {144, 154}, {147, 155}};
  std::vector<int> expected;
  for (int ring = 90; ring <= 149; ++ring) {
    if (counterBefore.count(ring)) expected.push_back(counterBefore.at(ring));
    expected.push_back(ring);
    expected.push_back(ring + 66);
  }
  const auto& order = pmu::p::kStartUpClearOrder;
  EXPECT_EQ(std::vector<int>(order.begin(), order.end()), expected);
}

// After start-up, and again when called mid-run: every state back to its
// initial value, while the rings, write indices and counters keep their
// contents.
TEST(PLifecycle, InitialConditions) {
  pmu::test::expectInitialConditions(kName4800, kRecordCount, isState, expectInitialStates);
}

// Each state record receives its own quantity from BlockSignals: 113
// element copies into 107 records. Doubles and int32 values get distinct
// values; booleans are raised one at a time.
TEST(PLifecycle, UpdateCopiesEachStateFromItsSignal) {
  using namespace pmu::p;
  StartedBlock started;
  Instance& block = started.block;
  BlockSignals& s = started.signals();

  pmu::test::DistinctDoubles doubles;  // records 0 and 74 element-wise below
  auto put = [&](double& field, std::initializer_list<int> records) { doubles.put(field, records); };
  s.sample = {1.0, 2.0, 3.0, 4.0};
  s.reported = {5.0, 6.0, 7.0, 8.0};
  put(s.sample.timeTag, {73});  // the per-sample TimeTag, for the strobe
  put(s.trackedFrequency, {1, 87});
  put(s.reportOffset, {4, 72});
  put(s.calibrationFrequency, {5});
  put(s.angle, {75});
  put(s.reportedAngle, {76});
  for (int c = 0; c < 2; ++c) {
    BankSignals& bank = s.bank[c];
    put(bank.tuningFrequency, {2 + c});
    put(bank.oscillatorPhase, {6 + 2 * c});
    put(bank.nominalFrequency, {7 + 2 * c});
    put(bank.settleTime, {88 + c});
    for (int p = 0; p < 3; ++p) {
      for (int k = 0; k < kDemodulationBoxcarCount; ++k) {
        const int b = demodulationBoxcarNumber(c, p, static_cast<DemodulationBoxcar>(k));
        put(bank.demodulation[p][k].input, {10 + 2 * b});
        put(bank.demodulation[p][k].runningSum, {11 + 2 * b});
      }
    }
    // The frequency averaging follows the bank's bankAngle; the second
    // averaging takes averagedFrequency, which bankRocof also keeps.
    const int first = 58 + 6 * c;
    const int second = 77 + 5 * c;
    put(bank.bankAngle, {first});
    put(bank.instantaneousFrequency, {first + 1, first + 4});
    put(bank.averaging[kFrequencyAveraging].fallingSum, {first + 2});
    put(bank.averaging[kFrequencyAveraging].multiplier, {first + 3});
    put(bank.averaging[kFrequencyAveraging].risingSum, {first + 5});
    put(bank.averagedFrequency, {70 + c, second, second + 3});
    put(bank.averaging[kSecondAveraging].fallingSum, {second + 1});
    put(bank.averaging[kSecondAveraging].multiplier, {second + 2});
    put(bank.averaging[kSecondAveraging].risingSum, {second + 4});
    bank.latchedReportRate = 1000 + c;
  }

  ASSERT_EQ(block.sendFlag(105), std::nullopt);
  doubles.expectCopied(block, 216, isState, {0, 74, 150, 151});
  EXPECT_EQ(elements<double>(block.workRecordBytes(0)), (std::vector<double>{s.sample.timeTag, 2.0, 3.0, 4.0}));
  EXPECT_EQ(elements<double>(block.workRecordBytes(74)), (std::vector<double>{5.0, 6.0, 7.0, 8.0}));
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(150)), std::vector<std::int32_t>{1000});
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(151)), std::vector<std::int32_t>{1001});

  pmu::test::expectRepeatedUpdateChangesNothing(block, kRecordCount, isState);

  // The booleans: the selection and its negation, the settle flags and
  // their edges, and the pulse flag of each averaging with its negation.
  BlockFlags& f = s.flags;
  std::vector<pmu::test::FlagCopy> flags = {{&f.activeBank, {216, 221}}, {&f.notActiveBank, {222}}};
  for (int c = 0; c < 2; ++c) {
    flags.push_back({&f.bankSettled[c], {217 + 2 * c}});
    flags.push_back({&f.settleEdge[c], {218 + 2 * c}});
    for (int a = 0; a < kAveragingCount; ++a) {
      const int pulseRecord = 223 + 2 * (2 * a + c);
      flags.push_back({&f.pulse[c][a], {pulseRecord}});
      flags.push_back({&f.notPulse[c][a], {pulseRecord + 1}});
    }
  }
  pmu::test::expectEachFlagReachesItsRecords(block, flags, 216, 230);
}

// Whatever the signals hold, after an update the records of each quantity
// hold one value (the two activeBank records too, which start apart), and
// records of different quantities do not.
TEST(PLifecycle, RecordsOfOneQuantityAgreeAfterUpdate) {
  StartedBlock started;
  Instance& block = started.block;
  BlockSignals& s = started.signals();
  EXPECT_NE(elements<std::uint8_t>(block.workRecordBytes(216)), elements<std::uint8_t>(block.workRecordBytes(221)));

  std::mt19937 random(20270101);
  auto* bytes = reinterpret_cast<unsigned char*>(&s);
  for (std::size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<unsigned char>(random());
  ASSERT_EQ(block.sendFlag(105), std::nullopt);

  auto value = [&](int k, std::size_t element) {
    const auto b = block.workRecordBytes(k);
    const std::size_t size = isDoubleState(k) ? 8 : (isBooleanState(k) ? 1 : 4);
    return std::vector<std::byte>(b.begin() + static_cast<std::ptrdiff_t>(element * size),
                                  b.begin() + static_cast<std::ptrdiff_t>((element + 1) * size));
  };
  const std::vector<std::vector<int>> groups = {
      {1, 87}, {4, 72}, {59, 62}, {65, 68}, {70, 77, 80}, {71, 82, 85}, {216, 221},
  };
  for (const auto& group : groups) {
    for (int k : group) {
      EXPECT_EQ(value(k, 0), value(group.front(), 0)) << "DWORK" << k << " and DWORK" << group.front();
    }
  }
  EXPECT_EQ(value(73, 0), value(0, 0)) << "TimeTag";

  // Every double element of the states, less those that repeat a value.
  std::set<std::vector<std::byte>> distinct;
  int elementsSeen = 0;
  for (int k = 0; k <= 89; ++k) {
    for (std::size_t e = 0; e < (isFourWide(k) ? 4u : 1u); ++e) {
      distinct.insert(value(k, e));
      ++elementsSeen;
    }
  }
  EXPECT_EQ(elementsSeen, 96);
  EXPECT_EQ(distinct.size(), 96u - 9u);
}

TEST(PLifecycle, TerminateInAnyStateAndTwice) { pmu::test::expectTerminateInAnyStateAndTwice(kName4800); }

TEST(PLifecycle, ChecksumWordsPerBuild) {
  const pmu::test::BuildChecksumWords builds[] = {
      {"TorvixPMU_P_4000Hz_sf", {PMU_TEST_CHECKSUMS_4000}},   {"TorvixPMU_P_4800Hz_sf", {PMU_TEST_CHECKSUMS_4800}},
      {"TorvixPMU_P_10000Hz_sf", {PMU_TEST_CHECKSUMS_10000}}, {"TorvixPMU_P_12800Hz_sf", {PMU_TEST_CHECKSUMS_12800}},
      {"TorvixPMU_P_15360Hz_sf", {PMU_TEST_CHECKSUMS_15360}},
  };
  pmu::test::expectChecksumWordsPerBuild(builds);
}

TEST(PLifecycle, EveryBuildRuns) {
  const char* const names[] = {"TorvixPMU_P_4000Hz_sf", "TorvixPMU_P_4800Hz_sf", "TorvixPMU_P_10000Hz_sf",
                               "TorvixPMU_P_12800Hz_sf", "TorvixPMU_P_15360Hz_sf"};
  pmu::test::expectEveryBuildRuns(names);
}

// ---------------------------------------------------------------------------
// The block linked in directly, on a minimal host of its own

class PLifecycleDirect : public pmu::test::DirectBlockTest {};

TEST_F(PLifecycleDirect, StartAllocatesBothAndTerminateFreesBoth) {
  pmu::test::expectStartAllocatesBothAndTerminateFreesBoth(kName4800, &mexFunction, kRecordCount,
                                                           {PMU_TEST_CHECKSUMS_4800}, 90);
}

TEST_F(PLifecycleDirect, FailedAllocation) {
  pmu::test::expectFailedAllocation(kName4800, &mexFunction, {90, 137, 138, 149, 152, 155, 156, 215});
}

TEST_F(PLifecycleDirect, StartStopsOnAnEarlierErrorStatus) {
  pmu::test::expectStartStopsOnAnEarlierErrorStatus(kName4800, &mexFunction, {90, 152});
}

}  // namespace
