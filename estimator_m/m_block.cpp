// The M-class estimator block. One source, built once per deliverable (see
// builds/): the build gives S_FUNCTION_NAME, PMU_SAMPLE_RATE and the four
// PMU_MODEL_CHECKSUM words; every rate-dependent constant follows from the
// rate at compile time, and the model name of the diagnostic from the
// S-function name.
#include <string_view>

#include "estimator_m/diagnostic.h"
#include "estimator_m/estimator_block.h"
#include "estimator_m/m_records.h"
#include "estimator_m/rate_constants.h"
#include "host/sfun/simstruc.h"

#if !defined(PMU_SAMPLE_RATE)
#error "PMU_SAMPLE_RATE must give the build's sampling rate in Hz"
#endif
#if !defined(PMU_MODEL_CHECKSUM0) || !defined(PMU_MODEL_CHECKSUM1) || !defined(PMU_MODEL_CHECKSUM2) || \
    !defined(PMU_MODEL_CHECKSUM3)
#error "PMU_MODEL_CHECKSUM0 to PMU_MODEL_CHECKSUM3 must give the build's model checksum words"
#endif

#define MDL_START
#define MDL_INITIALIZE_CONDITIONS
#define MDL_UPDATE

#define PMU_M_STRINGIFY_INNER_(x) #x
#define PMU_M_STRINGIFY_(x) PMU_M_STRINGIFY_INNER_(x)

namespace {

constexpr pmu::RateConstants kRate = pmu::makeRateConstants(PMU_SAMPLE_RATE);

constexpr std::string_view kSFunctionName = PMU_M_STRINGIFY_(S_FUNCTION_NAME);
static_assert(pmu::hasSFunctionSuffix(kSFunctionName), "an estimator's S-function name ends in _sf");
constexpr std::string_view kModelName = pmu::modelNameOf(kSFunctionName);
constexpr auto kDiagnostic = pmu::makeMultiExecDiagnostic<kModelName.size()>(kModelName);

constexpr pmu::EstimatorBuild kBuild{
    pmu::m::kMRecordTable,
    pmu::m::kStartUpClearOrder,
    sizeof(pmu::m::BlockSignals),
    kRate,
    {PMU_MODEL_CHECKSUM0, PMU_MODEL_CHECKSUM1, PMU_MODEL_CHECKSUM2, PMU_MODEL_CHECKSUM3},
    kDiagnostic.data(),
};

}  // namespace

static void mdlInitializeSizes(SimStruct* S) { pmu::registerEstimatorBlock(S, kBuild); }

static void mdlInitializeSampleTimes(SimStruct* S) { pmu::setEstimatorSampleTime(S, kBuild); }

static void mdlStart(SimStruct* S) { pmu::startEstimatorInstance(S, kBuild); }

static void mdlInitializeConditions(SimStruct* S) { pmu::initializeEstimatorStates(S, kBuild); }

// The step frame: the signals of this instance, and the previous step's
// per-sample values, read before anything else (the report interpolates
// from them). The measurement stages come here; until then no output is
// written and the host's zeros stand.
static void mdlOutputs(SimStruct* S, int_T tid) {
  (void)tid;
  pmu::m::BlockSignals* signals = static_cast<pmu::m::BlockSignals*>(pmu::instanceSignals(S));
  const pmu::m::ReportValues previous = pmu::m::readReportValues(S, pmu::m::kSampleValuesRecord);
  (void)signals;
  (void)previous;
}

static void mdlUpdate(SimStruct* S, int_T tid) {
  (void)tid;
  pmu::updateEstimatorStates(S, kBuild);
}

static void mdlTerminate(SimStruct* S) { pmu::terminateEstimatorInstance(S); }

#include "host/glue/sfunction_entry.h"
