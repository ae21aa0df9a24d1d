// Polar smoothing of the demodulated phasors (M class).
//
// Each phase's demodulated pair is turned into magnitude and angle, and both
// are smoothed separately through two more fractional boxcars: one of the
// smoothing window (twice the base window) and one of the residual window
// (what is left of the filter span, at most 0.04 s). The angle is unwrapped
// before each of its boxcars and re-wrapped after each, so that a turn
// through +-pi does not disturb the averages. The smoothed pair is turned
// back into the phasor that the frequency and correction stages take.
#ifndef PMU_ESTIMATOR_M_POLAR_SMOOTHING_H
#define PMU_ESTIMATOR_M_POLAR_SMOOTHING_H

#include <array>
#include <cmath>

#include "estimator_m/boxcar.h"
#include "estimator_m/numeric.h"
#include "estimator_m/oscillator.h"
#include "estimator_m/rate_constants.h"

namespace pmu {

// The two windows of a bank, formed once per bank and step and shared by its
// six smoothing boxcars.
struct SmoothingWindows {
  double smoothingSeconds;  // base window x (2.0 x windowMultiplier)
  double residualSeconds;   // ((filterSpan - 2.0) - 2.0 x windowMultiplier) x base window, at most 0.04
  BoxcarWindow smoothing;   // counted against the long rings
  BoxcarWindow residual;    // counted against the short ring length, though its rings are long
};

inline SmoothingWindows smoothingWindows(double baseWindow, double windowMultiplier, double filterSpan,
                                         const RateConstants& rc) {
  const double d = windowMultiplier * 2.0;
  const double smoothing = baseWindow * d;
  double residual = ((filterSpan + (-2.0)) - d) * baseWindow;
  if (residual > 0.04) {
    residual = 0.04;
  }
  return SmoothingWindows{smoothing, residual, makeBoxcarWindow(smoothing, rc.longRingLength - 1, rc),
                          makeBoxcarWindow(residual, rc.shortRingLength - 1, rc)};
}

// Previous values of one unwrap: the raw angle and the unwrapped angle.
struct UnwrapView {
  double previousAngle;
  double previousUnwrapped;
};

// The records of one phase's smoothing, in pipeline order. The unwrapped
// angle is held twice (unwrap1.previousUnwrapped and angle1.previousInput,
// likewise for the second unwrap): separate records, each read where it is.
struct PolarSmoothingView {
  FractionalBoxcarView magnitude1;
  FractionalBoxcarView magnitude2;
  UnwrapView unwrap1;
  FractionalBoxcarView angle1;
  UnwrapView unwrap2;
  FractionalBoxcarView angle2;
};

// What one phase's smoothing leaves for the update, by record:
// magnitude1/2 (input, sum); unwrap1 <- (phaseAngle, unwrapped1);
// angle1 (input = unwrapped1, sum); unwrap2 <- (rewrapped.angle, unwrapped2);
// angle2 (input = unwrapped2, sum).
struct SmoothedPhase {
  double phaseMagnitude;
  FractionalBoxcarStep magnitude1;
  FractionalBoxcarStep magnitude2;  // output: smoothedMagnitude
  double phaseAngle;
  double unwrapped1;
  FractionalBoxcarStep angle1;
  RewrappedAngle rewrapped;  // angle1's output back in [-pi, pi)
  double unwrapped2;
  FractionalBoxcarStep angle2;
  RewrappedAngle smoothedAngle;  // angle2's output back in [-pi, pi)
  Phasor phasePhasor;            // smoothedMagnitude at smoothedAngle
};

// The smoothing of one phase in four parts, each on values of the parts
// before it. Every boxcar has rings of its own and everything else is pure,
// so the parts of the three phases may be interleaved (smoothPhases does, so
// that the three phases' chains of library calls and divisions overlap)
// and give what one phase after the other gives.

// The polar form of the demodulated pair. The cosine part is the ordinate:
// the pair is (-A sin phi, A cos phi).
inline void smoothingPolarForm(SmoothedPhase& s, Phasor filtered) {
  s.phaseMagnitude = phasorMagnitude(filtered);
  s.phaseAngle = phasorAngle(filtered);
}

// The first magnitude boxcar; the first unwrap, angle boxcar and re-wrap.
// View is a PolarSmoothingView, or any type with the same members whose
// boxcars runFractionalBoxcar takes (a block's records read where each
// boxcar runs).
template <class View>
inline void smoothingFirstStage(SmoothedPhase& s, bool reset, const SmoothingWindows& windows, const View& view) {
  s.magnitude1 = runFractionalBoxcar(s.phaseMagnitude, reset, windows.smoothing, view.magnitude1);
  s.unwrapped1 = unwrapAngle(s.phaseAngle, reset, view.unwrap1.previousAngle, view.unwrap1.previousUnwrapped);
  s.angle1 = runFractionalBoxcar(s.unwrapped1, reset, windows.smoothing, view.angle1);
  s.rewrapped = rewrapWithTurns(s.angle1.output);
}

// The second magnitude boxcar; the second unwrap, angle boxcar and re-wrap.
template <class View>
inline void smoothingSecondStage(SmoothedPhase& s, bool reset, const SmoothingWindows& windows, const View& view) {
  s.magnitude2 = runFractionalBoxcar(s.magnitude1.output, reset, windows.residual, view.magnitude2);
  s.unwrapped2 = unwrapAngle(s.rewrapped.angle, reset, view.unwrap2.previousAngle, view.unwrap2.previousUnwrapped);
  s.angle2 = runFractionalBoxcar(s.unwrapped2, reset, windows.residual, view.angle2);
  s.smoothedAngle = rewrapWithTurns(s.angle2.output);
}

// smoothedMagnitude at smoothedAngle.
inline void smoothingPhasor(SmoothedPhase& s) {
  const double a = s.magnitude2.output;
  const double phi = s.smoothedAngle.angle;
  const CosineSine r = cosineSine(phi);
  s.phasePhasor = Phasor{a * r.cosine, a * r.sine};
}

// One phase; reset (the bank's restart flag) restarts both unwraps at the
// current angle and zeroes all four running sums. Every ring advances once.
inline SmoothedPhase smoothPhase(Phasor filtered, bool reset, const SmoothingWindows& windows,
                                 const PolarSmoothingView& view) {
  SmoothedPhase s;  // every member is set below: no zero fill per step
  smoothingPolarForm(s, filtered);
  smoothingFirstStage(s, reset, windows, view);
  smoothingSecondStage(s, reset, windows, view);
  smoothingPhasor(s);
  return s;
}

// The three phases of a bank, part by part (each phase on its own records):
// the same values as smoothPhase of each in turn. View as for the parts.
template <class ViewA, class ViewB, class ViewC>
inline void smoothPhases(std::array<SmoothedPhase, 3>& s, const std::array<Phasor, 3>& filtered, bool reset,
                         const SmoothingWindows& windows, const ViewA& a, const ViewB& b, const ViewC& c) {
  smoothingPolarForm(s[0], filtered[0]);
  smoothingPolarForm(s[1], filtered[1]);
  smoothingPolarForm(s[2], filtered[2]);
  smoothingFirstStage(s[0], reset, windows, a);
  smoothingFirstStage(s[1], reset, windows, b);
  smoothingFirstStage(s[2], reset, windows, c);
  smoothingSecondStage(s[0], reset, windows, a);
  smoothingSecondStage(s[1], reset, windows, b);
  smoothingSecondStage(s[2], reset, windows, c);
  smoothingPhasor(s[0]);
  smoothingPhasor(s[1]);
  smoothingPhasor(s[2]);
}

inline void smoothPhases(std::array<SmoothedPhase, 3>& s, const std::array<Phasor, 3>& filtered, bool reset,
                         const SmoothingWindows& windows, const std::array<const PolarSmoothingView*, 3>& views) {
  smoothPhases(s, filtered, reset, windows, *views[0], *views[1], *views[2]);
}

// A bank's three phases, a, b, c, each on its own records.
struct BankSmoothing {
  std::array<SmoothedPhase, 3> phases;
  std::array<Phasor, 3> phasePhasors;  // what the frequency and correction stages take
};

inline BankSmoothing smoothBank(const BankDemodulation& demodulated, bool reset, const SmoothingWindows& windows,
                                const std::array<PolarSmoothingView, 3>& views) {
  BankSmoothing bank;  // every member is set below: no zero fill per step
  smoothPhases(bank.phases,
               {demodulated.phases[0].filtered, demodulated.phases[1].filtered, demodulated.phases[2].filtered},
               reset, windows, {&views[0], &views[1], &views[2]});
  for (int k = 0; k < 3; ++k) bank.phasePhasors[k] = bank.phases[k].phasePhasor;
  return bank;
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_POLAR_SMOOTHING_H
