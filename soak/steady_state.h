// A steady balanced three-phase set and the errors of an estimator's
// outputs against it, for the long run and the large-clock run.
//
// The set's phase is reduced to a fraction of a turn in integers before the
// cosine, so its samples are as exact an hour into a run, or at a clock of
// 3600 s, as they are at 0: what the error then shows is the estimator's
// own rounding, not the source's.
#ifndef PMU_SOAK_STEADY_STATE_H
#define PMU_SOAK_STEADY_STATE_H

#include <array>
#include <complex>
#include <cstdint>
#include <string>

#include "tests/support/measurement.h"

namespace pmu::soak {

using test::ErrorBounds;
using test::kSteadyBounds;

// cos(2 pi f t + phase - k 2 pi / 3), k = 0, 1, 2, for a whole number of
// hertz f, sampled at t = firstSecond + n / sampleRate.
class BalancedSet {
 public:
  BalancedSet(std::int32_t frequencyHz, double phase, std::int32_t sampleRate, std::int64_t firstSecond = 0);

  std::array<double, 3> samples(std::int64_t n) const;
  // The SampleClock of step n: firstSecond + n x SampleTime.
  double clock(std::int64_t n) const;
  std::int32_t frequency() const { return frequency_; }
  // The positive-sequence phasor at time t (peak units) relative to a
  // cosine of `nominalHz` at t.
  std::complex<double> phasor(double t, std::int32_t nominalHz) const;

 private:
  std::int32_t frequency_;
  double phase_;
  std::int32_t sampleRate_;
  double sampleTime_;
  std::int64_t firstSecond_;
};

// The largest errors of outputs added so far against the set's truth at
// each output's time tag.
struct SteadyErrors {
  double tvePercent = 0.0;
  double frequency = 0.0;
  double rocof = 0.0;
  std::int64_t count = 0;

  void add(const BalancedSet& set, std::int32_t nominalHz, double timeTag, double magnitude, double angle,
           double frequencyValue, double rocofValue);
  // A NaN error counts as outside.
  bool within(const ErrorBounds& b) const;
  std::string describe() const;
};

}  // namespace pmu::soak

#endif  // PMU_SOAK_STEADY_STATE_H
