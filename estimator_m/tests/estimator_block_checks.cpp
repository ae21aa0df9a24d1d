/*
 * Drives the estimator blocks in two ways and checks what they register, allocate, write and free.
 * The first group loads a build by name into a simulated host, sizes it and compares the
 * registration with tables, or goes on to start it, step it and send it single numeric flags. The
 * second calls a linked-in entry through DirectHost, whose own callbacks and record storage let
 * allocations be counted and made to fail. Both fill work records with kDirt, so that a record the
 * block wrote can be told from one it left alone. Sizing has to come first in either way, because
 * the record storage follows from the registered widths and types.
 */
#include "estimator_m/tests/estimator_block_checks.h"

#include <optional>
#include <set>

#include "estimator_m/estimator_block.h"
#include "estimator_m/tests/diagnostic_decoding.h"
#include "estimator_m/tests/scripted_instance_memory.h"
#include "estimator_m/work_record_table.h"
#include "host/tests/test_support.h"

namespace pmu::test {

using sim::HostError;
using sim::HostOptions;
using sim::Instance;
using sim::Registration;

namespace {

// Indexed by port number. The checks assert the port count before they index these tables, so a
// new port needs an entry here and a new count there.
const int kOutputTypes[] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_BOOLEAN, SS_INT32};
const int kInputWidths[] = {3, 1, 3, 3, 1, 1};
const int kInputTypes[] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_BOOLEAN};

// The sizes words registration may write (and the glue's word 19).
bool writtenByRegistration(int word) {
  // Every word not named here must still be 0 after sizing. A word that registration starts to
  // write has to be added, or expectEstimatorRegistration reports it.
  return word == SS_SIZES_NUM_CONT_STATES || word == SS_SIZES_NUM_SAMPLE_TIMES || word == SS_SIZES_NUM_SFCN_PARAMS ||
         word == SS_SIZES_SIMSTRUCT_VERSION || word == SS_SIZES_NUM_NONSAMPLED_ZCS || word == SS_SIZES_OPTIONS ||
         word == SS_SIZES_WORD30;
}

std::shared_ptr<sim::Plugin> plugin(const EstimatorBuildFacts& build) { return deliverable(build.name); }

}  // namespace

// Expands inclusive runs into one entry per record: runs 0..2 of A and 3..3 of B give A, A, A, B.
// Index k of the result is then the expectation for DWORKk.
std::vector<ExpectedRecord> recordsFromRuns(std::span<const RecordRun> runs) {
  std::vector<ExpectedRecord> records;
  for (const RecordRun& r : runs) {
    // Runs must follow each other from record 0 without gap or overlap. After 0..2 the list holds
    // 3 entries, so the next run has to start at 3; otherwise later expectations would sit at the
    // wrong index.
    EXPECT_EQ(r.first, static_cast<int>(records.size()));
    for (int k = r.first; k <= r.last; ++k) records.push_back(r.record);
  }
  return records;
}

// Checks a full registration in a host that offers everything, without starting the block. The
// description is a copy, so it is taken again at the end to see what initializeSampleTimes added.
void expectEstimatorRegistration(const EstimatorBuildFacts& b, const std::vector<ExpectedRecord>& expected) {
  Instance block(plugin(b));
  block.size();
  const SimStruct* S = block.simStruct();
  const Registration r = block.describe();

  EXPECT_EQ(r.numSampleTimes, 1);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_CONT_STATES], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_NONSAMPLED_ZCS], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_SFCN_PARAMS], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_WORD30], 1);
  EXPECT_EQ(r.options, 0x900u);
  // The sizes column shows the block's options with 0x2000 added: 0x900 | 0x2000 is 0x2900, or
  // 10496 as a double. The description above has 0x900 alone.
  EXPECT_EQ(block.sizesColumn()[SS_SIZES_OPTIONS], static_cast<double>(0x900u | 0x2000u));
  for (int w = 0; w < SS_NUM_SIZES; ++w) {
    if (!writtenByRegistration(w)) {
      EXPECT_EQ(S->sizes[w], 0) << "sizes word " << w;
    }
  }
  EXPECT_EQ(S->errorStatus, nullptr);

  // Fatal on a mismatch, because the loop indexes kOutputTypes with the registered count and would
  // run past its end.
  ASSERT_EQ(r.outputs.size(), 7u);
  for (std::size_t i = 0; i < r.outputs.size(); ++i) {
    SCOPED_TRACE("output " + std::to_string(i));
    EXPECT_EQ(r.outputs[i].width, 1);
    EXPECT_EQ(r.outputs[i].dataType, kOutputTypes[i]);
    EXPECT_EQ(r.outputs[i].sampleTime, b.sampleTime);
    EXPECT_EQ(r.outputs[i].offsetTime, 0.0);
    EXPECT_EQ(r.outputs[i].optimOpts, 1);
    EXPECT_EQ(r.outputs[i].complexity, 0);
  }
  ASSERT_EQ(r.inputs.size(), 6u);
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    EXPECT_EQ(r.inputs[i].width, kInputWidths[i]);
    EXPECT_EQ(r.inputs[i].dataType, kInputTypes[i]);
    EXPECT_EQ(r.inputs[i].directFeedThrough, 1);
    EXPECT_EQ(r.inputs[i].sampleTime, b.sampleTime);
    EXPECT_EQ(r.inputs[i].offsetTime, 0.0);
    EXPECT_EQ(r.inputs[i].overWritable, 0);
    EXPECT_EQ(r.inputs[i].optimOpts, 0);
    EXPECT_EQ(r.inputs[i].requiredContiguous, 0);
    EXPECT_EQ(r.inputs[i].frameData, FRAME_INHERITED);
  }

  // The loop runs over the expected list, so the counts must agree before the registered records
  // are indexed.
  ASSERT_EQ(r.workRecords.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    EXPECT_EQ(r.workRecords[k].name, "DWORK" + std::to_string(k));
    EXPECT_EQ(r.workRecords[k].width, expected[k].width);
    EXPECT_EQ(r.workRecords[k].dataType, expected[k].type);
    EXPECT_EQ(r.workRecords[k].state, expected[k].state);
  }

  // Order matters as well as content: the request with the diagnostic text, 268, comes between the
  // two that carry a false flag.
  const auto& requests = block.genericRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].request, 197);
  EXPECT_EQ(requests[0].flag, std::optional<bool>(false));
  EXPECT_EQ(requests[1].request, 268);
  EXPECT_EQ(requests[2].request, 207);
  EXPECT_EQ(requests[2].flag, std::optional<bool>(false));
  for (const auto& q : requests) {
    EXPECT_EQ(q.intArg, 0);
  }
  ASSERT_TRUE(requests[1].text.has_value());
  const auto arguments = diagnosticArguments(*requests[1].text);
  ASSERT_TRUE(arguments.has_value()) << *requests[1].text;
  // Only the first argument depends on the build, through its model name; the other two are the
  // same for all builds.
  EXPECT_EQ(decodeArgument((*arguments)[0]), expectedCastBlockPath(b.model));
  EXPECT_EQ((*arguments)[1], kExpectedSecondArgument);
  EXPECT_EQ((*arguments)[2], kExpectedThirdArgument);

  block.initializeSampleTimes();
  const Registration timed = block.describe();
  EXPECT_EQ(timed.sampleTime, b.sampleTime);
  EXPECT_EQ(timed.offsetTime, 0.0);
}

// With command-line sizing and no work-record entry together, sizing ends quietly after the ports:
// no port types, records, options or requests, and no error. Both settings are needed, since
// expectRequestsFollowTheHost sets the first alone and still gets records and one request.
void expectCommandLineSizing(const EstimatorBuildFacts& b) {
  HostOptions options;
  options.commandLineSizing = true;
  options.noDWorkEntry = true;
  Instance block(plugin(b), options);
  block.size();
  const SimStruct* S = block.simStruct();
  const Registration r = block.describe();
  ASSERT_EQ(r.outputs.size(), 7u);
  ASSERT_EQ(r.inputs.size(), 6u);
  for (const auto& p : r.outputs) {
    EXPECT_EQ(p.dataType, SS_DOUBLE);  // the host's default: no type set
    EXPECT_EQ(p.sampleTime, b.sampleTime);
    EXPECT_EQ(p.optimOpts, 1);
  }
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    EXPECT_EQ(r.inputs[i].width, kInputWidths[i]);
    EXPECT_EQ(r.inputs[i].dataType, SS_DOUBLE);
    EXPECT_EQ(r.inputs[i].directFeedThrough, 1);
  }
  // Already set although no record was registered: the block writes this word after the input
  // ports and before it gets any records.
  EXPECT_EQ(S->sizes[SS_SIZES_WORD30], 1);
  EXPECT_TRUE(r.workRecords.empty());
  EXPECT_EQ(r.options, 0u);
  EXPECT_TRUE(block.genericRequests().empty());
  EXPECT_EQ(S->errorStatus, nullptr);
}

// One dialog parameter, where the block takes none, makes sizing throw. The state left behind
// shows where it stopped: the records are all there, while the options and requests, which come
// later, are not.
void expectDialogParameterStop(const EstimatorBuildFacts& b, std::size_t recordCount) {
  HostOptions options;
  options.dialogParameters = 1;
  Instance block(plugin(b), options);
  EXPECT_THROW(block.size(), HostError);
  const Registration r = block.describe();
  ASSERT_EQ(r.workRecords.size(), recordCount);
  EXPECT_EQ(r.workRecords.back().dataType, SS_BOOLEAN);  // the records are complete
  EXPECT_EQ(block.simStruct()->sizes[SS_SIZES_NUM_SFCN_PARAMS], 0);
  EXPECT_EQ(r.options, 0u);
  EXPECT_TRUE(block.genericRequests().empty());
}

// Two separate hosts. Command-line sizing alone drops requests 197 and 207 but keeps 268 with its
// text; a host without the request entry gets none of the three, yet sizing still completes and
// sets the options.
void expectRequestsFollowTheHost(const EstimatorBuildFacts& b, std::size_t recordCount) {
  HostOptions outsideModel;
  outsideModel.commandLineSizing = true;
  Instance sized(plugin(b), outsideModel);
  sized.size();
  ASSERT_EQ(sized.genericRequests().size(), 1u);
  EXPECT_EQ(sized.genericRequests()[0].request, 268);
  EXPECT_TRUE(sized.genericRequests()[0].text.has_value());
  ASSERT_EQ(sized.describe().workRecords.size(), recordCount);
  EXPECT_EQ(sized.describe().workRecords.back().dataType, SS_BOOLEAN);  // records keep their types

  HostOptions noEntry;
  noEntry.noGenericRequestEntry = true;
  Instance block(plugin(b), noEntry);
  block.size();
  EXPECT_TRUE(block.genericRequests().empty());
  EXPECT_EQ(block.describe().options, 0x900u);
}

// Refuses one registration call per case and reads from what is left how far sizing got. The cases
// stand in the order in which the block makes the calls, so each row has at least as much
// registered as the one before.
void expectRefusals(const EstimatorBuildFacts& b) {
  struct Case {
    const char* what;
    HostOptions options;
    std::size_t outputs;
    double output0SampleTime;  // -1: left at the host's default
    std::size_t inputs;
    double input0SampleTime;
    int word30;
  };
  // Raises a single refusal and leaves the other options at their defaults, so that each case has
  // one cause.
  auto with = [](bool HostOptions::*flag) {
    HostOptions o;
    o.*flag = true;
    return o;
  };
  const double T = b.sampleTime;
  // In the "input width" row, for example, the 7 outputs are complete with sample time T and the 6
  // inputs are counted, but input 0 still has -1 and word 30 is 0, because both are set after the
  // widths.
  const Case cases[] = {
      {"output port count", with(&HostOptions::refuseNumOutputPorts), 0, -1.0, 0, -1.0, 0},
      {"output width", with(&HostOptions::refuseOutputPortDimension), 7, -1.0, 0, -1.0, 0},
      {"input port count", with(&HostOptions::refuseNumInputPorts), 7, T, 0, -1.0, 0},
      {"input width", with(&HostOptions::refuseInputPortDimension), 7, T, 6, -1.0, 0},
      {"work-record count", with(&HostOptions::refuseNumDWork), 7, T, 6, T, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance block(plugin(b), c.options);
    EXPECT_THROW(block.size(), HostError);
    const SimStruct* S = block.simStruct();
    const Registration r = block.describe();
    // Holds even when the very first port call is refused, so the number of sample times must be
    // set before any port.
    EXPECT_EQ(r.numSampleTimes, 1);
    ASSERT_EQ(r.outputs.size(), c.outputs);
    if (c.outputs > 0) {
      EXPECT_EQ(r.outputs[0].sampleTime, c.output0SampleTime);
    }
    ASSERT_EQ(r.inputs.size(), c.inputs);
    if (c.inputs > 0) {
      EXPECT_EQ(r.inputs[0].sampleTime, c.input0SampleTime);
    }
    EXPECT_EQ(S->sizes[SS_SIZES_WORD30], c.word30);
    EXPECT_TRUE(r.workRecords.empty());
    EXPECT_EQ(r.options, 0u);
    EXPECT_TRUE(block.genericRequests().empty());
    // A refusal reaches the caller as the host's exception; the block adds no error text of its
    // own.
    EXPECT_EQ(S->errorStatus, nullptr);
    // A shorter list than in writtenByRegistration: the options word must be 0 here too, as every
    // refusal comes before it is written.
    for (int w = 0; w < SS_NUM_SIZES; ++w) {
      if (w != SS_SIZES_NUM_SAMPLE_TIMES && w != SS_SIZES_SIMSTRUCT_VERSION && w != SS_SIZES_WORD30) {
        EXPECT_EQ(S->sizes[w], 0) << "sizes word " << w;
      }
    }
  }
}

// A host without the dimension entries must still end up with the same input widths, all the
// records and the options, so the block needs another way to give the widths.
void expectNoDimensionEntries(const EstimatorBuildFacts& b, std::size_t recordCount) {
  HostOptions options;
  options.noDimensionEntries = true;
  Instance block(plugin(b), options);
  block.size();
  const Registration r = block.describe();
  ASSERT_EQ(r.inputs.size(), 6u);
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    EXPECT_EQ(r.inputs[i].width, kInputWidths[i]);
  }
  EXPECT_EQ(r.workRecords.size(), recordCount);
  EXPECT_EQ(r.options, 0x900u);
}

// ---------------------------------------------------------------------------
// Lifecycle through the host

bool allBytes(std::span<const std::byte> bytes, std::uint8_t value) {
  // An empty span passes for any value.
  for (std::byte b : bytes) {
    if (std::to_integer<std::uint8_t>(b) != value) return false;
  }
  return true;
}

// The storage exists only after size(), so the block has to be sized before this call.
void dirtyRecords(Instance& block, int recordCount, const RecordPredicate& which) {
  for (int k = 0; k < recordCount; ++k) {
    if (!which(k)) continue;
    auto bytes = block.workRecordBytes(k);
    std::memset(bytes.data(), kDirt, bytes.size());
  }
}

// Takes copies, because workRecordBytes gives access to the live storage and a later flag would
// change both sides of a comparison.
std::vector<std::vector<std::byte>> recordBytes(Instance& block, int recordCount) {
  std::vector<std::vector<std::byte>> all;
  for (int k = 0; k < recordCount; ++k) {
    auto bytes = block.workRecordBytes(k);
    all.emplace_back(bytes.begin(), bytes.end());
  }
  return all;
}

// Valid only between start and terminate: userData is null before the one and after the other.
void* instanceSignals(Instance& block) {
  return static_cast<InstanceHolder*>(block.simStruct()->userData)->slots[0];
}

// Dirties every record first, so that the two outcomes differ: state records must keep the dirt
// and all others must become zero.
void expectStartClearsRingsIndicesAndCountersOnly(const std::string& name, int recordCount,
                                                  const RecordPredicate& isState) {
  Instance block(deliverable(name));
  block.size();
  dirtyRecords(block, recordCount, [](int) { return true; });
  // Sends the two flags singly instead of calling start(), which also sets the initial conditions
  // and would overwrite the dirt in the state records.
  ASSERT_EQ(block.sendFlag(101), std::nullopt);
  ASSERT_EQ(block.sendFlag(117), std::nullopt);
  for (int k = 0; k < recordCount; ++k) {
    SCOPED_TRACE("DWORK" + std::to_string(k));
    EXPECT_TRUE(allBytes(block.workRecordBytes(k), isState(k) ? kDirt : 0));
  }
  EXPECT_NE(block.simStruct()->userData, nullptr);
}

// Runs the caller's check twice, after a normal start and again in mid-run over dirtied records.
// The second pass shows that flag 102 writes the state values itself and does not rely on what
// start left there.
void expectInitialConditions(const std::string& name, int recordCount, const RecordPredicate& isState,
                             const std::function<void(Instance&)>& expectInitialStates) {
  Instance block(deliverable(name));
  block.size();
  block.start();
  {
    SCOPED_TRACE("after start-up");
    expectInitialStates(block);
  }
  for (int i = 0; i < 3; ++i) block.step();
  dirtyRecords(block, recordCount, [](int) { return true; });
  ASSERT_EQ(block.sendFlag(102), std::nullopt);
  {
    SCOPED_TRACE("mid-run");
    expectInitialStates(block);
  }
  // Flag 102 must leave the other records alone, even in mid-run.
  for (int k = 0; k < recordCount; ++k) {
    if (!isState(k)) {
      EXPECT_TRUE(allBytes(block.workRecordBytes(k), kDirt)) << "DWORK" << k;
    }
  }
}

// The caller must already have dirtied the non-state records and sent one update. A second flag
// 105 with the same signals must then leave every byte as it was, which an update that accumulates
// or advances an index would not.
void expectRepeatedUpdateChangesNothing(Instance& block, int recordCount, const RecordPredicate& isState) {
  const auto once = recordBytes(block, recordCount);
  ASSERT_EQ(block.sendFlag(105), std::nullopt);
  const auto twice = recordBytes(block, recordCount);
  for (int k = 0; k < recordCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    EXPECT_EQ(twice[i], once[i]) << "DWORK" << k;
    if (!isState(k)) {
      EXPECT_TRUE(allBytes(twice[i], kDirt)) << "DWORK" << k;
    }
  }
}

// Gives each field its own whole number and notes the records that should receive it. If next_ is
// 4.0, put(f, {7, 9}) sets f to 5.0 and expects 5.0 in DWORK7 and DWORK9, so a copy from the wrong
// field shows up.
void DistinctDoubles::put(double& field, std::initializer_list<int> records) {
  field = (next_ += 1.0);
  for (int k : records) expected_.emplace_back(k, field);
}

// Checks in both directions: each noted record holds its value, and each state record below end
// was noted here or is listed in checkedElsewhere. A state record added later without a check
// therefore fails.
void DistinctDoubles::expectCopied(Instance& block, int end, const RecordPredicate& isState,
                                   const std::set<int>& checkedElsewhere) const {
  std::set<int> seen = checkedElsewhere;
  for (const auto& [k, value] : expected_) {
    // Comparing with a one-element vector also checks that the record holds exactly one double.
    EXPECT_EQ(elements<double>(block.workRecordBytes(k)), std::vector<double>{value}) << "DWORK" << k;
    seen.insert(k);
  }
  for (int k = 0; k < end; ++k) {
    if (isState(k)) {
      EXPECT_TRUE(seen.count(k)) << "DWORK" << k << " not checked";
    }
  }
}

// Raises one flag at a time and looks at the whole range first..last, so a flag that reaches a
// wrong record is caught as well as one that misses its own.
void expectEachFlagReachesItsRecords(Instance& block, const std::vector<FlagCopy>& flags, int first, int last) {
  std::set<int> covered;
  for (const FlagCopy& raised : flags) {
    // Clears all flags, including the one raised in the previous pass, so that only one is up when
    // the update runs.
    for (const FlagCopy& other : flags) *other.field = 0;
    *raised.field = 1;
    covered.insert(raised.records.begin(), raised.records.end());
    ASSERT_EQ(block.sendFlag(105), std::nullopt);
    for (int k = first; k <= last; ++k) {
      EXPECT_EQ(elements<std::uint8_t>(block.workRecordBytes(k)),
                std::vector<std::uint8_t>{static_cast<std::uint8_t>(raised.records.count(k))})
          << "DWORK" << k << " with DWORK" << *raised.records.begin() << "'s signal raised";
    }
  }
  // Every record in the range must belong to some flag: a range of 10..14 needs 5 different
  // records. This relies on the callers naming no record outside the range.
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(last - first + 1));
}

// Terminate must accept a block that never started, whose userData is null. The first call after a
// run resets userData to null, which puts the second call in that same case.
void expectTerminateInAnyStateAndTwice(const std::string& name) {
  Instance unstarted(deliverable(name));
  unstarted.size();
  EXPECT_EQ(unstarted.sendFlag(107), std::nullopt);
  EXPECT_EQ(unstarted.simStruct()->userData, nullptr);

  Instance block(deliverable(name));
  block.size();
  block.start();
  block.step();
  EXPECT_NE(block.simStruct()->userData, nullptr);
  EXPECT_EQ(block.sendFlag(107), std::nullopt);
  EXPECT_EQ(block.simStruct()->userData, nullptr);
  EXPECT_EQ(block.sendFlag(107), std::nullopt);
  EXPECT_EQ(block.simStruct()->userData, nullptr);
}

// Sizes words 15 to 18 must be zero after sizing and hold the build's four words after start, so
// it is start that writes them.
void expectChecksumWordsPerBuild(std::span<const BuildChecksumWords> builds) {
  std::set<std::uint32_t> distinct;
  for (const BuildChecksumWords& b : builds) {
    SCOPED_TRACE(b.name);
    Instance block(deliverable(b.name));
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
  // No word may repeat within a build or between builds: 3 builds need 12 different values. This
  // catches a table entry copied from another build.
  EXPECT_EQ(distinct.size(), 4 * builds.size());
}

void expectEveryBuildRuns(std::span<const char* const> names) {
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Instance block(deliverable(name));
    block.size();
    block.start();
    for (int i = 0; i < 4; ++i) block.step();
    block.terminate();
    EXPECT_EQ(block.simStruct()->userData, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The block linked in directly

DirectHost* DirectHost::current_ = nullptr;

// The callbacks receive only S and a count, so they reach the host through current_, which the
// constructor sets before it calls the entry. S points into the host's vector, and a repeated call
// would replace that array.
int_T DirectHost::setInputs(SimStruct* S, int_T n) {
  current_->inputs_.assign(static_cast<std::size_t>(n), ssPortRecord{});
  S->inputs = current_->inputs_.data();
  S->numInputPorts = n;
  return 1;
}

int_T DirectHost::setOutputs(SimStruct* S, int_T n) {
  current_->outputs_.assign(static_cast<std::size_t>(n), ssPortRecord{});
  S->outputs = current_->outputs_.data();
  S->numOutputPorts = n;
  return 1;
}

int_T DirectHost::setRecords(SimStruct* S, int_T n) {
  current_->records_.assign(static_cast<std::size_t>(n), ssWorkRecord{});
  S->dwork = current_->records_.data();
  S->numDWork = n;
  return 1;
}

// Does the host's part of sizing by hand: fills in a minimal SimStruct, calls the entry once, then
// gives each registered record its storage. Only one DirectHost may live at a time, because
// current_ is shared and the destructor clears it.
DirectHost::DirectHost(const char* sfunctionName, mexFunctionPtr entry) {
  current_ = this;
  s_.root = &s_;
  s_.sfunctionName = sfunctionName;
  s_.modelContext = &s_;
  s_.entries.setNumInputPorts = &setInputs;
  s_.entries.setNumOutputPorts = &setOutputs;
  s_.entries.setNumDWork = &setRecords;

  // The flag matrix keeps the 0 it is created with, which asks an S-function for its sizes. The
  // second argument carries the address of s_ spread over three doubles.
  mxArray* empty = mxCreateDoubleMatrix_700(0, 0, mxREAL);
  mxArray* words = mxCreateDoubleMatrix_700(3, 1, mxREAL);
  mxArray* flag = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  const std::array<double, 3> address = sizingWords(&s_);
  std::memcpy(mxGetPr(words), address.data(), sizeof address);
  const mxArray* rhs[4] = {empty, words, empty, flag};
  mxArray* lhs[1] = {nullptr};
  EXPECT_EQ(mexHostCall(entry, 1, lhs, 4, rhs), 0);
  // The empty matrix was passed twice but is one array, so it is destroyed once.
  for (mxArray* a : {empty, words, flag, lhs[0]}) mxDestroyArray(a);

  for (ssWorkRecord& r : records_) {
    const std::size_t bytes =
        static_cast<std::size_t>(r.width) * static_cast<std::size_t>(pmu::elementBytes(r.dataTypeId));
    // Rounds up to whole doubles, which keeps any element type aligned: 1 byte gives (1 + 7) / 8 =
    // 1 double, 12 bytes give 19 / 8 = 2.
    storage_.emplace_back((bytes + sizeof(double) - 1) / sizeof(double));
    std::memset(storage_.back().data(), kDirt, storage_.back().size() * sizeof(double));
    r.data = storage_.back().data();
  }
}

// Also runs after terminateAndExpectFreed, so it depends on terminate accepting a null userData.
// The method is null if the entry never registered it.
DirectHost::~DirectHost() {
  if (s_.methods.mdlTerminate != nullptr) s_.methods.mdlTerminate(&s_);
  current_ = nullptr;
}

// Needs a non-null userData, so a test that makes the holder's allocation fail must not call this.
void* DirectHost::slot(int i) const { return static_cast<InstanceHolder*>(s_.userData)->slots[i]; }

std::vector<std::uint32_t> DirectHost::checksumWords() const {
  return {static_cast<std::uint32_t>(s_.sizes[15]), static_cast<std::uint32_t>(s_.sizes[16]),
          static_cast<std::uint32_t>(s_.sizes[17]), static_cast<std::uint32_t>(s_.sizes[18])};
}

// Looks at the first byte only: a record counts as touched once that byte is no longer kDirt.
bool DirectHost::recordDirty(int k) const {
  return static_cast<const std::uint8_t*>(records_[static_cast<std::size_t>(k)].data)[0] == kDirt;
}

void DirectHost::terminateAndExpectFreed() {
  s_.methods.mdlTerminate(&s_);
  EXPECT_EQ(s_.userData, nullptr);
  EXPECT_EQ(liveInstanceAllocations(), 0);
}

// Cancels a failure that a test armed but did not use up, so that it cannot hit the next test,
// then checks that nothing stayed allocated.
void DirectBlockTest::TearDown() {
  failInstanceAllocation(0);
  EXPECT_EQ(liveInstanceAllocations(), 0);
}

// The two allocations are the holder and the signals in slot 0; slots 1 and 2 stay null. The ring
// argument is the index of a record that start must clear, which shows that start ran past the
// allocations.
void expectStartAllocatesBothAndTerminateFreesBoth(const char* name, mexFunctionPtr entry, std::size_t recordCount,
                                                   const std::vector<std::uint32_t>& words, int ring) {
  DirectHost host(name, entry);
  ASSERT_EQ(host.recordCount(), recordCount);
  host.start();
  EXPECT_EQ(host.simStruct().errorStatus, nullptr);
  EXPECT_EQ(liveInstanceAllocations(), 2);
  EXPECT_NE(host.slot(0), nullptr);
  EXPECT_EQ(host.slot(1), nullptr);
  EXPECT_EQ(host.slot(2), nullptr);
  EXPECT_EQ(host.checksumWords(), words);
  EXPECT_FALSE(host.recordDirty(ring));
  host.terminateAndExpectFreed();
}

void expectFailedAllocation(const char* name, mexFunctionPtr entry, const std::vector<int>& untouched) {
  // Fails the holder first, then the signals. In the second case the holder survives with an empty
  // slot 0, so failing - 1 allocations are live, 0 or 1, and terminate has to free what there is.
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "holder" : "signals");
    DirectHost host(name, entry);
    // Armed after the host is built and just before start, so that the count meets start's own
    // allocations.
    failInstanceAllocation(failing);
    host.start();
    EXPECT_STREQ(host.simStruct().errorStatus, kAllocationError);
    if (failing == 1) {
      EXPECT_EQ(host.simStruct().userData, nullptr);
    } else {
      // Fatal, because slot() reads through userData.
      ASSERT_NE(host.simStruct().userData, nullptr);
      EXPECT_EQ(host.slot(0), nullptr);
    }
    EXPECT_EQ(liveInstanceAllocations(), failing - 1);
    for (int k : untouched) {
      EXPECT_TRUE(host.recordDirty(k)) << "DWORK" << k;
    }
    EXPECT_EQ(host.checksumWords(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    host.terminateAndExpectFreed();
  }
}

// An error set before start does not prevent the two allocations, but start must stop before it
// touches the records and must keep the host's text. The host's destructor then frees both.
void expectStartStopsOnAnEarlierErrorStatus(const char* name, mexFunctionPtr entry, const std::vector<int>& untouched) {
  DirectHost host(name, entry);
  host.simStruct().errorStatus = "set by the host";
  host.start();
  EXPECT_STREQ(host.simStruct().errorStatus, "set by the host");
  EXPECT_EQ(liveInstanceAllocations(), 2);
  for (int k : untouched) {
    EXPECT_TRUE(host.recordDirty(k)) << "DWORK" << k;
  }
}

}  // namespace pmu::test
