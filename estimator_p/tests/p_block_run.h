// One P-class deliverable driven step by step through the simulation host,
// with its inputs and outputs as values and its BlockSignals and work
// records open to the test. The port values are those of every estimator
// (MInputs, MOutputs).
#ifndef PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H
#define PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "estimator_m/estimator_block.h"
#include "estimator_m/tests/m_block_run.h"
#include "estimator_p/p_records.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

namespace pmu::test {

inline std::string pDeliverable(int32_t sampleRate) {
  return "TorvixPMU_P_" + std::to_string(sampleRate) + "Hz_sf";
}

using PInputs = MInputs;
using POutputs = MOutputs;

// A started instance; step() is FLAG 104 and 105.
struct PBlockRun {
  int32_t sampleRate;
  double sampleTime;
  sim::Instance block;
  int64_t steps = 0;  // steps made so far: the index of the next one

  explicit PBlockRun(int32_t rate)
      : sampleRate(rate), sampleTime(1.0 / static_cast<double>(rate)), block(deliverable(pDeliverable(rate))) {
    block.size();
    block.start();
  }

  void setInputs(const PInputs& in) {
    for (int k = 0; k < 3; ++k) {
      block.input<double>(0)[k] = in.samples[k];
      block.input<double>(2)[k] = in.magnitudeCoefficients[k];
      block.input<double>(3)[k] = in.phaseCoefficients[k];
    }
    block.input<double>(1)[0] = in.sampleClock;
    block.input<double>(4)[0] = in.reportRate;
    block.input<uint8_t>(5)[0] = in.holdReported ? 1 : 0;
  }

  POutputs outputs() const {
    return POutputs{block.output<double>(0)[0], block.output<double>(1)[0], block.output<double>(2)[0],
                    block.output<double>(3)[0], block.output<double>(4)[0], block.output<uint8_t>(5)[0] != 0,
                    block.output<int32_t>(6)[0]};
  }

  POutputs step(const PInputs& in) {
    setInputs(in);
    block.step();
    ++steps;
    return outputs();
  }

  // SampleClock of the next step: steps x SampleTime.
  double clock() const { return static_cast<double>(steps) * sampleTime; }

  // The next step's inputs: a balanced set cos(2 pi f t + phi - k 2 pi / 3)
  // at t = clock(), the defaults for the rest.
  PInputs balanced(double frequency, double phase = 0.0) const {
    PInputs in;
    const double t = clock();
    for (int k = 0; k < 3; ++k) {
      in.samples[k] = std::cos((((6.283185307179586 * frequency) * t) + phase) -
                               (static_cast<double>(k) * 2.0943951023931953));
    }
    in.sampleClock = t;
    return in;
  }

  p::BlockSignals& signals() {
    return *static_cast<p::BlockSignals*>(static_cast<InstanceHolder*>(ssGetUserData(block.simStruct()))->slots[0]);
  }

  template <class T>
  T record(int k, int element = 0) {
    T v;
    std::memcpy(&v, block.workRecordBytes(k).data() + element * sizeof(T), sizeof(T));
    return v;
  }
};

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H
