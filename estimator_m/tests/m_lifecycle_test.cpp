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

#include "estimator_m/estimator_block.h"
#include "estimator_m/m_records.h"
#include "estimator_m/tests/scripted_instance_memory.h"
#include "host/mx/mx_host.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

// The directly linked 4800 Hz block's entry.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using pmu::m::BlockSignals;
using pmu::sim::Instance;

constexpr char kAllocationError[] = "memory allocation error in generated S-Function";
constexpr std::uint8_t kDirt = 0xA5;

// Record kinds by number, as the layout gives them.
bool isRing(int k) { return k >= 151 && k <= 252; }
bool isRingIndex(int k) { return k >= 257 && k <= 358; }
bool isPulseCounter(int k) { return k == 255 || k == 256; }
bool isState(int k) { return !isRing(k) && !isRingIndex(k) && !isPulseCounter(k); }
bool isDoubleState(int k) { return k <= 150; }
bool isBooleanState(int k) { return k >= 359; }

bool allBytes(std::span<const std::byte> bytes, std::uint8_t value) {
  for (std::byte b : bytes) {
    if (std::to_integer<std::uint8_t>(b) != value) return false;
  }
  return true;
}

template <class T>
std::vector<T> elements(std::span<std::byte> bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

void dirtyRecords(Instance& block, bool (*which)(int)) {
  for (int k = 0; k < 370; ++k) {
    if (!which(k)) continue;
    auto bytes = block.workRecordBytes(k);
    std::memset(bytes.data(), kDirt, bytes.size());
  }
}

// Every state record at its initial value: doubles 0.0, int32 0, booleans
// false, but for these.
void expectInitialStates(Instance& block) {
  const std::set<int> fifty = {1, 2, 3, 4, 5, 7};
  const std::set<int> half = {74, 141};
  for (int k = 0; k < 370; ++k) {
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

BlockSignals& signalsOf(Instance& block) {
  return *static_cast<BlockSignals*>(static_cast<pmu::InstanceHolder*>(block.simStruct()->userData)->slots[0]);
}

std::shared_ptr<pmu::sim::Plugin> block4800() { return pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"); }

// ---------------------------------------------------------------------------
// Through the host

// Start-up clears every ring (all its elements), write index and pulse
// counter, and writes no state record.
TEST(MLifecycle, StartClearsRingsIndicesAndCountersOnly) {
  Instance block(block4800());
  block.size();
  dirtyRecords(block, [](int) { return true; });
  ASSERT_EQ(block.sendFlag(101), std::nullopt);
  ASSERT_EQ(block.sendFlag(117), std::nullopt);
  for (int k = 0; k < 370; ++k) {
    SCOPED_TRACE("DWORK" + std::to_string(k));
    const bool cleared = !isState(k);
    EXPECT_TRUE(allBytes(block.workRecordBytes(k), cleared ? 0 : kDirt));
  }
  EXPECT_NE(block.simStruct()->userData, nullptr);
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

TEST(MLifecycle, InitialConditions) {
  Instance block(block4800());
  block.size();
  block.start();
  expectInitialStates(block);
}

// Called again mid-run: every state back to its initial value, while the
// rings, write indices and counters keep their contents.
TEST(MLifecycle, InitializeConditionsMidRunKeepsRings) {
  Instance block(block4800());
  block.size();
  block.start();
  for (int i = 0; i < 3; ++i) block.step();
  dirtyRecords(block, [](int) { return true; });
  ASSERT_EQ(block.sendFlag(102), std::nullopt);
  expectInitialStates(block);
  for (int k = 0; k < 370; ++k) {
    if (!isState(k)) {
      EXPECT_TRUE(allBytes(block.workRecordBytes(k), kDirt)) << "DWORK" << k;
    }
  }
}

// Each state record receives its own quantity from BlockSignals, and a
// second update after the same step changes nothing. Doubles and int32
// values get distinct values; booleans are raised one at a time.
TEST(MLifecycle, UpdateCopiesEachStateFromItsSignal) {
  using pmu::m::PipelineSignals;
  Instance block(block4800());
  block.size();
  block.start();
  dirtyRecords(block, [](int k) { return !isState(k); });
  BlockSignals& s = signalsOf(block);

  double next = 100.0;
  std::vector<std::pair<int, double>> expected;  // (record, value); record 0 and 146 element-wise below
  auto put = [&](double& field, std::initializer_list<int> records) {
    field = (next += 1.0);
    for (int k : records) expected.emplace_back(k, field);
  };
  s.sample = {1.0, 2.0, 3.0, 4.0};
  s.reported = {5.0, 6.0, 7.0, 8.0};
  expected.emplace_back(145, 1.0);  // the per-sample TimeTag, for the strobe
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
  double PipelineSignals::*const pipeline[20] = {
      &PipelineSignals::sine1Input,      &PipelineSignals::sine1Sum,       &PipelineSignals::sine2Input,
      &PipelineSignals::sine2Sum,        &PipelineSignals::cosine1Input,   &PipelineSignals::cosine1Sum,
      &PipelineSignals::cosine2Input,    &PipelineSignals::cosine2Sum,     &PipelineSignals::magnitude1Input,
      &PipelineSignals::magnitude1Sum,   &PipelineSignals::magnitude2Input, &PipelineSignals::magnitude2Sum,
      &PipelineSignals::phaseAngle,      &PipelineSignals::unwrappedAngle, &PipelineSignals::angle1Input,
      &PipelineSignals::angle1Sum,       &PipelineSignals::rewrappedAngle, &PipelineSignals::secondUnwrappedAngle,
      &PipelineSignals::angle2Input,     &PipelineSignals::angle2Sum,
  };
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
  std::set<int> seen = {0, 146, 253, 254};
  for (const auto& [k, value] : expected) {
    EXPECT_EQ(elements<double>(block.workRecordBytes(k)), std::vector<double>{value}) << "DWORK" << k;
    seen.insert(k);
  }
  EXPECT_EQ(elements<double>(block.workRecordBytes(0)), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(elements<double>(block.workRecordBytes(146)), (std::vector<double>{5.0, 6.0, 7.0, 8.0}));
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(253)), std::vector<std::int32_t>{1000});
  EXPECT_EQ(elements<std::int32_t>(block.workRecordBytes(254)), std::vector<std::int32_t>{1001});
  for (int k = 0; k <= 254; ++k) {
    if (isState(k)) {
      EXPECT_TRUE(seen.count(k)) << "DWORK" << k << " not checked";
    }
  }

  std::vector<std::vector<std::byte>> once;
  for (int k = 0; k < 370; ++k) {
    auto bytes = block.workRecordBytes(k);
    once.emplace_back(bytes.begin(), bytes.end());
  }
  ASSERT_EQ(block.sendFlag(105), std::nullopt);
  for (int k = 0; k < 370; ++k) {
    auto bytes = block.workRecordBytes(k);
    EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), once[static_cast<std::size_t>(k)]) << "DWORK" << k;
    if (!isState(k)) {
      EXPECT_TRUE(allBytes(bytes, kDirt)) << "DWORK" << k;
    }
  }

  struct Flag {
    boolean_T* field;
    std::set<int> records;
  };
  auto& f = s.flags;
  const Flag flags[] = {
      {&f.activeBank, {359, 364}}, {&f.notActiveBank, {365}}, {&f.bankSettled[0], {360}},
      {&f.settleEdge[0], {361}},   {&f.bankSettled[1], {362}}, {&f.settleEdge[1], {363}},
      {&f.pulse[0], {366}},        {&f.notPulse[0], {367}},    {&f.pulse[1], {368}},
      {&f.notPulse[1], {369}},
  };
  for (const Flag& raised : flags) {
    for (const Flag& other : flags) *other.field = 0;
    *raised.field = 1;
    ASSERT_EQ(block.sendFlag(105), std::nullopt);
    for (int k = 359; k <= 369; ++k) {
      EXPECT_EQ(elements<std::uint8_t>(block.workRecordBytes(k)),
                std::vector<std::uint8_t>{static_cast<std::uint8_t>(raised.records.count(k))})
          << "DWORK" << k << " with DWORK" << *raised.records.begin() << "'s signal raised";
    }
  }
}

// Termination frees what is attached, and nothing more: without instance
// data, and a second time.
TEST(MLifecycle, TerminateInAnyStateAndTwice) {
  Instance unstarted(block4800());
  unstarted.size();
  EXPECT_EQ(unstarted.sendFlag(107), std::nullopt);
  EXPECT_EQ(unstarted.simStruct()->userData, nullptr);

  Instance block(block4800());
  block.size();
  block.start();
  block.step();
  EXPECT_NE(block.simStruct()->userData, nullptr);
  EXPECT_EQ(block.sendFlag(107), std::nullopt);
  EXPECT_EQ(block.simStruct()->userData, nullptr);
  EXPECT_EQ(block.sendFlag(107), std::nullopt);
  EXPECT_EQ(block.simStruct()->userData, nullptr);
}

// Start-up stores the build's own four words into sizes words 15 to 18;
// the ten M and P builds' words all differ.
TEST(MLifecycle, ChecksumWordsPerBuild) {
  struct Build {
    const char* name;
    std::uint32_t words[4];
  };
  const Build builds[] = {
      {"TorvixPMU_M_4000Hz_sf", {PMU_TEST_CHECKSUMS_4000}},   {"TorvixPMU_M_4800Hz_sf", {PMU_TEST_CHECKSUMS_4800}},
      {"TorvixPMU_M_10000Hz_sf", {PMU_TEST_CHECKSUMS_10000}}, {"TorvixPMU_M_12800Hz_sf", {PMU_TEST_CHECKSUMS_12800}},
      {"TorvixPMU_M_15360Hz_sf", {PMU_TEST_CHECKSUMS_15360}},
  };
  std::set<std::uint32_t> distinct;
  for (const Build& b : builds) {
    SCOPED_TRACE(b.name);
    Instance block(pmu::test::deliverable(b.name));
    block.size();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(block.simStruct()->sizes[15 + i], 0);
    }
    block.start();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<std::uint32_t>(block.simStruct()->sizes[15 + i]), b.words[i]);
      distinct.insert(b.words[i]);
    }
  }
  EXPECT_EQ(distinct.size(), 20u);
}

// Every rate runs its lifecycle under the host: start, steps, terminate.
TEST(MLifecycle, EveryBuildRuns) {
  for (const char* name : {"TorvixPMU_M_4000Hz_sf", "TorvixPMU_M_4800Hz_sf", "TorvixPMU_M_10000Hz_sf",
                           "TorvixPMU_M_12800Hz_sf", "TorvixPMU_M_15360Hz_sf"}) {
    SCOPED_TRACE(name);
    Instance block(pmu::test::deliverable(name));
    block.size();
    block.start();
    for (int i = 0; i < 4; ++i) block.step();
    block.terminate();
    EXPECT_EQ(block.simStruct()->userData, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The block linked in directly, on a minimal host of its own

// Just enough host for the directly linked block: the entries that size
// ports and records, then the records' memory.
struct DirectHost {
  SimStruct s{};
  std::vector<ssPortRecord> inputs, outputs;
  std::vector<ssWorkRecord> records;
  std::vector<std::vector<double>> storage;

  // The one host alive at a time (the tests run one after the other).
  static inline DirectHost* current = nullptr;
  static DirectHost* of(SimStruct*) { return current; }
  static int_T setInputs(SimStruct* S, int_T n) {
    of(S)->inputs.assign(static_cast<std::size_t>(n), ssPortRecord{});
    S->inputs = of(S)->inputs.data();
    S->numInputPorts = n;
    return 1;
  }
  static int_T setOutputs(SimStruct* S, int_T n) {
    of(S)->outputs.assign(static_cast<std::size_t>(n), ssPortRecord{});
    S->outputs = of(S)->outputs.data();
    S->numOutputPorts = n;
    return 1;
  }
  static int_T setRecords(SimStruct* S, int_T n) {
    of(S)->records.assign(static_cast<std::size_t>(n), ssWorkRecord{});
    S->dwork = of(S)->records.data();
    S->numDWork = n;
    return 1;
  }

  DirectHost(const DirectHost&) = delete;
  DirectHost& operator=(const DirectHost&) = delete;
  DirectHost() {
    current = this;
    s.root = &s;
    s.sfunctionName = "TorvixPMU_M_4800Hz_sf";
    s.modelContext = &s;
    s.entries.setNumInputPorts = &setInputs;
    s.entries.setNumOutputPorts = &setOutputs;
    s.entries.setNumDWork = &setRecords;

    mxArray* empty = mxCreateDoubleMatrix_700(0, 0, mxREAL);
    mxArray* words = mxCreateDoubleMatrix_700(3, 1, mxREAL);
    mxArray* flag = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    const std::array<double, 3> address = pmu::test::sizingWords(&s);
    std::memcpy(mxGetPr(words), address.data(), sizeof address);
    const mxArray* rhs[4] = {empty, words, empty, flag};
    mxArray* lhs[1] = {nullptr};
    EXPECT_EQ(mexHostCall(&mexFunction, 1, lhs, 4, rhs), 0);
    for (mxArray* a : {empty, words, flag, lhs[0]}) mxDestroyArray(a);

    for (ssWorkRecord& r : records) {
      const std::size_t bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(pmu::elementBytes(r.dataTypeId));
      storage.emplace_back((bytes + sizeof(double) - 1) / sizeof(double));
      std::memset(storage.back().data(), kDirt, storage.back().size() * sizeof(double));
      r.data = storage.back().data();
    }
  }
  ~DirectHost() {
    if (s.methods.mdlTerminate != nullptr) s.methods.mdlTerminate(&s);
    current = nullptr;
  }

  void* slot(int i) const { return static_cast<pmu::InstanceHolder*>(s.userData)->slots[i]; }
  std::vector<std::uint32_t> checksumWords() const {
    return {static_cast<std::uint32_t>(s.sizes[15]), static_cast<std::uint32_t>(s.sizes[16]),
            static_cast<std::uint32_t>(s.sizes[17]), static_cast<std::uint32_t>(s.sizes[18])};
  }
  // Termination leaves nothing held and the user-data slot empty.
  void terminateAndExpectFreed() {
    s.methods.mdlTerminate(&s);
    EXPECT_EQ(s.userData, nullptr);
    EXPECT_EQ(pmu::test::liveInstanceAllocations(), 0);
  }
  bool recordDirty(int k) const {
    return static_cast<const std::uint8_t*>(records[static_cast<std::size_t>(k)].data)[0] == kDirt;
  }
};

class MLifecycleDirect : public ::testing::Test {
 protected:
  void TearDown() override {
    pmu::test::failInstanceAllocation(0);
    EXPECT_EQ(pmu::test::liveInstanceAllocations(), 0);
  }
};

TEST_F(MLifecycleDirect, StartAllocatesBothAndTerminateFreesBoth) {
  DirectHost host;
  ASSERT_EQ(host.records.size(), 370u);
  host.s.methods.mdlStart(&host.s);
  EXPECT_EQ(host.s.errorStatus, nullptr);
  EXPECT_EQ(pmu::test::liveInstanceAllocations(), 2);
  EXPECT_NE(host.slot(0), nullptr);
  EXPECT_EQ(host.slot(1), nullptr);
  EXPECT_EQ(host.slot(2), nullptr);
  EXPECT_EQ(host.checksumWords(), (std::vector<std::uint32_t>{PMU_TEST_CHECKSUMS_4800}));
  EXPECT_FALSE(host.recordDirty(151));
  host.terminateAndExpectFreed();
}

// A failed allocation: the error status, nothing cleared, no checksum word
// stored. When the signals (the second allocation) cannot be had, the
// holder stays attached with slot 0 empty; termination frees it.
TEST_F(MLifecycleDirect, FailedAllocation) {
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "holder" : "signals");
    DirectHost host;
    pmu::test::failInstanceAllocation(failing);
    host.s.methods.mdlStart(&host.s);
    EXPECT_STREQ(host.s.errorStatus, kAllocationError);
    if (failing == 1) {
      EXPECT_EQ(host.s.userData, nullptr);
    } else {
      ASSERT_NE(host.s.userData, nullptr);
      EXPECT_EQ(host.slot(0), nullptr);
    }
    EXPECT_EQ(pmu::test::liveInstanceAllocations(), failing - 1);
    for (int k : {151, 202, 252, 255, 256, 257, 358}) {
      EXPECT_TRUE(host.recordDirty(k)) << "DWORK" << k;
    }
    EXPECT_EQ(host.checksumWords(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    host.terminateAndExpectFreed();
  }
}

// An error status set before start-up, by anything, stops it after the
// allocation: the instance data exists, the rings are not cleared.
TEST_F(MLifecycleDirect, StartStopsOnAnEarlierErrorStatus) {
  DirectHost host;
  host.s.errorStatus = "set by the host";
  host.s.methods.mdlStart(&host.s);
  EXPECT_STREQ(host.s.errorStatus, "set by the host");
  EXPECT_EQ(pmu::test::liveInstanceAllocations(), 2);
  EXPECT_TRUE(host.recordDirty(151));
  EXPECT_TRUE(host.recordDirty(255));
}

}  // namespace
