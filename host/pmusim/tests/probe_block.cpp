// A test plug-in with the estimator's ports, so that pmusim's estimator
// paths (the built-in source, the seven output columns, --reports) can be
// run end to end with known outputs. Each step it echoes inputs:
//   TimeTag = SampleClock, Magnitude/Angle/Frequency = PhaseSamples 0..2,
//   Rocof = ReportRate, ReportStrobe = HoldReported,
//   ReportRateInUse = the number of steps before this one (a state record).
// A negative SampleClock sets an error status, as a failing block would.
#include "host/sfun/simstruc.h"

#define MDL_INITIALIZE_CONDITIONS
#define MDL_UPDATE

static const char kNegativeClock[] = "PmusimProbe: SampleClock is negative";
static const int_T kInputWidths[6] = {3, 1, 3, 3, 1, 1};
static const DTypeId kInputTypes[6] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_BOOLEAN};
static const DTypeId kOutputTypes[7] = {SS_DOUBLE, SS_DOUBLE, SS_DOUBLE, SS_DOUBLE,
                                        SS_DOUBLE, SS_BOOLEAN, SS_INT32};
static const real_T kSampleTime = 1.0 / 4800.0;

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 0);
  if (ssGetSFcnParamsCount(S) != 0) return;
  ssSetNumSampleTimes(S, 1);
  if (!ssSetNumInputPorts(S, 6)) return;
  for (int_T p = 0; p < 6; ++p) {
    if (!ssSetInputPortVectorDimension(S, p, kInputWidths[p])) return;
    ssSetInputPortDataType(S, p, kInputTypes[p]);
    ssSetInputPortDirectFeedThrough(S, p, 1);
    ssSetInputPortSampleTime(S, p, kSampleTime);
    ssSetInputPortOffsetTime(S, p, 0.0);
  }
  if (!ssSetNumOutputPorts(S, 7)) return;
  for (int_T p = 0; p < 7; ++p) {
    if (!ssSetOutputPortVectorDimension(S, p, 1)) return;
    ssSetOutputPortDataType(S, p, kOutputTypes[p]);
    ssSetOutputPortSampleTime(S, p, kSampleTime);
    ssSetOutputPortOffsetTime(S, p, 0.0);
  }
  if (!ssSetNumDWork(S, 1)) return;
  ssSetDWorkName(S, 0, "DWORK0");
  ssSetDWorkWidth(S, 0, 1);
  ssSetDWorkDataType(S, 0, SS_INT32);
  ssSetDWorkUsedAsDState(S, 0, 1);
  ssSetOptions(S, 0x900u);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, kSampleTime);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlInitializeConditions(SimStruct* S) { *(int32_T*)ssGetDWork(S, 0) = 0; }

static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  InputRealPtrsType phases = ssGetInputPortRealSignalPtrs(S, 0);
  InputRealPtrsType clock = ssGetInputPortRealSignalPtrs(S, 1);
  InputRealPtrsType rate = ssGetInputPortRealSignalPtrs(S, 4);
  InputBooleanPtrsType hold = ssGetInputPortBooleanSignalPtrs(S, 5);
  if (*clock[0] < 0.0) {
    ssSetErrorStatus(S, kNegativeClock);
    return;
  }
  ssGetOutputPortRealSignal(S, 0)[0] = *clock[0];
  for (int_T k = 0; k < 3; ++k) ssGetOutputPortRealSignal(S, 1 + k)[0] = *phases[k];
  ssGetOutputPortRealSignal(S, 4)[0] = *rate[0];
  ((boolean_T*)ssGetOutputPortSignal(S, 5))[0] = *hold[0];
  ((int32_T*)ssGetOutputPortSignal(S, 6))[0] = *(const int32_T*)ssGetDWork(S, 0);
}

static void mdlUpdate(SimStruct* S, int_T tid) {
  (void)tid;
  int32_T* count = (int32_T*)ssGetDWork(S, 0);
  count[0] += 1;
}

static void mdlTerminate(SimStruct* S) { (void)S; }

#include "host/glue/sfunction_entry.h"
