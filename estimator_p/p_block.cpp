// The P-class estimator block. One source, built once per deliverable (see
// builds/): the build gives S_FUNCTION_NAME, PMU_SAMPLE_RATE and the four
// PMU_MODEL_CHECKSUM words. Registration, start-up, initial conditions, the
// unit-delay update and termination are the estimators' shared methods on
// the P-class records; this source adds the step.
#include <array>

#include "estimator_m/build_parameters.h"
#include "estimator_m/estimator_block.h"
#include "estimator_m/work_record_table.h"
#include "estimator_p/p_records.h"
#include "estimator_p/p_step.h"
#include "host/sfun/simstruc.h"

namespace {

constexpr pmu::EstimatorBuild kBuild =
    estimatorBuild(pmu::p::kPRecordTable, pmu::p::kStartUpClearOrder, sizeof(pmu::p::BlockSignals));

}  // namespace

#include "estimator_m/estimator_block_methods.h"

// The step: every stage on every call, in this order. On entry the previous
// step's per-sample values, which the report interpolates from; the seven
// outputs are written in stage 10, before the tracked frequency, the settle
// timers and the frequency kept for the next step.
static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  using namespace pmu::p;
  BlockSignals& out = *static_cast<BlockSignals*>(pmu::instanceSignals(S));
  const pmu::ReportableValues previous = pmu::readFourDoubleRecord<pmu::ReportableValues>(S, kSampleValuesRecord);
  PStep p;

  pmu::bankSelectionStage<PClass>(S, p, out);                         // 1
  pmu::bankTuningStage<PClass>(S, p, out, kRate);                     // 2
  pmu::timeBaseStage<PClass>(S, p, out);                              // 3
  pmu::magnitudeCalibrationStage<PClass>(S, p, out);                  // 4
  correctionFactorStage(S, p, out, kRate);                            // 5
  const std::array<double, kPhaseCount> samples = pmu::readPhaseSamples(S);
  demodulationStage<kBankA>(S, samples, p, out, kRate);               // 6
  demodulationStage<kBankB>(S, samples, p, out, kRate);
  correctionStage(p, out);                                            // 7
  frequencyPathStage<kBankA>(S, p, out, kRate);                       // 8
  frequencyPathStage<kBankB>(S, p, out, kRate);
  frequencyStage(p, out);                                             // 9
  pmu::reportingStage<PClass>(S, previous, p, out);                   // 10
  pmu::bankEdgeStage<PClass>(p, out);                                 // 11
  trackedFrequencyStage(S, p, out, kRate);                            // 12
  pmu::settleStage<PClass>(p, p.secondWindowMultiplier, out, kRate);  // 13
  keptFrequencyStage(p, out);                                         // 14
}

#include "host/glue/sfunction_entry.h"
