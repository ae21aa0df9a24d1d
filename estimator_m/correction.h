// Calibration and correction of the bank in use, and the positive-sequence
// phasor that the block reports.
//
// Each of the three phasors is scaled by a calibration polynomial and by the
// square of inverseSincGain (the reciprocal of a one-period boxcar's gain at
// the offset between the measured and the tuning frequency) and turned by
// correctionAngle: the bank's correctionPhase, a calibration polynomial for
// the phase and, in the M class, a phase term for the lag that ROCOF causes
// over the group delay. The polynomials and the gain use the frequency kept
// from the previous step.
#ifndef PMU_ESTIMATOR_M_CORRECTION_H
#define PMU_ESTIMATOR_M_CORRECTION_H

#include <cmath>

#include "estimator_m/numeric.h"

namespace pmu {

// ---------------------------------------------------------------------------
// Calibration

// Elements 0, 1 and 2 of a coefficient input: the F^2, F and constant terms.
struct PolynomialCoefficients {
  double k0, k1, k2;
};

// ((F^2 k0) + (F k1)) + k2, for the magnitude and for the phase polynomial.
constexpr double calibrationPolynomial(double calibrationFrequency, PolynomialCoefficients k) {
  const double ff = calibrationFrequency * calibrationFrequency;
  return ((ff * k.k0) + (calibrationFrequency * k.k1)) + k.k2;
}

// x / sin(x) for x = pi |F - tuningFrequency| baseWindow. Below x = 1e-6 the
// gain is 1.0; the sine is floored at 1e-9 so the division stays defined
// near and beyond pi. A NaN gives NaN.
inline double inverseSincGain(double calibrationFrequency, double tuningFrequency, double baseWindow) {
  const double d = calibrationFrequency - tuningFrequency;
  const double a = (0.0 > d) ? -d : d;
  const double x = (a * baseWindow) * 3.141592653589793;
  if (1e-06 > x) {
    return 1.0;
  }
  double s = std::sin(x);
  s = (1e-09 > s) ? 1e-09 : s;
  return (1.0 / s) * x;
}

struct CalibrationTerms {
  double magnitudePolynomial;
  double phasePolynomial;
  double inverseSincGain;
};

// The bank-dependent inputs are those of the bank in use of this step;
// calibrationFrequency was kept from the bank in use of the previous step.
inline CalibrationTerms calibrate(double calibrationFrequency, PolynomialCoefficients magnitudeCoefficients,
                                  PolynomialCoefficients phaseCoefficients, double tuningFrequency,
                                  double baseWindow) {
  return CalibrationTerms{calibrationPolynomial(calibrationFrequency, magnitudeCoefficients),
                          calibrationPolynomial(calibrationFrequency, phaseCoefficients),
                          inverseSincGain(calibrationFrequency, tuningFrequency, baseWindow)};
}

// ---------------------------------------------------------------------------
// Correction

// q(L) Rocof tau^2 (-pi/6), with q a quadratic in the filter span L and tau
// the group delay. The coefficients are used as stored, not as the doubles
// nearest to the fractions they approximate.
constexpr double rocofPhaseTerm(double filterSpan, double rocof, double groupDelay) {
  const double q =
      (((filterSpan * filterSpan) * -0.00025555555555555634) + (filterSpan * 0.025166666666666712)) +
      0.3805555555555548;
  return (q * ((rocof * groupDelay) * groupDelay)) * -0.5235987755982988;
}

// Not wrapped: cos and sin take the sum as it is. A class without the ROCOF
// term (P) uses this form.
constexpr double correctionAngle(double correctionPhase, double phasePolynomial) {
  return correctionPhase + phasePolynomial;
}

// The form of a class that applies rocofPhaseTerm (M).
constexpr double correctionAngle(double correctionPhase, double phasePolynomial, double rocofPhaseTerm) {
  return correctionAngle(correctionPhase, phasePolynomial) + rocofPhaseTerm;
}

// (gc, gs) = (gain^2 magnitudePolynomial) (cos, sin)(correctionAngle).
inline Phasor correctionFactor(double inverseSincGain, double magnitudePolynomial, double correctionAngle) {
  const double m = (inverseSincGain * inverseSincGain) * magnitudePolynomial;
  const CosineSine r = cosineSine(correctionAngle);
  return Phasor{m * r.cosine, m * r.sine};
}

// ---------------------------------------------------------------------------
// Positive sequence

struct CorrectedSequence {
  Phasor a, b, c;     // the corrected phasors of the three phases
  Phasor positive;    // (Re1, Im1)
  double magnitude;   // Magnitude
};

// Turns each phasor of the bank in use by the correction factor and combines
// them, phase a first. The angle (phasorAngle of .positive) is left to the
// reporting, which forms it after the other outputs.
inline CorrectedSequence correctPositiveSequence(Phasor factor, Phasor a, Phasor b, Phasor c) {
  const Phasor ca = rotatePhasor(a, factor.re, factor.im);
  const Phasor cb = rotatePhasor(b, factor.re, factor.im);
  const Phasor cc = rotatePhasor(c, factor.re, factor.im);
  const Phasor positive = positiveSequence(ca, cb, cc);
  return CorrectedSequence{ca, cb, cc, positive, phasorMagnitude(positive)};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_CORRECTION_H
