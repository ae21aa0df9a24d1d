// Checks that hold alike for both estimator classes as host blocks:
// registration (ports, sizes words, options, requests and diagnostic, the
// refusal paths), the lifecycle through the host, and the directly linked
// block over a failing allocator. A class's tests name its builds and its
// record layout; everything else is here once.
#ifndef PMU_ESTIMATOR_M_TESTS_ESTIMATOR_BLOCK_CHECKS_H
#define PMU_ESTIMATOR_M_TESTS_ESTIMATOR_BLOCK_CHECKS_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/mx/mx_host.h"
#include "host/sfun/simstruc.h"
#include "host/sim/sim_host.h"

namespace pmu::test {

// ---------------------------------------------------------------------------
// Registration

// What the tests know of one estimator build without asking it.
struct EstimatorBuildFacts {
  const char* name;   // the deliverable (S-function name)
  const char* model;  // the model name in the diagnostic
  double sampleTime;
};

struct ExpectedRecord {
  int width;
  int type;
  bool state;
};

// Records first to last (inclusive) of one kind.
struct RecordRun {
  int first, last;
  ExpectedRecord record;
};

// The runs laid end to end; each must start where the previous one ended.
std::vector<ExpectedRecord> recordsFromRuns(std::span<const RecordRun> runs);

// A normal sizing call of the build: ports, the sizes words registration
// writes (and no other), the options word, the three requests with the
// diagnostic of the build's model, every record's name, width, type and
// state flag; then FLAG 101 and the block's sample time.
void expectEstimatorRegistration(const EstimatorBuildFacts& build, const std::vector<ExpectedRecord>& records);

// Sizing from the command line (mode word 1, no model, no work-record
// entry): everything up to the record count, with no type id; nothing after.
void expectCommandLineSizing(const EstimatorBuildFacts& build);

// One dialog parameter given: everything up to word 7 (the records
// included), then the stop: no options word, no request.
void expectDialogParameterStop(const EstimatorBuildFacts& build, std::size_t recordCount);

// Outside a model the two flag requests are left out and the diagnostic
// still goes; a host without the request entry gets none.
void expectRequestsFollowTheHost(const EstimatorBuildFacts& build, std::size_t recordCount);

// Each refusal (port counts, port widths, record count) ends registration
// at once, with nothing reported.
void expectRefusals(const EstimatorBuildFacts& build);

// A host without dimension entries takes the widths as given.
void expectNoDimensionEntries(const EstimatorBuildFacts& build, std::size_t recordCount);

// ---------------------------------------------------------------------------
// Lifecycle through the host

inline constexpr std::uint8_t kDirt = 0xA5;
inline constexpr char kAllocationError[] = "memory allocation error in generated S-Function";

bool allBytes(std::span<const std::byte> bytes, std::uint8_t value);

template <class T>
std::vector<T> elements(std::span<const std::byte> bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

using RecordPredicate = std::function<bool(int)>;

// Fills every record k < recordCount for which `which` holds with kDirt.
void dirtyRecords(sim::Instance& block, int recordCount, const RecordPredicate& which);

// The bytes of every record, to compare before and after.
std::vector<std::vector<std::byte>> recordBytes(sim::Instance& block, int recordCount);

// The instance's BlockSignals, as the block holds it in slot 0.
void* instanceSignals(sim::Instance& block);

// Start-up clears every element of every ring, write index and pulse
// counter, writes no state record and attaches the instance data.
void expectStartClearsRingsIndicesAndCountersOnly(const std::string& deliverable, int recordCount,
                                                  const RecordPredicate& isState);

// Initial conditions after start-up; and after a few steps with every
// record dirtied, the same values again, while the rings, write indices and
// counters keep their contents.
void expectInitialConditions(const std::string& deliverable, int recordCount, const RecordPredicate& isState,
                             const std::function<void(sim::Instance&)>& expectInitialStates);

// A second update after the same step changes nothing, and no update
// touches a record that is not a state.
void expectRepeatedUpdateChangesNothing(sim::Instance& block, int recordCount, const RecordPredicate& isState);

// For the update's copies of doubles: each field put here gets a value of
// its own, and the records that should receive it are noted.
class DistinctDoubles {
 public:
  void put(double& field, std::initializer_list<int> records);
  // After an update: each noted record holds its field's value (one
  // element), and every state record below `end` was noted or is in
  // `checkedElsewhere`.
  void expectCopied(sim::Instance& block, int end, const RecordPredicate& isState,
                    const std::set<int>& checkedElsewhere) const;

 private:
  double next_ = 100.0;
  std::vector<std::pair<int, double>> expected_;
};

// A boolean signal and the state records that the update copies it into.
struct FlagCopy {
  boolean_T* field;
  std::set<int> records;
};

// Raises each flag alone and updates: of the boolean states first to last,
// exactly the flag's records are true. Every boolean state must be some
// flag's record.
void expectEachFlagReachesItsRecords(sim::Instance& block, const std::vector<FlagCopy>& flags, int first, int last);

// Termination frees what is attached, and nothing more: without instance
// data, and a second time.
void expectTerminateInAnyStateAndTwice(const std::string& deliverable);

struct BuildChecksumWords {
  const char* name;
  std::uint32_t words[4];
};

// Start-up stores each build's four words into sizes words 15 to 18 (0
// before it); all the builds' words differ.
void expectChecksumWordsPerBuild(std::span<const BuildChecksumWords> builds);

// Start, four steps and termination under the host, for each build.
void expectEveryBuildRuns(std::span<const char* const> deliverables);

// ---------------------------------------------------------------------------
// The block linked in directly, on a minimal host of its own

// Just enough host for a directly linked block: the entries that size ports
// and records, then the records' memory, filled with kDirt. The block is
// sized at construction; the destructor terminates it.
class DirectHost {
 public:
  DirectHost(const char* sfunctionName, mexFunctionPtr entry);
  ~DirectHost();
  DirectHost(const DirectHost&) = delete;
  DirectHost& operator=(const DirectHost&) = delete;

  SimStruct& simStruct() { return s_; }
  std::size_t recordCount() const { return records_.size(); }
  void start() { s_.methods.mdlStart(&s_); }
  void* slot(int i) const;
  std::vector<std::uint32_t> checksumWords() const;
  bool recordDirty(int k) const;
  // Termination leaves nothing held and the user-data slot empty.
  void terminateAndExpectFreed();

 private:
  static DirectHost* current_;  // the one host alive at a time
  static int_T setInputs(SimStruct* S, int_T n);
  static int_T setOutputs(SimStruct* S, int_T n);
  static int_T setRecords(SimStruct* S, int_T n);

  SimStruct s_{};
  std::vector<ssPortRecord> inputs_, outputs_;
  std::vector<ssWorkRecord> records_;
  std::vector<std::vector<double>> storage_;
};

// Resets the scripted allocator and expects nothing left held.
class DirectBlockTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

// Start-up allocates the holder and the signals (slots 1 and 2 empty),
// stores the words and clears `ring`; termination frees both.
void expectStartAllocatesBothAndTerminateFreesBoth(const char* sfunctionName, mexFunctionPtr entry,
                                                   std::size_t recordCount, const std::vector<std::uint32_t>& words,
                                                   int ring);

// A failed allocation, of the holder and then of the signals: the error
// status, none of `untouched` cleared, no checksum word stored; after a
// failed signals allocation the holder stays attached with slot 0 empty
// and termination frees it.
void expectFailedAllocation(const char* sfunctionName, mexFunctionPtr entry, const std::vector<int>& untouched);

// An error status set before start-up stops it after the allocation: the
// instance data exists, none of `untouched` is cleared.
void expectStartStopsOnAnEarlierErrorStatus(const char* sfunctionName, mexFunctionPtr entry,
                                            const std::vector<int>& untouched);

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_ESTIMATOR_BLOCK_CHECKS_H
