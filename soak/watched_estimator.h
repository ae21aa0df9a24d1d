// An estimator deliverable on the simulation host (test::EstimatorRun) with
// its counter records watched: every ring write index and pulse counter,
// found from what the block registered, so that their ranges can be checked
// after any step, and the activeBank state, to see the banks hand over.
#ifndef PMU_SOAK_WATCHED_ESTIMATOR_H
#define PMU_SOAK_WATCHED_ESTIMATOR_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/sim/sim_host.h"
#include "tests/support/estimator_run.h"

namespace pmu::soak {

using test::EstimatorClass;
using test::EstimatorInputs;
using test::EstimatorOutputs;

struct EstimatorBuild {
  EstimatorClass estimatorClass;
  std::int32_t sampleRate;
};

inline constexpr std::array<EstimatorBuild, 10> kEstimatorBuilds{{
    {EstimatorClass::M, 4000},
    {EstimatorClass::M, 4800},
    {EstimatorClass::M, 10000},
    {EstimatorClass::M, 12800},
    {EstimatorClass::M, 15360},
    {EstimatorClass::P, 4000},
    {EstimatorClass::P, 4800},
    {EstimatorClass::P, 10000},
    {EstimatorClass::P, 12800},
    {EstimatorClass::P, 15360},
}};

inline std::string deliverableOf(const EstimatorBuild& b) {
  return test::estimatorDeliverable(b.estimatorClass, b.sampleRate);
}
inline void PrintTo(const EstimatorBuild& b, std::ostream* os) { *os << deliverableOf(b); }

// A work record whose value must stay in [0, limit - 1]: a ring's write
// index (limit: the ring's length) or a pulse counter (limit:
// PulsePeriodSamples).
struct CounterRecord {
  int record = 0;
  std::int32_t limit = 0;
  bool ringIndex = false;  // else a pulse counter
};

// The counter records of an estimator from its registration. By kind, the
// records come in this order: double states, the rings (doubles, not
// states), int32 states, the int32 pulse counters (not states), the rings'
// write indices in ring order (the host's integer type), boolean states.
// Throws std::runtime_error when the registration does not have that shape.
std::vector<CounterRecord> counterRecords(const sim::Registration& r, std::int32_t pulsePeriodSamples);

// The activeBank state record of a class.
int activeBankRecord(EstimatorClass c);

// A sized and started estimator instance.
class WatchedEstimator {
 public:
  explicit WatchedEstimator(const EstimatorBuild& build);

  EstimatorOutputs step(const EstimatorInputs& in) { return run_.step(in); }
  // The seven output buffers' bytes, in port order, appended to `out`.
  void appendOutputBytes(std::vector<std::byte>& out) const;

  // nullopt while every counter record is in its range; otherwise which
  // record is not, with its value.
  std::optional<std::string> counterOutOfRange() const;
  bool activeBank() const { return *activeBank_ != std::byte{0}; }
  // ReportStrobe's byte as the block wrote it.
  std::uint8_t reportStrobeByte() const { return std::to_integer<std::uint8_t>(*strobe_); }

  void terminate() { run_.block.terminate(); }

 private:
  struct WatchedCounter {
    const std::byte* data;
    CounterRecord record;
  };

  test::EstimatorRun run_;
  std::vector<WatchedCounter> counters_;
  const std::byte* activeBank_ = nullptr;
  const std::byte* strobe_ = nullptr;
};

}  // namespace pmu::soak

#endif  // PMU_SOAK_WATCHED_ESTIMATOR_H
