// One M-class deliverable driven step by step through the simulation host
// (tests/support/estimator_run.h), with the M-class BlockSignals.
#ifndef PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H
#define PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H

#include "estimator_m/m_records.h"
#include "estimator_m/tests/stage_records.h"
#include "tests/support/estimator_run.h"

namespace pmu::test {

using MInputs = EstimatorInputs;
using MOutputs = EstimatorOutputs;
using MBlockRun = ClassRun<EstimatorClass::M, m::BlockSignals>;

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_M_BLOCK_RUN_H
