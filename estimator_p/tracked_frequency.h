// The P class's tracked frequency: the one frequency that the block carries
// across restarts and bank switches, to which a restarting bank is tuned.
//
// It follows the averaged frequency of the bank in use through a second
// averaging, within that bank's frequency limits, by at most 10 sample
// times hertz per step: a slew of 10 Hz per second at every rate.
//
// Each bank's second averaging is a staggered boxcar of its averaged
// frequency over secondWindowMultiplier base windows. With the P-class
// multipliers that window multiplier is 0.0 in every step, so the averaging
// passes its input through; its pulse, sums and rings still run every step
// on their own records, as the layout has them.
//
// Pure but for the rings and pulse counters, which advance in place; the
// caller stores what the next step reads (the sums, inputs, flags, the
// latched multiplier and the tracked frequency).
#ifndef PMU_ESTIMATOR_P_TRACKED_FREQUENCY_H
#define PMU_ESTIMATOR_P_TRACKED_FREQUENCY_H

#include <cstdint>

#include "estimator_m/bank_control.h"
#include "estimator_m/bank_frequency.h"
#include "estimator_m/boxcar.h"
#include "estimator_m/rate_constants.h"

namespace pmu::p {

// ---------------------------------------------------------------------------
// Second averaging of one bank

// What the second averaging adds to the first one's window, never negative;
// a NaN passes.
constexpr double secondWindowMultiplier(double secondAveragingMultiplier, double averagingMultiplier) {
  const double d = secondAveragingMultiplier - averagingMultiplier;
  return (0.0 > d) ? 0.0 : d;
}

// One bank's inputs of this step.
struct SecondAveragingInput {
  double averagedFrequency;    // the boxcar's input
  bool bankRestart;            // relatches secondAveragingMultiplier
  double averagingMultiplier;  // of the bank's first averaging, this step
  double baseWindow;
};

// One bank's records: the pulse counter and rings advance during the step,
// the rest are the previous values of its unit delays.
struct SecondAveragingView {
  int32_t* pulseCounter;
  StaggeredBoxcarState state;  // both previous inputs hold the previous averagedFrequency
  double previousMultiplier;   // secondAveragingMultiplier
  Ring sum1Ring;               // falling-edge sums
  Ring sum2Ring;               // rising-edge sums
  Ring inputRing;
};

// What the update copies (pulse, its negation, both sums, multiplier; the
// input is averagedFrequency), and the window multiplier the settle sum
// adds. Only the bank in use's averaging.output is read. With the P-class
// multipliers it is the input passed through, in both banks; were the
// window open, the other bank's mean would be formed and dropped, which
// changes no value.
struct SecondAveraging {
  bool pulse;
  double multiplier;        // secondAveragingMultiplier
  double windowMultiplier;  // secondWindowMultiplier
  StaggeredBoxcarResult averaging;
};

// The value secondAveragingMultiplier latches at a restart and starts from.
inline constexpr double kSecondAveragingMultiplier = 1.0;

// Every step, for both banks, in use or not.
inline SecondAveraging secondAveraging(const SecondAveragingInput& in, const SecondAveragingView& view,
                                       const RateConstants& rc) {
  const bool pulse = pulseGenerator(view.pulseCounter, rc);
  const double multiplier = latchOnRestart(in.bankRestart, kSecondAveragingMultiplier, view.previousMultiplier);
  const double windowMultiplier = secondWindowMultiplier(multiplier, in.averagingMultiplier);
  const StaggeredBoxcarResult averaging =
      staggeredBoxcar(in.averagedFrequency, pulse, windowMultiplier, in.baseWindow, view.state, view.sum1Ring,
                      view.sum2Ring, view.inputRing, rc);
  return SecondAveraging{pulse, multiplier, windowMultiplier, averaging};
}

// ---------------------------------------------------------------------------
// Slew

// The previous value moved towards target by at most the slew step. The sum
// is formed as written, so a step inside the limits gives
// (target - previous) + previous, which may differ from target in the last
// bit. A NaN passes both limits.
constexpr double slewTowards(double target, double previous, const RateConstants& rc) {
  double d = target - previous;
  d = (-rc.slewStep > d) ? -rc.slewStep : ((d > rc.slewStep) ? rc.slewStep : d);
  return d + previous;
}

// From the second averaging's output of the bank in use, within that bank's
// limits. Once NaN, it stays NaN.
constexpr double trackedFrequency(double averagedInUse, FrequencyLimits limitsInUse, double previousTracked,
                                  const RateConstants& rc) {
  return slewTowards(limitFrequency(averagedInUse, limitsInUse), previousTracked, rc);
}

// ---------------------------------------------------------------------------
// The stage

struct TrackedFrequencyStage {
  SecondAveraging bank[2];  // bank A, bank B
  double trackedFrequency;
};

// Both banks' second averagings, bank A first, then the tracked frequency
// from the bank in use (activeBank true: bank A).
inline TrackedFrequencyStage trackFrequency(const SecondAveragingInput (&in)[2], const SecondAveragingView (&views)[2],
                                            bool activeBank, FrequencyLimits limitsInUse, double previousTracked,
                                            const RateConstants& rc) {
  TrackedFrequencyStage stage;
  stage.bank[0] = secondAveraging(in[0], views[0], rc);
  stage.bank[1] = secondAveraging(in[1], views[1], rc);
  const double averaged = (activeBank ? stage.bank[0] : stage.bank[1]).averaging.output;
  stage.trackedFrequency = trackedFrequency(averaged, limitsInUse, previousTracked, rc);
  return stage;
}

}  // namespace pmu::p

#endif  // PMU_ESTIMATOR_P_TRACKED_FREQUENCY_H
