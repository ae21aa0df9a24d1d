// One M-class deliverable driven step by step through the simulation host,
// with its inputs and outputs as values and its BlockSignals and work
// records open to the test.
#ifndef PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H
#define PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "estimator_m/estimator_block.h"
#include "estimator_m/m_records.h"
#include "estimator_m/tests/stage_records.h"
#include "host/sim/sim_host.h"
#include "host/tests/test_support.h"

namespace pmu::test {

inline std::string mDeliverable(int32_t sampleRate) {
  return "TorvixPMU_M_" + std::to_string(sampleRate) + "Hz_sf";
}

struct MInputs {
  std::array<double, 3> samples{0.0, 0.0, 0.0};
  double sampleClock = 0.0;
  std::array<double, 3> magnitudeCoefficients{0.0, 0.0, 1.0};
  std::array<double, 3> phaseCoefficients{0.0, 0.0, 0.0};
  double reportRate = 50.0;
  bool holdReported = false;
};

struct MOutputs {
  double timeTag, magnitude, angle, frequency, rocof;
  bool strobe;
  int32_t reportRateInUse;
};

// A started instance; step() is FLAG 104 and 105.
struct MBlockRun {
  int32_t sampleRate;
  double sampleTime;
  sim::Instance block;
  int64_t steps = 0;  // steps made so far: the index of the next one

  explicit MBlockRun(int32_t rate)
      : sampleRate(rate), sampleTime(1.0 / static_cast<double>(rate)), block(deliverable(mDeliverable(rate))) {
    block.size();
    block.start();
  }

  void setInputs(const MInputs& in) {
    std::span<double> samples = block.input<double>(0);
    for (int k = 0; k < 3; ++k) samples[k] = in.samples[k];
    block.input<double>(1)[0] = in.sampleClock;
    for (int k = 0; k < 3; ++k) {
      block.input<double>(2)[k] = in.magnitudeCoefficients[k];
      block.input<double>(3)[k] = in.phaseCoefficients[k];
    }
    block.input<double>(4)[0] = in.reportRate;
    block.input<uint8_t>(5)[0] = in.holdReported ? 1 : 0;
  }

  MOutputs outputs() const {
    return MOutputs{block.output<double>(0)[0], block.output<double>(1)[0], block.output<double>(2)[0],
                    block.output<double>(3)[0], block.output<double>(4)[0], block.output<uint8_t>(5)[0] != 0,
                    block.output<int32_t>(6)[0]};
  }

  MOutputs step(const MInputs& in) {
    setInputs(in);
    block.step();
    ++steps;
    return outputs();
  }

  // SampleClock of the next step: steps x SampleTime.
  double clock() const { return static_cast<double>(steps) * sampleTime; }

  // The next step's inputs for a balanced set A cos(2 pi f t + phi - k 2 pi / 3)
  // at t = clock(), with the defaults for the rest.
  MInputs balanced(double frequency, double amplitude = 1.0, double phase = 0.0) const {
    MInputs in;
    const double t = clock();
    for (int k = 0; k < 3; ++k) {
      in.samples[k] = amplitude * std::cos((((6.283185307179586 * frequency) * t) + phase) -
                                           (static_cast<double>(k) * 2.0943951023931953));
    }
    in.sampleClock = t;
    return in;
  }

  m::BlockSignals& signals() {
    return *static_cast<m::BlockSignals*>(static_cast<InstanceHolder*>(ssGetUserData(block.simStruct()))->slots[0]);
  }

  template <class T>
  T record(int k, int element = 0) {
    T v;
    std::memcpy(&v, block.workRecordBytes(k).data() + element * sizeof(T), sizeof(T));
    return v;
  }

  template <class T>
  void setRecord(int k, T v) {
    std::memcpy(block.workRecordBytes(k).data(), &v, sizeof(T));
  }
};

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H
