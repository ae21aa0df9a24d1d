// Registration of the five M-class deliverables, through the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "estimator_m/tests/diagnostic_decoding.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

namespace {

using pmu::sim::HostError;
using pmu::sim::HostOptions;
using pmu::sim::Instance;
using pmu::sim::Registration;

struct MBuild {
  const char* name;
  const char* model;
  double sampleTime;
  int shortRing;
  int longRing;
};

const MBuild kBuilds[] = {
    {"TorvixPMU_M_4000Hz_sf", "TorvixPMU_M_4000Hz", 0.00025, 162, 322},
    {"TorvixPMU_M_4800Hz_sf", "TorvixPMU_M_4800Hz", 0.00020833333333333335, 194, 386},
    {"TorvixPMU_M_10000Hz_sf", "TorvixPMU_M_10000Hz", 0.0001, 402, 802},
    {"TorvixPMU_M_12800Hz_sf", "TorvixPMU_M_12800Hz", 7.8125e-05, 514, 1026},
    {"TorvixPMU_M_15360Hz_sf", "TorvixPMU_M_15360Hz", 6.510416666666667e-05, 617, 1231},
};

const int kOutputTypes[] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_BOOLEAN, SS_INT32};
const int kInputWidths[] = {3, 1, 3, 3, 1, 1};
const int kInputTypes[] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_BOOLEAN};

// The record layout as runs of records of one kind; ring widths by their
// own runs of short (S) and long (L) rings.
struct ExpectedRecord {
  int width;
  int type;
  bool state;
};

std::vector<ExpectedRecord> expectedRecords(const MBuild& b) {
  struct Run {
    int first, last;
    ExpectedRecord record;
  };
  const int S = b.shortRing;
  const int L = b.longRing;
  const Run runs[] = {
      {0, 0, {4, SS_DOUBLE, true}},        {1, 145, {1, SS_DOUBLE, true}},     {146, 146, {4, SS_DOUBLE, true}},
      {147, 150, {1, SS_DOUBLE, true}},    {151, 158, {S, SS_DOUBLE, false}},  {159, 166, {L, SS_DOUBLE, false}},
      {167, 174, {S, SS_DOUBLE, false}},   {175, 182, {L, SS_DOUBLE, false}},  {183, 190, {S, SS_DOUBLE, false}},
      {191, 198, {L, SS_DOUBLE, false}},   {199, 209, {S, SS_DOUBLE, false}},  {210, 217, {L, SS_DOUBLE, false}},
      {218, 225, {S, SS_DOUBLE, false}},   {226, 233, {L, SS_DOUBLE, false}},  {234, 241, {S, SS_DOUBLE, false}},
      {242, 249, {L, SS_DOUBLE, false}},   {250, 252, {S, SS_DOUBLE, false}},  {253, 254, {1, SS_INT32, true}},
      {255, 256, {1, SS_INT32, false}},    {257, 358, {1, SS_INTEGER, false}}, {359, 369, {1, SS_BOOLEAN, true}},
  };
  std::vector<ExpectedRecord> records;
  for (const Run& r : runs) {
    EXPECT_EQ(r.first, static_cast<int>(records.size()));
    for (int k = r.first; k <= r.last; ++k) records.push_back(r.record);
  }
  return records;
}

// The sizes words registration may write (and the glue's word 19).
bool writtenByRegistration(int word) {
  return word == SS_SIZES_NUM_CONT_STATES || word == SS_SIZES_NUM_SAMPLE_TIMES || word == SS_SIZES_NUM_SFCN_PARAMS ||
         word == SS_SIZES_SIMSTRUCT_VERSION || word == SS_SIZES_NUM_NONSAMPLED_ZCS || word == SS_SIZES_OPTIONS ||
         word == SS_SIZES_WORD30;
}

class MRegistration : public ::testing::TestWithParam<MBuild> {};

TEST_P(MRegistration, PortsRecordsOptionsAndRequests) {
  const MBuild& b = GetParam();
  Instance block(pmu::test::deliverable(b.name));
  block.size();
  const SimStruct* S = block.simStruct();
  const Registration r = block.describe();

  EXPECT_EQ(r.numSampleTimes, 1);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_CONT_STATES], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_NONSAMPLED_ZCS], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_NUM_SFCN_PARAMS], 0);
  EXPECT_EQ(S->sizes[SS_SIZES_WORD30], 1);
  EXPECT_EQ(r.options, 0x900u);
  EXPECT_EQ(block.sizesColumn()[SS_SIZES_OPTIONS], static_cast<double>(0x900u | 0x2000u));
  for (int w = 0; w < SS_NUM_SIZES; ++w) {
    if (!writtenByRegistration(w)) {
      EXPECT_EQ(S->sizes[w], 0) << "sizes word " << w;
    }
  }
  EXPECT_EQ(S->errorStatus, nullptr);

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

  const std::vector<ExpectedRecord> expected = expectedRecords(b);
  ASSERT_EQ(r.workRecords.size(), 370u);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    EXPECT_EQ(r.workRecords[k].name, "DWORK" + std::to_string(k));
    EXPECT_EQ(r.workRecords[k].width, expected[k].width);
    EXPECT_EQ(r.workRecords[k].dataType, expected[k].type);
    EXPECT_EQ(r.workRecords[k].state, expected[k].state);
  }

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
  const auto arguments = pmu::test::diagnosticArguments(*requests[1].text);
  ASSERT_TRUE(arguments.has_value()) << *requests[1].text;
  EXPECT_EQ(pmu::test::decodeArgument((*arguments)[0]), pmu::test::expectedCastBlockPath(b.model));
  EXPECT_EQ((*arguments)[1], pmu::test::kExpectedSecondArgument);
  EXPECT_EQ((*arguments)[2], pmu::test::kExpectedThirdArgument);

  block.initializeSampleTimes();
  const Registration timed = block.describe();
  EXPECT_EQ(timed.sampleTime, b.sampleTime);
  EXPECT_EQ(timed.offsetTime, 0.0);
}

INSTANTIATE_TEST_SUITE_P(AllRates, MRegistration, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.model).substr(12); });

// The largest build's rings, named: short rings of 617 and long ones of
// 1231 doubles, not twice 617 or 1231 / 2.
TEST(MRegistration15360Hz, RingLengths) {
  Instance block(pmu::test::deliverable("TorvixPMU_M_15360Hz_sf"));
  block.size();
  const Registration r = block.describe();
  EXPECT_EQ(r.workRecords[151].width, 617);
  EXPECT_EQ(r.workRecords[159].width, 1231);
  EXPECT_EQ(r.workRecords[252].width, 617);
}

// Sizing from the command line: mode word 1, no model, no work-record
// entry. Steps up to the record count, with no type id; nothing after.
TEST(MRegistrationPaths, CommandLineSizing) {
  HostOptions options;
  options.commandLineSizing = true;
  options.noDWorkEntry = true;
  Instance block(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), options);
  block.size();
  const SimStruct* S = block.simStruct();
  const Registration r = block.describe();
  ASSERT_EQ(r.outputs.size(), 7u);
  ASSERT_EQ(r.inputs.size(), 6u);
  for (const auto& p : r.outputs) {
    EXPECT_EQ(p.dataType, SS_DOUBLE);  // the host's default: no type set
    EXPECT_EQ(p.sampleTime, 0.00020833333333333335);
    EXPECT_EQ(p.optimOpts, 1);
  }
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    EXPECT_EQ(r.inputs[i].width, kInputWidths[i]);
    EXPECT_EQ(r.inputs[i].dataType, SS_DOUBLE);
    EXPECT_EQ(r.inputs[i].directFeedThrough, 1);
  }
  EXPECT_EQ(S->sizes[SS_SIZES_WORD30], 1);
  EXPECT_TRUE(r.workRecords.empty());
  EXPECT_EQ(r.options, 0u);
  EXPECT_TRUE(block.genericRequests().empty());
  EXPECT_EQ(S->errorStatus, nullptr);
}

// One dialog parameter given: everything up to word 7, then the stop.
TEST(MRegistrationPaths, DialogParameterGiven) {
  HostOptions options;
  options.dialogParameters = 1;
  Instance block(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), options);
  EXPECT_THROW(block.size(), HostError);
  const Registration r = block.describe();
  EXPECT_EQ(r.workRecords.size(), 370u);
  EXPECT_EQ(r.workRecords[369].dataType, SS_BOOLEAN);
  EXPECT_EQ(block.simStruct()->sizes[SS_SIZES_NUM_SFCN_PARAMS], 0);
  EXPECT_EQ(r.options, 0u);
  EXPECT_TRUE(block.genericRequests().empty());
}

// Outside a model (no further host pointer) the two flag requests are
// left out and the diagnostic still goes; a host without the request entry
// gets none.
TEST(MRegistrationPaths, RequestsFollowTheHost) {
  HostOptions outsideModel;
  outsideModel.commandLineSizing = true;
  Instance sized(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), outsideModel);
  sized.size();
  ASSERT_EQ(sized.genericRequests().size(), 1u);
  EXPECT_EQ(sized.genericRequests()[0].request, 268);
  EXPECT_TRUE(sized.genericRequests()[0].text.has_value());
  EXPECT_EQ(sized.describe().workRecords.size(), 370u);
  EXPECT_EQ(sized.describe().workRecords[369].dataType, SS_BOOLEAN);  // records keep their types

  HostOptions noEntry;
  noEntry.noGenericRequestEntry = true;
  Instance block(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), noEntry);
  block.size();
  EXPECT_TRUE(block.genericRequests().empty());
  EXPECT_EQ(block.describe().options, 0x900u);
}

// Each refusal ends registration at once, with nothing reported.
TEST(MRegistrationPaths, Refusals) {
  struct Case {
    const char* what;
    HostOptions options;
    std::size_t outputs;
    double output0SampleTime;  // -1: left at the host's default
    std::size_t inputs;
    double input0SampleTime;
    int word30;
  };
  auto with = [](bool HostOptions::*flag) {
    HostOptions o;
    o.*flag = true;
    return o;
  };
  const double T = 0.00020833333333333335;
  const Case cases[] = {
      {"output port count", with(&HostOptions::refuseNumOutputPorts), 0, -1.0, 0, -1.0, 0},
      {"output width", with(&HostOptions::refuseOutputPortDimension), 7, -1.0, 0, -1.0, 0},
      {"input port count", with(&HostOptions::refuseNumInputPorts), 7, T, 0, -1.0, 0},
      {"input width", with(&HostOptions::refuseInputPortDimension), 7, T, 6, -1.0, 0},
      {"work-record count", with(&HostOptions::refuseNumDWork), 7, T, 6, T, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance block(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), c.options);
    EXPECT_THROW(block.size(), HostError);
    const SimStruct* S = block.simStruct();
    const Registration r = block.describe();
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
    EXPECT_EQ(S->errorStatus, nullptr);
    for (int w = 0; w < SS_NUM_SIZES; ++w) {
      if (w != SS_SIZES_NUM_SAMPLE_TIMES && w != SS_SIZES_SIMSTRUCT_VERSION && w != SS_SIZES_WORD30) {
        EXPECT_EQ(S->sizes[w], 0) << "sizes word " << w;
      }
    }
  }
}

// A host without dimension entries takes the widths as given.
TEST(MRegistrationPaths, NoDimensionEntries) {
  HostOptions options;
  options.noDimensionEntries = true;
  Instance block(pmu::test::deliverable("TorvixPMU_M_4800Hz_sf"), options);
  block.size();
  const Registration r = block.describe();
  ASSERT_EQ(r.inputs.size(), 6u);
  for (std::size_t i = 0; i < r.inputs.size(); ++i) {
    EXPECT_EQ(r.inputs[i].width, kInputWidths[i]);
  }
  EXPECT_EQ(r.workRecords.size(), 370u);
  EXPECT_EQ(r.options, 0x900u);
}

}  // namespace
