// The built-in balanced three-phase source that drives an estimator when no
// input file is given. Row n holds the estimator's twelve input elements:
//   PhaseSamples k = A cos((((2 pi f) t) + phi) - (k (2 pi / 3))), k = 0..2
//   SampleClock t = (double)n x SampleTime
//   MagnitudeCoefficients (0, 0, 1), PhaseCoefficients (0, 0, 0)
//   ReportRate, HoldReported (1 with hold)
// evaluated in exactly that grouping, so that runs are reproducible bit for
// bit.
#ifndef PMU_HOST_PMUSIM_BUILTIN_SOURCE_H
#define PMU_HOST_PMUSIM_BUILTIN_SOURCE_H

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pmusim {

struct SourceSettings {
  double seconds = 1.0;
  double frequency = 50.0;
  double amplitude = 1.0;
  double phase = 0.0;
  double reportRate = 50.0;
  bool hold = false;
};

inline constexpr int kSourceFields = 12;

struct BuiltinSource {
  SourceSettings settings;
  double sampleTime = 0.0;  // the block's registered sample time
  int64_t steps = 0;        // llround(seconds x SampleRate)
};

// Sets up the source for a block of this sample time. SampleRate is
// 1 / sampleTime rounded to a whole number. Returns false with a message
// for a sample time that is not a positive period or a duration that is
// negative, not finite or too long to count in steps.
bool makeBuiltinSource(const SourceSettings& settings, double sampleTime, BuiltinSource& source,
                       std::string& error);

// Writes the twelve input elements of step n into row.
void fillSourceRow(const BuiltinSource& source, int64_t n, std::span<double, kSourceFields> row);

// The elements of a row that change from step to step; the others are the
// same in every row.
struct SourceSamples {
  std::array<double, 3> phases;  // PhaseSamples 0 to 2
  double clock;                  // SampleClock
};

// Writes the samples of steps first, first + 1, ... into out, as
// fillSourceRow writes them.
void fillSourceSamples(const BuiltinSource& source, int64_t first, std::span<SourceSamples> out);

}  // namespace pmusim

#endif
