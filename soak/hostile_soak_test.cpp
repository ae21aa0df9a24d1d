// Hostile-input soak of every estimator deliverable through the simulation
// host: a million steps per deliverable, a fresh instance every 9,000 to
// 11,000 steps, each life fed by HostileInputs. After every step, every ring
// write index and pulse counter is in its range, ReportRateInUse is in
// 1..1200 and ReportStrobe is 0 or 1; a crash or a sanitizer report fails the
// run by itself.
//
// A failure names the instance and step. PMU_SOAK_INSTANCE=N runs instance N
// alone (same inputs), to reproduce one under a debugger.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "host/tests/test_support.h"
#include "soak/hostile_inputs.h"
#include "soak/watched_estimator.h"

namespace pmu::soak {
namespace {

constexpr std::int64_t kStepsPerDeliverable = 1'000'000;
constexpr std::uint64_t kSeed = 0x50A4'2024'0001ull;

std::string describeInputs(const EstimatorInputs& in) {
  std::ostringstream s;
  s.precision(17);
  s << "samples " << in.samples[0] << ", " << in.samples[1] << ", " << in.samples[2] << "; SampleClock "
    << in.sampleClock << "; MagnitudeCoefficients " << in.magnitudeCoefficients[0] << ", "
    << in.magnitudeCoefficients[1] << ", " << in.magnitudeCoefficients[2] << "; PhaseCoefficients "
    << in.phaseCoefficients[0] << ", " << in.phaseCoefficients[1] << ", " << in.phaseCoefficients[2]
    << "; ReportRate " << in.reportRate << "; HoldReported " << in.holdReported;
  return s.str();
}

struct SoakTotals {
  std::int64_t instances = 0, poisoned = 0, steps = 0, handOvers = 0, strobes = 0, finiteSteps = 0;
};

// One life of an instance; false after the first failure, which it reports.
bool soakInstance(const EstimatorBuild& build, std::uint64_t index, SoakTotals& totals) {
  const std::uint64_t seed = deriveSeed(kSeed ^ static_cast<std::uint64_t>(build.sampleRate) ^
                                            (build.estimatorClass == EstimatorClass::P ? 0x100000000ull : 0),
                                        index);
  const std::int64_t steps = 9000 + SplitMix64(seed).below(2001);
  HostileInputs source(deriveSeed(seed, 1), build.sampleRate, steps);
  WatchedEstimator run(build);
  bool active = run.activeBank();

  for (std::int64_t n = 0; n < steps; ++n) {
    const EstimatorInputs in = source.next();
    const EstimatorOutputs out = run.step(in);
    std::optional<std::string> fault = run.counterOutOfRange();
    if (!fault && (out.reportRateInUse < 1 || out.reportRateInUse > 1200)) {
      fault = "ReportRateInUse " + std::to_string(out.reportRateInUse) + " outside 1..1200";
    }
    if (!fault && run.reportStrobeByte() > 1) {
      fault = "ReportStrobe " + std::to_string(run.reportStrobeByte());
    }
    if (fault) {
      ADD_FAILURE() << deliverableOf(build) << " instance " << index << " (PMU_SOAK_INSTANCE=" << index
                    << "), step " << n << " of " << steps << ", " << segmentKindName(source.segment())
                    << " segment: " << *fault << "\n  inputs: " << describeInputs(in);
      return false;
    }
    if (run.activeBank() != active) {
      active = !active;
      ++totals.handOvers;
    }
    totals.strobes += out.strobe ? 1 : 0;
    if (std::isfinite(out.timeTag) && std::isfinite(out.magnitude) && std::isfinite(out.angle) &&
        std::isfinite(out.frequency) && std::isfinite(out.rocof)) {
      ++totals.finiteSteps;
    }
  }
  run.terminate();
  ++totals.instances;
  totals.poisoned += source.poisoned() ? 1 : 0;
  totals.steps += steps;
  return true;
}

class HostileSoak : public ::testing::TestWithParam<EstimatorBuild> {};

// The soak watches every ring write index and every pulse counter: 102 and
// 2 in the M class, 60 and 4 in the P class.
TEST_P(HostileSoak, WatchesEveryWriteIndexAndPulseCounter) {
  const EstimatorBuild& build = GetParam();
  sim::Instance block(test::deliverable(deliverableOf(build)));
  block.size();
  int indices = 0, pulseCounters = 0;
  for (const CounterRecord& c : counterRecords(block.describe(), /*pulsePeriodSamples=*/0)) {
    c.ringIndex ? ++indices : ++pulseCounters;
  }
  const bool m = build.estimatorClass == EstimatorClass::M;
  EXPECT_EQ(indices, m ? 102 : 60);
  EXPECT_EQ(pulseCounters, m ? 2 : 4);
}

std::string buildName(const ::testing::TestParamInfo<EstimatorBuild>& info) { return deliverableOf(info.param); }

INSTANTIATE_TEST_SUITE_P(TenDeliverables, HostileSoak, ::testing::ValuesIn(kEstimatorBuilds), buildName);

TEST_P(HostileSoak, CountersAndReportRateStayInRange) {
  const EstimatorBuild& build = GetParam();
  SoakTotals totals;

  if (const char* only = std::getenv("PMU_SOAK_INSTANCE")) {
    soakInstance(build, std::strtoull(only, nullptr, 10), totals);
    return;
  }
  for (std::uint64_t index = 0; totals.steps < kStepsPerDeliverable; ++index) {
    if (!soakInstance(build, index, totals)) return;
  }

  std::cout << deliverableOf(build) << ": " << totals.steps << " steps in " << totals.instances << " instances ("
            << totals.poisoned << " with non-finite segments), " << totals.handOvers << " bank hand-overs, "
            << totals.strobes << " strobes, " << totals.finiteSteps << " steps with finite outputs\n";
  // The soak exercised the banks and the reporting, not only NaN paths: on
  // a well-formed 50 Hz set the banks hand over about 12 times a second.
  const double seconds = static_cast<double>(totals.steps) / static_cast<double>(build.sampleRate);
  EXPECT_GT(static_cast<double>(totals.handOvers), 4.0 * seconds);
  EXPECT_GT(totals.strobes, totals.instances);
  EXPECT_GT(totals.finiteSteps, totals.steps / 2);
}

}  // namespace
}  // namespace pmu::soak
