// The entry glue of a plug-in: its one export, mexFunction.
//
// A block source defines S_FUNCTION_NAME (the deliverable's name, from the
// build), its methods, the MDL_... macros of the optional ones, and then
// includes this file last. The glue makes the sizing call and dispatches
// the FLAGs of a simulation to the methods it bound into the SimStruct.
//
// mexErrMsgTxt does not return: it goes back to the host's call site, so no
// function here keeps an object with a destructor, and every message is
// formatted into a bounded buffer first.
#ifndef PMU_HOST_GLUE_SFUNCTION_ENTRY_H
#define PMU_HOST_GLUE_SFUNCTION_ENTRY_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "host/mx/mex.h"
#include "host/sfun/simstruc.h"

#ifndef S_FUNCTION_NAME
#error "S_FUNCTION_NAME must name the deliverable"
#endif

#define SFUN_STRINGIFY_INNER_(x) #x
#define SFUN_STRINGIFY_(x) SFUN_STRINGIFY_INNER_(x)

static const char sfunBuiltName[] = SFUN_STRINGIFY_(S_FUNCTION_NAME);

// The options bit the glue adds to the sizes column it returns.
enum { SFUN_OPTIONS_GLUE_BIT = 0x2000 };
// Longest part of a foreign name quoted in a message.
enum { SFUN_QUOTED_NAME_MAX = 100 };

static void sfunBindMethods(SimStruct* S) {
  S->methods.mdlInitializeSizes = mdlInitializeSizes;
  S->methods.mdlInitializeSampleTimes = mdlInitializeSampleTimes;
  S->methods.mdlOutputs = mdlOutputs;
  S->methods.mdlTerminate = mdlTerminate;
#if defined(MDL_INITIALIZE_CONDITIONS)
  S->methods.mdlInitializeConditions = mdlInitializeConditions;
#endif
#if defined(MDL_START)
  S->methods.mdlStart = mdlStart;
#endif
#if defined(MDL_UPDATE)
  S->methods.mdlUpdate = mdlUpdate;
#endif
#if defined(MDL_SET_INPUT_PORT_DATA_TYPE)
  S->methods.mdlSetInputPortDataType = mdlSetInputPortDataType;
#endif
#if defined(MDL_SET_OUTPUT_PORT_DATA_TYPE)
  S->methods.mdlSetOutputPortDataType = mdlSetOutputPortDataType;
#endif
#if defined(MDL_SET_INPUT_PORT_FRAME_DATA)
  S->methods.mdlSetInputPortFrameData = mdlSetInputPortFrameData;
#endif
#if defined(MDL_SET_DEFAULT_PORT_DATA_TYPES)
  S->methods.mdlSetDefaultPortDataTypes = mdlSetDefaultPortDataTypes;
#endif
}

// Rejects a malformed call: "<format with %s = this S-function>". Out of
// line, so that the message buffer is no part of every call's frame.
#if defined(__GNUC__)
__attribute__((noreturn, noinline, cold))
#endif
static void sfunReject(const char* format) {
  char message[256];
  snprintf(message, sizeof message, format, sfunBuiltName);
  mexErrMsgTxt(message);
}

// The data of `count` real doubles, or null when a is anything else.
static const double* sfunRealDoubles(const mxArray* a, mwSize count) {
  if (a == NULL || !mxIsNumeric(a) || mxIsComplex(a) || mxGetM(a) * mxGetN(a) != count) return NULL;
  return mxGetPr(a);
}

// One 32-bit half of the SimStruct address, or -1 when the double is not one.
static int64_t sfunAddressHalf(double d) {
  if (!(d >= 0.0 && d < 4294967296.0) || d != (double)(int64_t)d) return -1;
  return (int64_t)d;
}

// Out of line: its message buffers stay out of the frame of every FLAG.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static void sfunSizingCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 4) sfunReject("Wrong number of input arguments passed to S-function %s");
  if (nlhs > 1) sfunReject("Too many output arguments requested from S-function %s");
  const double* flag = sfunRealDoubles(prhs[3], 1);
  if (flag == NULL || flag[0] != 0.0) sfunReject("Invalid flag passed to %s");
  const double* words = sfunRealDoubles(prhs[1], 3);
  if (words == NULL)
    sfunReject("S-function %s needs a SimStruct address and version as three real doubles");
  if (words[2] != (double)SimStructVersion)
    sfunReject("SimStruct version mismatch in the sizing call of S-function %s");
  // Low half first, then the high half.
  int64_t low = sfunAddressHalf(words[0]);
  int64_t high = sfunAddressHalf(words[1]);
  if (low < 0 || high < 0 || (low == 0 && high == 0))
    sfunReject("Invalid SimStruct address in the sizing call of S-function %s");
  SimStruct* S = (SimStruct*)(uintptr_t)(((uint64_t)high << 32) | (uint64_t)low);

  const char* stored = S->sfunctionName != NULL ? S->sfunctionName : "";
  if (strcmp(stored, sfunBuiltName) != 0) {
    char message[256];
    snprintf(message, sizeof message,
             "S-function name mismatch: the plug-in %s was loaded as '%.*s'", sfunBuiltName,
             (int)SFUN_QUOTED_NAME_MAX, stored);
    mexErrMsgTxt(message);
  }

  sfunBindMethods(S);
  S->sizes[SS_SIZES_SIMSTRUCT_VERSION] = SimStructVersion;
  mdlInitializeSizes(S);

  mxArray* column = mxCreateDoubleMatrix_700(SS_NUM_SIZES, 1, mxREAL);
  double* out = mxGetPr(column);
  for (int i = 0; i < SS_NUM_SIZES; ++i) {
    uint32_t bits = (uint32_t)S->sizes[i];
    if (i == SS_SIZES_OPTIONS) bits |= SFUN_OPTIONS_GLUE_BIT;
    int asUnsigned = (i >= SS_SIZES_CHECKSUM0 && i < SS_SIZES_CHECKSUM0 + 4) || i == SS_SIZES_OPTIONS;
    out[i] = asUnsigned ? (double)bits : (double)S->sizes[i];
  }
  plhs[0] = column;
}

// The error status is a constant text, so each method has its own literal.
#define SFUN_UNEXPECTED_(name) "Unexpected call to " #name
#define SFUN_INVALID_FLAG "Invalid flag encountered in simulink"

// Calls the bound slot, or reports the call as unexpected.
#define SFUN_CALL_(slot, ...)                                   \
  do {                                                          \
    if (S->methods.slot != NULL) S->methods.slot(__VA_ARGS__);  \
    else ssSetErrorStatus(S, SFUN_UNEXPECTED_(slot));             \
  } while (0)

static void sfunDispatch(SimStruct* S, int flag) {
  switch (flag) {
    case 101: SFUN_CALL_(mdlInitializeSampleTimes, S); break;
#if defined(MDL_INITIALIZE_CONDITIONS)
    case 102: SFUN_CALL_(mdlInitializeConditions, S); break;
#endif
    case 103:
      ssSetErrorStatus(S,
                       "To have a variable sample time, you must define "
                       "MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine");
      break;
    // 104 and 105, a step's FLAGs, are dispatched by mexFunction itself.
    case 107: SFUN_CALL_(mdlTerminate, S); break;
    case 108:
      ssSetErrorStatus(S,
                       "To have nonsampled zero crossings, you must define "
                       "MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine");
      break;
    case 111: SFUN_CALL_(mdlSetWorkWidths, S); break;
    case 112: SFUN_CALL_(mdlCheckParameters, S); break;
    case 113: SFUN_CALL_(mdlSetInputPortDataType, S, S->call.port, S->call.value); break;
    case 114: SFUN_CALL_(mdlSetOutputPortDataType, S, S->call.port, S->call.value); break;
    case 115: SFUN_CALL_(mdlSetInputPortWidth, S, S->call.port, S->call.value); break;
    case 116: SFUN_CALL_(mdlSetOutputPortWidth, S, S->call.port, S->call.value); break;
#if defined(MDL_START)
    case 117: SFUN_CALL_(mdlStart, S); break;
#endif
    case 120: SFUN_CALL_(mdlSetInputPortComplexSignal, S, S->call.port, S->call.value); break;
    case 121: SFUN_CALL_(mdlSetOutputPortComplexSignal, S, S->call.port, S->call.value); break;
    case 122: SFUN_CALL_(mdlSetInputPortSampleTime, S, S->call.port, S->call.sampleTime, S->call.offsetTime); break;
    case 123: SFUN_CALL_(mdlSetOutputPortSampleTime, S, S->call.port, S->call.sampleTime, S->call.offsetTime); break;
    case 126: SFUN_CALL_(mdlSetInputPortDimensionInfo, S, S->call.port, S->call.value); break;
    case 127: SFUN_CALL_(mdlSetOutputPortDimensionInfo, S, S->call.port, S->call.value); break;
    case 128: SFUN_CALL_(mdlSetInputPortFrameData, S, S->call.port, S->call.value); break;
    case 131: SFUN_CALL_(mdlSetDefaultPortDimensionInfo, S); break;
    case 132: SFUN_CALL_(mdlSetDefaultPortDataTypes, S); break;
    case 133: SFUN_CALL_(mdlSetDefaultPortComplexSignals, S); break;
    case 142: SFUN_CALL_(mdlSetInputPortDimensionsModeFcn, S, S->call.port, S->call.value); break;
    case 144: ssSetErrorStatus(S, "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)"); break;
    case 145: ssSetErrorStatus(S, "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)"); break;
    default: ssSetErrorStatus(S, SFUN_INVALID_FLAG); break;
  }
}

// A FLAG that is not a whole number in range names no method.
static int sfunFlagNumber(double flag) {
  if (!(flag >= 0.0 && flag <= 1000.0) || flag != (double)(int)flag) return -1;
  return (int)flag;
}

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray* plhs[],
                                                                   int nrhs,
                                                                   const mxArray* prhs[]) {
  if (nlhs >= 0) {
    sfunSizingCall(nlhs, plhs, nrhs, prhs);
    return;
  }
  // A simulation call: the SimStruct itself is the second left-hand argument.
  if (plhs == NULL || plhs[1] == NULL) sfunReject("Missing SimStruct in a call of S-function %s");
  const double* flagValue = nrhs >= 4 ? sfunRealDoubles(prhs[3], 1) : NULL;
  if (flagValue == NULL) sfunReject("Invalid flag passed to %s");
  SimStruct* S = (SimStruct*)plhs[1];
  // A step's two FLAGs go straight to their methods, before the decoding
  // that every other FLAG takes. A block without mdlUpdate gets 105 decoded
  // as an unknown FLAG.
  const double value = flagValue[0];
  if (value == 104.0) {
    SFUN_CALL_(mdlOutputs, S, S->call.tid);
    return;
  }
#if defined(MDL_UPDATE)
  if (value == 105.0) {
    SFUN_CALL_(mdlUpdate, S, S->call.tid);
    return;
  }
#endif
  int flag = sfunFlagNumber(value);
  if (flag < 0) {
    ssSetErrorStatus(S, SFUN_INVALID_FLAG);
    return;
  }
  sfunDispatch(S, flag);
}

#undef SFUN_CALL_
#undef SFUN_UNEXPECTED_
#undef SFUN_INVALID_FLAG

#endif
