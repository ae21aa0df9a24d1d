// Registration of the five M-class deliverables, through the host.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "estimator_m/tests/estimator_block_checks.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

namespace {

using pmu::sim::Instance;
using pmu::sim::Registration;
using pmu::test::EstimatorBuildFacts;
using pmu::test::ExpectedRecord;
using pmu::test::RecordRun;

struct MBuild {
  EstimatorBuildFacts facts;
  int shortRing;
  int longRing;
};

const MBuild kBuilds[] = {
    {{"TorvixPMU_M_4000Hz_sf", "TorvixPMU_M_4000Hz", 0.00025}, 162, 322},
    {{"TorvixPMU_M_4800Hz_sf", "TorvixPMU_M_4800Hz", 0.00020833333333333335}, 194, 386},
    {{"TorvixPMU_M_10000Hz_sf", "TorvixPMU_M_10000Hz", 0.0001}, 402, 802},
    {{"TorvixPMU_M_12800Hz_sf", "TorvixPMU_M_12800Hz", 7.8125e-05}, 514, 1026},
    {{"TorvixPMU_M_15360Hz_sf", "TorvixPMU_M_15360Hz", 6.510416666666667e-05}, 617, 1231},
};
// Test names and failure messages show the deliverable.
void PrintTo(const MBuild& b, std::ostream* os) { *os << b.facts.name; }

const EstimatorBuildFacts& kBuild4800 = kBuilds[1].facts;
constexpr std::size_t kRecordCount = 370;

// The record layout as runs of records of one kind; ring widths by their
// own runs of short (S) and long (L) rings.
std::vector<ExpectedRecord> expectedRecords(const MBuild& b) {
  const int S = b.shortRing;
  const int L = b.longRing;
  const RecordRun runs[] = {
      {0, 0, {4, SS_DOUBLE, true}},        {1, 145, {1, SS_DOUBLE, true}},     {146, 146, {4, SS_DOUBLE, true}},
      {147, 150, {1, SS_DOUBLE, true}},    {151, 158, {S, SS_DOUBLE, false}},  {159, 166, {L, SS_DOUBLE, false}},
      {167, 174, {S, SS_DOUBLE, false}},   {175, 182, {L, SS_DOUBLE, false}},  {183, 190, {S, SS_DOUBLE, false}},
      {191, 198, {L, SS_DOUBLE, false}},   {199, 209, {S, SS_DOUBLE, false}},  {210, 217, {L, SS_DOUBLE, false}},
      {218, 225, {S, SS_DOUBLE, false}},   {226, 233, {L, SS_DOUBLE, false}},  {234, 241, {S, SS_DOUBLE, false}},
      {242, 249, {L, SS_DOUBLE, false}},   {250, 252, {S, SS_DOUBLE, false}},  {253, 254, {1, SS_INT32, true}},
      {255, 256, {1, SS_INT32, false}},    {257, 358, {1, SS_INTEGER, false}}, {359, 369, {1, SS_BOOLEAN, true}},
  };
  return pmu::test::recordsFromRuns(runs);
}

class MRegistration : public ::testing::TestWithParam<MBuild> {};

TEST_P(MRegistration, PortsRecordsOptionsAndRequests) {
  pmu::test::expectEstimatorRegistration(GetParam().facts, expectedRecords(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(AllRates, MRegistration, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.facts.model).substr(12); });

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

TEST(MRegistrationPaths, CommandLineSizing) { pmu::test::expectCommandLineSizing(kBuild4800); }

TEST(MRegistrationPaths, DialogParameterGiven) { pmu::test::expectDialogParameterStop(kBuild4800, kRecordCount); }

TEST(MRegistrationPaths, RequestsFollowTheHost) { pmu::test::expectRequestsFollowTheHost(kBuild4800, kRecordCount); }

TEST(MRegistrationPaths, Refusals) { pmu::test::expectRefusals(kBuild4800); }

TEST(MRegistrationPaths, NoDimensionEntries) { pmu::test::expectNoDimensionEntries(kBuild4800, kRecordCount); }

}  // namespace
