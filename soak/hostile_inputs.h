// Deterministic hostile inputs for an estimator instance: segments of
// well-formed three-phase signals alternate with segments that attack one
// input at a time (the clock, the report rate, the output mode) and, in the
// later part of some instances, with finite extremes and non-finite values.
//
// One non-finite sample may leave an instance's outputs NaN for the rest of
// its life, so the segments that can do that come only after a stretch of
// well-formed ones, and only in some instances: the others keep both banks
// working through the whole life.
//
// Everything follows from the seed through SplitMix64 and integer-to-double
// steps of our own, so a seed gives the same inputs everywhere.
#ifndef PMU_SOAK_HOSTILE_INPUTS_H
#define PMU_SOAK_HOSTILE_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "soak/watched_estimator.h"

namespace pmu::soak {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // [0, 1), 53 random bits.
  double unit();
  // [0, n) for n > 0.
  std::int64_t below(std::int64_t n);
  bool chance(double p) { return unit() < p; }
  // [lo, hi) for 0 < lo < hi, uniform in the logarithm.
  double logUniform(double lo, double hi);
  double pick(std::span<const double> values) {
    return values[static_cast<std::size_t>(below(static_cast<std::int64_t>(values.size())))];
  }

 private:
  std::uint64_t state_;
};

// A seed for part `index` of a run seeded `seed`.
std::uint64_t deriveSeed(std::uint64_t seed, std::uint64_t index);

// Finite values that conversions, squares and sums stumble on: the largest
// doubles, values around the int32 limits and beyond, subnormals, signed
// zeros.
std::span<const double> finiteExtremes();
// NaN, +Inf and -Inf.
std::span<const double> nonFiniteValues();

enum class SegmentKind {
  Steady,           // a three-phase set on a regular clock
  HostileClock,     // the same set on a negative, jumping, frozen, backward or huge clock
  ReportRateSweep,  // ReportRate anywhere from -1e12 to 1e12, and the rounding edges
  HoldToggling,     // HoldReported changing at random steps
  FiniteExtremes,   // extreme finite samples, coefficients and clocks
  NonFinite,        // NaN and infinities in samples, clock, coefficients, report rate
};
const char* segmentKindName(SegmentKind k);

// Whether a life carries finite extremes and non-finite values (from a
// point in its second to fourth quarter on): by the seed, half of them.
enum class Poison { BySeed, Never, Always };

class HostileInputs {
 public:
  // The inputs of one instance's life of `steps` steps at `sampleRate`.
  HostileInputs(std::uint64_t seed, std::int32_t sampleRate, std::int64_t steps, Poison poison = Poison::BySeed);

  EstimatorInputs next();
  // The kind of the segment the last next() came from.
  SegmentKind segment() const { return kind_; }
  // Whether this life may carry finite extremes and non-finite values.
  bool poisoned() const { return poisonFrom_ < steps_; }

 private:
  void startSegment();
  double steadySample(int phase) const;
  double nextClock();

  SplitMix64 random_;
  double sampleTime_;
  std::int64_t steps_;
  std::int64_t poisonFrom_;  // the first step a poisoning segment may start at
  std::int64_t step_ = 0;
  std::int64_t segmentLeft_ = 0;
  SegmentKind kind_ = SegmentKind::Steady;

  // The well-formed signal: per-phase amplitude and phase offset, its
  // frequency and running phase in cycles.
  double amplitude_[3] = {1.0, 1.0, 1.0};
  double offset_[3] = {0.0, 0.0, 0.0};
  double frequency_ = 50.0;
  double cycles_ = 0.0;
  // The clock: its value and, in a hostile-clock segment, how it moves.
  double clock_ = 0.0;
  int clockMode_ = 0;
  double clockStep_ = 0.0;
  // Per-segment settings of the other inputs.
  EstimatorInputs base_;
};

}  // namespace pmu::soak

#endif  // PMU_SOAK_HOSTILE_INPUTS_H
