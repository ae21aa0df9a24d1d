// Frequency and ROCOF of one filter bank, and the block's choice of the bank
// in use.
//
// A bank turns its own (uncorrected) phase phasors back into absolute phase
// with its oscillator, combines them into the positive sequence, and takes
// the step of that angle from one sample to the next, in hertz and limited to
// [0.7, 1.3] x its nominal frequency. A staggered boxcar averages it over
// averagingMultiplier x baseWindow; the first difference of the average is
// the bank's ROCOF. Both classes run this path for both banks every step
// (the class reaches it only through averagingMultiplier: 0.5 M, 1.0 P).
#ifndef PMU_ESTIMATOR_M_BANK_FREQUENCY_H
#define PMU_ESTIMATOR_M_BANK_FREQUENCY_H

#include <array>

#include "estimator_m/boxcar.h"
#include "estimator_m/numeric.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/rate_constants.h"

namespace pmu {

struct FrequencyLimits {
  double lo;
  double hi;
};

// From the bank's nominal frequency of this step.
constexpr FrequencyLimits frequencyLimits(double nominalFrequency) {
  return FrequencyLimits{0.7 * nominalFrequency, 1.3 * nominalFrequency};
}

// Lower bound first, then the upper one; a NaN passes.
constexpr double limitFrequency(double v, FrequencyLimits limits) {
  v = (limits.lo > v) ? limits.lo : v;
  return (v > limits.hi) ? limits.hi : v;
}

// The angle of the positive sequence of the bank's phasors re-referenced by
// its oscillator (rotor of this step's phase), phase a first.
inline double bankAngle(const std::array<Phasor, 3>& phasePhasors, OscillatorRotor rotor) {
  const double c = rotor.cosine;
  const double s = rotor.sine;
  const Phasor p = positiveSequence(rotatePhasor(phasePhasors[0], c, s), rotatePhasor(phasePhasors[1], c, s),
                                    rotatePhasor(phasePhasors[2], c, s));
  return atan2Guarded(p.im, p.re);
}

// The angle step since the previous step, in hertz and limited.
constexpr double instantaneousFrequency(double angle, double previousAngle, FrequencyLimits limits,
                                        const RateConstants& rc) {
  return limitFrequency(rc.hertzPerRadianStep * wrapToPi(angle - previousAngle), limits);
}

// The bank's frequency-path records: unit delays read-only during the step,
// rings advanced by it.
struct FrequencyPathView {
  double previousBankAngle;
  double previousAveragedFrequency;
  StaggeredBoxcarState averaging;  // both previous inputs hold the previous instantaneousFrequency
  Ring sum1Ring;                   // falling-edge sums
  Ring sum2Ring;                   // rising-edge sums
  Ring inputRing;
};

// What the update copies: bankAngle, instantaneousFrequency (into both
// previous inputs), averaging.sum1 and sum2, averagingMultiplier,
// averagedFrequency; the caller also keeps the pulse flag and its negation.
struct BankFrequency {
  FrequencyLimits limits;
  double bankAngle;
  double instantaneousFrequency;
  double averagingMultiplier;
  double averagingWindow;  // averagingMultiplier x baseWindow, before the boxcar's saturation
  StaggeredBoxcarResult averaging;
  double averagedFrequency;
  double bankRocof;
};

// One bank, every step. averagingMultiplier is the bank's latched value of
// this step; pulse is the flag its PulseGenerator gave this step.
inline BankFrequency bankFrequency(const std::array<Phasor, 3>& phasePhasors, OscillatorRotor rotor,
                                   double nominalFrequency, double baseWindow, double averagingMultiplier, bool pulse,
                                   const FrequencyPathView& view, const RateConstants& rc) {
  BankFrequency f{};
  f.limits = frequencyLimits(nominalFrequency);
  f.bankAngle = bankAngle(phasePhasors, rotor);
  f.instantaneousFrequency = instantaneousFrequency(f.bankAngle, view.previousBankAngle, f.limits, rc);
  f.averagingMultiplier = averagingMultiplier;
  f.averagingWindow = averagingMultiplier * baseWindow;
  f.averaging = staggeredBoxcar(f.instantaneousFrequency, pulse, averagingMultiplier, baseWindow, view.averaging,
                                view.sum1Ring, view.sum2Ring, view.inputRing, rc);
  f.averagedFrequency = limitFrequency(f.averaging.output, f.limits);
  f.bankRocof = (f.averagedFrequency - view.previousAveragedFrequency) * rc.sampleRateAsDouble;
  return f;
}

// The averaged frequency led by half its averaging window at the bank's ROCOF:
// the plain product averagingMultiplier x baseWindow, not the saturated one.
constexpr double leadFrequency(const BankFrequency& bank) {
  return ((0.5 * bank.averagingWindow) * bank.bankRocof) + bank.averagedFrequency;
}

// The block's values from the bank in use (activeBank true: bank A).
// calibrationFrequency and retuneFrequency are kept for the next step; the
// P class has no retuneFrequency and ignores it.
struct InUseFrequency {
  double rocof;
  double frequency;
  double calibrationFrequency;
  double retuneFrequency;
};

constexpr InUseFrequency selectInUseFrequency(bool activeBank, const BankFrequency& bankA, const BankFrequency& bankB) {
  const BankFrequency& inUse = activeBank ? bankA : bankB;
  return InUseFrequency{inUse.bankRocof, leadFrequency(inUse), inUse.instantaneousFrequency, inUse.averagedFrequency};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_BANK_FREQUENCY_H
