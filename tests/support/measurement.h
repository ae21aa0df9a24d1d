// An estimator class as a measurement: each of its deliverables run through
// pmusim on generated CSV input, its outputs compared with the true
// positive-sequence phasor, frequency and ROCOF at each output's time tag.
//
// The signals are the same for both classes: three-phase, amplitude 1,
// SampleClock n x SampleTime, coefficients (0, 0, 1) and (0, 0, 0),
// ReportRate 50 (also the nominal frequency). The steady-state bounds hold
// for both; a class gives its own ramp limits and how it reports
// (MeasuredClass).
#ifndef PMU_TESTS_SUPPORT_MEASUREMENT_H
#define PMU_TESTS_SUPPORT_MEASUREMENT_H

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "tests/support/csv_table.h"
#include "tests/support/estimator_run.h"
#include "tests/support/program_run.h"

namespace pmu::test {

inline constexpr double kNominalFrequency = 50.0;  // ReportRate, also the nominal frequency

// The largest errors allowed.
struct ErrorBounds {
  double tvePercent;
  double frequency;  // Hz
  double rocof;      // Hz/s
};

// Both designs are exact up to rounding in steady state; these are a
// hundredfold the errors an independent model of them gives.
inline constexpr ErrorBounds kSteadyBounds{1e-6, 1e-8, 1e-5};

enum class SignalKind {
  Balanced,    // cos(w - k 2 pi / 3)
  Harmonics,   // sum of a_h cos(h (w - k 2 pi / 3)) over kHarmonics
  Unbalanced,  // a_k cos(w - k 2 pi / 3 + s_k), truth its positive sequence
  Ramp,        // w = 2 pi (f t + t^2 / 2) + phi: 1 Hz/s from f
};

struct TestSignal {
  const char* name;
  SignalKind kind;
  double frequency;  // Hz; where the ramp starts
  double phase;      // phi, radians
  double seconds;
  ErrorBounds bounds;
};

// Balanced 50, 45 and 55 Hz, harmonics, unbalance (all within
// kSteadyBounds), and the ramp from 49 Hz within rampLimits.
std::vector<TestSignal> measurementSignals(const ErrorBounds& rampLimits);

// The three phase samples at t.
std::array<double, 3> samplesAt(const TestSignal& s, double t);

struct Truth {
  std::complex<double> phasor;  // peak units, relative to a cosine of the nominal frequency
  double frequency;
  double rocof;
};

Truth truthAt(const TestSignal& s, double t);

// pmusim's input file for the signal at a SampleRate.
void writeSignalInput(const std::string& path, const TestSignal& s, int32_t sampleRate, bool hold);

struct MeasurementErrors {
  double tvePercent = 0.0, frequency = 0.0, rocof = 0.0;
  int rows = 0;  // rows measured
};

// The largest errors over the rows of a pmusim output whose time tag is
// 1 s or later.
MeasurementErrors measureErrors(const CsvTable& out, const TestSignal& s);

void expectWithin(const MeasurementErrors& e, const ErrorBounds& b);

// What the measurement of a class holds it to beyond kSteadyBounds.
struct MeasuredClass {
  EstimatorClass estimatorClass;
  ErrorBounds rampLimits;
  double firstReportedTimeTag;
  // Whether a report instant may be reported twice in a row before 1 s.
  bool repeatsAnInstantBeforeOneSecond;
};

struct MeasurementCase {
  MeasuredClass measured;
  int32_t sampleRate;
  TestSignal signal;
};

// Every signal at every rate.
std::vector<MeasurementCase> measurementCases(const MeasuredClass& measured, std::span<const int32_t> rates);

// "4800Hz_Balanced50": a test name.
std::string measurementCaseName(const MeasurementCase& c);
std::string measurementTestName(const ::testing::TestParamInfo<MeasurementCase>& info);
void PrintTo(const MeasurementCase& c, std::ostream* os);

// Writes the case's input into dir, runs the deliverable on it through
// pmusim (reported values only, for hold) and reads its output; expects
// pmusim to succeed.
CsvTable runPmusimOnSignal(const ScratchDirectory& dir, const MeasurementCase& c, bool hold);

// The whole measurement of a case. Per-sample values (HoldReported 0) at
// every step from 1 s on, and reported values (HoldReported 1) on the
// strobe rows from 1 s on, within the signal's bounds. Every reported time
// tag lies on a report instant, from the class's first one to the end of
// the run, one report interval after the one before (or, where the class
// allows it, on the same instant before 1 s).
void expectMeasurementHolds(const MeasurementCase& c);

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_MEASUREMENT_H
