// Instance data and lifecycle of the M-class block: through the host with
// the real deliverables, and, for the allocation failures, with the 4800 Hz
// block source linked in directly over a failing allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "estimator_m/m_records.h"
#include "estimator_m/tests/estimator_block_checks.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

// The directly linked 4800 Hz block's entry.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using pmu::m::BlockSignals;
using pmu::sim::Instance;
using pmu::test::dirtyRecords;
using pmu::test::elements;

constexpr int kRecordCount = 370;
constexpr char kName4800[] = "TorvixPMU_M_4800Hz_sf";

// Record kinds by number, as the layout gives them.
bool isRing(int k) { return k >= 151 && k <= 252; }
bool isRingIndex(int k) { return k >= 257 && k <= 358; }
bool isPulseCounter(int k) { return k == 255 || k == 256; }
bool isState(int k) { return !isRing(k) && !isRingIndex(k) && !isPulseCounter(k); }
bool isDoubleState(int k) { return k <= 150; }
bool isBooleanState(int k) { return k >= 359; }

// Every state record at its initial value: doubles 0.0, int32 0, booleans
// false, but for these.
void expectInitialStates(Instance& block) {
  const std::set<int> fifty = {1, 2, 3, 4, 5, 7};
  const std::set<int> half = {74, 141};
  for (int k = 0; k < kRecordCount; ++k) {
    if (!isState(k)) continue;
    SCOPED_TRACE("DWORK" + std::to_string(k));
    auto bytes = block.workRecordBytes(k);
    if (isDoubleState(k)) {
      const double expected = fifty.count(k) ? 50.0 : (half.count(k) ? 0.5 : 0.0);
      const std::vector<double> v = elements<double>(bytes);
      ASSERT_EQ(v.size(), (k == 0 || k == 146) ? 4u : 1u);
      for (double x : v) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(expected));
      }
    } else if (isBooleanState(k)) {
      EXPECT_EQ(elements<std::uint8_t>(bytes), std::vector<std::uint8_t>{(k == 359 || k == 360) ? std::uint8_t{1} : std::uint8_t{0}});
    } else {
      EXPECT_EQ(elements<std::int32_t>(bytes), std::vector<std::int32_t>{50});
    }
  }
}

BlockSignals& signalsOf(Instance& block) { return *static_cast<BlockSignals*>(pmu::test::instanceSignals(block)); }

std::shared_ptr<pmu::sim::Plugin> block4800() { return pmu::test::deliverable(kName4800); }

// ---------------------------------------------------------------------------
// Through the host

TEST(MLifecycle, StartClearsRingsIndicesAndCountersOnly) {
  pmu::test::expectStartClearsRingsIndicesAndCountersOnly(kName4800, kRecordCount, isState);
}

// The order of that clearing: bank A's counter, its rings 151 to 201 each
// followed by its write index, then bank B's counter and rings 202 to 252.
TEST(MLifecycle, StartClearsInBankOrder) {
  std::vector<int> expected;
  for (const auto& [counter, first, last] : {std::tuple{255, 151, 201}, std::tuple{256, 202, 252}}) {
    expected.push_back(counter);
    for (int ring = first; ring <= last; ++ring) {
      expected.push_back(ring);
      expected.push_back(ring + 106);
    }
  }
  const auto& order = pmu::m::kStartUpClearOrder;
  EXPECT_EQ(std::vector<int>(order.begin(), order.end()), expected);
}

// After start-up, and again when called mid-run: every state back to its
// initial value, while the rings, write indices and counters keep their
// contents.
TEST(MLifecycle, InitialConditions) {
  pmu::test::expectInitialConditions(kName4800, kRecordCount, isState, expectInitialStates);
}

// Each state record receives its own quantity from BlockSignals, and a
// second update after the same step changes nothing. Doubles and int32
// values get distinct values; booleans are raised one at a time.
TEST(MLifecycle, UpdateCopiesEachStateFromItsSignal) {
  Instance block(block4800());
  block.size();
  block.start();
  dirtyRecords(block, kRecordCount, [](int k) { return !isState(k); });
  BlockSignals& s = signalsOf(block);

  pmu::test::DistinctDoubles doubles;  // records 0 and 146 element-wise below
  auto put = [&](double& field, std::initializer_list<int> records) { doubles.put(field, records); };
  s.sample = {1.0, 2.0, 3.0, 4.0};
  s.reported = {5.0, 6.0, 7.0, 8.0};
  put(s.sample.timeTag, {145});  // the per-sample TimeTag, for the strobe
  put(s.bank[0].nominalFrequency, {1});
  put(s.retuneFrequency, {2});
  put(s.bank[0].tuningFrequency, {3});
  put(s.bank[1].nominalFrequency, {4});
  put(s.bank[1].tuningFrequency, {5});
  put(s.reportOffset, {6, 144});
  put(s.calibrationFrequency, {7});
  put(s.angle, {147});
  put(s.reportedAngle, {148});
  // The pipeline's unit delays in record order.
  const auto& pipeline = pmu::m::kPipelineFields;
  static_assert(std::size(pmu::m::kPipelineFields) == 20);
  for (int c = 0; c < 2; ++c) {
    auto& bank = s.bank[c];
    const int r = 67 * c;
    put(bank.oscillatorPhase, {8 + c});
    put(bank.settleTime, {149 + c});
    put(bank.averagedFrequency, {10 + r});
    put(bank.bankAngle, {11 + r});
    for (int p = 0; p < 3; ++p) {
      for (int i = 0; i < 20; ++i) put(bank.phase[p].*pipeline[i], {12 + r + 20 * p + i});
    }
    put(bank.instantaneousFrequency, {72 + r, 75 + r});
    put(bank.fallingSum, {73 + r});
    put(bank.averagingMultiplier, {74 + r});
    put(bank.risingSum, {76 + r});
    bank.latchedReportRate = 1000 + c;
  }

  ASSERT_EQ(block.sendFlag(105), std::nullopt);
  doubles.expectCopied(block, 255, isState, {0, 146, 253, 254});
  EXPECT_EQ(elements<double>(block.workRecordBytes(0)), (std::vector<double>{s.sample.timeTag, 2.0, 3.0, 4.0}));
  EXPECT_EQ(elements<double>(block.workRecordBytes(146)), (std::vector<double>{5.0, 6.0, 7.0, 8.0}));
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(253)), std::vector<std::int32_t>{1000});
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(254)), std::vector<std::int32_t>{1001});

  pmu::test::expectRepeatedUpdateChangesNothing(block, kRecordCount, isState);

  auto& f = s.flags;
  pmu::test::expectEachFlagReachesItsRecords(block,
                                             {
                                                 {&f.activeBank, {359, 364}},
                                                 {&f.notActiveBank, {365}},
                                                 {&f.bankSettled[0], {360}},
                                                 {&f.settleEdge[0], {361}},
                                                 {&f.bankSettled[1], {362}},
                                                 {&f.settleEdge[1], {363}},
                                                 {&f.pulse[0], {366}},
                                                 {&f.notPulse[0], {367}},
                                                 {&f.pulse[1], {368}},
                                                 {&f.notPulse[1], {369}},
                                             },
                                             359, 369);
}

TEST(MLifecycle, TerminateInAnyStateAndTwice) { pmu::test::expectTerminateInAnyStateAndTwice(kName4800); }

TEST(MLifecycle, ChecksumWordsPerBuild) {
  const pmu::test::BuildChecksumWords builds[] = {
      {"TorvixPMU_M_4000Hz_sf", {PMU_TEST_CHECKSUMS_4000}},   {"TorvixPMU_M_4800Hz_sf", {PMU_TEST_CHECKSUMS_4800}},
      {"TorvixPMU_M_10000Hz_sf", {PMU_TEST_CHECKSUMS_10000}}, {"TorvixPMU_M_12800Hz_sf", {PMU_TEST_CHECKSUMS_12800}},
      {"TorvixPMU_M_15360Hz_sf", {PMU_TEST_CHECKSUMS_15360}},
  };
  pmu::test::expectChecksumWordsPerBuild(builds);
}

TEST(MLifecycle, EveryBuildRuns) {
  const char* const names[] = {"TorvixPMU_M_4000Hz_sf", "TorvixPMU_M_4800Hz_sf", "TorvixPMU_M_10000Hz_sf",
                               "TorvixPMU_M_12800Hz_sf", "TorvixPMU_M_15360Hz_sf"};
  pmu::test::expectEveryBuildRuns(names);
}

// ---------------------------------------------------------------------------
// The block linked in directly, on a minimal host of its own

class MLifecycleDirect : public pmu::test::DirectBlockTest {};

TEST_F(MLifecycleDirect, StartAllocatesBothAndTerminateFreesBoth) {
  pmu::test::expectStartAllocatesBothAndTerminateFreesBoth(kName4800, &mexFunction, kRecordCount,
                                                           {PMU_TEST_CHECKSUMS_4800}, 151);
}

TEST_F(MLifecycleDirect, FailedAllocation) {
  pmu::test::expectFailedAllocation(kName4800, &mexFunction, {151, 202, 252, 255, 256, 257, 358});
}

TEST_F(MLifecycleDirect, StartStopsOnAnEarlierErrorStatus) {
  pmu::test::expectStartStopsOnAnEarlierErrorStatus(kName4800, &mexFunction, {151, 255});
}

}  // namespace
