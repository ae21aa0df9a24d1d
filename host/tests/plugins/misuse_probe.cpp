// A block that names ports and records that do not exist, for the host's
// tests of the accessors' index checks. Each misuse is shown through the
// host's error dialog and yields nothing usable; the probe writes what it
// got back into its output so that tests can see it.
//
// Registration: one double input and one output of kNumProbes doubles, set
// correctly, plus three misuses (an input port, an output port and a work
// record that do not exist). Each step: kNumProbes misused reads; output
// element k is 1.0 when read k gave nothing usable.
#include "host/sfun/simstruc.h"

enum { kNumProbes = 6 };

static void mdlInitializeSizes(SimStruct* S) {
  ssSetNumSFcnParams(S, 0);
  if (!ssSetNumInputPorts(S, 1)) return;
  ssSetInputPortWidth(S, 0, 1);
  ssSetInputPortRequiredContiguous(S, 0, 1);
  if (!ssSetNumOutputPorts(S, 1)) return;
  ssSetOutputPortWidth(S, 0, kNumProbes);

  ssSetInputPortWidth(S, 1, 7);
  ssSetOutputPortDataType(S, -1, SS_INT32);
  ssSetDWorkName(S, 0, "DWORK0");
  ssSetNumSampleTimes(S, 1);
}

static void mdlInitializeSampleTimes(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, 0.0);
}

static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  real_T* y = ssGetOutputPortRealSignal(S, 0);
  y[0] = ssGetInputPortSignal(S, 1) == NULL;
  y[1] = ssGetInputPortSignalPtrs(S, -1) == NULL;
  y[2] = ssGetOutputPortSignal(S, 1) == NULL;
  y[3] = ssGetInputPortWidth(S, 2) == 0;
  y[4] = ssGetDWork(S, 0) == NULL;
  y[5] = ssGetDWorkWidth(S, -3) == 0;
}

static void mdlTerminate(SimStruct* S) { (void)S; }

#include "host/glue/sfunction_entry.h"
