// What the two estimator classes do alike as host blocks: registration,
// the sample time, instance data, start-up, initial conditions, the
// unit-delay update and termination. A class describes its records and its
// build in an EstimatorBuild; its block methods hand that to the functions
// here.
#ifndef PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_H
#define PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "estimator_m/instance_memory.h"
#include "estimator_m/numeric.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/work_record_table.h"
#include "host/sfun/simstruc.h"

namespace pmu {

struct PortSpec {
  int_T width;
  DTypeId type;
};

// PhaseSamples, SampleClock, MagnitudeCoefficients, PhaseCoefficients,
// ReportRate, HoldReported.
inline constexpr PortSpec kEstimatorInputs[] = {
    {3, SS_DOUBLE}, {1, SS_DOUBLE}, {3, SS_DOUBLE}, {3, SS_DOUBLE}, {1, SS_DOUBLE}, {1, SS_BOOLEAN},
};
// TimeTag, Magnitude, Angle, Frequency, Rocof, ReportStrobe, ReportRateInUse.
inline constexpr PortSpec kEstimatorOutputs[] = {
    {1, SS_DOUBLE}, {1, SS_DOUBLE}, {1, SS_DOUBLE}, {1, SS_DOUBLE}, {1, SS_DOUBLE}, {1, SS_BOOLEAN}, {1, SS_INT32},
};

inline constexpr uint32_t kEstimatorOptions = 0x100u | 0x800u;

inline constexpr char kAllocationErrorMessage[] = "memory allocation error in generated S-Function";

// One class built for one SampleRate.
struct EstimatorBuild {
  std::span<const WorkRecordEntry> records;
  std::span<const int16_t> startUpClearOrder;
  std::size_t signalsBytes;  // sizeof the class's BlockSignals
  RateConstants rate;
  std::array<uint32_t, 4> modelChecksumWords;
  const char* diagnostic;  // NUL-terminated, constant
};

// ---------------------------------------------------------------------------
// Registration

// mdlInitializeSizes. Ends at once where the host refuses a port count, a
// port width or the number of work records, and before the options when
// dialog parameters were given or an error status is set.
inline void registerEstimatorBlock(SimStruct* S, const EstimatorBuild& build) {
  ssSetNumSampleTimes(S, 1);
  ssSetNumContStates(S, 0);
  ssSetNumNonsampledZCs(S, 0);

  // A host that only sizes the block gets no type ids.
  const bool sizesOnly = ssGetSimMode(S) == SS_SIMMODE_SIZES_CALL_ONLY;
  const double sampleTime = build.rate.sampleTime;

  if (!ssSetNumOutputPorts(S, static_cast<int_T>(std::size(kEstimatorOutputs)))) return;
  for (int_T port = 0; port < static_cast<int_T>(std::size(kEstimatorOutputs)); ++port) {
    if (!ssSetOutputPortVectorDimension(S, port, kEstimatorOutputs[port].width)) return;
    if (!sizesOnly) ssSetOutputPortDataType(S, port, kEstimatorOutputs[port].type);
    ssSetOutputPortSampleTime(S, port, sampleTime);
    ssSetOutputPortOffsetTime(S, port, 0.0);
    ssSetOutputPortOptimOpts(S, port, 1);
  }

  if (!ssSetNumInputPorts(S, static_cast<int_T>(std::size(kEstimatorInputs)))) return;
  for (int_T port = 0; port < static_cast<int_T>(std::size(kEstimatorInputs)); ++port) {
    if (!ssSetInputPortVectorDimension(S, port, kEstimatorInputs[port].width)) return;
    if (!sizesOnly) ssSetInputPortDataType(S, port, kEstimatorInputs[port].type);
    ssSetInputPortDirectFeedThrough(S, port, 1);
    ssSetInputPortSampleTime(S, port, sampleTime);
    ssSetInputPortOffsetTime(S, port, 0.0);
    ssSetInputPortOverWritable(S, port, 0);
    ssSetInputPortOptimOpts(S, port, 0);
  }

  ssSetSizesWord(S, SS_SIZES_WORD30, 1);

  if (!ssSetNumDWork(S, static_cast<int_T>(build.records.size()))) return;
  registerWorkRecords(S, build.records, build.rate);

  ssSetNumSFcnParams(S, 0);
  if (ssGetSFcnParamsCount(S) != ssGetNumSFcnParams(S) || ssGetErrorStatus(S) != NULL) return;

  ssSetOptions(S, kEstimatorOptions);

  // Results are the host's; the two flags only while the block sits in a
  // model.
  boolean_T no = 0;
  const bool inModel = ssGetModelContext(S) != NULL;
  if (inModel) ssGenericRequest(S, SS_GENERIC_REQUEST_197, 0, &no);
  ssGenericRequest(S, SS_GENERIC_REQUEST_DIAGNOSTIC, 0, const_cast<char*>(build.diagnostic));
  if (inModel) ssGenericRequest(S, SS_GENERIC_REQUEST_207, 0, &no);
}

// mdlInitializeSampleTimes: one discrete sample time, offset 0.
inline void setEstimatorSampleTime(SimStruct* S, const EstimatorBuild& build) {
  ssSetSampleTime(S, 0, build.rate.sampleTime);
  ssSetOffsetTime(S, 0, 0.0);
}

// ---------------------------------------------------------------------------
// Instance data

// On the user-data slot from start-up to termination. Slot 0 owns the
// BlockSignals; the other two stay empty.
struct InstanceHolder {
  void* slots[3];
};

// Holder first, attached at once, then the signals into slot 0, zeroed;
// then the checksum words into sizes words 15 to 18. A failed allocation
// sets the error status and ends it there: after a failed signals
// allocation the holder stays attached with slot 0 empty. Returns 0.
inline int allocateInstanceData(SimStruct* S, const EstimatorBuild& build) {
  InstanceHolder* holder = static_cast<InstanceHolder*>(allocateInstanceMemory(sizeof(InstanceHolder)));
  if (holder == NULL) {
    ssSetErrorStatus(S, kAllocationErrorMessage);
    return 0;
  }
  for (void*& slot : holder->slots) slot = NULL;
  ssSetUserData(S, holder);

  void* signals = allocateInstanceMemory(build.signalsBytes);
  if (signals == NULL) {
    ssSetErrorStatus(S, kAllocationErrorMessage);
    return 0;
  }
  holder->slots[0] = signals;
  std::memset(signals, 0, build.signalsBytes);

  for (int_T i = 0; i < static_cast<int_T>(build.modelChecksumWords.size()); ++i) {
    ssSetChecksumVal(S, i, build.modelChecksumWords[static_cast<std::size_t>(i)]);
  }
  return 0;
}

// The BlockSignals of a started instance (no test: a step requires a start
// that set no error status).
inline void* instanceSignals(SimStruct* S) { return static_cast<InstanceHolder*>(ssGetUserData(S))->slots[0]; }

// ---------------------------------------------------------------------------
// Lifecycle

// mdlStart: non-finite values, instance data, then (unless an error status
// is set, by the allocation or anything earlier) every ring, write index
// and pulse counter cleared in the class's order. Writes no state record.
inline void startEstimatorInstance(SimStruct* S, const EstimatorBuild& build) {
  initNonFinites();
  (void)allocateInstanceData(S, build);
  if (ssGetErrorStatus(S) != NULL) return;
  clearRecordsInOrder(S, build.records, build.startUpClearOrder, build.rate);
}

// mdlInitializeConditions: every state record to its initial value; rings,
// write indices, counters and the signals are left alone.
inline void initializeEstimatorStates(SimStruct* S, const EstimatorBuild& build) {
  initializeStateRecords(S, build.records);
}

// mdlUpdate: the unit delays of the step, from the signals. Build is the
// block source's constant kBuild, whose table the copies are unrolled from;
// flattened, so that every accessor is inlined and its range test folds.
template <const EstimatorBuild& Build>
[[gnu::flatten]] inline void updateEstimatorStates(SimStruct* S) {
  copyStateRecords<Build>(S, instanceSignals(S));
}

// mdlTerminate: frees what is attached; safe in any state and repeated.
inline void terminateEstimatorInstance(SimStruct* S) {
  InstanceHolder* holder = static_cast<InstanceHolder*>(ssGetUserData(S));
  if (holder != NULL && holder->slots[0] != NULL) {
    releaseInstanceMemory(holder->slots[0]);
    holder->slots[0] = NULL;
  }
  if (holder != NULL) {
    releaseInstanceMemory(holder);
    ssSetUserData(S, NULL);
  }
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_ESTIMATOR_BLOCK_H
