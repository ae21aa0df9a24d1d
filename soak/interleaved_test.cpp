// Instances of several deliverables (M and P at several rates, two of one
// deliverable, and the cast block) stepped interleaved in one process give,
// bit for bit, the outputs that each gives when run alone.
//
// Each instance has its own seeded hostile inputs, some with non-finite
// segments, so a NaN or a state left behind by one instance would show in
// another. In the interleaved run the instances start and end at different
// rounds, so sizing, start-up and termination of one fall between the steps
// of the others, and every round steps them in a new seeded order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/tests/test_support.h"
#include "soak/hostile_inputs.h"
#include "soak/watched_estimator.h"

namespace pmu::soak {
namespace {

constexpr std::int64_t kSteps = 20000;

struct Participant {
  std::optional<EstimatorBuild> estimator;  // none: the cast block
  std::uint64_t seed;
  Poison poison;           // estimators only
  std::int64_t startRound;  // in the interleaved run
};

const Participant kParticipants[] = {
    {EstimatorBuild{EstimatorClass::M, 4000}, 11, Poison::Never, 0},
    {EstimatorBuild{EstimatorClass::M, 10000}, 12, Poison::Always, 0},
    {EstimatorBuild{EstimatorClass::M, 10000}, 13, Poison::Never, 1500},
    {EstimatorBuild{EstimatorClass::M, 15360}, 14, Poison::Never, 700},
    {EstimatorBuild{EstimatorClass::P, 4800}, 15, Poison::Never, 0},
    {EstimatorBuild{EstimatorClass::P, 10000}, 16, Poison::Always, 3100},
    {EstimatorBuild{EstimatorClass::P, 12800}, 17, Poison::Never, 250},
    {std::nullopt, 18, Poison::Never, 0},
    {std::nullopt, 19, Poison::Never, 9000},
};
constexpr std::size_t kCount = std::size(kParticipants);
constexpr const char* kCastBlock = "SF_DirectCastInt32";

std::string nameOf(const Participant& p) { return p.estimator ? deliverableOf(*p.estimator) : kCastBlock; }

// A cast-block input: extremes and non-finite values among ordinary ones.
double castInput(SplitMix64& r) {
  const double roll = r.unit();
  if (roll < 0.3) return r.pick(finiteExtremes());
  if (roll < 0.4) return r.pick(nonFiniteValues());
  return (r.chance(0.5) ? 1.0 : -1.0) * r.logUniform(1e-3, 1e10);
}

// One participant's instance with its inputs.
class Driver {
 public:
  explicit Driver(const Participant& p) {
    if (p.estimator) {
      estimator_.emplace(*p.estimator);
      inputs_.emplace(p.seed, p.estimator->sampleRate, kSteps, p.poison);
    } else {
      cast_.emplace(test::deliverable(kCastBlock));
      cast_->size();
      cast_->start();
      castRandom_.emplace(p.seed);
    }
  }

  // The next step; its output bytes, in port order.
  std::vector<std::byte> step() {
    std::vector<std::byte> out;
    if (estimator_) {
      estimator_->step(inputs_->next());
      estimator_->appendOutputBytes(out);
    } else {
      cast_->input<double>(0)[0] = castInput(*castRandom_);
      cast_->step();
      const std::span<const std::byte> y = cast_->outputBytes(0);
      out.assign(y.begin(), y.end());
    }
    return out;
  }

  void terminate() { estimator_ ? estimator_->terminate() : cast_->terminate(); }

 private:
  std::optional<WatchedEstimator> estimator_;
  std::optional<HostileInputs> inputs_;
  std::optional<sim::Instance> cast_;
  std::optional<SplitMix64> castRandom_;
};

// Every step's output bytes of each participant run alone, one after the other.
std::vector<std::vector<std::vector<std::byte>>> runAlone() {
  std::vector<std::vector<std::vector<std::byte>>> outputs(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    Driver d(kParticipants[i]);
    outputs[i].reserve(kSteps);
    for (std::int64_t n = 0; n < kSteps; ++n) outputs[i].push_back(d.step());
    d.terminate();
  }
  return outputs;
}

TEST(InterleavedInstances, GiveTheOutputsEachGivesAlone) {
  const auto alone = runAlone();

  std::vector<std::unique_ptr<Driver>> drivers(kCount);
  std::vector<std::int64_t> done(kCount, 0);
  std::vector<std::size_t> order(kCount);
  SplitMix64 shuffle(20);
  std::size_t finished = 0;
  for (std::int64_t round = 0; finished < kCount; ++round) {
    for (std::size_t i = 0; i < kCount; ++i) order[i] = i;
    for (std::size_t i = kCount - 1; i > 0; --i) {
      std::swap(order[i], order[static_cast<std::size_t>(shuffle.below(static_cast<std::int64_t>(i) + 1))]);
    }
    for (const std::size_t i : order) {
      const Participant& p = kParticipants[i];
      if (round < p.startRound || done[i] == kSteps) continue;
      if (!drivers[i]) drivers[i] = std::make_unique<Driver>(p);
      const std::vector<std::byte> out = drivers[i]->step();
      const std::vector<std::byte>& expected = alone[i][static_cast<std::size_t>(done[i])];
      ASSERT_EQ(out.size(), expected.size());
      const auto differs = std::mismatch(out.begin(), out.end(), expected.begin()).first;
      ASSERT_TRUE(differs == out.end())
          << "instance " << i << " (" << nameOf(p) << ", seed " << p.seed << "), step " << done[i]
          << ": the interleaved outputs differ from the ones it gives alone from output byte "
          << (differs - out.begin()) << " on";
      if (++done[i] == kSteps) {
        drivers[i]->terminate();
        drivers[i].reset();
        ++finished;
      }
    }
  }
}

}  // namespace
}  // namespace pmu::soak
