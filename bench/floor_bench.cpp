// The floor of an estimator step: per iteration the calls of the math
// library that one step of the class makes, on arguments like the step's,
// and nothing else. The rings, the record reads and writes and the
// arithmetic around the calls are what the step may spend on top.
//
// The calls, counted from the step's code (sin and cos of one angle appear
// as a pair, as they do there, so the compiler treats them alike):
//   M: inverseSincGain sin (1); each bank's oscillator cos, sin (2 x 2);
//      per bank and phase the polar smoothing's magnitude sqrt, angle atan2
//      and the smoothed phasor's cos, sin (6 x 4); each bank's bankAngle
//      atan2 (2); the correction factor cos, sin (2); Magnitude sqrt (1);
//      Angle atan2 (1): 10 sin, 9 cos, 9 atan2, 7 sqrt.
//   P: inverseSincGain sin (1); the oscillators cos, sin (2 x 2); the
//      correction factor cos, sin (2); Magnitude sqrt (1); each bank's
//      bankAngle atan2 (2); Angle atan2 (1): 4 sin, 3 cos, 3 atan2, 1 sqrt.
// The sine of inverseSincGain is made only when the calibration frequency is
// off the tuning frequency by more than a hair; it is counted all the same.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// One step's arguments. Angles in [-pi, pi] where the step wraps them,
// phasors of modulus near 1, the unwrapped correction angle some 20 rad
// from zero (the oscillator advance over three base windows), and the
// small offset angle of inverseSincGain.
struct StepArguments {
  double sincAngle;
  std::array<double, 2> oscillatorPhase;
  std::array<double, 6> phasorRe, phasorIm, phasorModulusSquared;  // per bank and phase
  std::array<double, 6> smoothedAngle;
  std::array<double, 2> bankRe, bankIm;
  double correctionAngle;
  double magnitudeSquared;
  double positiveRe, positiveIm;
};

double wrap(double x) { return x - kTwoPi * std::floor((x + kPi) / kTwoPi); }

// A steady 50 Hz run at 4800 Hz, seen through the arguments of each call.
std::vector<StepArguments> makeArguments() {
  constexpr int kSteps = 4096;
  std::vector<StepArguments> args(kSteps);
  uint32_t noise = 12345u;
  auto jitter = [&noise](double scale) {
    noise = noise * 1664525u + 1013904223u;
    return scale * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
  };
  for (int n = 0; n < kSteps; ++n) {
    StepArguments& a = args[static_cast<std::size_t>(n)];
    const double step = kTwoPi * 50.0 * static_cast<double>(n) / 4800.0;
    a.sincAngle = 1e-4 + jitter(1e-4);
    a.oscillatorPhase = {wrap(step), wrap(step + 1.0)};
    for (int k = 0; k < 6; ++k) {
      const double theta = wrap(0.3 + (k % 3) * (kTwoPi / 3.0) + jitter(1e-3));
      const double modulus = 1.0 + jitter(1e-3);
      a.smoothedAngle[static_cast<std::size_t>(k)] = theta;
      a.phasorRe[static_cast<std::size_t>(k)] = -modulus * std::sin(theta);
      a.phasorIm[static_cast<std::size_t>(k)] = modulus * std::cos(theta);
      a.phasorModulusSquared[static_cast<std::size_t>(k)] = modulus * modulus;
    }
    for (int b = 0; b < 2; ++b) {
      const double psi = wrap(step + 0.3 + b);
      a.bankRe[static_cast<std::size_t>(b)] = std::cos(psi);
      a.bankIm[static_cast<std::size_t>(b)] = std::sin(psi);
    }
    a.correctionAngle = -20.1 + jitter(1e-2);
    a.magnitudeSquared = 1.0 + jitter(1e-3);
    const double angle = wrap(step - 0.7);
    a.positiveRe = std::cos(angle);
    a.positiveIm = std::sin(angle);
  }
  return args;
}

const std::vector<StepArguments>& arguments() {
  static const std::vector<StepArguments> args = makeArguments();
  return args;
}

volatile double sink;

// What both classes call: inverseSincGain's sine and both oscillators.
inline void sincAndOscillatorCalls(const StepArguments& a) {
  sink = std::sin(a.sincAngle);
  for (std::size_t b = 0; b < 2; ++b) {
    const double phase = a.oscillatorPhase[b];
    sink = std::cos(phase);
    sink = std::sin(phase);
  }
}

// The correction factor and Magnitude.
inline void correctionCalls(const StepArguments& a) {
  sink = std::cos(a.correctionAngle);
  sink = std::sin(a.correctionAngle);
  sink = std::sqrt(a.magnitudeSquared);
}

inline void bankAngleCalls(const StepArguments& a) {
  for (std::size_t b = 0; b < 2; ++b) sink = std::atan2(a.bankIm[b], a.bankRe[b]);
}

// One step's calls per iteration, each iteration on the next arguments.
template <class Calls>
void runFloor(benchmark::State& state, Calls calls) {
  const std::vector<StepArguments>& args = arguments();
  std::size_t i = 0;
  for (auto _ : state) {
    calls(args[i]);
    i = (i + 1) & (args.size() - 1);
  }
}

void floorM(benchmark::State& state) {
  runFloor(state, [](const StepArguments& a) {
    sincAndOscillatorCalls(a);
    for (std::size_t k = 0; k < 6; ++k) {
      sink = std::sqrt(a.phasorModulusSquared[k]);
      sink = std::atan2(a.phasorIm[k], a.phasorRe[k]);
      sink = std::cos(a.smoothedAngle[k]);
      sink = std::sin(a.smoothedAngle[k]);
    }
    bankAngleCalls(a);
    correctionCalls(a);
    sink = std::atan2(a.positiveIm, a.positiveRe);
  });
}

void floorP(benchmark::State& state) {
  runFloor(state, [](const StepArguments& a) {
    sincAndOscillatorCalls(a);
    correctionCalls(a);
    bankAngleCalls(a);
    sink = std::atan2(a.positiveIm, a.positiveRe);
  });
}

BENCHMARK(floorM)->Name("Floor/M");
BENCHMARK(floorP)->Name("Floor/P");

}  // namespace
