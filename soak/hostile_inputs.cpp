/*
 * Generates a repeatable stream of estimator inputs that mixes ordinary three-phase signals with
 * awkward clocks, rates and sample values. HostileInputs::next works through segments: when one
 * runs out, startSegment draws a new kind, length, waveform and base input, and each step then
 * copies that base and alters the copy according to the kind. Extreme and non-finite samples are
 * held back until poisonFrom_. All the choices come from one SplitMix64 generator, so adding,
 * removing or reordering a draw changes everything that follows for a given seed.
 */
#include "soak/hostile_inputs.h"

#include <array>
#include <cmath>
#include <limits>

namespace pmu::soak {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.0943951023931953;  // 2 pi / 3
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMin = std::numeric_limits<double>::min();
constexpr double kTrueMin = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<double, 34> kFiniteExtremes{
    // the largest, and values whose squares or sums overflow
    kMax, -kMax, 1e308, -1e300, 1e200, -1.5e154, 1e154, 3.14159e100,
    // around the int32 limits and beyond
    2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 4294967296.0, -9.3e18,
    // around the time base's clamp
    2e9, -2e9, 2.000000001e9,
    // ordinary, zero and signed zero
    1e10, -1e10, 65504.0, 1.0, -1.0, 0.0, -0.0,
    // the smallest normal, subnormals, and tiny
    kMin, -kMin, kTrueMin, -kTrueMin, 1e-310, -2.5e-320, 1e-300, -7e-200,
};

const std::array<double, 3> kNonFinite{kNaN, kInf, -kInf};

// Report rates at the rounding and clamping edges and far outside them.
constexpr std::array<double, 29> kReportRateEdges{
    -1e12, -2147483649.0, -2147483648.5, -1.0, -0.0, 0.0, 0.4999, 0.5, 1.0, 1.4999999, 1.5, 2.5, 24.5, 49.5, 50.0,
    60.0, 1199.4999, 1199.5, 1200.0, 1200.5, 2147483646.5, 2147483647.0, 2147483647.4999, 2147483647.5,
    2147483648.0, 1e12, kTrueMin, -kTrueMin, kMax,
};

// Report rates a real system would use, and two that round.
constexpr std::array<double, 16> kReportRates{
    1.0, 2.0, 5.0, 7.0, 10.0, 25.0, 50.0, 60.0, 100.0, 120.0, 200.0, 300.0, 600.0, 1200.0, 49.6, 50.4,
};

// Clocks at and beyond the time base's clamp and the int32 limits.
constexpr std::array<double, 12> kHugeClocks{
    1.999999999e9, 2e9, 2.0000001e9, -2e9, 3e9, 2147483647.0, 2147483647.9, -2147483648.9, 4.3e9, 1e15, 1e300, kMax,
};

double signOf(SplitMix64& r) { return r.chance(0.5) ? 1.0 : -1.0; }

}  // namespace

// Advances the state by a fixed odd constant, then scrambles a copy of it. The unsigned arithmetic
// wraps modulo 2^64, which the algorithm depends on.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double's significand holds, so the result is exact and lies
// in [0, 1); the largest value is 1 - 2^-53.
double SplitMix64::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Yields 0 to n - 1; n must be positive because it is the divisor.
std::int64_t SplitMix64::below(std::int64_t n) {
  return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
}

// Spreads values evenly over orders of magnitude, so both bounds must be positive. Between 1e-3
// and 1e3, a draw of 0.5 gives about 1 rather than about 500.
double SplitMix64::logUniform(double lo, double hi) {
  return std::exp(std::log(lo) + unit() * (std::log(hi) - std::log(lo)));
}

// The multiplier is odd, so under one seed different indices give different starting states. Index
// 0 leaves the seed itself as the state, and the call to next still scrambles it.
std::uint64_t deriveSeed(std::uint64_t seed, std::uint64_t index) {
  SplitMix64 r(seed ^ (index * 0xD1B54A32D192ED03ull));
  return r.next();
}

std::span<const double> finiteExtremes() { return kFiniteExtremes; }
std::span<const double> nonFiniteValues() { return kNonFinite; }

const char* segmentKindName(SegmentKind k) {
  switch (k) {
    case SegmentKind::Steady: return "steady";
    case SegmentKind::HostileClock: return "hostile clock";
    case SegmentKind::ReportRateSweep: return "report-rate sweep";
    case SegmentKind::HoldToggling: return "hold toggling";
    case SegmentKind::FiniteExtremes: return "finite extremes";
    case SegmentKind::NonFinite: return "non-finite";
  }
  // Reached for a value outside the listed kinds.
  return "?";
}

HostileInputs::HostileInputs(std::uint64_t seed, std::int32_t sampleRate, std::int64_t steps, Poison poison)
    : random_(seed), sampleTime_(1.0 / static_cast<double>(sampleRate)), steps_(steps), poisonFrom_(steps) {
  // Drawn whatever the mode, so Always yields the same stream as BySeed does for a seed that comes
  // up poisoned.
  const bool poisoned = random_.chance(0.5);
  if (poison == Poison::Always || (poison == Poison::BySeed && poisoned)) {
    // Leaves at least the first quarter of the run unpoisoned: with 1000 steps the start falls
    // between 250 and 999. Otherwise poisonFrom_ stays at steps, past the last planned step.
    poisonFrom_ = steps / 4 + random_.below(3 * steps / 4);
  }
}

void HostileInputs::startSegment() {
  const bool mayPoison = step_ >= poisonFrom_;
  // Drawn even when poisoning is not yet allowed. Once it is, 30% of segments are poisoned and the
  // remaining 70% are shared out below, which leaves steady ones with 0.7 * 0.4 = 28%.
  const double roll = random_.unit();
  if (mayPoison && roll < 0.15) {
    kind_ = SegmentKind::FiniteExtremes;
  } else if (mayPoison && roll < 0.3) {
    kind_ = SegmentKind::NonFinite;
  } else {
    const double r = random_.unit();
    kind_ = r < 0.4 ? SegmentKind::Steady
                    : (r < 0.6 ? SegmentKind::HostileClock
                               : (r < 0.8 ? SegmentKind::ReportRateSweep : SegmentKind::HoldToggling));
  }
  // Steady stretches are long enough for the banks to settle and hand over.
  segmentLeft_ = kind_ == SegmentKind::Steady ? 1000 + random_.below(4000) : 100 + random_.below(2400);

  // Half of the segments keep the previous waveform, so a change of segment kind can also be met
  // without a change of signal.
  if (random_.chance(0.5)) {
    frequency_ = random_.chance(0.85) ? 40.0 + 30.0 * random_.unit() : random_.logUniform(0.1, 2000.0);
    const double roll2 = random_.unit();
    const double amplitude =
        roll2 < 0.8 ? random_.logUniform(1e-3, 1e3) : (roll2 < 0.9 ? 1e-310 : random_.logUniform(1e-150, 1e-3));
    const bool unbalanced = random_.chance(0.3);
    const double phase = kTwoPi * random_.unit();
    for (int k = 0; k < 3; ++k) {
      amplitude_[k] = unbalanced ? amplitude * (0.5 + random_.unit()) : amplitude;
      // Each phase lags the one before by a third of a turn. An unbalanced set shifts each angle
      // by up to 0.05 rad and scales each amplitude by 0.5 to 1.5.
      offset_[k] = phase - static_cast<double>(k) * kThird + (unbalanced ? 0.1 * (random_.unit() - 0.5) : 0.0);
    }
  }

  // Starting from defaults drops the rate and hold changes that the previous segment left in
  // base_.
  base_ = EstimatorInputs{};
  base_.reportRate = random_.pick(kReportRates);
  base_.holdReported = random_.chance(0.5);
  if (random_.chance(0.3)) {
    base_.magnitudeCoefficients = {signOf(random_) * 1e-4 * random_.unit(), signOf(random_) * 1e-2 * random_.unit(),
                                   1.0 + 0.1 * (random_.unit() - 0.5)};
    base_.phaseCoefficients = {signOf(random_) * 1e-4 * random_.unit(), signOf(random_) * 1e-2 * random_.unit(),
                               0.1 * (random_.unit() - 0.5)};
  }

  // A clock gone far, or non-finite, comes back to the regular time base
  // for the well-formed segments.
  if (!(std::fabs(clock_) < 1e6)) clock_ = static_cast<double>(step_) * sampleTime_;
  // Mode 0 doubles as the regular clock: outside hostile segments the switch below is skipped, so
  // the clock simply runs on from where it is.
  clockMode_ = 0;
  if (kind_ == SegmentKind::HostileClock) {
    clockMode_ = static_cast<int>(random_.below(6));
    switch (clockMode_) {
      case 0: clock_ = -random_.logUniform(1e-3, 1e9); break;                 // negative, running
      case 4: clock_ = signOf(random_) * random_.pick(kHugeClocks); break;     // huge, running
      default: break;
    }
    // Used by mode 1 alone, as the largest size of a jump in either direction.
    clockStep_ = signOf(random_) * random_.logUniform(1e-6, 1e12);
  }
}

double HostileInputs::steadySample(int phase) const {
  return amplitude_[phase] * std::cos(kTwoPi * cycles_ + offset_[phase]);
}

// Advances the clock as well as returning it, so it must be called exactly once per step.
double HostileInputs::nextClock() {
  switch (clockMode_) {
    case 1:  // jumping now and then
      clock_ += random_.chance(0.02) ? clockStep_ * random_.unit() : sampleTime_;
      break;
    case 2: clock_ -= sampleTime_; break;  // backward
    case 3: break;                         // frozen
    case 5:                                // anywhere, every step
      clock_ = random_.chance(0.2) ? random_.pick(kFiniteExtremes)
                                   : signOf(random_) * random_.logUniform(1e-300, 1e300);
      break;
    // Also serves the negative and huge starts. At 1e300 the added sample time is lost to
    // rounding, so that clock in effect stands still.
    default: clock_ += sampleTime_; break;
  }
  return clock_;
}

EstimatorInputs HostileInputs::next() {
  if (segmentLeft_ <= 0) startSegment();
  --segmentLeft_;

  EstimatorInputs in = base_;
  for (int k = 0; k < 3; ++k) in.samples[static_cast<std::size_t>(k)] = steadySample(k);
  cycles_ += frequency_ * sampleTime_;
  // Keeping just the fraction of a turn stops the cosine's argument from growing over a long run.
  // The running phase also carries over when the frequency changes.
  cycles_ -= std::floor(cycles_);
  in.sampleClock = nextClock();

  switch (kind_) {
    case SegmentKind::Steady:
    case SegmentKind::HostileClock:
      // Changes base_ after in was copied, so the toggle shows from the next step. At this rate a
      // segment of 3000 steps sees about three.
      if (random_.chance(0.001)) base_.holdReported = !base_.holdReported;
      break;
    case SegmentKind::ReportRateSweep:
      if (random_.chance(0.3)) {
        base_.reportRate = random_.chance(0.4) ? random_.pick(kReportRateEdges)
                                               : signOf(random_) * random_.logUniform(1e-3, 1e12);
      }
      // Copied again so that a new rate applies in this step; it then holds until the next change.
      in.reportRate = base_.reportRate;
      break;
    case SegmentKind::HoldToggling:
      if (random_.chance(0.2)) base_.holdReported = !base_.holdReported;
      in.holdReported = base_.holdReported;
      break;
    case SegmentKind::FiniteExtremes:
      // These changes go to the copy, so they last one step and the next one starts again from
      // base_. The replaced sampleClock likewise leaves clock_ untouched.
      for (double& s : in.samples) {
        if (random_.chance(0.5)) s = random_.pick(kFiniteExtremes);
      }
      if (random_.chance(0.2)) in.sampleClock = random_.pick(kFiniteExtremes);
      if (random_.chance(0.05)) in.magnitudeCoefficients[random_.below(3)] = random_.pick(kFiniteExtremes);
      if (random_.chance(0.05)) in.phaseCoefficients[random_.below(3)] = random_.pick(kFiniteExtremes);
      if (random_.chance(0.05)) in.reportRate = random_.pick(kFiniteExtremes);
      break;
    case SegmentKind::NonFinite:
      for (double& s : in.samples) {
        const double r = random_.unit();
        // On average 20% of samples become non-finite, 30% finite extremes, and half stay
        // ordinary, so a bad value often sits beside good ones.
        if (r < 0.2) {
          s = random_.pick(kNonFinite);
        } else if (r < 0.5) {
          s = random_.pick(kFiniteExtremes);
        }
      }
      if (random_.chance(0.05)) in.sampleClock = random_.pick(kNonFinite);
      if (random_.chance(0.05)) in.magnitudeCoefficients[random_.below(3)] = random_.pick(kNonFinite);
      if (random_.chance(0.05)) in.phaseCoefficients[random_.below(3)] = random_.pick(kNonFinite);
      if (random_.chance(0.1)) in.reportRate = random_.pick(kNonFinite);
      // Unlike the replacements above, this persists: it alters base_ and is seen from the next
      // step on.
      if (random_.chance(0.1)) base_.holdReported = !base_.holdReported;
      break;
  }
  ++step_;
  return in;
}

}  // namespace pmu::soak
