// One P-class deliverable driven step by step through the simulation host
// (tests/support/estimator_run.h), with the P-class BlockSignals.
#ifndef PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H
#define PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H

#include "estimator_p/p_records.h"
#include "tests/support/estimator_run.h"

namespace pmu::test {

using PInputs = EstimatorInputs;
using POutputs = EstimatorOutputs;

struct PBlockRun : ClassRun<EstimatorClass::P, p::BlockSignals> {
  using ClassRun::ClassRun;

  // The P step tests give a balanced set by its frequency and phase alone.
  PInputs balanced(double frequency, double phase = 0.0) const { return EstimatorRun::balanced(frequency, 1.0, phase); }
};

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_P_TESTS_P_BLOCK_RUN_H
