// The ports of an estimator block as its step reads and writes them. Both
// classes have the same six inputs and seven outputs (estimator_block.h
// registers them).
//
// Inputs are read through the host's per-element pointers, element j
// through pointer j, at the point of the step that uses them; the host
// keeps them constant during the call, so every read of a step sees the
// same value.
#ifndef PMU_ESTIMATOR_M_ESTIMATOR_PORTS_H
#define PMU_ESTIMATOR_M_ESTIMATOR_PORTS_H

#include <array>
#include <cstdint>

#include "estimator_m/correction.h"
#include "estimator_m/reporting.h"
#include "host/sfun/simstruc.h"

namespace pmu {

enum EstimatorInputPort : int_T {
  kPhaseSamplesPort,
  kSampleClockPort,
  kMagnitudeCoefficientsPort,
  kPhaseCoefficientsPort,
  kReportRatePort,
  kHoldReportedPort,
};

enum EstimatorOutputPort : int_T {
  kTimeTagPort,
  kMagnitudePort,
  kAnglePort,
  kFrequencyPort,
  kRocofPort,
  kReportStrobePort,
  kReportRateInUsePort,
};

// ---------------------------------------------------------------------------
// Inputs

inline double readRealInput(SimStruct* S, EstimatorInputPort port) { return *ssGetInputPortRealSignalPtrs(S, port)[0]; }

// Elements 0 to 2 of PhaseSamples: phases a, b, c.
inline std::array<double, 3> readPhaseSamples(SimStruct* S) {
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, kPhaseSamplesPort);
  return {*u[0], *u[1], *u[2]};
}

// MagnitudeCoefficients or PhaseCoefficients.
inline PolynomialCoefficients readCoefficients(SimStruct* S, EstimatorInputPort port) {
  const InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, port);
  return PolynomialCoefficients{*u[0], *u[1], *u[2]};
}

// Any non-zero byte is true.
inline bool readHoldReported(SimStruct* S) { return *ssGetInputPortBooleanSignalPtrs(S, kHoldReportedPort)[0] != 0; }

// ---------------------------------------------------------------------------
// Outputs

inline void writeRealOutput(SimStruct* S, EstimatorOutputPort port, double v) { ssGetOutputPortRealSignal(S, port)[0] = v; }

// Ports 0, 1, 3 and 4, in that order.
inline void writeReportableOutputs(SimStruct* S, const ReportableValues& v) {
  writeRealOutput(S, kTimeTagPort, v.timeTag);
  writeRealOutput(S, kMagnitudePort, v.magnitude);
  writeRealOutput(S, kFrequencyPort, v.frequency);
  writeRealOutput(S, kRocofPort, v.rocof);
}

// One byte, 1 or 0.
inline void writeReportStrobe(SimStruct* S, bool strobe) {
  static_cast<boolean_T*>(ssGetOutputPortSignal(S, kReportStrobePort))[0] = strobe ? 1 : 0;
}

inline void writeReportRateInUse(SimStruct* S, int32_t rate) {
  static_cast<int32_T*>(ssGetOutputPortSignal(S, kReportRateInUsePort))[0] = rate;
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_ESTIMATOR_PORTS_H
