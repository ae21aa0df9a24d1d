/*
 * Checks the built-in signal source against precomputed samples, its batched form against its row
 * form, and its step count against hand-worked cases. The tests go through make, which turns
 * settings and a sample time into a source, and then through row, which fills one input row for a
 * step number. Samples are compared exactly, with no tolerance, so a change in the order of the
 * arithmetic can fail them.
 */
#include "host/pmusim/builtin_source.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace pmusim {
namespace {

constexpr double kSampleTime4800 = 1.0 / 4800.0;

BuiltinSource make(const SourceSettings& s, double sampleTime = kSampleTime4800) {
  BuiltinSource source;
  std::string error;
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value; after a failure the test goes on with whatever source holds.
  EXPECT_TRUE(makeBuiltinSource(s, sampleTime, source, error)) << error;
  return source;
}

std::array<double, kSourceFields> row(const BuiltinSource& source, int64_t n) {
  std::array<double, kSourceFields> r{};
  fillSourceRow(source, n, r);
  return r;
}

// Expected rows of two balanced sources at 4800 Hz, from an independent
// computation of the same formula: PhaseSamples 0..2 and SampleClock.
struct Expected {
  int64_t n;
  double a, b, c, t;
};

void expectRows(const BuiltinSource& source, std::initializer_list<Expected> rows) {
  for (const Expected& e : rows) {
    auto r = row(source, e.n);
    EXPECT_EQ(r[0], e.a) << "n " << e.n;
    EXPECT_EQ(r[1], e.b) << "n " << e.n;
    EXPECT_EQ(r[2], e.c) << "n " << e.n;
    // The clock is compared by its bits, which also tells 0.0 from -0.0; the EXPECT_EQ on the
    // phases does not.
    EXPECT_EQ(std::bit_cast<uint64_t>(r[3]), std::bit_cast<uint64_t>(e.t)) << "n " << e.n;
  }
}

TEST(BuiltinSource, ExactSamples53HzPhaseMinus1p1) {
  SourceSettings s;
  s.frequency = 53.0;
  s.phase = -1.1;
  s.seconds = 1.2;
  BuiltinSource source = make(s);
  // 1.2 s times 4800 Hz is 5760 steps, so the row for n = 5759 below is the last one.
  EXPECT_EQ(source.steps, 5760);
  expectRows(source, {
      {0, 0.4535961214255773, -0.9986062745656569, 0.5450101531400795, 0.0},
      {1, 0.5142845086917887, -0.9998626479596244, 0.4855781392678352, 0.00020833333333333335},
      {777, -0.8246166281452771, 0.9022119397376608, -0.07759531159238693, 0.16187500000000002},
      {5759, -0.8571640873986507, 0.8746227318159296, -0.017458644417296706, 1.1997916666666668},
  });
}

// pmusim makes the changing samples a batch at a time: each is the row's.
TEST(BuiltinSource, BatchedSamplesAreTheRowsSamples) {
  SourceSettings s;
  s.frequency = 49.37;
  s.phase = 0.4;
  s.amplitude = 3.0;
  BuiltinSource source = make(s);
  std::array<SourceSamples, 100> batch{};
  // The batch covers steps 4700 to 4799. Starting away from 0 shows a batch that ignores its first
  // step number.
  fillSourceSamples(source, 4700, batch);
  for (size_t i = 0; i < batch.size(); ++i) {
    auto r = row(source, 4700 + static_cast<int64_t>(i));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::bit_cast<uint64_t>(batch[i].phases[k]), std::bit_cast<uint64_t>(r[k]));
    EXPECT_EQ(std::bit_cast<uint64_t>(batch[i].clock), std::bit_cast<uint64_t>(r[3]));
  }
}

TEST(BuiltinSource, ExactSamplesAmplitudeAndPhase) {
  SourceSettings s;
  s.frequency = 49.3;
  s.amplitude = 0.9;
  s.phase = 2.0;
  BuiltinSource source = make(s);
  expectRows(source, {
      {0, -0.3745321528924282, 0.89599328055039, -0.5214611276579615, 0.0},
      {1, -0.426528061160584, 0.8995987592527852, -0.4730706980922008, 0.00020833333333333335},
      {777, -0.27137007111475736, 0.8788328764190604, -0.607462805304304, 0.16187500000000002},
  });
}

TEST(BuiltinSource, FixedInputsAndHold) {
  SourceSettings s;
  s.reportRate = 25.4;
  // Elements 4 to 9 are constant, 10 carries the report rate and 11 the hold flag as 0.0 or 1.0.
  // Step 3 is used so that a value that moves with the step would show.
  auto r = row(make(s), 3);
  EXPECT_EQ(r[4], 0.0);
  EXPECT_EQ(r[5], 0.0);
  EXPECT_EQ(r[6], 1.0);
  EXPECT_EQ(r[7], 0.0);
  EXPECT_EQ(r[8], 0.0);
  EXPECT_EQ(r[9], 0.0);
  EXPECT_EQ(r[10], 25.4);
  EXPECT_EQ(r[11], 0.0);
  s.hold = true;
  EXPECT_EQ(row(make(s), 3)[11], 1.0);
}

TEST(BuiltinSource, StepCountRoundsSecondsTimesRate) {
  const struct {
    double seconds, sampleTime;
    int64_t steps;
  } cases[] = {
      {1.0, kSampleTime4800, 4800},
      {1.0, 1.0 / 15360.0, 15360},
      {0.0, kSampleTime4800, 0},
      {0.0001, kSampleTime4800, 0},    // 0.48 samples
      {0.000105, kSampleTime4800, 1},  // 0.504 samples
      {2.5, 0.00025, 10000},
  };
  for (const auto& c : cases) {
    SourceSettings s;
    s.seconds = c.seconds;
    EXPECT_EQ(make(s, c.sampleTime).steps, c.steps) << c.seconds;
  }
}

TEST(BuiltinSource, RefusesWhatCannotBeCounted) {
  const double inf = std::numeric_limits<double>::infinity();
  // Of these, 1e300 s is finite but gives far more steps than int64_t can hold. The sample time of
  // 10 s is refused for more than a step count that rounds to 0 (1.0 / 10.0 is 0.1), since 0.48
  // samples are accepted as 0 steps in the test above.
  const struct {
    double seconds, sampleTime;
  } cases[] = {
      {-1.0, kSampleTime4800}, {std::numeric_limits<double>::quiet_NaN(), kSampleTime4800},
      {inf, kSampleTime4800},  {1e300, kSampleTime4800},
      {1.0, -1.0},             {1.0, 0.0},
      {1.0, inf},              {1.0, 10.0},
  };
  for (const auto& c : cases) {
    SourceSettings s;
    s.seconds = c.seconds;
    BuiltinSource source;
    std::string error;
    EXPECT_FALSE(makeBuiltinSource(s, c.sampleTime, source, error)) << c.seconds << " " << c.sampleTime;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pmusim
