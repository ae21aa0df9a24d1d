/*
 * Builds the estimator instances that the benchmarks time, with the names and source settings they
 * share. The constructor sizes the block first to learn its sample time, computes the input rows
 * for that rate, fills the ports that stay constant, and only then starts the block and runs the
 * warm-up. feedNextRow goes on from the rows and port pointers set here.
 */
#include "bench/bench_support.h"

#include <cmath>
#include <stdexcept>

namespace pmu::bench {

std::string estimatorName(char estimatorClass, int sampleRate) {
  return std::string("TorvixPMU_") + estimatorClass + "_" + std::to_string(sampleRate) + "Hz_sf";
}

pmusim::SourceSettings benchSourceSettings(double seconds) {
  pmusim::SourceSettings s;
  s.seconds = seconds;
  return s;
}

DrivenEstimator::DrivenEstimator(const std::string& deliverable, double warmUpSeconds)
    : block_(sim::Plugin::open(deliverable, PMU_BENCH_PLUGIN_DIR)) {
  block_.size();
  block_.initializeSampleTimes();
  const sim::Registration reg = block_.describe();
  sampleTime_ = reg.sampleTime;
  pmusim::BuiltinSource source;
  std::string error;
  if (!pmusim::makeBuiltinSource(benchSourceSettings(0.1), sampleTime_, source, error)) {
    throw std::runtime_error(error);
  }
  rows_ = source.steps;  // 0.1 s: five periods of 50 Hz
  std::array<double, pmusim::kSourceFields> row{};
  phases_.resize(static_cast<std::size_t>(rows_));
  for (int64_t n = 0; n < rows_; ++n) {
    pmusim::fillSourceRow(source, n, row);
    phases_[static_cast<std::size_t>(n)] = {row[0], row[1], row[2]};
  }
  // The constant inputs, as the built-in source sets them.
  pmusim::fillSourceRow(source, 0, row);
  // Row fields 4 to 6 and 7 to 9 are the two coefficient sets. Field 3, the clock, is skipped
  // because feedNextRow computes it for each step.
  const std::span<double> magnitudeCoefficients = block_.input<double>(2);
  const std::span<double> phaseCoefficients = block_.input<double>(3);
  for (int k = 0; k < 3; ++k) {
    magnitudeCoefficients[static_cast<std::size_t>(k)] = row[static_cast<std::size_t>(4 + k)];
    phaseCoefficients[static_cast<std::size_t>(k)] = row[static_cast<std::size_t>(7 + k)];
  }
  block_.input<double>(4)[0] = row[10];
  block_.input<std::uint8_t>(5)[0] = row[11] != 0.0 ? 1 : 0;
  phase_ = block_.input<double>(0).data();
  clock_ = block_.input<double>(1).data();
  magnitude_ = block_.output<double>(1).data();

  block_.start();
  // Rounded, since the quotient can land just under a whole number: 4799.9999 has to give 4800
  // steps, not 4799.
  const auto warmUpSteps = static_cast<int64_t>(std::llround(warmUpSeconds / sampleTime_));
  for (int64_t n = 0; n < warmUpSteps; ++n) {
    feedNextRow();
    block_.step();
  }
}

}  // namespace pmu::bench
