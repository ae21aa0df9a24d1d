// The P class as a measurement: each of the five deliverables run through
// pmusim on generated CSV input, its outputs compared with the true
// positive-sequence phasor, frequency and ROCOF at each output's time tag.
//
// Once the tracked frequency has reached the signal, every window spans
// exactly one period, so in steady state the design is exact up to
// rounding; the bounds are a hundredfold those an independent model of the
// design gives. The frequency ramp is held to the synchrophasor standard's
// P-class ramp limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "estimator_m/tests/stage_records.h"
#include "estimator_p/tests/p_block_run.h"
#include "tests/support/csv_table.h"
#include "tests/support/program_run.h"

namespace pmu::test {
namespace {

const std::string kPmusim = PMU_TEST_PMUSIM;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.0943951023931953;  // 2 pi / 3
constexpr double kNominal = 50.0;             // ReportRate, also the nominal frequency

struct Bounds {
  double tvePercent;
  double frequency;  // Hz
  double rocof;      // Hz/s
};

constexpr Bounds kSteady{1e-6, 1e-8, 1e-5};
constexpr Bounds kRampLimits{1.0, 0.01, 0.4};

enum class Kind { Balanced, Harmonics, Unbalanced, Ramp };

struct SignalCase {
  const char* name;
  Kind kind;
  double frequency;  // of the balanced sets; the ramp starts at 49 Hz and rises by 1 Hz/s
  double phase;      // phi, radians
  double seconds;
  Bounds bounds;
};

const SignalCase kSignals[] = {
    {"Balanced50", Kind::Balanced, 50.0, 0.3, 1.5, kSteady},
    {"Balanced45", Kind::Balanced, 45.0, -1.2, 1.5, kSteady},
    {"Balanced55", Kind::Balanced, 55.0, 2.5, 1.5, kSteady},
    {"Harmonics", Kind::Harmonics, 50.0, 0.8, 1.5, kSteady},
    {"Unbalanced", Kind::Unbalanced, 50.0, -2.9, 1.5, kSteady},
    {"Ramp", Kind::Ramp, 49.0, 0.0, 2.0, kRampLimits},
};

// The distorted set: (order, amplitude) of each harmonic of the fundamental.
constexpr double kHarmonics[][2] = {{1, 1.0}, {2, 0.05}, {3, 0.05}, {5, 0.1}, {7, 0.05}};

// The unbalanced set: per phase amplitude and its shift from the balanced
// position; the positive sequence is (1 + 0.8 e^(0.05 j) + 1.1 e^(-0.03 j)) / 3.
constexpr double kUnbalancedAmplitude[3] = {1.0, 0.8, 1.1};
constexpr double kUnbalancedShift[3] = {0.0, 0.05, -0.03};

// The fundamental's phase at t, phi included.
double phaseAt(const SignalCase& c, double t) {
  const double cycles = c.kind == Kind::Ramp ? (c.frequency * t) + (0.5 * t * t) : c.frequency * t;
  return (kTwoPi * cycles) + c.phase;
}

std::array<double, 3> samplesAt(const SignalCase& c, double t) {
  const double w = phaseAt(c, t);
  std::array<double, 3> v{};
  for (int k = 0; k < 3; ++k) {
    const double balanced = w - static_cast<double>(k) * kThird;
    if (c.kind == Kind::Harmonics) {
      for (const auto& h : kHarmonics) v[k] += h[1] * std::cos(h[0] * balanced);
    } else if (c.kind == Kind::Unbalanced) {
      v[k] = kUnbalancedAmplitude[k] * std::cos(balanced + kUnbalancedShift[k]);
    } else {
      v[k] = std::cos(balanced);
    }
  }
  return v;
}

struct Truth {
  std::complex<double> phasor;  // peak units, relative to a cosine of the nominal frequency
  double frequency;
  double rocof;
};

Truth truthAt(const SignalCase& c, double t) {
  std::complex<double> sequence = 1.0;
  if (c.kind == Kind::Unbalanced) {
    sequence = 0.0;
    for (int k = 0; k < 3; ++k) sequence += std::polar(kUnbalancedAmplitude[k], kUnbalancedShift[k]) / 3.0;
  }
  const std::complex<double> phasor = sequence * std::polar(1.0, phaseAt(c, t) - (kTwoPi * kNominal) * t);
  if (c.kind == Kind::Ramp) return Truth{phasor, c.frequency + t, 1.0};
  return Truth{phasor, c.frequency, 0.0};
}

// SampleClock n x SampleTime, coefficients (0, 0, 1) and (0, 0, 0),
// ReportRate 50.
void writeInput(const std::string& path, const SignalCase& c, int32_t rate, bool hold) {
  const double sampleTime = 1.0 / static_cast<double>(rate);
  const int64_t steps = std::llround(c.seconds * static_cast<double>(rate));
  CsvTable table;
  table.columns = {"va", "vb", "vc", "t", "mc0", "mc1", "mc2", "pc0", "pc1", "pc2", "report_rate", "hold"};
  table.rows.reserve(static_cast<size_t>(steps));
  for (int64_t n = 0; n < steps; ++n) {
    const double t = static_cast<double>(n) * sampleTime;
    const std::array<double, 3> v = samplesAt(c, t);
    table.rows.push_back({v[0], v[1], v[2], t, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, kNominal, hold ? 1.0 : 0.0});
  }
  writeCsvTable(path, table);
}

struct Errors {
  double tvePercent = 0.0, frequency = 0.0, rocof = 0.0;
  int rows = 0;
};

// The largest errors over the rows whose time tag is 1 s or later.
Errors measure(const CsvTable& out, const SignalCase& c) {
  const size_t tag = out.column("TimeTag"), magnitude = out.column("Magnitude"), angle = out.column("Angle"),
               frequency = out.column("Frequency"), rocof = out.column("Rocof");
  Errors e;
  for (const std::vector<double>& row : out.rows) {
    if (!(row[tag] >= 1.0)) continue;
    const Truth truth = truthAt(c, row[tag]);
    const std::complex<double> estimate = std::polar(row[magnitude], row[angle]);
    e.tvePercent = std::max(e.tvePercent, 100.0 * std::abs(estimate - truth.phasor) / std::abs(truth.phasor));
    e.frequency = std::max(e.frequency, std::abs(row[frequency] - truth.frequency));
    e.rocof = std::max(e.rocof, std::abs(row[rocof] - truth.rocof));
    ++e.rows;
  }
  return e;
}

void expectWithin(const Errors& e, const Bounds& b) {
  EXPECT_LE(e.tvePercent, b.tvePercent);
  EXPECT_LE(e.frequency, b.frequency);
  EXPECT_LE(e.rocof, b.rocof);
}

struct MeasurementCase {
  int32_t rate;
  SignalCase signal;
};

std::vector<MeasurementCase> measurementCases() {
  std::vector<MeasurementCase> cases;
  for (const int32_t rate : kSampleRates) {
    for (const SignalCase& s : kSignals) cases.push_back({rate, s});
  }
  return cases;
}

void PrintTo(const MeasurementCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.signal.name; }

std::string caseName(const ::testing::TestParamInfo<MeasurementCase>& info) {
  return std::to_string(info.param.rate) + "Hz_" + info.param.signal.name;
}

class PMeasurement : public ::testing::TestWithParam<MeasurementCase> {};
INSTANTIATE_TEST_SUITE_P(FiveBuilds, PMeasurement, ::testing::ValuesIn(measurementCases()), caseName);

CsvTable runPmusim(const ScratchDirectory& dir, const MeasurementCase& c, bool hold) {
  const std::string base = caseName({c, 0}) + (hold ? ".hold" : ".sample");
  const std::string in = dir.file(base + ".in.csv");
  const std::string out = dir.file(base + ".out.csv");
  writeInput(in, c.signal, c.rate, hold);
  std::vector<std::string> args = {"run", pDeliverable(c.rate), "--input", in, "--output", out};
  if (hold) args.push_back("--reports");
  const ProgramResult r = runProgram(kPmusim, args);
  EXPECT_EQ(r.exit, 0) << r.err;
  return readCsvTable(out);
}

// Per-sample values (HoldReported 0) at every step from 1 s on; reported
// values (HoldReported 1) on the strobe rows from 1 s on. Every reported
// time tag lies on a report instant, from 0.0 s (the first step's tag,
// -0.02 s, is an instant too, but the first step never strobes) to the end
// of the run, none left out. While the tracked frequency is still slewing
// towards the signal, a hand-over may move the time tag back by the change
// of the base window and so report one instant twice; from 1 s on there is
// one report per instant.
TEST_P(PMeasurement, PerSampleAndReportedValues) {
  ScratchDirectory dir("p_measurement_test");
  const CsvTable perSample = runPmusim(dir, GetParam(), false);
  const Errors e = measure(perSample, GetParam().signal);
  EXPECT_GT(e.rows, GetParam().rate / 3);
  {
    SCOPED_TRACE("per-sample values");
    expectWithin(e, GetParam().signal.bounds);
  }

  const CsvTable reported = runPmusim(dir, GetParam(), true);
  const Errors r = measure(reported, GetParam().signal);
  EXPECT_GE(r.rows, 20);
  {
    SCOPED_TRACE("reported values");
    expectWithin(r, GetParam().signal.bounds);
  }

  const double interval = 1.0 / kNominal;
  const size_t tag = reported.column("TimeTag");
  ASSERT_GE(reported.rows.size(), 2u);
  EXPECT_NEAR(reported.rows.front()[tag], 0.0, 1e-12);
  for (size_t i = 0; i < reported.rows.size(); ++i) {
    const double t = reported.rows[i][tag];
    EXPECT_NEAR(t, std::round(t / interval) * interval, 1e-12) << "report " << i;
    if (i == 0) continue;
    const double step = t - reported.rows[i - 1][tag];
    if (t >= 1.0 || std::abs(step) > 1e-12) {
      EXPECT_NEAR(step, interval, 1e-12) << "report " << i;
    }
  }
  const double lastSampleTag = perSample.rows.back()[perSample.column("TimeTag")];
  EXPECT_LE(reported.rows.back()[tag], lastSampleTag);
  EXPECT_GT(reported.rows.back()[tag], lastSampleTag - interval);
}

}  // namespace
}  // namespace pmu::test
