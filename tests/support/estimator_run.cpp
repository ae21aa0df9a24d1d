/*
 * Drives one estimator block through the simulation host, translating between plain values and the
 * block's port buffers. Construction sizes and starts the block; after that each step writes the
 * inputs, runs the block, advances the step count and reads the outputs. The row functions turn
 * the same values into CSV rows and back, so file-driven and direct runs share one column order.
 */
#include "tests/support/estimator_run.h"

#include <cmath>
#include <span>

#include "estimator_m/estimator_block.h"
#include "host/tests/test_support.h"

namespace pmu::test {

const char* classLetter(EstimatorClass c) { return c == EstimatorClass::M ? "M" : "P"; }

std::string estimatorDeliverable(EstimatorClass c, int32_t sampleRate) {
  return std::string("TorvixPMU_") + classLetter(c) + "_" + std::to_string(sampleRate) + "Hz_sf";
}

// The order is a contract with inputRow and inputsFromRow, which work by position: a column moved
// here must move in both.
const std::vector<std::string> kInputColumns = {"va",  "vb",  "vc",  "t",           "mc0", "mc1",
                                                "mc2", "pc0", "pc1", "pc2", "report_rate", "hold"};

std::vector<double> inputRow(const EstimatorInputs& in) {
  return {in.samples[0],
          in.samples[1],
          in.samples[2],
          in.sampleClock,
          in.magnitudeCoefficients[0],
          in.magnitudeCoefficients[1],
          in.magnitudeCoefficients[2],
          in.phaseCoefficients[0],
          in.phaseCoefficients[1],
          in.phaseCoefficients[2],
          in.reportRate,
          in.holdReported ? 1.0 : 0.0};
}

// The row must have at least twelve values, as the indexing is unchecked. Any nonzero last value
// means hold.
EstimatorInputs inputsFromRow(const std::vector<double>& row) {
  EstimatorInputs in;
  in.samples = {row[0], row[1], row[2]};
  in.sampleClock = row[3];
  in.magnitudeCoefficients = {row[4], row[5], row[6]};
  in.phaseCoefficients = {row[7], row[8], row[9]};
  in.reportRate = row[10];
  in.holdReported = row[11] != 0.0;
  return in;
}

std::array<double, 7> outputRow(const EstimatorOutputs& out) {
  return {out.timeTag, out.magnitude, out.angle, out.frequency, out.rocof, out.strobe ? 1.0 : 0.0,
          static_cast<double>(out.reportRateInUse)};
}

// The block must be sized before it is started, and both happen here, so a new run is ready for
// its first step.
EstimatorRun::EstimatorRun(EstimatorClass c, int32_t rate)
    : sampleRate(rate), sampleTime(1.0 / static_cast<double>(rate)), block(deliverable(estimatorDeliverable(c, rate))) {
  block.size();
  block.start();
}

void EstimatorRun::setInputs(const EstimatorInputs& in) {
  std::span<double> samples = block.input<double>(0);
  for (int k = 0; k < 3; ++k) {
    samples[k] = in.samples[k];
    block.input<double>(2)[k] = in.magnitudeCoefficients[k];
    block.input<double>(3)[k] = in.phaseCoefficients[k];
  }
  block.input<double>(1)[0] = in.sampleClock;
  block.input<double>(4)[0] = in.reportRate;
  block.input<uint8_t>(5)[0] = in.holdReported ? 1 : 0;
}

EstimatorOutputs EstimatorRun::outputs() const {
  return EstimatorOutputs{block.output<double>(0)[0], block.output<double>(1)[0], block.output<double>(2)[0],
                          block.output<double>(3)[0], block.output<double>(4)[0], block.output<uint8_t>(5)[0] != 0,
                          block.output<int32_t>(6)[0]};
}

// The count goes up only after the block has run, so clock() gives this step's time beforehand and
// the next one's afterwards. At 4800 Hz, 48 steps bring it to 0.01 s.
EstimatorOutputs EstimatorRun::step(const EstimatorInputs& in) {
  setInputs(in);
  block.step();
  ++steps;
  return outputs();
}

EstimatorInputs EstimatorRun::balanced(double frequency, double amplitude, double phase) const {
  EstimatorInputs in;
  const double t = clock();
  for (int k = 0; k < 3; ++k) {
    in.samples[k] = amplitude * std::cos((((6.283185307179586 * frequency) * t) + phase) -
                                         (static_cast<double>(k) * 2.0943951023931953));
  }
  in.sampleClock = t;
  return in;
}

void* EstimatorRun::signalsAddress() { return instanceSignals(block.simStruct()); }

}  // namespace pmu::test
