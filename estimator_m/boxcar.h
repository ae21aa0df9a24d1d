// Moving averages over a window of W seconds that is in general not a whole
// number of samples, in constant time per sample.
//
// A running trapezoidal sum replaces the sum over the window, a ring of past
// sums gives the sum N steps back, and two end weights on the oldest input
// interval trim the N whole intervals to exactly W seconds.
//
// The host owns all state: rings and write indices are host work records
// that the block views through Ring; the unit delays (previous input, sum,
// pulse flags) are read-only during the step, so each primitive takes their
// previous values and returns the new ones for the caller to store.
#ifndef PMU_ESTIMATOR_M_BOXCAR_H
#define PMU_ESTIMATOR_M_BOXCAR_H

#include <cstdint>

#include "estimator_m/numeric.h"
#include "estimator_m/rate_constants.h"

namespace pmu {

// A ring of `length` doubles and its write index, the position at which the
// next value goes; the index stays in [0, length - 1].
struct Ring {
  double* data;
  int32_t* index;
  int32_t length;
};

// Twice the trapezoidal sum of x since the last reset: (x + prevX) + prevY,
// or 0.0 in the reset step. prevX still holds the reset step's input, so the
// step after a reset sums (x + that input) + 0.0.
constexpr double runningTrapezoidSum(double x, bool reset, double prevX, double prevY) {
  return reset ? 0.0 : ((x + prevX) + prevY);
}

// ---------------------------------------------------------------------------
// Window

// W seconds as N whole sample intervals, the end weights that remove the
// excess delta = N - rate * W of the oldest interval, and the scale that
// turns the trapezoidal sum into a mean.
struct BoxcarWindow {
  int32_t count;  // N, in [2, maxCount]
  double w1;      // 2 delta - delta^2, weight of the oldest input
  double w2;      // delta^2, weight of the next one
  double scale;   // (1 / W) * (sampleTime / 2)
};

// N = tolerant ceiling of rate * W, clamped to [2, maxCount], lower bound
// first. A NaN W converts to INT32_MIN and so gives 2.
constexpr int32_t boxcarCount(double windowSeconds, int32_t maxCount, const RateConstants& rc) {
  const int32_t raw = tolerantCeilToInt32(rc.sampleRateAsDouble * windowSeconds);
  return (raw < 2) ? 2 : ((raw > maxCount) ? maxCount : raw);
}

// The weights and scale of a window whose count is already known.
constexpr BoxcarWindow boxcarWindowFromCount(double windowSeconds, int32_t count, const RateConstants& rc) {
  const double q = rc.sampleRateAsDouble * windowSeconds;
  const double delta = static_cast<double>(count) - q;
  const double w2 = delta * delta;
  const double w1 = (2.0 * delta) - w2;
  const double scale = (1.0 / windowSeconds) * rc.halfSampleTime;
  return BoxcarWindow{count, w1, w2, scale};
}

// Computed once per bank, window and step, shared by the boxcars of that
// window. maxCount is the ring length - 1 of the window's rings or less.
constexpr BoxcarWindow makeBoxcarWindow(double windowSeconds, int32_t maxCount, const RateConstants& rc) {
  return boxcarWindowFromCount(windowSeconds, boxcarCount(windowSeconds, maxCount, rc), rc);
}

// ---------------------------------------------------------------------------
// Rings

namespace detail {
// Writes value at the write index, advances the index with wrap, and returns
// the position n steps back (one correction: 0 < n < length).
inline int32_t ringPush(Ring r, double value, int32_t n) {
  const int32_t i = *r.index;
  r.data[i] = value;
  int32_t back = i - n;
  if (back < 0) {
    back = back + r.length;
  }
  int32_t next = i + 1;
  if (next > r.length - 1) {
    next = 0;
  }
  *r.index = next;
  return back;
}
}  // namespace detail

// Writes value, then returns the value written n steps earlier.
inline double ringPushReadBack(Ring r, double value, int32_t n) { return r.data[detail::ringPush(r, value, n)]; }

// The inputs n and n - 1 steps back: the ends of the oldest interval.
struct EndSamples {
  double x0, x1;
};

// Writes value, then returns the inputs n and n - 1 steps back.
inline EndSamples ringPushReadEnds(Ring r, double value, int32_t n) {
  const int32_t back = detail::ringPush(r, value, n);
  const int32_t after = (back == r.length - 1) ? 0 : back + 1;
  return EndSamples{r.data[back], r.data[after]};
}

// (D - ((x0 w1) + (x1 w2))) K: the trapezoidal sum over N intervals less the
// excess of the oldest one, as a mean over W.
constexpr double boxcarMean(double sumDifference, EndSamples ends, const BoxcarWindow& w) {
  return (sumDifference - ((ends.x0 * w.w1) + (ends.x1 * w.w2))) * w.scale;
}

// ---------------------------------------------------------------------------
// Fractional boxcar

struct FractionalBoxcarResult {
  double runningSum;  // the next step's prevY
  double output;      // mean of the interpolant of x over the last W seconds
};

// One step. The caller stores x and runningSum as the next step's prevX and
// prevY. The output is a valid mean from the N-th step after a reset on: a
// reset zeroes the sum only, and for N - 1 steps the delayed sum still comes
// from before it. Both rings advance every step.
inline FractionalBoxcarResult fractionalBoxcar(double x, bool reset, double prevX, double prevY, const BoxcarWindow& w,
                                               Ring sumRing, Ring inputRing) {
  const double y = runningTrapezoidSum(x, reset, prevX, prevY);
  const double delayed = ringPushReadBack(sumRing, y, w.count);
  const EndSamples ends = ringPushReadEnds(inputRing, x, w.count);
  return FractionalBoxcarResult{y, boxcarMean(y - delayed, ends, w)};
}

// ---------------------------------------------------------------------------
// Pulse generator

// Square wave in samples: true for the first pulseWidthSamples steps of
// every pulsePeriodSamples, starting with counter 0. Advances the counter,
// a host work record that only start-up clears.
inline bool pulseGenerator(int32_t* counter, const RateConstants& rc) {
  const int32_t c = *counter;
  const double v = (c >= rc.pulseWidthSamples) ? 0.0 : ((c < 0) ? 0.0 : 1.0);
  *counter = (c < rc.pulsePeriodSamples - 1) ? c + 1 : 0;
  return v > 0.5;
}

// ---------------------------------------------------------------------------
// Staggered boxcar

// Previous values read from the instance's unit delays.
struct StaggeredBoxcarState {
  double prevInput1, prevSum1;  // sum 1, restarted when the pulse falls
  double prevInput2, prevSum2;  // sum 2, restarted when the pulse rises
  bool prevPulse, prevInvertedPulse;
};

struct StaggeredBoxcarResult {
  double sum1, sum2;  // the next step's prevSum1 and prevSum2
  double output;
};

// A fractional boxcar over W = multiplier * baseWindow, saturated to
// [2 sampleTime, 0.04], with two running sums restarted on opposite pulse
// edges: the one in use (sum 1 while the pulse is high) has always run for
// longer than any window, and neither runs for more than a pulse period.
// Unless multiplier > 0.0 (so also for NaN) x passes through unaveraged; the
// sums and all three rings advance either way. The caller stores x, both
// sums, pulse and !pulse as the next step's state.
inline StaggeredBoxcarResult staggeredBoxcar(double x, bool pulse, double multiplier, double baseWindow,
                                             const StaggeredBoxcarState& s, Ring sum1Ring, Ring sum2Ring,
                                             Ring inputRing, const RateConstants& rc) {
  const bool fall = !pulse && s.prevPulse;
  const double sum1 = runningTrapezoidSum(x, fall, s.prevInput1, s.prevSum1);

  double window = multiplier * baseWindow;
  window = (rc.twoSampleTimes > window) ? rc.twoSampleTimes : ((window > 0.04) ? 0.04 : window);
  const int32_t count = boxcarCount(window, rc.shortRingLength - 1, rc);

  const double delayed1 = ringPushReadBack(sum1Ring, sum1, count);

  const bool rise = pulse && s.prevInvertedPulse;
  const double sum2 = runningTrapezoidSum(x, rise, s.prevInput2, s.prevSum2);
  const double delayed2 = ringPushReadBack(sum2Ring, sum2, count);

  const EndSamples ends = ringPushReadEnds(inputRing, x, count);

  double output = x;
  if (multiplier > 0.0) {
    const double difference = pulse ? (sum1 - delayed1) : (sum2 - delayed2);
    output = boxcarMean(difference, ends, boxcarWindowFromCount(window, count, rc));
  }
  return StaggeredBoxcarResult{sum1, sum2, output};
}

// ---------------------------------------------------------------------------
// One fractional boxcar on host records

// The previous values of a boxcar's two unit delays (read-only during the
// step) and views of its two rings (advanced during the step).
struct FractionalBoxcarView {
  double previousInput;
  double previousSum;
  Ring sumRing;
  Ring inputRing;
};

// What a boxcar step leaves: input and runningSum are the values the update
// copies into its unit delays; output feeds the next stage.
struct FractionalBoxcarStep {
  double input;
  double runningSum;
  double output;
};

inline FractionalBoxcarStep runFractionalBoxcar(double x, bool reset, const BoxcarWindow& window,
                                                const FractionalBoxcarView& view) {
  const FractionalBoxcarResult r =
      fractionalBoxcar(x, reset, view.previousInput, view.previousSum, window, view.sumRing, view.inputRing);
  return FractionalBoxcarStep{x, r.runningSum, r.output};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_BOXCAR_H
