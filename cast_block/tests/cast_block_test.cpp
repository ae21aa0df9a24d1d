// The direct int32 cast block through its mexFunction: registration, the
// port handlers, the FLAGs, the conversion and what the plug-in links.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "host/tests/test_support.h"

namespace {

using pmu::sim::HostError;
using pmu::sim::HostOptions;
using pmu::sim::Instance;

const char kName[] = "SF_DirectCastInt32";
// The tests compare these two as whole strings with what the block reports, so a new wording in
// the block has to be repeated here.
const char kInputTypeMessage[] = "SF_DirectCastInt32: the input must be double";
const char kOutputTypeMessage[] = "SF_DirectCastInt32: the output must be int32";
constexpr int32_T kUnset = 0x5a5a5a5a;  // a sizes word the block did not write

// The options go in at construction, so a refusal is already in place when the test calls size().
Instance castBlock(HostOptions options = {}) { return Instance(pmu::test::deliverable(kName), options); }

// Sizes the block over sizes words all set to kUnset; returns the host's
// error ("" when it accepted the registration).
std::string sizeOverUnsetWords(Instance& block) {
  // The fill has to come before size(): a word that still holds kUnset afterwards is one the
  // registration left alone.
  std::fill(std::begin(block.simStruct()->sizes), std::end(block.simStruct()->sizes), kUnset);
  return pmu::test::errorOf([&] { block.size(); });
}

// The sizes words the block wrote, as (word, value); every other word must
// still be kUnset. Word 19 is the glue's.
void expectWords(const Instance& block, std::vector<std::pair<int, std::int64_t>> written) {
  written.emplace_back(19, 8480229);
  for (int i = 0; i < 40; ++i) {
    auto it = std::find_if(written.begin(), written.end(), [i](auto& w) { return w.first == i; });
    std::int64_t want = it != written.end() ? it->second : kUnset;
    // Both sides are cut to 32 bits, so the bit patterns are compared and the sign of the word's
    // type does not matter.
    EXPECT_EQ(static_cast<std::uint32_t>(block.simStruct()->sizes[i]), static_cast<std::uint32_t>(want))
        << "sizes word " << i;
  }
}

TEST(CastRegistration, SetsItsPortsAndWordsAndNothingElse) {
  Instance block = castBlock();
  ASSERT_EQ(sizeOverUnsetWords(block), "");
  // Word 6 is the count of sample times, the one count of 1 among these words; the port counts are
  // kept outside them, in numInputPorts and numOutputPorts. Word 23 holds the options.
  expectWords(block, {{7, 0}, {0, 0}, {1, 0}, {6, 1}, {8, 0}, {9, 0}, {10, 0}, {20, 0}, {22, 0},
                      {23, 0x20080002}});
  // The column handed back has bit 0x2000 set on top of the stored options: 0x20080002 | 0x2000 =
  // 0x20082002. describe() gives the options without that bit.
  EXPECT_EQ(block.sizesColumn()[23], static_cast<double>(0x20082002u));

  pmu::sim::Registration r = block.describe();
  EXPECT_EQ(r.options, 0x20080002u);
  ASSERT_EQ(r.inputs.size(), 1u);
  const auto& in = r.inputs[0];
  EXPECT_EQ(in.width, 1);
  EXPECT_EQ(in.dataType, SS_DOUBLE);
  EXPECT_EQ(in.complexity, 0);
  EXPECT_EQ(in.directFeedThrough, 1);
  EXPECT_EQ(in.requiredContiguous, 1);
  ASSERT_EQ(r.outputs.size(), 1u);
  const auto& out = r.outputs[0];
  EXPECT_EQ(out.width, 1);
  EXPECT_EQ(out.dataType, SS_INT32);
  EXPECT_EQ(out.complexity, 0);
  // No port sample times, no records, no requests: the host's defaults.
  EXPECT_EQ(in.sampleTime, INHERITED_SAMPLE_TIME);
  EXPECT_EQ(out.sampleTime, INHERITED_SAMPLE_TIME);
  EXPECT_TRUE(r.workRecords.empty());
  EXPECT_TRUE(block.genericRequests().empty());
  EXPECT_EQ(block.simStruct()->errorStatus, nullptr);
}

// mdlInitializeSizes can return at three points, and each case stops it at one of them. The words
// listed are those written up to that point, so moving a setter across a return changes the
// expected list.
TEST(CastRegistration, EndsEarlyWhereTheHostSaysNo) {
  struct Case {
    const char* what;
    std::function<void(HostOptions&)> configure;
    std::vector<std::pair<int, std::int64_t>> words;
    int numInputs, numOutputs;
    const char* error;
  };
  // A parameter mismatch stops after word 7. Both port refusals come after words 0 and 1 as well,
  // so their lists are equal and only the input port count, 0 or 1, tells them apart.
  const Case cases[] = {
      {"one dialog parameter given", [](HostOptions& o) { o.dialogParameters = 1; }, {{7, 0}}, 0, 0,
       "SF_DirectCastInt32 takes 0 dialog parameters, 1 given"},
      {"input port count refused", [](HostOptions& o) { o.refuseNumInputPorts = true; },
       {{7, 0}, {0, 0}, {1, 0}}, 0, 0,
       "SF_DirectCastInt32: the host refused the number of input ports; the block is not registered"},
      {"output port count refused", [](HostOptions& o) { o.refuseNumOutputPorts = true; },
       {{7, 0}, {0, 0}, {1, 0}}, 1, 0,
       "SF_DirectCastInt32: the host refused the number of output ports; the block is not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions options;
    c.configure(options);
    Instance block = castBlock(options);
    EXPECT_EQ(sizeOverUnsetWords(block), c.error);
    expectWords(block, c.words);
    EXPECT_EQ(block.simStruct()->numInputPorts, c.numInputs);
    EXPECT_EQ(block.simStruct()->numOutputPorts, c.numOutputs);
    // With the output count refused, the input port has already been set up. Width is the first of
    // its settings and requiredContiguous the last, so the two checks span the whole group.
    if (c.numInputs == 1) {
      EXPECT_EQ(block.simStruct()->inputs[0].width, 1);
      EXPECT_EQ(block.simStruct()->inputs[0].requiredContiguous, 1);
    }
  }
}

// Each host here differs from the default in what it offers or refuses, and the registration still
// has to succeed with the same options and output type.
TEST(CastRegistration, NeedsNoneOfTheOtherEntries) {
  // The width is a plain field, and there are no records or requests.
  const std::function<void(HostOptions&)> hosts[] = {
      [](HostOptions& o) { o.refuseInputPortDimension = o.refuseOutputPortDimension = true; },
      [](HostOptions& o) { o.noDimensionEntries = true; },
      [](HostOptions& o) { o.refuseNumDWork = true; },
      [](HostOptions& o) { o.noGenericRequestEntry = true; },
      [](HostOptions& o) { o.commandLineSizing = true; },
  };
  for (const auto& configure : hosts) {
    HostOptions options;
    configure(options);
    Instance block = castBlock(options);
    ASSERT_NO_THROW(block.size());
    EXPECT_EQ(block.describe().options, 0x20080002u);
    EXPECT_EQ(block.describe().outputs.at(0).dataType, SS_INT32);
  }
}

TEST(CastSampleTime, IsInheritedFromWhateverDrivesIt) {
  Instance block = castBlock();
  block.size();
  block.initializeSampleTimes();
  EXPECT_EQ(block.describe().sampleTime, -1.0);
  EXPECT_EQ(block.describe().offsetTime, 0.0);
  // An inherited time takes the driver's period unchanged, shown for a slow one of 1 s and for
  // 0.00025 s, which is 4000 Hz.
  EXPECT_EQ(block.stepPeriod(1.0), 1.0);
  EXPECT_EQ(block.stepPeriod(0.00025), 0.00025);
}

// Gives each test its own block, sized but not started. in() and out() refer to the live port
// records, so a test can plant a value there and see whether a handler overwrites it.
class CastHandlers : public ::testing::Test {
 protected:
  void SetUp() override { block.size(); }
  ssPortRecord& in() { return block.simStruct()->inputs[0]; }
  ssPortRecord& out() { return block.simStruct()->outputs[0]; }
  Instance block = castBlock();
};

TEST_F(CastHandlers, FrameDataIsInheritedOrTheProposalsLowestBit) {
  // -1 means inherited and is stored as it is; any other proposal is reduced with & 1. In two's
  // complement -2 ends in bit 0 and gives 0, -3 ends in bit 1 and gives 1.
  const std::pair<int, int> cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 0}, {3, 1}, {-2, 0},
                                       {-3, 1}, {INT_MAX, 1}, {INT_MIN, 0}, {1, 1}};
  for (auto [proposal, stored] : cases) {
    // 77 is none of the expected results, so a handler that stored nothing would show up in every
    // case.
    in().frameData = 77;
    EXPECT_EQ(block.sendFlag(128, 0, proposal), std::nullopt) << proposal;
    EXPECT_EQ(in().frameData, stored) << proposal;
  }
}

TEST_F(CastHandlers, FrameDataForAPortThatDoesNotExistIsAnErrorAndSetsNothing) {
  // The record starts at 0 while the proposal is 1, so a write that strayed to port 0 would be
  // seen. The block is built with SS_MISUSE_AS_ERROR_STATUS, which is why the bad index comes back
  // as a message.
  in().frameData = 0;
  for (int port : {1, -1}) {
    EXPECT_EQ(block.sendFlag(128, port, 1), SS_PORT_INDEX_MESSAGE);
    EXPECT_EQ(in().frameData, 0);
  }
}

TEST_F(CastHandlers, TypeProposalsOtherThanDoubleInAndInt32OutAreRefused) {
  // Port 3 does not exist, yet the proposal is accepted, because both type handlers write to port
  // 0 whatever index they get.
  for (int port : {0, 3}) {  // the port index is not consulted
    EXPECT_EQ(block.sendFlag(113, port, SS_DOUBLE), std::nullopt);
    EXPECT_EQ(block.sendFlag(114, port, SS_INT32), std::nullopt);
  }
  EXPECT_EQ(in().dataTypeId, SS_DOUBLE);
  EXPECT_EQ(out().dataTypeId, SS_INT32);
  // The handler returns before it stores a refused type, so the record must still read double
  // after each proposal.
  for (int proposal : {int{SS_INT32}, int{SS_BOOLEAN}, int{SS_INTEGER}, 1, -1}) {
    EXPECT_EQ(block.sendFlag(113, 0, proposal), kInputTypeMessage) << proposal;
    EXPECT_EQ(in().dataTypeId, SS_DOUBLE);
  }
  for (int proposal : {int{SS_DOUBLE}, int{SS_BOOLEAN}, int{SS_INTEGER}, 7, -1}) {
    EXPECT_EQ(block.sendFlag(114, 0, proposal), kOutputTypeMessage) << proposal;
    EXPECT_EQ(out().dataTypeId, SS_INT32);
  }
  // The block still runs on the types it registered.
  block.start();
  // -7.9 tells truncation from rounding down: truncation gives -7, floor would give -8.
  block.input<double>(0)[0] = -7.9;
  block.step();
  EXPECT_EQ(block.output<std::int32_t>(0)[0], -7);
}

TEST_F(CastHandlers, DefaultTypesAreDoubleInAndInt32Out) {
  // Sizing has already set the right types, so wrong ones are planted first; otherwise the test
  // would pass even if flag 132 did nothing.
  in().dataTypeId = SS_BOOLEAN;
  out().dataTypeId = SS_DOUBLE;
  EXPECT_EQ(block.sendFlag(132), std::nullopt);
  EXPECT_EQ(in().dataTypeId, SS_DOUBLE);
  EXPECT_EQ(out().dataTypeId, SS_INT32);
}

TEST(CastFlags, EveryFlagWithoutAMethodGetsTheGluesMessage) {
  Instance block = castBlock();
  block.size();
  // 102, 105 and 117 are not methods of this block: "Invalid flag ...".
  pmu::test::expectFlagMessages(block, {101, 104, 107, 113, 114, 128, 132});
  // The sizing call binds the method table, so it can be read once size() has run. A null entry
  // marks a method the block does not have, which a caller has to test before calling through it.
  EXPECT_EQ(block.simStruct()->methods.mdlStart, nullptr);
  EXPECT_EQ(block.simStruct()->methods.mdlInitializeConditions, nullptr);
  EXPECT_EQ(block.simStruct()->methods.mdlUpdate, nullptr);
}

// Inputs above -2147483649 and below 2147483648 lose their fraction; everything else, NaN and the
// infinities included, gives INT32_MIN. That value is also the true result for -2147483648.9, so
// the output alone does not tell an overflow from a valid input.
TEST(CastConversion, TruncatesTowardZeroWithoutSaturation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double dmax = std::numeric_limits<double>::max();
  // The cases sit on both sides of each limit: 2147483647.9 still truncates to 2147483647, while
  // 2147483648.0 is out of range. 5e-324 is the smallest positive double and must become 0, not 1.
  const std::pair<double, std::int32_t> cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.5, 0},
      {-0.5, 0},
      {-0.0, 0},
      {0.0, 0},
      {5e-324, 0},
      {-5e-324, 0},
      {2147483647.9, 2147483647},
      {2147483647.0, 2147483647},
      {2147483648.0, INT32_MIN},
      {-2147483647.5, -2147483647},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {-1e10, INT32_MIN},
      {1e10, INT32_MIN},
      {4294967296.0 + 5.0, INT32_MIN},  // wraps to 5 if narrowed through 64 bits
      {dmax, INT32_MIN},
      {-dmax, INT32_MIN},
      {nan, INT32_MIN},
      {-nan, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {123456789.75, 123456789},
  };
  Instance block = castBlock();
  block.size();
  block.start();  // 101 only: a 117 or 102 would have failed it
  for (auto [u, y] : cases) {
    block.input<double>(0)[0] = u;
    block.step();  // 104 only: a 105 would have failed it
    EXPECT_EQ(block.output<std::int32_t>(0)[0], y) << "u = " << u;
  }
  block.terminate();
}

TEST(CastPlugin, ExportsOnlyMexFunctionAndNeedsNoDialog) {
  const std::string path = pmu::test::deliverable(kName)->path();
  // Comparing with the whole list makes any further exported symbol a failure, so helpers in the
  // block have to keep internal or hidden linkage.
  EXPECT_EQ(pmu::test::dynamicSymbols(path, true), std::vector<std::string>{"mexFunction"});
  auto needed = pmu::test::dynamicSymbols(path, false);
  // Port misuse is reported through the error status, so the plug-in has no call that would pull
  // in either of these symbols.
  EXPECT_EQ(std::count(needed.begin(), needed.end(), "mexCallMATLAB"), 0);
  EXPECT_EQ(std::count(needed.begin(), needed.end(), "mxCreateString"), 0);
  // It does use the glue's part of the MEX library.
  EXPECT_EQ(std::count(needed.begin(), needed.end(), "mexErrMsgTxt"), 1);
}

}  // namespace
