// The parameters of one estimator deliverable, from the definitions with
// which its build compiles the class's block source (builds/ and
// cmake/Deliverables.cmake): S_FUNCTION_NAME, PMU_SAMPLE_RATE and the four
// words PMU_MODEL_CHECKSUM0 to PMU_MODEL_CHECKSUM3. Every rate-dependent
// constant follows from the rate at compile time, and the model name of the
// diagnostic from the S-function name.
//
// Included by a block source only: what it defines belongs to that one
// translation unit, one deliverable.
#ifndef PMU_ESTIMATOR_M_BUILD_PARAMETERS_H
#define PMU_ESTIMATOR_M_BUILD_PARAMETERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "estimator_m/diagnostic.h"
#include "estimator_m/estimator_block.h"
#include "estimator_m/rate_constants.h"
#include "estimator_m/work_record_table.h"

#if !defined(S_FUNCTION_NAME)
#error "S_FUNCTION_NAME must name the deliverable"
#endif
#if !defined(PMU_SAMPLE_RATE)
#error "PMU_SAMPLE_RATE must give the build's sampling rate in Hz"
#endif
#if !defined(PMU_MODEL_CHECKSUM0) || !defined(PMU_MODEL_CHECKSUM1) || !defined(PMU_MODEL_CHECKSUM2) || \
    !defined(PMU_MODEL_CHECKSUM3)
#error "PMU_MODEL_CHECKSUM0 to PMU_MODEL_CHECKSUM3 must give the build's model checksum words"
#endif

#define PMU_BUILD_STRINGIFY_INNER_(x) #x
#define PMU_BUILD_STRINGIFY_(x) PMU_BUILD_STRINGIFY_INNER_(x)

namespace {

constexpr pmu::RateConstants kRate = pmu::makeRateConstants(PMU_SAMPLE_RATE);

constexpr std::string_view kSFunctionName = PMU_BUILD_STRINGIFY_(S_FUNCTION_NAME);
static_assert(pmu::hasSFunctionSuffix(kSFunctionName), "an estimator's S-function name ends in _sf");
constexpr std::string_view kModelName = pmu::modelNameOf(kSFunctionName);
constexpr auto kDiagnostic = pmu::makeMultiExecDiagnostic<kModelName.size()>(kModelName);

constexpr std::array<uint32_t, 4> kModelChecksumWords{PMU_MODEL_CHECKSUM0, PMU_MODEL_CHECKSUM1, PMU_MODEL_CHECKSUM2,
                                                      PMU_MODEL_CHECKSUM3};

// This deliverable's EstimatorBuild for a class's records, start-up clear
// order and BlockSignals size.
constexpr pmu::EstimatorBuild estimatorBuild(std::span<const pmu::WorkRecordEntry> records,
                                             std::span<const int16_t> startUpClearOrder, std::size_t signalsBytes) {
  return pmu::EstimatorBuild{records, startUpClearOrder, signalsBytes, kRate, kModelChecksumWords, kDiagnostic.data()};
}

}  // namespace

#endif  // PMU_ESTIMATOR_M_BUILD_PARAMETERS_H
