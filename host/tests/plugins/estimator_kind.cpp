// A small block shaped like the estimators, for the host's tests: it has
// mdlStart, mdlInitializeConditions and mdlUpdate, registers through the
// host's refusable entries in the estimators' order, makes the three
// generic requests, and keeps a call log in a work record so that tests
// see which FLAGs reached it.
//
// Inputs: 0 three doubles, 1 one boolean ("fail this step").
// Outputs: 0 the previous state plus the sum of input 0, 1 the number of
// mdlOutputs calls so far (int32).
// Records: DWORK0 the double state; DWORK1 the int32 state (last output 1);
// DWORK2 the call log (integer).
// mdlStart fails after allocating its instance data when input 0 element 0
// is NaN, so that the host must still send 107 to free it.
#define MDL_START
#define MDL_INITIALIZE_CONDITIONS
#define MDL_UPDATE
#include <stdlib.h>

#include "host/sfun/simstruc.h"

enum { kNumOutputs = 2, kNumInputs = 2, kNumRecords = 3 };
enum { kStateRecord = 0, kCountRecord = 1, kLogRecord = 2 };
// Call-log slots.
enum { LOG_START, LOG_CONDITIONS, LOG_OUTPUTS, LOG_UPDATE, LOG_TERMINATE, LOG_WIDTH };

static const real_T kSampleTime = 0.001;
static const real_T kInitialState = 0.5;
static const char kDiagnostic[] = "<diag_root>test block</diag_root>";
static const char kStartFailed[] = "start failed on request";
static const char kStepFailed[] = "step failed on request";
static const char kAllocationFailed[] = "memory allocation error in generated S-Function";

static const int_T kOutputTypes[kNumOutputs] = {SS_DOUBLE, SS_INT32};
static const int_T kInputWidths[kNumInputs] = {3, 1};
static const int_T kInputTypes[kNumInputs] = {SS_DOUBLE, SS_BOOLEAN};
static const char* const kRecordNames[kNumRecords] = {"DWORK0", "DWORK1", "DWORK2"};
static const int_T kRecordWidths[kNumRecords] = {1, 1, LOG_WIDTH};
static const int_T kRecordTypes[kNumRecords] = {SS_DOUBLE, SS_INT32, SS_INTEGER};
static const int_T kRecordIsState[kNumRecords] = {1, 1, 0};

// What mdlOutputs forms for mdlUpdate.
struct BlockSignals {
  real_T nextState;
  int32_T nextCount;
};

static void logCall(SimStruct* S, int_T slot) {
  int32_T* log = (int32_T*)ssGetDWork(S, kLogRecord);
  if (log != NULL) log[slot] += 1;
}

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSampleTimes(S, 1);
  ssSetNumContStates(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  int_T typed = ssGetSimMode(S) != SS_SIMMODE_SIZES_CALL_ONLY;

  if (!ssSetNumOutputPorts(S, kNumOutputs)) return;
  for (int_T i = 0; i < kNumOutputs; ++i) {
    if (!ssSetOutputPortVectorDimension(S, i, 1)) return;
    if (typed) ssSetOutputPortDataType(S, i, kOutputTypes[i]);
    ssSetOutputPortSampleTime(S, i, kSampleTime);
    ssSetOutputPortOffsetTime(S, i, 0.0);
    ssSetOutputPortOptimOpts(S, i, 1);
  }
  if (!ssSetNumInputPorts(S, kNumInputs)) return;
  for (int_T i = 0; i < kNumInputs; ++i) {
    if (!ssSetInputPortVectorDimension(S, i, kInputWidths[i])) return;
    if (typed) ssSetInputPortDataType(S, i, kInputTypes[i]);
    ssSetInputPortDirectFeedThrough(S, i, 1);
    ssSetInputPortSampleTime(S, i, kSampleTime);
    ssSetInputPortOffsetTime(S, i, 0.0);
    ssSetInputPortOverWritable(S, i, 0);
    ssSetInputPortOptimOpts(S, i, 0);
  }
  ssSetSizesWord(S, SS_SIZES_WORD30, 1);
  if (!ssSetNumDWork(S, kNumRecords)) return;
  for (int_T i = 0; i < kNumRecords; ++i) {
    ssSetDWorkName(S, i, kRecordNames[i]);
    ssSetDWorkWidth(S, i, kRecordWidths[i]);
    if (kRecordTypes[i] != SS_DOUBLE) ssSetDWorkDataType(S, i, kRecordTypes[i]);
    if (kRecordIsState[i]) ssSetDWorkUsedAsDState(S, i, 1);
  }
  ssSetNumSFcnParams(S, 0);
  if (ssGetSFcnParamsCount(S) != ssGetNumSFcnParams(S) || ssGetErrorStatus(S) != NULL) return;
  ssSetOptions(S, 0x900u);

  boolean_T no = 0;
  if (ssGetModelContext(S) != NULL) ssGenericRequest(S, SS_GENERIC_REQUEST_197, 0, &no);
  ssGenericRequest(S, SS_GENERIC_REQUEST_DIAGNOSTIC, 0, (void*)kDiagnostic);
  if (ssGetModelContext(S) != NULL) ssGenericRequest(S, SS_GENERIC_REQUEST_207, 0, &no);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, kSampleTime);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlStart(SimStruct* S) {
  logCall(S, LOG_START);
  struct BlockSignals* signals = (struct BlockSignals*)calloc(1, sizeof(struct BlockSignals));
  if (signals == NULL) {
    ssSetErrorStatus(S, kAllocationFailed);
    return;
  }
  ssSetUserData(S, signals);
  ssSetChecksumVal(S, 0, 0xdeadbeefu);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  if (*u[0] != *u[0]) ssSetErrorStatus(S, kStartFailed);
}

static void mdlInitializeConditions(SimStruct* S) {
  logCall(S, LOG_CONDITIONS);
  *(real_T*)ssGetDWork(S, kStateRecord) = kInitialState;
  *(int32_T*)ssGetDWork(S, kCountRecord) = 0;
}

static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  logCall(S, LOG_OUTPUTS);
  struct BlockSignals* signals = (struct BlockSignals*)ssGetUserData(S);
  InputRealPtrsType u = ssGetInputPortRealSignalPtrs(S, 0);
  InputBooleanPtrsType fail = ssGetInputPortBooleanSignalPtrs(S, 1);
  if (*fail[0]) {
    ssSetErrorStatus(S, kStepFailed);
    return;
  }
  real_T y = *(const real_T*)ssGetDWork(S, kStateRecord) + ((*u[0] + *u[1]) + *u[2]);
  int32_T count = *(const int32_T*)ssGetDWork(S, kCountRecord) + 1;
  ssGetOutputPortRealSignal(S, 0)[0] = y;
  ((int32_T*)ssGetOutputPortSignal(S, 1))[0] = count;
  signals->nextState = y;
  signals->nextCount = count;
}

static void mdlUpdate(SimStruct* S, int_T tid) {
  (void)tid;
  logCall(S, LOG_UPDATE);
  const struct BlockSignals* signals = (const struct BlockSignals*)ssGetUserData(S);
  *(real_T*)ssGetDWork(S, kStateRecord) = signals->nextState;
  *(int32_T*)ssGetDWork(S, kCountRecord) = signals->nextCount;
}

static void mdlTerminate(SimStruct* S) {
  logCall(S, LOG_TERMINATE);
  free(ssGetUserData(S));
  ssSetUserData(S, NULL);
}

#include "host/glue/sfunction_entry.h"
