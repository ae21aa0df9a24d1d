/*
 * Generates a balanced three-phase cosine set and scores estimator outputs against its exact
 * phasor. samples() and clock() supply the inputs of step n; add() evaluates phasor() at the
 * output's own time tag and folds the errors into running maxima, which within() holds against the
 * bounds.
 */
#include "soak/steady_state.h"

#include <cmath>
#include <sstream>

namespace pmu::soak {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.0943951023931953;  // 2 pi / 3

// NaN-aware maximum: a NaN error stays.
double worse(double kept, double e) { return (e > kept || std::isnan(e)) && !std::isnan(kept) ? e : kept; }
}  // namespace

BalancedSet::BalancedSet(std::int32_t frequencyHz, double phase, std::int32_t sampleRate, std::int64_t firstSecond)
    : frequency_(frequencyHz),
      phase_(phase),
      sampleRate_(sampleRate),
      sampleTime_(1.0 / static_cast<double>(sampleRate)),
      firstSecond_(firstSecond) {}

std::array<double, 3> BalancedSet::samples(std::int64_t n) const {
  // f (firstSecond + n / rate) turns: the whole ones of f firstSecond and of
  // f n / rate drop out exactly.
  const std::int64_t turnNumerator = (static_cast<std::int64_t>(frequency_) * n) % sampleRate_;
  // At 50 Hz and 15360 samples/s, n = 400 gives 20000 % 15360 = 4640, so turn is about 0.302.
  const double turn = static_cast<double>(turnNumerator) / static_cast<double>(sampleRate_);
  const double w = kTwoPi * turn + phase_;
  return {std::cos(w), std::cos(w - kThird), std::cos(w + kThird)};
}

double BalancedSet::clock(std::int64_t n) const {
  // Multiplied out from n, not accumulated, so rounding does not build up over a long run.
  return static_cast<double>(firstSecond_) + static_cast<double>(n) * sampleTime_;
}

std::complex<double> BalancedSet::phasor(double t, std::int32_t nominalHz) const {
  // Floor also wraps negative turns into a fraction: 45 Hz against 50 Hz at t = 0.05 gives -0.25,
  // hence 0.75.
  const double turns = static_cast<double>(frequency_ - nominalHz) * t;
  return std::polar(1.0, kTwoPi * (turns - std::floor(turns)) + phase_);
}

void SteadyErrors::add(const BalancedSet& set, std::int32_t nominalHz, double timeTag, double magnitude, double angle,
                       double frequencyValue, double rocofValue) {
  const std::complex<double> truth = set.phasor(timeTag, nominalHz);
  // Comparing phasors, not angles, keeps a wrap at pi from counting as an error.
  const double tve = 100.0 * std::abs(std::polar(magnitude, angle) - truth) / std::abs(truth);
  tvePercent = worse(tvePercent, tve);
  frequency = worse(frequency, std::fabs(frequencyValue - static_cast<double>(set.frequency())));
  // The set's frequency is constant, so the true ROCOF is 0.
  rocof = worse(rocof, std::fabs(rocofValue));
  ++count;
}

bool SteadyErrors::within(const ErrorBounds& b) const {
  // With nothing added the maxima are still 0, so callers must check count too.
  return tvePercent <= b.tvePercent && frequency <= b.frequency && rocof <= b.rocof;
}

std::string SteadyErrors::describe() const {
  std::ostringstream s;
  s.precision(3);
  s << "TVE " << tvePercent << " %, |f err| " << frequency << " Hz, |ROCOF err| " << rocof << " Hz/s over " << count
    << " outputs";
  return s.str();
}

}  // namespace pmu::soak
