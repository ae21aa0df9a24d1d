// One hour of simulated time at 15360 Hz (55,296,000 steps) on a steady
// balanced 50 Hz set, for the M and the P class, in one instance each.
// Through the whole hour ReportRateInUse stays 50 (every step) and the
// counters stay in their ranges (every simulated second); the banks go on
// handing over at the pace they start with, to the last seconds; and the
// reported values of the last second meet the steady-state bounds. The
// reported errors of a few minutes are printed, to show the drift.
//
// Optimised build only (PMU_LONG_RUNS, CTest label "long"); each class is a
// test of its own so that CTest runs the two side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "soak/steady_state.h"
#include "soak/watched_estimator.h"

namespace pmu::soak {
namespace {

constexpr std::int32_t kRate = 15360;
constexpr std::int64_t kSeconds = 3600;
constexpr std::int64_t kSteps = kSeconds * kRate;
constexpr std::int32_t kNominal = 50;  // ReportRate, also the nominal frequency

// Hand-overs (steps at which activeBank changed) within [from, to) seconds.
std::int64_t handOversBetween(const std::vector<std::int64_t>& steps, std::int64_t fromSecond, std::int64_t toSecond) {
  const auto first = std::lower_bound(steps.begin(), steps.end(), fromSecond * kRate);
  const auto last = std::lower_bound(steps.begin(), steps.end(), toSecond * kRate);
  return last - first;
}

void runOneHour(EstimatorClass estimatorClass) {
  const EstimatorBuild build{estimatorClass, kRate};
  const std::string deliverable = deliverableOf(build);
  WatchedEstimator run(build);
  const BalancedSet set(kNominal, 0.3, kRate);
  EstimatorInputs in;
  in.reportRate = kNominal;
  in.holdReported = true;

  std::vector<std::int64_t> handOvers;
  bool active = run.activeBank();
  SteadyErrors lastSecond;
  std::vector<SteadyErrors> perMinute(kSeconds / 60);
  std::int64_t lastSecondStrobes = 0;

  for (std::int64_t n = 0; n < kSteps; ++n) {
    in.samples = set.samples(n);
    in.sampleClock = set.clock(n);
    const EstimatorOutputs out = run.step(in);
    if (out.reportRateInUse != kNominal) {
      FAIL() << "step " << n << ": ReportRateInUse " << out.reportRateInUse;
    }
    if (run.activeBank() != active) {
      active = !active;
      handOvers.push_back(n);
    }
    if (out.strobe && n >= kRate) {
      perMinute[static_cast<std::size_t>(n / (60 * kRate))].add(set, kNominal, out.timeTag, out.magnitude, out.angle,
                                                               out.frequency, out.rocof);
      if (n >= kSteps - kRate) {
        lastSecond.add(set, kNominal, out.timeTag, out.magnitude, out.angle, out.frequency, out.rocof);
        ++lastSecondStrobes;
      }
    }
    if (n % kRate == kRate - 1) {
      if (const std::optional<std::string> fault = run.counterOutOfRange()) FAIL() << "step " << n << ": " << *fault;
    }
  }
  run.terminate();

  for (const std::size_t minute : {std::size_t{0}, std::size_t{10}, std::size_t{30}, perMinute.size() - 1}) {
    std::cout << deliverable << " reported values in minute " << minute << ": " << perMinute[minute].describe() << "\n";
  }
  std::cout << deliverable << " reported values in the last second: " << lastSecond.describe() << "\n";

  // The banks hand over at a fixed pace once both have restarted: the gaps
  // after the first two stay within 10 % of the median, to the end.
  ASSERT_GT(handOvers.size(), 10u);
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 3; i < handOvers.size(); ++i) gaps.push_back(handOvers[i] - handOvers[i - 1]);
  std::vector<std::int64_t> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const std::int64_t median = sorted[sorted.size() / 2];
  const auto [shortest, longest] = std::minmax_element(gaps.begin(), gaps.end());
  const std::int64_t early = handOversBetween(handOvers, 10, 20);
  const std::int64_t late = handOversBetween(handOvers, kSeconds - 10, kSeconds);
  std::cout << deliverable << ": " << handOvers.size() << " hand-overs, " << *shortest << " to " << *longest
            << " steps apart; " << early << " in seconds 10 to 20, " << late << " in the last 10 s; the last at step "
            << handOvers.back() << " of " << kSteps << "\n";
  EXPECT_GE(*shortest * 10, median * 9);
  EXPECT_LE(*longest * 10, median * 11);
  EXPECT_GT(late, 0);
  EXPECT_LE(std::abs(late - early), 1);
  EXPECT_GT(handOvers.back(), kSteps - 2 * median);

  EXPECT_EQ(lastSecondStrobes, kNominal);
  EXPECT_TRUE(lastSecond.within(kSteadyBounds)) << lastSecond.describe();
}

TEST(LongRun, MClassOneHourAt15360Hz) { runOneHour(EstimatorClass::M); }
TEST(LongRun, PClassOneHourAt15360Hz) { runOneHour(EstimatorClass::P); }

}  // namespace
}  // namespace pmu::soak
