// Registration of the five P-class deliverables, through the host.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "estimator_m/tests/diagnostic_decoding.h"
#include "estimator_m/tests/estimator_block_checks.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

namespace {

using pmu::sim::Instance;
using pmu::test::EstimatorBuildFacts;
using pmu::test::ExpectedRecord;
using pmu::test::RecordRun;

struct PBuild {
  EstimatorBuildFacts facts;
  int ringWidth;
};

// The third value is the sample time, one over the rate. Each ring width equals the rate divided
// by 25, rounded up, plus 2: 4000 / 25 = 160 gives 162, and 15360 / 25 = 614.4 gives 617.
const PBuild kBuilds[] = {
    {{"TorvixPMU_P_4000Hz_sf", "TorvixPMU_P_4000Hz", 0.00025}, 162},
    {{"TorvixPMU_P_4800Hz_sf", "TorvixPMU_P_4800Hz", 0.00020833333333333335}, 194},
    {{"TorvixPMU_P_10000Hz_sf", "TorvixPMU_P_10000Hz", 0.0001}, 402},
    {{"TorvixPMU_P_12800Hz_sf", "TorvixPMU_P_12800Hz", 7.8125e-05}, 514},
    {{"TorvixPMU_P_15360Hz_sf", "TorvixPMU_P_15360Hz", 6.510416666666667e-05}, 617},
};
// Test names and failure messages show the deliverable.
void PrintTo(const PBuild& b, std::ostream* os) { *os << b.facts.name; }

// Bound by position, so the 4800 Hz build must stay the second entry of kBuilds.
const EstimatorBuildFacts& kBuild4800 = kBuilds[1].facts;
// Records are numbered from 0, so this is one more than the last number in the runs below, 230.
constexpr std::size_t kRecordCount = 231;

// The same runs in every build; only the ring width follows the rate.
std::vector<ExpectedRecord> expectedRecords(int ringWidth) {
  // Each run gives its first and last record, both included, and the runs must join without gaps:
  // 1 + 73 + 1 + 15 + 60 + 2 + 4 + 60 + 15 = 231. The 60 rings at 90 to 149 pair with the 60
  // indices at 156 to 215.
  const RecordRun runs[] = {
      {0, 0, {4, SS_DOUBLE, true}},           {1, 73, {1, SS_DOUBLE, true}},      {74, 74, {4, SS_DOUBLE, true}},
      {75, 89, {1, SS_DOUBLE, true}},         {90, 149, {ringWidth, SS_DOUBLE, false}},
      {150, 151, {1, SS_INT32, true}},        {152, 155, {1, SS_INT32, false}},   {156, 215, {1, SS_INTEGER, false}},
      {216, 230, {1, SS_BOOLEAN, true}},
  };
  return pmu::test::recordsFromRuns(runs);
}

class PRegistration : public ::testing::TestWithParam<PBuild> {};

TEST_P(PRegistration, PortsRecordsOptionsAndRequests) {
  pmu::test::expectEstimatorRegistration(GetParam().facts, expectedRecords(GetParam().ringWidth));
}

// The model prefix is 12 characters long, so substr(12) leaves a name such as 4800Hz. A shorter
// model name would make substr throw.
INSTANTIATE_TEST_SUITE_P(AllRates, PRegistration, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.facts.model).substr(12); });

// The largest build's diagnostic, spelled out: the P-class model name twice,
// then the path of its rounding cast block.
TEST(PRegistration15360Hz, DiagnosticNamesThePClassModel) {
  Instance block(pmu::test::deliverable("TorvixPMU_P_15360Hz_sf"));
  block.size();
  const auto& requests = block.genericRequests();
  // These checks are fatal because the lines after them index the list and dereference the
  // optionals.
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_TRUE(requests[1].text.has_value());
  const auto arguments = pmu::test::diagnosticArguments(*requests[1].text);
  ASSERT_TRUE(arguments.has_value()) << *requests[1].text;
  // Comparing against an optional makes an argument that fails to decode a test failure instead of
  // an empty dereference. The two adjacent literals join into one path, so the space after "cast"
  // is part of it.
  EXPECT_EQ(pmu::test::decodeArgument((*arguments)[0]),
            std::optional<std::string>("TorvixPMU_P_15360Hz/TorvixPMU_P_15360Hz/Double to Int32 (Round) direct C cast "
                                       "no saturation checking/S-Function"));
}

// This suite runs on the 4800 Hz build alone, while the parameterised test above covers the ports
// and records of all five.
TEST(PRegistrationPaths, CommandLineSizing) { pmu::test::expectCommandLineSizing(kBuild4800); }

TEST(PRegistrationPaths, DialogParameterGiven) { pmu::test::expectDialogParameterStop(kBuild4800, kRecordCount); }

TEST(PRegistrationPaths, RequestsFollowTheHost) { pmu::test::expectRequestsFollowTheHost(kBuild4800, kRecordCount); }

TEST(PRegistrationPaths, Refusals) { pmu::test::expectRefusals(kBuild4800); }

TEST(PRegistrationPaths, NoDimensionEntries) { pmu::test::expectNoDimensionEntries(kBuild4800, kRecordCount); }

}  // namespace
