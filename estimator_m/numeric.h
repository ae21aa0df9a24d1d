// Scalar routines from which every estimator stage is built.
//
// Bit-exact: each formula is evaluated in IEEE double exactly as grouped
// here (the build forbids contraction and fast math). Every ordered test is
// written in the one direction the estimator uses (0.0 > x, not x < 0.0), so
// that a NaN always takes the branch of a failed test.
#ifndef PMU_ESTIMATOR_M_NUMERIC_H
#define PMU_ESTIMATOR_M_NUMERIC_H

#include <bit>
#include <cmath>
#include <cstdint>

namespace pmu {

// ---------------------------------------------------------------------------
// Non-finite values

namespace detail {
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian machines are not supported");

// A double from its high and low 32-bit words, laid out in machine order.
constexpr double doubleFromWords(uint32_t high, uint32_t low) {
  struct LittleWords {
    uint32_t low, high;
  };
  struct BigWords {
    uint32_t high, low;
  };
  if constexpr (std::endian::native == std::endian::little) {
    return std::bit_cast<double>(LittleWords{low, high});
  } else {
    return std::bit_cast<double>(BigWords{high, low});
  }
}
}  // namespace detail

// Quiet NaN with the sign bit set on a little-endian machine
// (0xFFF8000000000000); all bits but the sign on a big-endian one.
constexpr double getNaNValue() {
  if constexpr (std::endian::native == std::endian::little) {
    return detail::doubleFromWords(0xFFF80000u, 0x00000000u);
  } else {
    return detail::doubleFromWords(0x7FFFFFFFu, 0xFFFFFFFFu);
  }
}
constexpr double getInfValue() { return detail::doubleFromWords(0x7FF00000u, 0x00000000u); }
constexpr double getMinusInfValue() { return detail::doubleFromWords(0xFFF00000u, 0x00000000u); }

struct NonFiniteValues {
  double nan, inf, minusInf;
};

// The process-wide values, as constants: instances started on different
// threads then never write what another instance's step is reading.
inline constexpr NonFiniteValues kNonFiniteValues{getNaNValue(), getInfValue(), getMinusInfValue()};

// Kept for the start-up sequence; the values above are already constants.
inline void initNonFinites() {}

constexpr bool isInfValue(double x) { return x == kNonFiniteValues.inf || x == kNonFiniteValues.minusInf; }

// A NaN is the only value unordered with itself.
constexpr bool isNaNValue(double x) { return x != x; }

// ---------------------------------------------------------------------------
// Arctangent

// atan2 with the platform's library, except: NaN in either argument gives
// the stored NaN; two infinities give a diagonal; x = +-0.0 gives +-pi/2 or
// +0.0 whatever the signs of the zeros.
inline double atan2Guarded(double y, double x) {
  if (isNaNValue(y) || isNaNValue(x)) {
    return kNonFiniteValues.nan;
  }
  if (isInfValue(y) && isInfValue(x)) {
    const double sy = (y > 0.0) ? 1.0 : -1.0;
    const double sx = (x > 0.0) ? 1.0 : -1.0;
    return std::atan2(sy, sx);
  }
  if (x != 0.0) {
    return std::atan2(y, x);
  }
  if (y > 0.0) {
    return 1.5707963267948966;
  }
  if (0.0 > y) {
    return -1.5707963267948966;
  }
  return 0.0;
}

// ---------------------------------------------------------------------------
// Double to int32

// Truncation toward zero with no saturation: NaN, the infinities and every
// value whose truncation leaves the int32 range give INT32_MIN. The range is
// tested before the cast, since an out-of-range cast is undefined.
constexpr int32_t truncateToInt32(double x) {
  if (x > -2147483649.0 && 2147483648.0 > x) {
    return static_cast<int32_t>(x);
  }
  return INT32_MIN;
}

// Halves away from zero. -0.0 and NaN take the + 0.5 branch.
constexpr int32_t roundHalfAwayToInt32(double x) {
  return truncateToInt32((0.0 > x) ? x + (-0.5) : x + 0.5);
}

// Ceiling that ignores an excess of less than 0.000001 over a whole number.
constexpr int32_t tolerantCeilToInt32(double x) { return truncateToInt32(x + 0.999999); }

// Floor that ignores a shortfall of less than 0.000001 below a whole number.
constexpr int32_t tolerantFloorToInt32(double x) {
  return truncateToInt32((0.0 > x) ? x + (-0.999999) : x);
}

// The floor of a time value: clamped to +-2e9 s first, lower bound tested
// first; a NaN passes the clamp and gives INT32_MIN.
constexpr int32_t tolerantFloorClampedToInt32(double x) {
  const double c = (-2000000000.0 > x) ? -2000000000.0 : ((x > 2000000000.0) ? 2000000000.0 : x);
  return tolerantFloorToInt32(c);
}

struct WholeSecondSplit {
  int32_t whole;
  double fraction;
};

// Whole seconds of t and the fraction of the second, the fraction repaired
// by one correction into [0, 1] (within the clamp).
constexpr WholeSecondSplit splitWholeSecond(double t) {
  const int32_t whole = tolerantFloorClampedToInt32(t);
  double fraction = t - static_cast<double>(whole);
  if (0.0 > fraction) {
    fraction = fraction + 1.0;
  } else if (fraction > 1.0) {
    fraction = fraction - 1.0;
  }
  return WholeSecondSplit{whole, fraction};
}

// ---------------------------------------------------------------------------
// Angles

// Into [-pi, pi] by a single correction: enough for x in [-3 pi, 3 pi].
constexpr double wrapToPi(double x) {
  return (-3.141592653589793 > x) ? x + 6.283185307179586
                                  : ((x > 3.141592653589793) ? x + (-6.283185307179586) : x);
}

// The whole turns k that rewrapToPi removes: the tolerant floor of
// (v + pi) / (2 pi).
constexpr int32_t rewrapTurnCount(double v) {
  return tolerantFloorToInt32((v + 3.141592653589793) / 6.283185307179586);
}

// Into [-pi, pi) for an angle that may have turned several times, by a floor
// count of whole turns. A count outside int32 leaves the angle unreduced.
constexpr double rewrapToPi(double v) {
  const double y = v + 3.141592653589793;
  const int32_t k = rewrapTurnCount(v);
  return (y - (static_cast<double>(k) * 6.283185307179586)) - 3.141592653589793;
}

// Follows a across the +-pi boundary by accumulating its wrapped steps.
// prevA and prevU are the previous step's a and result (unit delays that the
// caller keeps); a reset restarts the result at a.
constexpr double unwrapAngle(double a, bool reset, double prevA, double prevU) {
  return reset ? a : (wrapToPi(a - prevA) + prevU);
}

// ---------------------------------------------------------------------------
// Cosine and sine of one angle

struct CosineSine {
  double cosine, sine;
};

// std::cos and std::sin of x, which the compiler turns into one sincos call
// that returns both through memory. Each result is taken into a register on
// its own before it is used: a wider load of the two together would have to
// wait until both stores had reached the cache (a store-forwarding stall on
// the step's critical path). The values are the library's, untouched.
inline CosineSine cosineSine(double x) {
  double c = std::cos(x);
  double s = std::sin(x);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(c), "+x"(s));
#endif
  return CosineSine{c, s};
}

// ---------------------------------------------------------------------------
// Magnitudes and phasors

// The root of a non-negative value, minus the root of |x| for a negative one.
inline double signedSqrt(double x) { return (0.0 > x) ? -(std::sqrt(std::fabs(x))) : std::sqrt(x); }

struct Phasor {
  double re, im;
};

// p times the rotor (c, s): (c re - s im, c im + s re). The rotor is passed
// as two doubles because callers hold a cosine and a sine.
constexpr Phasor rotatePhasor(Phasor p, double c, double s) {
  return Phasor{(c * p.re) - (s * p.im), (c * p.im) + (s * p.re)};
}

// (Va + a Vb + a^2 Vc) / 3 with a = e^(j 2 pi / 3) as stored in double
// (cos(2 pi / 3) is -0.4999999999999998 there, not -0.5). The products with
// 1.0 and 0.0 are real operations: an infinite Im of Va makes Re NaN.
constexpr Phasor positiveSequence(Phasor a, Phasor b, Phasor c) {
  const double re = ((((1.0 * a.re) - (0.0 * a.im)) + ((-0.4999999999999998 * b.re) - (0.8660254037844387 * b.im))) +
                     ((-0.4999999999999998 * c.re) - (-0.8660254037844387 * c.im))) *
                    0.3333333333333333;
  const double im = ((((1.0 * a.im) + (0.0 * a.re)) + ((-0.4999999999999998 * b.im) + (0.8660254037844387 * b.re))) +
                     ((-0.4999999999999998 * c.im) + (-0.8660254037844387 * c.re))) *
                    0.3333333333333333;
  return Phasor{re, im};
}

// Modulus of a phasor, as every magnitude of the step is formed.
inline double phasorMagnitude(Phasor p) { return signedSqrt((p.re * p.re) + (p.im * p.im)); }

// Angle of a phasor; two zeros give 0.0 and a NaN component NaN.
inline double phasorAngle(Phasor p) { return atan2Guarded(p.im, p.re); }

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_NUMERIC_H
