/*
 * Generates test signals whose true phasor, frequency and rate of change are known in closed form,
 * runs pmusim on them and measures how far its output strays. Samples and truth come from the same
 * phase function, so they cannot drift apart. Each case is run twice, once with per-sample values
 * and once with held reports; both are held to the signal's bounds, and the reports' timing is
 * then checked against the per-sample run.
 */
#include "tests/support/measurement.h"

#include <algorithm>
#include <cmath>

namespace pmu::test {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.0943951023931953;  // 2 pi / 3

// The distorted set: (order, amplitude) of each harmonic of the fundamental.
constexpr double kHarmonics[][2] = {{1, 1.0}, {2, 0.05}, {3, 0.05}, {5, 0.1}, {7, 0.05}};

// The unbalanced set: per phase amplitude and its shift from the balanced
// position; the positive sequence is (1 + 0.8 e^(0.05 j) + 1.1 e^(-0.03 j)) / 3.
constexpr double kUnbalancedAmplitude[3] = {1.0, 0.8, 1.1};
constexpr double kUnbalancedShift[3] = {0.0, 0.05, -0.03};

// The fundamental's phase at t, phi included; the steady sets in the
// grouping of pmusim's built-in source.
double phaseAt(const TestSignal& s, double t) {
  // The ramp's frequency is s.frequency + t, and phase is its integral, hence the half t squared.
  // From 49 Hz, two seconds make 98 + 2 = 100 cycles.
  if (s.kind == SignalKind::Ramp) return (kTwoPi * ((s.frequency * t) + (0.5 * t * t))) + s.phase;
  return ((kTwoPi * s.frequency) * t) + s.phase;
}

}  // namespace

// Only the ramp takes its bounds from the caller. The runs must last beyond 1 s, because
// measureErrors ignores earlier time tags.
std::vector<TestSignal> measurementSignals(const ErrorBounds& rampLimits) {
  return {
      {"Balanced50", SignalKind::Balanced, 50.0, 0.3, 1.5, kSteadyBounds},
      {"Balanced45", SignalKind::Balanced, 45.0, -1.2, 1.5, kSteadyBounds},
      {"Balanced55", SignalKind::Balanced, 55.0, 2.5, 1.5, kSteadyBounds},
      {"Harmonics", SignalKind::Harmonics, 50.0, 0.8, 1.5, kSteadyBounds},
      {"Unbalanced", SignalKind::Unbalanced, 50.0, -2.9, 1.5, kSteadyBounds},
      {"Ramp", SignalKind::Ramp, 49.0, 0.0, 2.0, rampLimits},
  };
}

std::array<double, 3> samplesAt(const TestSignal& s, double t) {
  const double w = phaseAt(s, t);
  std::array<double, 3> v{};
  for (int k = 0; k < 3; ++k) {
    const double balanced = w - static_cast<double>(k) * kThird;
    switch (s.kind) {
      case SignalKind::Harmonics:
        // The order multiplies the phase shift as well, so a third harmonic is shifted by whole
        // turns and is equal in the three phases, while the fundamental keeps its balanced
        // positions.
        for (const auto& h : kHarmonics) v[k] += h[1] * std::cos(h[0] * balanced);
        break;
      case SignalKind::Unbalanced:
        v[k] = kUnbalancedAmplitude[k] * std::cos(balanced + kUnbalancedShift[k]);
        break;
      case SignalKind::Balanced:
      case SignalKind::Ramp:
        v[k] = std::cos(balanced);
        break;
    }
  }
  return v;
}

// For the harmonic set the truth is the fundamental alone, so whatever the harmonics add to an
// estimate counts as error.
Truth truthAt(const TestSignal& s, double t) {
  std::complex<double> sequence = 1.0;
  if (s.kind == SignalKind::Unbalanced) {
    sequence = 0.0;
    // Undoing each phase's balanced shift leaves just its amplitude and extra shift, so the
    // positive sequence is the mean of these three phasors.
    for (int k = 0; k < 3; ++k) sequence += std::polar(kUnbalancedAmplitude[k], kUnbalancedShift[k]) / 3.0;
  }
  // The angle is relative to a cosine at the nominal frequency: it stands still for a signal at
  // nominal and turns five times a second for one 5 Hz above.
  const std::complex<double> phasor = sequence * std::polar(1.0, phaseAt(s, t) - (kTwoPi * kNominalFrequency) * t);
  if (s.kind == SignalKind::Ramp) return Truth{phasor, s.frequency + t, 1.0};
  return Truth{phasor, s.frequency, 0.0};
}

void writeSignalInput(const std::string& path, const TestSignal& s, int32_t sampleRate, bool hold) {
  const double sampleTime = 1.0 / static_cast<double>(sampleRate);
  // Rounded, so a product just under a whole number does not lose a step: 1.5 s at 4800 Hz gives
  // 7200 rows.
  const int64_t steps = std::llround(s.seconds * static_cast<double>(sampleRate));
  CsvTable table;
  table.columns = kInputColumns;
  table.rows.reserve(static_cast<size_t>(steps));
  for (int64_t n = 0; n < steps; ++n) {
    EstimatorInputs in;
    // Multiplied from the index rather than summed, so rounding errors do not build up over the
    // run.
    in.sampleClock = static_cast<double>(n) * sampleTime;
    in.samples = samplesAt(s, in.sampleClock);
    in.reportRate = kNominalFrequency;
    in.holdReported = hold;
    table.rows.push_back(inputRow(in));
  }
  writeCsvTable(path, table);
}

MeasurementErrors measureErrors(const CsvTable& out, const TestSignal& s) {
  const size_t tag = out.column("TimeTag"), magnitude = out.column("Magnitude"), angle = out.column("Angle"),
               frequency = out.column("Frequency"), rocof = out.column("Rocof");
  MeasurementErrors e;
  for (const std::vector<double>& row : out.rows) {
    // Written as a negation so that a NaN time tag is skipped along with those before 1 s.
    if (!(row[tag] >= 1.0)) continue;
    // Truth is taken at the row's own time tag, not at its input time, so the estimator's delay is
    // not counted as error.
    const Truth truth = truthAt(s, row[tag]);
    const std::complex<double> estimate = std::polar(row[magnitude], row[angle]);
    // The length of the error vector relative to the true phasor: a magnitude of 1.01 against 1 at
    // the right angle is 1 percent, and an angle error counts as well.
    e.tvePercent = std::max(e.tvePercent, 100.0 * std::abs(estimate - truth.phasor) / std::abs(truth.phasor));
    e.frequency = std::max(e.frequency, std::abs(row[frequency] - truth.frequency));
    e.rocof = std::max(e.rocof, std::abs(row[rocof] - truth.rocof));
    // Lets callers tell small errors from a table in which no row qualified.
    ++e.rows;
  }
  return e;
}

void expectWithin(const MeasurementErrors& e, const ErrorBounds& b) {
  EXPECT_LE(e.tvePercent, b.tvePercent);
  EXPECT_LE(e.frequency, b.frequency);
  EXPECT_LE(e.rocof, b.rocof);
}

std::vector<MeasurementCase> measurementCases(const MeasuredClass& measured, std::span<const int32_t> rates) {
  std::vector<MeasurementCase> cases;
  for (const int32_t rate : rates) {
    for (const TestSignal& s : measurementSignals(measured.rampLimits)) cases.push_back({measured, rate, s});
  }
  return cases;
}

// Also serves as the stem of the scratch files, so it must stay usable as both a test name and a
// file name.
std::string measurementCaseName(const MeasurementCase& c) {
  return std::to_string(c.sampleRate) + "Hz_" + c.signal.name;
}

std::string measurementTestName(const ::testing::TestParamInfo<MeasurementCase>& info) {
  return measurementCaseName(info.param);
}

void PrintTo(const MeasurementCase& c, std::ostream* os) {
  *os << classLetter(c.measured.estimatorClass) << " class, " << c.sampleRate << " Hz, " << c.signal.name;
}

CsvTable runPmusimOnSignal(const ScratchDirectory& dir, const MeasurementCase& c, bool hold) {
  // The suffix keeps the two runs of a case from overwriting each other in their shared directory.
  const std::string base = measurementCaseName(c) + (hold ? ".hold" : ".sample");
  const std::string in = dir.file(base + ".in.csv");
  const std::string out = dir.file(base + ".out.csv");
  writeSignalInput(in, c.signal, c.sampleRate, hold);
  std::vector<std::string> args = {"run", estimatorDeliverable(c.measured.estimatorClass, c.sampleRate),
                                   "--input", in, "--output", out};
  if (hold) args.push_back("--reports");
  const ProgramResult r = runProgram(pmusimProgram(), args);
  // Not fatal, since an ASSERT cannot be used in a function that returns a value; a missing output
  // file then makes the read below throw.
  EXPECT_EQ(r.exit, 0) << r.err;
  return readCsvTable(out);
}

namespace {

// One strobe per report interval from the class's first report instant to
// the end of the per-sample run, each reported time tag on its instant.
void expectReportCadence(const CsvTable& reported, const CsvTable& perSample, const MeasuredClass& measured) {
  const double interval = 1.0 / kNominalFrequency;
  const size_t tag = reported.column("TimeTag");
  ASSERT_GE(reported.rows.size(), 2u);
  EXPECT_NEAR(reported.rows.front()[tag], measured.firstReportedTimeTag, 1e-12);
  for (size_t i = 0; i < reported.rows.size(); ++i) {
    const double t = reported.rows[i][tag];
    EXPECT_NEAR(t, std::round(t / interval) * interval, 1e-12) << "report " << i;
    if (i == 0) continue;
    const double step = t - reported.rows[i - 1][tag];
    // A repeated instant is excused only for a class that allows it, only before 1 s and only when
    // the tag has not moved. With an interval of 0.02 s, tags 0.10, 0.10, 0.12 pass for such a
    // class, while a skipped instant fails for both kinds.
    const bool repeated = measured.repeatsAnInstantBeforeOneSecond && !(t >= 1.0 || std::abs(step) > 1e-12);
    if (!repeated) {
      EXPECT_NEAR(step, interval, 1e-12) << "report " << i;
    }
  }
  const double lastSampleTag = perSample.rows.back()[perSample.column("TimeTag")];
  EXPECT_LE(reported.rows.back()[tag], lastSampleTag);
  // With the check above, this puts the last report within one interval of the end. If the samples
  // end at 1.47 s and the interval is 0.02 s, it must lie after 1.45 s, so a missing final report
  // shows.
  EXPECT_GT(reported.rows.back()[tag], lastSampleTag - interval);
}

}  // namespace

void expectMeasurementHolds(const MeasurementCase& c) {
  ScratchDirectory dir(std::string("measurement_test_") + classLetter(c.measured.estimatorClass));
  const CsvTable perSample = runPmusimOnSignal(dir, c, false);
  const MeasurementErrors e = measureErrors(perSample, c.signal);
  // Guards against bounds that hold because little was measured. At 4800 Hz a 1.5 s run has 2400
  // samples from 1 s on, and more than 1600 rows must count.
  EXPECT_GT(e.rows, c.sampleRate / 3);
  {
    SCOPED_TRACE("per-sample values");
    expectWithin(e, c.signal.bounds);
  }

  const CsvTable reported = runPmusimOnSignal(dir, c, true);
  const MeasurementErrors r = measureErrors(reported, c.signal);
  EXPECT_GE(r.rows, 20);
  {
    SCOPED_TRACE("reported values");
    expectWithin(r, c.signal.bounds);
  }

  expectReportCadence(reported, perSample, c.measured);
}

}  // namespace pmu::test
