// Local oscillators and quadrature demodulation of one filter bank.
//
// Each bank mixes the three phase samples with the sine and cosine of its
// own oscillator, running at the bank's tuning frequency, and low-passes each
// product through two fractional boxcars of one base window in series. The
// pair (filtered sine, filtered cosine) of a phase is its phasor relative to
// the oscillator. The same stage forms, for the bank in use, the angle that
// turns such phasors into phasors relative to a cosine of the nominal
// frequency at the time tag.
//
// Both estimator classes use these units on their own record wiring: every
// boxcar is handed in as a view of its unit delays and rings, so bank A and
// bank B (and the P class's interleaved record layout) run the same code.
#ifndef PMU_ESTIMATOR_M_OSCILLATOR_H
#define PMU_ESTIMATOR_M_OSCILLATOR_H

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "estimator_m/boxcar.h"
#include "estimator_m/numeric.h"
#include "estimator_m/rate_constants.h"

namespace pmu {

// ---------------------------------------------------------------------------
// Oscillator

// The phase after this step's advance: the step ((2 pi Ts) f) first, then the
// previous phase added, one 2 pi correction. A restart does not reset it.
constexpr double advanceOscillator(double tuningFrequency, double previousPhase, const RateConstants& rc) {
  return wrapToPi((rc.phaseStepPerHertz * tuningFrequency) + previousPhase);
}

// The oscillator's advance over the group delay, in radians.
constexpr double delayAdvance(double tuningFrequency, double groupDelay) {
  return (tuningFrequency * groupDelay) * 6.283185307179586;
}

// The fraction of the second of the SampleClock input (and its whole
// seconds, a block signal), shared by both banks.
constexpr WholeSecondSplit clockFraction(double sampleClock) { return splitWholeSecond(sampleClock); }

// An angle that may have turned several times, reduced into [-pi, pi), with
// the count of whole turns taken off (a block signal of its own).
struct RewrappedAngle {
  int32_t turns;
  double angle;
};

constexpr RewrappedAngle rewrapWithTurns(double v) {
  return RewrappedAngle{rewrapTurnCount(v), rewrapToPi(v)};
}

// The phase of a cosine of the nominal frequency at the time tag, the clock
// fraction less the group delay: turns is the cycle count of the reference.
constexpr RewrappedAngle nominalReferencePhase(double clockFraction, double groupDelay, double nominalFrequency) {
  return rewrapWithTurns((clockFraction - groupDelay) * (6.283185307179586 * nominalFrequency));
}

// The angle that turns the oscillator-relative phasors of the bank in use
// into phasors relative to the nominal reference; terms in this order.
constexpr double correctionPhase(double oscillatorPhase, double delayAdvanceValue, double referencePhase) {
  return ((oscillatorPhase + (-1.5707963267948966)) - delayAdvanceValue) - referencePhase;
}

// cos and sin of the oscillator phase, evaluated once per bank and step and
// shared by the demodulation of the three phases and the re-reference of the
// bank's phasors.
struct OscillatorRotor {
  double cosine;
  double sine;
};

inline OscillatorRotor oscillatorRotor(double oscillatorPhase) {
  const CosineSine r = cosineSine(oscillatorPhase);
  return OscillatorRotor{r.cosine, r.sine};
}

// One bank's oscillator values of the step.
struct OscillatorStage {
  double phase;  // the bank's oscillatorPhase, copied into its unit delay
  OscillatorRotor rotor;
  double delayAdvance;
  RewrappedAngle reference;  // nominalReferencePhase; used for the bank in use only
};

// Every bank forms all of these every step, in use or not.
inline OscillatorStage oscillatorStage(double tuningFrequency, double nominalFrequency, double groupDelay,
                                       double previousPhase, double clockFractionValue, const RateConstants& rc) {
  const double phase = advanceOscillator(tuningFrequency, previousPhase, rc);
  return OscillatorStage{phase, oscillatorRotor(phase), delayAdvance(tuningFrequency, groupDelay),
                         nominalReferencePhase(clockFractionValue, groupDelay, nominalFrequency)};
}

constexpr double correctionPhase(const OscillatorStage& inUse) {
  return correctionPhase(inUse.phase, inUse.delayAdvance, inUse.reference.angle);
}

// ---------------------------------------------------------------------------
// Demodulation

// 2.0 restores the amplitude that the mixing halves; below 25 Hz, where the
// base window stops at 0.04 s, the gain falls by 0.04 per hertz. The maximum
// is the one the base window uses; a NaN or +infinite f gives NaN.
constexpr double demodulationGain(double tuningFrequency) {
  const double m = (25.0 > tuningFrequency) ? 25.0 : tuningFrequency;
  return ((tuningFrequency - m) * 0.04) + 2.0;
}

// The four boxcars of one phase, in the order the step runs them.
struct DemodulationPhaseView {
  FractionalBoxcarView sine1;
  FractionalBoxcarView sine2;
  FractionalBoxcarView cosine1;
  FractionalBoxcarView cosine2;
};

struct DemodulatedPhase {
  double sineProduct;
  double cosineProduct;
  FractionalBoxcarStep sine1;
  FractionalBoxcarStep sine2;
  FractionalBoxcarStep cosine1;
  FractionalBoxcarStep cosine2;
  Phasor filtered;  // (filteredSine, filteredCosine): the two second-stage outputs
};

// The four boxcars of a phase by their place in the run order, as a type,
// for a caller that maps each to records known at compile time.
template <int K>
using DemodulationBoxcarIndex = std::integral_constant<int, K>;

// One phase: sample times sine (or cosine) first, then the gain; each
// product through its two boxcars in series, sine chain before cosine chain.
// run(DemodulationBoxcarIndex<k>{}, x) runs boxcar k (0 to 3: sine 1, sine
// 2, cosine 1, cosine 2) on input x and returns its FractionalBoxcarStep.
template <class RunBoxcar>
inline DemodulatedPhase demodulatePhaseWith(double sample, OscillatorRotor rotor, double gain, RunBoxcar&& run) {
  const double sineProduct = (sample * rotor.sine) * gain;
  const double cosineProduct = (sample * rotor.cosine) * gain;
  const FractionalBoxcarStep sine1 = run(DemodulationBoxcarIndex<0>{}, sineProduct);
  const FractionalBoxcarStep sine2 = run(DemodulationBoxcarIndex<1>{}, sine1.output);
  const FractionalBoxcarStep cosine1 = run(DemodulationBoxcarIndex<2>{}, cosineProduct);
  const FractionalBoxcarStep cosine2 = run(DemodulationBoxcarIndex<3>{}, cosine1.output);
  return DemodulatedPhase{sineProduct, cosineProduct, sine1, sine2, cosine1, cosine2,
                          Phasor{sine2.output, cosine2.output}};
}

// The same on the four boxcars of a view.
inline DemodulatedPhase demodulatePhase(double sample, OscillatorRotor rotor, double gain, bool reset,
                                        const BoxcarWindow& window, const DemodulationPhaseView& view) {
  const FractionalBoxcarView* boxcars[4] = {&view.sine1, &view.sine2, &view.cosine1, &view.cosine2};
  return demodulatePhaseWith(sample, rotor, gain, [&](auto k, double x) {
    return runFractionalBoxcar(x, reset, window, *boxcars[decltype(k)::value]);
  });
}

// The base window of a bank's twelve demodulation boxcars, formed once per
// bank and step.
constexpr BoxcarWindow demodulationWindow(double baseWindow, const RateConstants& rc) {
  return makeBoxcarWindow(baseWindow, rc.shortRingLength - 1, rc);
}

struct BankDemodulation {
  double gain;
  BoxcarWindow window;
  std::array<DemodulatedPhase, 3> phases;  // phases a, b, c
};

// One bank: gain and window once, then phases a, b, c. reset is the bank's
// restart flag; every ring of the twelve boxcars advances once.
inline BankDemodulation demodulateBank(const std::array<double, 3>& samples, OscillatorRotor rotor,
                                       double tuningFrequency, double baseWindow, bool reset,
                                       const std::array<DemodulationPhaseView, 3>& views, const RateConstants& rc) {
  BankDemodulation bank;  // every member is set below: no zero fill per step
  bank.gain = demodulationGain(tuningFrequency);
  bank.window = demodulationWindow(baseWindow, rc);
  for (int k = 0; k < 3; ++k) {
    bank.phases[k] = demodulatePhase(samples[k], rotor, bank.gain, reset, bank.window, views[k]);
  }
  return bank;
}

// The P class takes these as its phase phasors as they are.
constexpr std::array<Phasor, 3> filteredPhasors(const BankDemodulation& bank) {
  return {bank.phases[0].filtered, bank.phases[1].filtered, bank.phases[2].filtered};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_OSCILLATOR_H
