// What the benchmarks share: estimator instances on the simulation host,
// driven by the same balanced three-phase rows as pmusim's built-in source,
// and the names of the deliverables measured.
#ifndef PMU_BENCH_BENCH_SUPPORT_H
#define PMU_BENCH_BENCH_SUPPORT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pmusim/builtin_source.h"
#include "host/sim/sim_host.h"

namespace pmu::bench {

// "TorvixPMU_M_4800Hz_sf" for ('M', 4800).
std::string estimatorName(char estimatorClass, int sampleRate);

// The built-in source's settings for every estimator benchmark: a balanced
// 50 Hz set of amplitude 1, 50 reports per second, no hold.
pmusim::SourceSettings benchSourceSettings(double seconds);

// A started estimator instance whose inputs follow the built-in source row
// by row. The rows of one period of the source's 10 Hz beat (five cycles of
// 50 Hz, a whole number of samples at every rate) are computed once, so that
// feeding a step costs a few stores; the clock advances without a wrap.
class DrivenEstimator {
 public:
  // Loads and starts the deliverable, then runs `warmUpSeconds` of steps so
  // that the banks have handed over and alternate as in a long run.
  DrivenEstimator(const std::string& deliverable, double warmUpSeconds);

  // The inputs of the next step, written into the host's port buffers.
  void feedNextRow() {
    const std::array<double, 3>& p = phases_[static_cast<std::size_t>(row_)];
    phase_[0] = p[0];
    phase_[1] = p[1];
    phase_[2] = p[2];
    *clock_ = static_cast<double>(step_) * sampleTime_;
    ++step_;
    row_ = row_ + 1 == rows_ ? 0 : row_ + 1;
  }

  sim::Instance& block() { return block_; }
  SimStruct* simStruct() { return block_.simStruct(); }
  // Output port 1 (Magnitude), for the benchmarks' sinks.
  const double* magnitudeOutput() const { return magnitude_; }
  double sampleTime() const { return sampleTime_; }

 private:
  sim::Instance block_;
  std::vector<std::array<double, 3>> phases_;
  int64_t rows_ = 0;
  int64_t row_ = 0;
  int64_t step_ = 0;
  double sampleTime_ = 0.0;
  double* phase_ = nullptr;
  double* clock_ = nullptr;
  const double* magnitude_ = nullptr;
};

}  // namespace pmu::bench

#endif
