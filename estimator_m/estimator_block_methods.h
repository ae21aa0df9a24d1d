// The block methods that both estimator classes share: every one but
// mdlOutputs, each handing the source's kBuild (a constant EstimatorBuild,
// see build_parameters.h) to the machinery of estimator_block.h.
//
// A block source defines kBuild, includes this, then defines mdlOutputs and
// includes the entry glue last.
#ifndef PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_METHODS_H
#define PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_METHODS_H

#include "estimator_m/estimator_block.h"
#include "host/sfun/simstruc.h"

#define MDL_START
#define MDL_INITIALIZE_CONDITIONS
#define MDL_UPDATE

static void mdlInitializeSizes(SimStruct* S) { pmu::registerEstimatorBlock(S, kBuild); }

static void mdlInitializeSampleTimes(SimStruct* S) { pmu::setEstimatorSampleTime(S, kBuild); }

static void mdlStart(SimStruct* S) { pmu::startEstimatorInstance(S, kBuild); }

static void mdlInitializeConditions(SimStruct* S) { pmu::initializeEstimatorStates(S, kBuild); }

static void mdlUpdate(SimStruct* S, int_T tid) {
  (void)tid;
  pmu::updateEstimatorStates<kBuild>(S);
}

static void mdlTerminate(SimStruct* S) { pmu::terminateEstimatorInstance(S); }

#endif  // PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_METHODS_H
