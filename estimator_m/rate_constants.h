// The constants of one build that depend on its sampling rate.
//
// A block is compiled for one SampleRate, so makeRateConstants(SampleRate)
// is a constant expression of the build. Each double is computed in the one
// algebraic form used throughout: another form (2 pi / rate, rate / (2 pi),
// 10 / rate) gives a different last bit at some rates.
#ifndef PMU_ESTIMATOR_M_RATE_CONSTANTS_H
#define PMU_ESTIMATOR_M_RATE_CONSTANTS_H

#include <cstdint>

namespace pmu {

struct RateConstants {
  int32_t sampleRate;         // Hz
  double sampleRateAsDouble;  // window seconds to samples
  double sampleTime;          // 1.0 / rate
  double halfSampleTime;      // 0.5 * sampleTime, the boxcar scale
  double twoSampleTimes;      // 2.0 * sampleTime, the shortest window
  double phaseStepPerHertz;   // 6.283185307179586 * sampleTime
  double hertzPerRadianStep;  // 1.0 / (6.283185307179586 * sampleTime)
  double slewStep;            // 10.0 * sampleTime, the tracked-frequency slew per step
  int32_t shortRingLength;    // ceil(rate / 25) + 2
  int32_t longRingLength;     // ceil(2 rate / 25) + 2
  int32_t pulseWidthSamples;  // ceil(rate / 25) + 10
  int32_t pulsePeriodSamples; // ceil(2 rate / 25) + 20
};

namespace detail {
// Exact integer ceiling of a / b for a >= 0, b > 0.
constexpr int32_t ceilDiv(int32_t a, int32_t b) { return (a + (b - 1)) / b; }
}  // namespace detail

// sampleRate must be positive. The lengths are integer ceilings, so at a
// rate that 25 does not divide (15360 Hz) the long lengths are not twice
// the short ones.
constexpr RateConstants makeRateConstants(int32_t sampleRate) {
  const double sampleTime = 1.0 / static_cast<double>(sampleRate);
  const double phaseStepPerHertz = 6.283185307179586 * sampleTime;
  const int32_t oneWindow = detail::ceilDiv(sampleRate, 25);
  const int32_t twoWindows = detail::ceilDiv(2 * sampleRate, 25);
  return RateConstants{
      sampleRate,
      static_cast<double>(sampleRate),
      sampleTime,
      0.5 * sampleTime,
      2.0 * sampleTime,
      phaseStepPerHertz,
      1.0 / phaseStepPerHertz,
      10.0 * sampleTime,
      oneWindow + 2,
      twoWindows + 2,
      oneWindow + 10,
      twoWindows + 20,
  };
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_RATE_CONSTANTS_H
