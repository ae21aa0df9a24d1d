// The direct int32 cast block: one double in, one int32 out, truncated
// toward zero with no saturation. Sample time inherited.
// This block has no error dialog: a port-index misuse becomes its error
// status.
#define SS_MISUSE_AS_ERROR_STATUS
#include "host/sfun/simstruc.h"

#include "estimator_m/numeric.h"

#define MDL_SET_INPUT_PORT_FRAME_DATA
#define MDL_SET_INPUT_PORT_DATA_TYPE
#define MDL_SET_OUTPUT_PORT_DATA_TYPE
#define MDL_SET_DEFAULT_PORT_DATA_TYPES

// The step reads an 8-byte double and writes a 4-byte int32, nothing else.
static const char kInputTypeMessage[] = "SF_DirectCastInt32: the input must be double";
static const char kOutputTypeMessage[] = "SF_DirectCastInt32: the output must be int32";

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 0);
  if (ssGetSFcnParamsCount(S) != ssGetNumSFcnParams(S)) return;
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);

  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, 1);
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetInputPortComplexSignal(S, 0, 0);
  ssSetInputPortDirectFeedThrough(S, 0, 1);
  ssSetInputPortRequiredContiguous(S, 0, 1);

  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, 1);
  ssSetOutputPortDataType(S, 0, SS_INT32);
  ssSetOutputPortComplexSignal(S, 0, 0);

  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetNumModes(S, 0);
  ssSetOptions(S, 0x20080002u);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlSetInputPortFrameData(SimStruct* S, int_T port, int_T frameData) {
  ssSetInputPortFrameData(S, port, frameData == FRAME_INHERITED ? FRAME_INHERITED : (frameData & 1));
}

// The port index is not consulted: the block has one port each way. A type
// the step cannot handle is refused and the registered type stays.
static void mdlSetInputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  (void)port;
  if (id != SS_DOUBLE) {
    ssSetErrorStatus(S, kInputTypeMessage);
    return;
  }
  ssSetInputPortDataType(S, 0, id);
}

static void mdlSetOutputPortDataType(SimStruct* S, int_T port, DTypeId id) {
  (void)port;
  if (id != SS_INT32) {
    ssSetErrorStatus(S, kOutputTypeMessage);
    return;
  }
  ssSetOutputPortDataType(S, 0, id);
}

static void mdlSetDefaultPortDataTypes(SimStruct* S) {
  ssSetInputPortDataType(S, 0, SS_DOUBLE);
  ssSetOutputPortDataType(S, 0, SS_INT32);
}

static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  const real_T* u = (const real_T*)ssGetInputPortSignal(S, 0);
  int32_T* y = (int32_T*)ssGetOutputPortSignal(S, 0);
  y[0] = pmu::truncateToInt32(u[0]);
}

static void mdlTerminate(SimStruct* S) { (void)S; }

#include "host/glue/sfunction_entry.h"
