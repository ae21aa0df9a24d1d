// The M-class estimator block. One source, built once per deliverable (see
// builds/): the build gives S_FUNCTION_NAME, PMU_SAMPLE_RATE and the four
// PMU_MODEL_CHECKSUM words. Registration, start-up, initial conditions, the
// unit-delay update and termination are the estimators' shared methods on
// the M-class records; this source adds the step.
#include <array>

#include "estimator_m/build_parameters.h"
#include "estimator_m/estimator_block.h"
#include "estimator_m/m_records.h"
#include "estimator_m/m_step.h"
#include "host/sfun/simstruc.h"

namespace {

constexpr pmu::EstimatorBuild kBuild =
    estimatorBuild(pmu::m::kMRecordTable, pmu::m::kStartUpClearOrder, sizeof(pmu::m::BlockSignals));

}  // namespace

#include "estimator_m/estimator_block_methods.h"

// The step frame: every stage on every call, in this order. On entry the
// previous step's per-sample values, which the report interpolates from;
// the seven outputs are written in stage 13, before the settle timers and
// the frequencies kept for the next step.
static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  using namespace pmu::m;
  BlockSignals& out = *static_cast<BlockSignals*>(pmu::instanceSignals(S));
  const ReportValues previous = readReportValues(S, kSampleValuesRecord);
  MStep m;

  bankSelectionStage(S, m, out);             // 1
  bankTuningStage(S, m, out, kRate);         // 2
  timeBaseStage(S, m, out);                  // 3
  magnitudeCalibrationStage(S, m, out);      // 4
  oscillatorAdvanceStage(S, m, out, kRate);  // 5
  phaseCalibrationStage(S, m, out);          // 6
  const std::array<double, kPhaseCount> samples = pmu::readPhaseSamples(S);
  for (const int bank : {kBankA, kBankB}) {  // bank A, then 10: bank B the same
    pulseStage(S, bank, m, out, kRate);                  // 7
    demodulationStage(S, bank, samples, m, out, kRate);  // 8
    frequencyPathStage(S, bank, m, out, kRate);          // 9
  }
  correctionStage(m, out);                   // 11
  frequencyStage(m, out);                    // 12
  reportingStage(S, previous, m, out);       // 13
  negationStage(m, out);                     // 14
  settleStage(m, out, kRate);                // 15
  keptFrequencyStage(m, out);                // 16
}

#include "host/glue/sfunction_entry.h"
