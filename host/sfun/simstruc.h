// What a block sees of the simulation host: the SimStruct of one block
// instance and the ss... operations on it.
//
// The host owns the SimStruct, its port records, work records and signal
// buffers. A block reads and writes them only through the accessors below,
// so a block source reads like any S-function source and never depends on
// the layout.
//
// The host may refuse some requests (a port count, a port dimension, the
// number of work records); those go through the host's entries, and the
// accessor returns whether the host accepted. Everything else is a field the
// accessor sets or reads directly.
#ifndef PMU_HOST_SFUN_SIMSTRUC_H
#define PMU_HOST_SFUN_SIMSTRUC_H

#include <stddef.h>
#include <stdint.h>

#include "host/mx/mex.h"

typedef double real_T;
typedef int int_T;
typedef int32_t int32_T;
typedef uint32_t uint32_T;
typedef uint8_t boolean_T;
typedef int DTypeId;

// Marker of the sizing call and value of sizes word 19.
enum { SimStructVersion = 8480229 };

// Data type ids of ports and work records.
enum {
  SS_DOUBLE = 0,
  SS_INT32 = 6,
  SS_BOOLEAN = 8,
  SS_INTEGER = 10,  // the host's 32-bit signed integer-work type
};

// The mode word: 1 when the host only sizes the block (no simulation).
enum { SS_SIMMODE_NORMAL = 0, SS_SIMMODE_SIZES_CALL_ONLY = 1 };

// Frame data settings of an input port.
enum { FRAME_INHERITED = -1, FRAME_NO = 0, FRAME_YES = 1 };

// The three generic requests the estimators make.
enum {
  SS_GENERIC_REQUEST_197 = 197,
  SS_GENERIC_REQUEST_DIAGNOSTIC = 268,
  SS_GENERIC_REQUEST_207 = 207,
};

// Indices into the 40 sizes words.
enum {
  SS_SIZES_NUM_CONT_STATES = 0,
  SS_SIZES_NUM_DISC_STATES = 1,
  SS_SIZES_NUM_SAMPLE_TIMES = 6,
  SS_SIZES_NUM_SFCN_PARAMS = 7,
  SS_SIZES_NUM_RWORK = 8,
  SS_SIZES_NUM_IWORK = 9,
  SS_SIZES_NUM_PWORK = 10,
  SS_SIZES_CHECKSUM0 = 15,  // words 15 to 18: the model checksum
  SS_SIZES_SIMSTRUCT_VERSION = 19,
  SS_SIZES_NUM_NONSAMPLED_ZCS = 20,
  SS_SIZES_NUM_MODES = 22,
  SS_SIZES_OPTIONS = 23,
  SS_SIZES_WORD30 = 30,
  SS_NUM_SIZES = 40,
};

enum { SS_MAX_SAMPLE_TIMES = 4 };

// Inherited sample time.
#define INHERITED_SAMPLE_TIME (-1.0)

struct SimStruct;
typedef struct SimStruct SimStruct;

// Input element pointers, fetched per read.
typedef const void* const* InputPtrsType;
typedef const real_T* const* InputRealPtrsType;
typedef const boolean_T* const* InputBooleanPtrsType;

struct ssPortRecord {
  int_T width;
  DTypeId dataTypeId;
  int_T complexity;
  int_T directFeedThrough;
  real_T sampleTime;
  real_T offsetTime;
  int_T optimOpts;
  int_T overWritable;
  int_T requiredContiguous;
  int_T frameData;
  // Output: the port's buffer. Input: its contiguous data.
  void* signal;
  // Input only: one pointer per element.
  const void** signalPtrs;
};

struct ssWorkRecord {
  const char* name;  // the block's constant text
  int_T width;
  DTypeId dataTypeId;
  int_T usedAsDState;
  void* data;
};

// The host's entries. A refusing entry returns 0. An absent (null) entry
// means: number of work records refused, port dimension accepted, generic
// request skipped. Port and work-record counts have no fallback: a host
// always provides those entries.
struct ssHostEntries {
  int_T (*setNumInputPorts)(SimStruct* S, int_T n);
  int_T (*setNumOutputPorts)(SimStruct* S, int_T n);
  int_T (*setInputPortDimension)(SimStruct* S, int_T port, int_T width);
  int_T (*setOutputPortDimension)(SimStruct* S, int_T port, int_T width);
  int_T (*setNumDWork)(SimStruct* S, int_T n);
  int_T (*genericRequest)(SimStruct* S, int_T request, int_T intArg, void* ptr);
};

// The block methods, bound by the entry glue during the sizing call. A slot
// the block does not provide stays empty.
struct ssMethods {
  void (*mdlInitializeSizes)(SimStruct* S);
  void (*mdlInitializeSampleTimes)(SimStruct* S);
  void (*mdlInitializeConditions)(SimStruct* S);
  void (*mdlStart)(SimStruct* S);
  void (*mdlOutputs)(SimStruct* S, int_T tid);
  void (*mdlUpdate)(SimStruct* S, int_T tid);
  void (*mdlTerminate)(SimStruct* S);
  void (*mdlSetWorkWidths)(SimStruct* S);
  void (*mdlCheckParameters)(SimStruct* S);
  void (*mdlSetInputPortDataType)(SimStruct* S, int_T port, DTypeId id);
  void (*mdlSetOutputPortDataType)(SimStruct* S, int_T port, DTypeId id);
  void (*mdlSetInputPortWidth)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetOutputPortWidth)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetInputPortComplexSignal)(SimStruct* S, int_T port, int_T c);
  void (*mdlSetOutputPortComplexSignal)(SimStruct* S, int_T port, int_T c);
  void (*mdlSetInputPortSampleTime)(SimStruct* S, int_T port, real_T t, real_T o);
  void (*mdlSetOutputPortSampleTime)(SimStruct* S, int_T port, real_T t, real_T o);
  void (*mdlSetInputPortDimensionInfo)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetOutputPortDimensionInfo)(SimStruct* S, int_T port, int_T width);
  void (*mdlSetInputPortFrameData)(SimStruct* S, int_T port, int_T frameData);
  void (*mdlSetDefaultPortDimensionInfo)(SimStruct* S);
  void (*mdlSetDefaultPortDataTypes)(SimStruct* S);
  void (*mdlSetDefaultPortComplexSignals)(SimStruct* S);
  void (*mdlSetInputPortDimensionsModeFcn)(SimStruct* S, int_T port, int_T mode);
};

// What the host passes with one FLAG: the task id of a step, the port index
// and the proposed value of a port handler.
struct ssCallArgs {
  int_T tid;
  int_T port;
  int_T value;
  real_T sampleTime;  // proposals of the port sample-time handlers
  real_T offsetTime;
};

struct SimStruct {
  SimStruct* root;                 // the error status lives on the root
  const char* sfunctionName;       // name the host stored: the plug-in's base name
  int_T simMode;                   // SS_SIMMODE_...
  void* modelContext;              // further host pointer; empty when sizing from the command line
  int_T numSFcnParamsGiven;        // dialog parameters the host was given
  int32_T sizes[SS_NUM_SIZES];
  const char* errorStatus;         // constant text, never freed by the host

  int_T numInputPorts;
  int_T numOutputPorts;
  struct ssPortRecord* inputs;     // host-owned arrays, set by the port-count entries
  struct ssPortRecord* outputs;
  int_T numDWork;
  struct ssWorkRecord* dwork;      // host-owned, set by the work-record entry

  real_T sampleTimes[SS_MAX_SAMPLE_TIMES];
  real_T offsetTimes[SS_MAX_SAMPLE_TIMES];

  void* userData;

  struct ssHostEntries entries;
  struct ssMethods methods;
  struct ssCallArgs call;
};

// ---- misuse of a port or record index -------------------------------------
// A block that names a port or record that does not exist gets nothing
// usable back. The misuse is shown to the user: through the host's error
// dialog, or, in a block built without the dialog (SS_MISUSE_AS_ERROR_STATUS),
// as the error status.
#define SS_PORT_INDEX_MESSAGE "S-function port or work-record index out of range"

static inline void ssReportIndexMisuse(SimStruct* S) {
#if defined(SS_MISUSE_AS_ERROR_STATUS)
  S->root->errorStatus = SS_PORT_INDEX_MESSAGE;
#else
  (void)S;
  mxArray* msg = mxCreateString(SS_PORT_INDEX_MESSAGE);
  mexCallMATLAB(0, NULL, 1, &msg, "errordlg");
#endif
}

static inline struct ssPortRecord* ssInputPortRecord(SimStruct* S, int_T port) {
  if (port < 0 || port >= S->numInputPorts || S->inputs == NULL) {
    ssReportIndexMisuse(S);
    return NULL;
  }
  return &S->inputs[port];
}

static inline struct ssPortRecord* ssOutputPortRecord(SimStruct* S, int_T port) {
  if (port < 0 || port >= S->numOutputPorts || S->outputs == NULL) {
    ssReportIndexMisuse(S);
    return NULL;
  }
  return &S->outputs[port];
}

static inline struct ssWorkRecord* ssDWorkRecord(SimStruct* S, int_T i) {
  if (i < 0 || i >= S->numDWork || S->dwork == NULL) {
    ssReportIndexMisuse(S);
    return NULL;
  }
  return &S->dwork[i];
}

// ---- sizes words ------------------------------------------------------------
static inline void ssSetSizesWord(SimStruct* S, int_T word, int32_T value) {
  if (word >= 0 && word < SS_NUM_SIZES) S->sizes[word] = value;
}
static inline int32_T ssGetSizesWord(const SimStruct* S, int_T word) {
  return (word >= 0 && word < SS_NUM_SIZES) ? S->sizes[word] : 0;
}
static inline void ssSetNumContStates(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_CONT_STATES] = n; }
static inline void ssSetNumDiscStates(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_DISC_STATES] = n; }
static inline void ssSetNumSampleTimes(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_SAMPLE_TIMES] = n; }
static inline void ssSetNumSFcnParams(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_SFCN_PARAMS] = n; }
static inline int_T ssGetNumSFcnParams(const SimStruct* S) { return S->sizes[SS_SIZES_NUM_SFCN_PARAMS]; }
static inline int_T ssGetSFcnParamsCount(const SimStruct* S) { return S->numSFcnParamsGiven; }
static inline void ssSetNumRWork(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_RWORK] = n; }
static inline void ssSetNumIWork(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_IWORK] = n; }
static inline void ssSetNumPWork(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_PWORK] = n; }
static inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_NONSAMPLED_ZCS] = n; }
static inline void ssSetNumModes(SimStruct* S, int_T n) { S->sizes[SS_SIZES_NUM_MODES] = n; }
static inline void ssSetOptions(SimStruct* S, uint32_T options) {
  S->sizes[SS_SIZES_OPTIONS] = (int32_T)options;
}
static inline uint32_T ssGetOptions(const SimStruct* S) { return (uint32_T)S->sizes[SS_SIZES_OPTIONS]; }
// One of the four model checksum words (0 to 3), sizes words 15 to 18.
static inline void ssSetChecksumVal(SimStruct* S, int_T i, uint32_T value) {
  if (i >= 0 && i < 4) S->sizes[SS_SIZES_CHECKSUM0 + i] = (int32_T)value;
}

// ---- mode, host context, parameters ---------------------------------------
static inline int_T ssGetSimMode(const SimStruct* S) { return S->simMode; }
static inline void* ssGetModelContext(const SimStruct* S) { return S->modelContext; }
static inline const char* ssGetSFunctionName(const SimStruct* S) { return S->sfunctionName; }

// ---- error status (kept on the root) ---------------------------------------
static inline void ssSetErrorStatus(SimStruct* S, const char* msg) { S->root->errorStatus = msg; }
static inline const char* ssGetErrorStatus(const SimStruct* S) { return S->root->errorStatus; }

// ---- ports --------------------------------------------------------------------
static inline int_T ssSetNumInputPorts(SimStruct* S, int_T n) {
  return S->entries.setNumInputPorts != NULL && S->entries.setNumInputPorts(S, n);
}
static inline int_T ssSetNumOutputPorts(SimStruct* S, int_T n) {
  return S->entries.setNumOutputPorts != NULL && S->entries.setNumOutputPorts(S, n);
}
static inline int_T ssGetNumInputPorts(const SimStruct* S) { return S->numInputPorts; }
static inline int_T ssGetNumOutputPorts(const SimStruct* S) { return S->numOutputPorts; }

// A 1-D port dimension through the host's dimension entry; a host without
// one takes the width as given.
static inline int_T ssSetInputPortVectorDimension(SimStruct* S, int_T port, int_T width) {
  struct ssPortRecord* p = ssInputPortRecord(S, port);
  if (p == NULL) return 0;
  if (S->entries.setInputPortDimension != NULL) return S->entries.setInputPortDimension(S, port, width);
  p->width = width;
  return 1;
}
static inline int_T ssSetOutputPortVectorDimension(SimStruct* S, int_T port, int_T width) {
  struct ssPortRecord* p = ssOutputPortRecord(S, port);
  if (p == NULL) return 0;
  if (S->entries.setOutputPortDimension != NULL) return S->entries.setOutputPortDimension(S, port, width);
  p->width = width;
  return 1;
}

// Plain field setters. A port that does not exist gets the report and
// nothing is set.
#define SS_PORT_SETTER_(Dir, Name, field, type)                          \
  static inline void ssSet##Dir##Port##Name(SimStruct* S, int_T port,   \
                                            type v) {                   \
    struct ssPortRecord* p = ss##Dir##PortRecord(S, port);              \
    if (p != NULL) p->field = v;                                        \
  }
SS_PORT_SETTER_(Input, Width, width, int_T)
SS_PORT_SETTER_(Input, DataType, dataTypeId, DTypeId)
SS_PORT_SETTER_(Input, ComplexSignal, complexity, int_T)
SS_PORT_SETTER_(Input, DirectFeedThrough, directFeedThrough, int_T)
SS_PORT_SETTER_(Input, OptimOpts, optimOpts, int_T)
SS_PORT_SETTER_(Input, OverWritable, overWritable, int_T)
SS_PORT_SETTER_(Input, RequiredContiguous, requiredContiguous, int_T)
SS_PORT_SETTER_(Input, FrameData, frameData, int_T)
SS_PORT_SETTER_(Input, SampleTime, sampleTime, real_T)
SS_PORT_SETTER_(Input, OffsetTime, offsetTime, real_T)
SS_PORT_SETTER_(Output, Width, width, int_T)
SS_PORT_SETTER_(Output, DataType, dataTypeId, DTypeId)
SS_PORT_SETTER_(Output, ComplexSignal, complexity, int_T)
SS_PORT_SETTER_(Output, OptimOpts, optimOpts, int_T)
SS_PORT_SETTER_(Output, SampleTime, sampleTime, real_T)
SS_PORT_SETTER_(Output, OffsetTime, offsetTime, real_T)
#undef SS_PORT_SETTER_

static inline DTypeId ssGetInputPortDataType(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssInputPortRecord(S, port);
  return p != NULL ? p->dataTypeId : SS_DOUBLE;
}
static inline DTypeId ssGetOutputPortDataType(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssOutputPortRecord(S, port);
  return p != NULL ? p->dataTypeId : SS_DOUBLE;
}
static inline int_T ssGetInputPortWidth(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssInputPortRecord(S, port);
  return p != NULL ? p->width : 0;
}
static inline int_T ssGetOutputPortWidth(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssOutputPortRecord(S, port);
  return p != NULL ? p->width : 0;
}

// Per-element pointers of an input port, valid during the step.
static inline InputPtrsType ssGetInputPortSignalPtrs(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssInputPortRecord(S, port);
  return p != NULL ? (InputPtrsType)p->signalPtrs : NULL;
}
static inline InputRealPtrsType ssGetInputPortRealSignalPtrs(SimStruct* S, int_T port) {
  return (InputRealPtrsType)ssGetInputPortSignalPtrs(S, port);
}
static inline InputBooleanPtrsType ssGetInputPortBooleanSignalPtrs(SimStruct* S, int_T port) {
  return (InputBooleanPtrsType)ssGetInputPortSignalPtrs(S, port);
}
// Contiguous data of an input port that demanded contiguity.
static inline const void* ssGetInputPortSignal(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssInputPortRecord(S, port);
  return p != NULL ? (const void*)p->signal : NULL;
}
static inline void* ssGetOutputPortSignal(SimStruct* S, int_T port) {
  struct ssPortRecord* p = ssOutputPortRecord(S, port);
  return p != NULL ? p->signal : NULL;
}
static inline real_T* ssGetOutputPortRealSignal(SimStruct* S, int_T port) {
  return (real_T*)ssGetOutputPortSignal(S, port);
}

// ---- sample times -------------------------------------------------------------
static inline void ssSetSampleTime(SimStruct* S, int_T i, real_T t) {
  if (i >= 0 && i < SS_MAX_SAMPLE_TIMES) S->sampleTimes[i] = t;
}
static inline void ssSetOffsetTime(SimStruct* S, int_T i, real_T t) {
  if (i >= 0 && i < SS_MAX_SAMPLE_TIMES) S->offsetTimes[i] = t;
}

// ---- work records ---------------------------------------------------------------
static inline int_T ssSetNumDWork(SimStruct* S, int_T n) {
  return S->entries.setNumDWork != NULL && S->entries.setNumDWork(S, n);
}
static inline int_T ssGetNumDWork(const SimStruct* S) { return S->numDWork; }
static inline void ssSetDWorkName(SimStruct* S, int_T i, const char* name) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  if (r != NULL) r->name = name;
}
static inline void ssSetDWorkWidth(SimStruct* S, int_T i, int_T width) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  if (r != NULL) r->width = width;
}
static inline void ssSetDWorkDataType(SimStruct* S, int_T i, DTypeId id) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  if (r != NULL) r->dataTypeId = id;
}
static inline void ssSetDWorkUsedAsDState(SimStruct* S, int_T i, int_T used) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  if (r != NULL) r->usedAsDState = used;
}
static inline int_T ssGetDWorkWidth(SimStruct* S, int_T i) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  return r != NULL ? r->width : 0;
}
static inline void* ssGetDWork(SimStruct* S, int_T i) {
  struct ssWorkRecord* r = ssDWorkRecord(S, i);
  return r != NULL ? r->data : NULL;
}

// ---- user data -------------------------------------------------------------------
static inline void ssSetUserData(SimStruct* S, void* p) { S->userData = p; }
static inline void* ssGetUserData(const SimStruct* S) { return S->userData; }

// ---- generic requests --------------------------------------------------------------
// The result is the host's; a host without the entry skips the request.
static inline void ssGenericRequest(SimStruct* S, int_T request, int_T intArg, void* ptr) {
  if (S->entries.genericRequest != NULL) (void)S->entries.genericRequest(S, request, intArg, ptr);
}

#endif
