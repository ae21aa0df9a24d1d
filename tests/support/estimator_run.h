// One estimator deliverable, of either class, driven step by step through
// the simulation host, with its inputs and outputs as values and its
// BlockSignals and work records open to the test. Both classes have the
// same ports, so one set of values serves both; what differs is only the
// deliverable and the layout of its BlockSignals.
#ifndef PMU_TESTS_SUPPORT_ESTIMATOR_RUN_H
#define PMU_TESTS_SUPPORT_ESTIMATOR_RUN_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/sim/sim_host.h"

namespace pmu::test {

enum class EstimatorClass { M, P };

// "M" or "P".
const char* classLetter(EstimatorClass c);

// The deliverable of a class built for a SampleRate: TorvixPMU_M_4800Hz_sf.
std::string estimatorDeliverable(EstimatorClass c, int32_t sampleRate);

// The six input ports; the defaults are those of a plain measurement:
// coefficients (0, 0, 1) and (0, 0, 0), ReportRate 50, per-sample values.
struct EstimatorInputs {
  std::array<double, 3> samples{0.0, 0.0, 0.0};
  double sampleClock = 0.0;
  std::array<double, 3> magnitudeCoefficients{0.0, 0.0, 1.0};
  std::array<double, 3> phaseCoefficients{0.0, 0.0, 0.0};
  double reportRate = 50.0;
  bool holdReported = false;
};

// The seven output ports.
struct EstimatorOutputs {
  double timeTag, magnitude, angle, frequency, rocof;
  bool strobe;
  int32_t reportRateInUse;
};

// A row of pmusim's input files: va, vb, vc, t, mc0, mc1, mc2, pc0, pc1,
// pc2, report_rate, hold.
extern const std::vector<std::string> kInputColumns;
std::vector<double> inputRow(const EstimatorInputs& in);
EstimatorInputs inputsFromRow(const std::vector<double>& row);

// The outputs in the column order of pmusim's output files, the strobe as
// 0 or 1.
std::array<double, 7> outputRow(const EstimatorOutputs& out);

// A started instance; step() is FLAG 104 and 105.
struct EstimatorRun {
  int32_t sampleRate;
  double sampleTime;
  sim::Instance block;
  int64_t steps = 0;  // steps made so far: the index of the next one

  EstimatorRun(EstimatorClass c, int32_t rate);

  void setInputs(const EstimatorInputs& in);
  EstimatorOutputs outputs() const;
  EstimatorOutputs step(const EstimatorInputs& in);

  // SampleClock of the next step: steps x SampleTime.
  double clock() const { return static_cast<double>(steps) * sampleTime; }

  // The next step's inputs for a balanced set A cos(2 pi f t + phi - k 2 pi / 3)
  // at t = clock(), with the defaults for the rest.
  EstimatorInputs balanced(double frequency, double amplitude = 1.0, double phase = 0.0) const;

  // The instance's BlockSignals: their address, and as the class's type.
  void* signalsAddress();
  template <class Signals>
  Signals& signalsAs() {
    return *static_cast<Signals*>(signalsAddress());
  }

  // Element `element` of work record k; setRecord sets element 0.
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

// A run of a class whose BlockSignals are of type Signals.
template <EstimatorClass Class, class Signals>
struct ClassRun : EstimatorRun {
  explicit ClassRun(int32_t rate) : EstimatorRun(Class, rate) {}
  Signals& signals() { return signalsAs<Signals>(); }
};

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_ESTIMATOR_RUN_H
