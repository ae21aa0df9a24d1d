#include "host/pmusim/builtin_source.h"

#include <cmath>

namespace pmusim {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPhaseSpacing = 2.0943951023931953;  // 2 pi / 3
// More steps than any run needs, and well inside llround's range.
constexpr double kMaxSteps = 1e15;

}  // namespace

bool makeBuiltinSource(const SourceSettings& settings, double sampleTime, BuiltinSource& source,
                       std::string& error) {
  if (!(sampleTime > 0.0) || !std::isfinite(sampleTime)) {
    error = "the built-in source needs a block with a discrete sample time";
    return false;
  }
  double rate = std::round(1.0 / sampleTime);
  if (!(rate >= 1.0 && rate <= kMaxSteps)) {
    error = "the built-in source needs a sample rate of at least 1 Hz";
    return false;
  }
  double count = settings.seconds * rate;
  if (!(settings.seconds >= 0.0) || !(count <= kMaxSteps)) {
    error = "--seconds must be a non-negative duration of at most 1e15 samples";
    return false;
  }
  source.settings = settings;
  source.sampleTime = sampleTime;
  source.steps = std::llround(count);
  return true;
}

void fillSourceSamples(const BuiltinSource& source, int64_t first, std::span<SourceSamples> out) {
  const SourceSettings& s = source.settings;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(first + static_cast<int64_t>(i)) * source.sampleTime;
    const double angle = ((kTwoPi * s.frequency) * t) + s.phase;
    for (int k = 0; k < 3; ++k) out[i].phases[k] = s.amplitude * std::cos(angle - (k * kPhaseSpacing));
    out[i].clock = t;
  }
}

void fillSourceRow(const BuiltinSource& source, int64_t n, std::span<double, kSourceFields> row) {
  const SourceSettings& s = source.settings;
  SourceSamples samples;
  fillSourceSamples(source, n, std::span<SourceSamples>(&samples, 1));
  for (int k = 0; k < 3; ++k) row[k] = samples.phases[k];
  row[3] = samples.clock;
  row[4] = 0.0;
  row[5] = 0.0;
  row[6] = 1.0;
  row[7] = 0.0;
  row[8] = 0.0;
  row[9] = 0.0;
  row[10] = s.reportRate;
  row[11] = s.hold ? 1.0 : 0.0;
}

}  // namespace pmusim
