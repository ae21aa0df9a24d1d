// The host's entries as a block's registration meets them: records with
// the host's defaults, entries that refuse or are absent, sizing from the
// command line, dialog parameters, generic requests.
#include <gtest/gtest.h>

#include <functional>

#include "host/tests/test_support.h"

namespace {

using pmu::sim::GenericRequest;
using pmu::sim::HostOptions;
using pmu::sim::Instance;
using pmu::sim::Registration;

const char kDiagnostic[] = "<diag_root>test block</diag_root>";

Instance estimatorKind(HostOptions options = {}) {
  return Instance(pmu::test::testPlugin("SF_TestEstimatorKind"), options);
}

void expectRequests(const std::vector<GenericRequest>& got, const std::vector<int>& ids) {
  ASSERT_EQ(got.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(got[i].request, ids[i]);
    EXPECT_EQ(got[i].intArg, 0);
    if (ids[i] == 268) {
      EXPECT_EQ(got[i].text, kDiagnostic);
      EXPECT_FALSE(got[i].flag.has_value());
    } else {
      EXPECT_EQ(got[i].flag, false);
      EXPECT_FALSE(got[i].text.has_value());
    }
  }
}

TEST(HostEntries, AFullRegistrationReachesEveryRecord) {
  Instance block = estimatorKind();
  block.size();
  Registration r = block.describe();
  EXPECT_EQ(r.options, 0x900u);
  EXPECT_EQ(block.sizesColumn()[23], static_cast<double>(0x2900));
  EXPECT_EQ(r.numSampleTimes, 1);
  EXPECT_EQ(block.simStruct()->sizes[30], 1);

  ASSERT_EQ(r.outputs.size(), 2u);
  const int outputTypes[] = {SS_DOUBLE, SS_INT32};
  for (int i = 0; i < 2; ++i) {
    const auto& p = r.outputs[i];
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.dataType, outputTypes[i]);
    EXPECT_EQ(p.sampleTime, 0.001);
    EXPECT_EQ(p.offsetTime, 0.0);
    EXPECT_EQ(p.optimOpts, 1);
    // Not set by the block: the host's defaults.
    EXPECT_EQ(p.complexity, 0);
    EXPECT_EQ(p.frameData, FRAME_INHERITED);
  }
  ASSERT_EQ(r.inputs.size(), 2u);
  const int inputWidths[] = {3, 1};
  const int inputTypes[] = {SS_DOUBLE, SS_BOOLEAN};
  for (int i = 0; i < 2; ++i) {
    const auto& p = r.inputs[i];
    EXPECT_EQ(p.width, inputWidths[i]);
    EXPECT_EQ(p.dataType, inputTypes[i]);
    EXPECT_EQ(p.directFeedThrough, 1);
    EXPECT_EQ(p.sampleTime, 0.001);
    EXPECT_EQ(p.overWritable, 0);
    EXPECT_EQ(p.optimOpts, 0);
    EXPECT_EQ(p.requiredContiguous, 0);
  }
  ASSERT_EQ(r.workRecords.size(), 3u);
  EXPECT_EQ(r.workRecords[0].name, "DWORK0");
  EXPECT_EQ(r.workRecords[0].dataType, SS_DOUBLE);  // left at the default
  EXPECT_TRUE(r.workRecords[0].state);
  EXPECT_EQ(r.workRecords[1].dataType, SS_INT32);
  EXPECT_TRUE(r.workRecords[1].state);
  EXPECT_EQ(r.workRecords[2].name, "DWORK2");
  EXPECT_EQ(r.workRecords[2].width, 5);
  EXPECT_EQ(r.workRecords[2].dataType, SS_INTEGER);
  EXPECT_FALSE(r.workRecords[2].state);  // left at the default
  expectRequests(block.genericRequests(), {197, 268, 207});

  // Records and buffers as registered, zeroed.
  EXPECT_EQ(block.workRecordBytes(0).size(), 8u);
  EXPECT_EQ(block.workRecordBytes(1).size(), 4u);
  EXPECT_EQ(block.workRecordBytes(2).size(), 20u);
  for (int i = 0; i < 3; ++i)
    for (std::byte b : block.workRecordBytes(i)) EXPECT_EQ(b, std::byte{0});
  EXPECT_EQ(block.input<double>(0).size(), 3u);
  EXPECT_EQ(block.input<std::uint8_t>(1).size(), 1u);
  EXPECT_EQ(block.output<std::int32_t>(1).size(), 1u);
  // Per-element pointers point into the contiguous buffer.
  const SimStruct* S = block.simStruct();
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(S->inputs[0].signalPtrs[j], static_cast<const void*>(&block.input<double>(0)[j]));
  EXPECT_THROW(block.input<std::int32_t>(0), pmu::sim::HostError);
  EXPECT_THROW(block.output<double>(2), pmu::sim::HostError);
}

// What a registration left when the host refused, or lacked, an entry.
struct Outcome {
  int numOutputs, outputWidth, numInputs, inputWidth, numRecords;
  int word30;
  std::uint32_t options;
  std::vector<int> requests;
  bool sizeFails;
};

TEST(HostEntries, ARegistrationEndsAtTheEntryTheHostRefuses) {
  struct Case {
    const char* what;
    std::function<void(HostOptions&)> configure;
    Outcome expected;
  };
  const Case cases[] = {
      {"output port count refused", [](HostOptions& o) { o.refuseNumOutputPorts = true; },
       {0, -1, 0, -1, 0, 0, 0, {}, true}},
      {"output port width refused", [](HostOptions& o) { o.refuseOutputPortDimension = true; },
       {2, 0, 0, -1, 0, 0, 0, {}, true}},
      {"input port count refused", [](HostOptions& o) { o.refuseNumInputPorts = true; },
       {2, 1, 0, -1, 0, 0, 0, {}, true}},
      {"input port width refused", [](HostOptions& o) { o.refuseInputPortDimension = true; },
       {2, 1, 2, 0, 0, 0, 0, {}, true}},
      {"work-record count refused", [](HostOptions& o) { o.refuseNumDWork = true; },
       {2, 1, 2, 3, 0, 1, 0, {}, true}},
      // An absent work-record entry counts as refusing; the host knows it
      // and only sizes.
      {"no work-record entry", [](HostOptions& o) { o.noDWorkEntry = true; },
       {2, 1, 2, 3, 0, 1, 0, {}, false}},
      // An absent dimension entry accepts every width.
      {"no dimension entries", [](HostOptions& o) { o.noDimensionEntries = true; },
       {2, 1, 2, 3, 3, 1, 0x900, {197, 268, 207}, false}},
      {"no generic-request entry", [](HostOptions& o) { o.noGenericRequestEntry = true; },
       {2, 1, 2, 3, 3, 1, 0x900, {}, false}},
      {"one dialog parameter given", [](HostOptions& o) { o.dialogParameters = 1; },
       {2, 1, 2, 3, 3, 1, 0, {}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOptions options;
    c.configure(options);
    Instance block = estimatorKind(options);
    if (c.expected.sizeFails)
      EXPECT_THROW(block.size(), pmu::sim::HostError);
    else
      EXPECT_NO_THROW(block.size());
    const SimStruct* S = block.simStruct();
    const Outcome& e = c.expected;
    // Set before the first entry, whatever follows.
    EXPECT_EQ(S->sizes[6], 1);
    ASSERT_EQ(S->numOutputPorts, e.numOutputs);
    if (e.numOutputs > 0) {
      EXPECT_EQ(S->outputs[0].width, e.outputWidth);
    }
    if (e.outputWidth == 0) {
      EXPECT_EQ(S->outputs[0].sampleTime, INHERITED_SAMPLE_TIME);
    }
    ASSERT_EQ(S->numInputPorts, e.numInputs);
    if (e.numInputs > 0) {
      EXPECT_EQ(S->inputs[0].width, e.inputWidth);
    }
    if (e.inputWidth == 0) {
      EXPECT_EQ(S->inputs[0].directFeedThrough, 0);
    }
    EXPECT_EQ(S->numDWork, e.numRecords);
    EXPECT_EQ(S->sizes[30], e.word30);
    EXPECT_EQ(static_cast<std::uint32_t>(S->sizes[23]), e.options);
    expectRequests(block.genericRequests(), e.requests);
  }
}

TEST(HostEntries, ARefusalStopsTheInstanceWithTheHostsMessage) {
  HostOptions options;
  options.refuseNumDWork = true;
  Instance block = estimatorKind(options);
  EXPECT_EQ(pmu::test::errorOf([&] { block.size(); }),
            "SF_TestEstimatorKind: the host refused the number of work records; the block is not registered");
  EXPECT_EQ(block.state(), pmu::sim::InstanceState::Terminated);
}

TEST(HostEntries, ADialogParameterCountOtherThanDeclaredStopsTheInstance) {
  HostOptions options;
  options.dialogParameters = 2;
  Instance block = estimatorKind(options);
  EXPECT_EQ(pmu::test::errorOf([&] { block.size(); }),
            "SF_TestEstimatorKind takes 0 dialog parameters, 2 given");
  EXPECT_EQ(block.simStruct()->sizes[7], 0);
  EXPECT_EQ(block.simStruct()->numSFcnParamsGiven, 2);
}

TEST(HostEntries, SizingFromTheCommandLineSetsNoTypesAndSkipsTheHostRequests) {
  HostOptions options;
  options.commandLineSizing = true;
  Instance block = estimatorKind(options);
  block.size();
  const SimStruct* S = block.simStruct();
  EXPECT_EQ(S->simMode, SS_SIMMODE_SIZES_CALL_ONLY);
  EXPECT_EQ(S->modelContext, nullptr);
  Registration r = block.describe();
  // The int32 output and the boolean input keep the host's double.
  EXPECT_EQ(r.outputs[1].dataType, SS_DOUBLE);
  EXPECT_EQ(r.inputs[1].dataType, SS_DOUBLE);
  EXPECT_EQ(r.options, 0x900u);
  // 197 and 207 need the model context.
  expectRequests(block.genericRequests(), {268});
  // Sized only: nothing to run.
  EXPECT_THROW(block.start(), pmu::sim::HostError);
  EXPECT_THROW(block.input<double>(0), pmu::sim::HostError);

  // With no work-record entry either, as the command line sizes: up to the
  // record count and no further.
  options.noDWorkEntry = true;
  Instance bare = estimatorKind(options);
  bare.size();
  EXPECT_EQ(bare.describe().workRecords.size(), 0u);
  EXPECT_EQ(bare.describe().options, 0u);
  EXPECT_TRUE(bare.genericRequests().empty());
}

TEST(HostEntries, InSimulationModeTheModelContextIsSetAndTheNameStored) {
  Instance block = estimatorKind();
  const SimStruct* S = block.simStruct();
  EXPECT_EQ(S->root, S);
  EXPECT_NE(S->modelContext, nullptr);
  EXPECT_NE(S->simMode, SS_SIMMODE_SIZES_CALL_ONLY);
  EXPECT_STREQ(S->sfunctionName, "SF_TestEstimatorKind");
  EXPECT_NE(S->entries.setNumInputPorts, nullptr);
  EXPECT_NE(S->entries.setNumOutputPorts, nullptr);
  EXPECT_NE(S->entries.setInputPortDimension, nullptr);
  EXPECT_NE(S->entries.setOutputPortDimension, nullptr);
  EXPECT_NE(S->entries.setNumDWork, nullptr);
  EXPECT_NE(S->entries.genericRequest, nullptr);
}

}  // namespace
