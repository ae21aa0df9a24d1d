/*
 * Finds the counters of a simulated estimator from what its block registered, and checks their
 * values between steps. The constructor validates the registration, works out a limit for each
 * counter and keeps pointers into the block's own buffers. The const methods read through those
 * pointers or the output ports, so they show what the latest step left. A registration of another
 * shape makes construction throw.
 */
#include "soak/watched_estimator.h"

#include <cstring>
#include <stdexcept>

#include "estimator_m/m_records.h"
#include "estimator_m/rate_constants.h"
#include "estimator_p/p_records.h"

namespace pmu::soak {

// Walks the work records once, queueing ring lengths as they come and giving the next unused one
// to each write index. Rings of 80 and 160 followed by two indices yield limits 80 and 160. The
// pairing rests on order alone, so rings and their indices must be registered in the same
// sequence.
std::vector<CounterRecord> counterRecords(const sim::Registration& r, std::int32_t pulsePeriodSamples) {
  std::vector<int> ringLengths;
  std::vector<CounterRecord> counters;
  std::size_t indexCount = 0;
  for (std::size_t k = 0; k < r.workRecords.size(); ++k) {
    const sim::WorkRecordInfo& w = r.workRecords[k];
    const int record = static_cast<int>(k);
    if (w.state) continue;
    if (w.dataType != SS_DOUBLE && w.width != 1) {
      throw std::runtime_error("work record " + std::to_string(k) + ": a counter of width " + std::to_string(w.width));
    }
    switch (w.dataType) {
      case SS_DOUBLE:
        ringLengths.push_back(w.width);
        break;
      case SS_INT32:
        counters.push_back(CounterRecord{record, pulsePeriodSamples, false});
        break;
      case SS_INTEGER:
        if (indexCount >= ringLengths.size()) {
          throw std::runtime_error("work record " + std::to_string(k) + ": a write index without a ring");
        }
        counters.push_back(CounterRecord{record, ringLengths[indexCount++], true});
        break;
      default:
        throw std::runtime_error("work record " + std::to_string(k) + ": a non-state record of type " +
                                 sim::dataTypeName(w.dataType));
    }
  }
  // A ring left without an index would go unwatched, so the counts must match; a registration with
  // no ring is refused too.
  if (ringLengths.empty() || indexCount != ringLengths.size()) {
    throw std::runtime_error(std::to_string(ringLengths.size()) + " rings but " + std::to_string(indexCount) +
                             " write indices");
  }
  return counters;
}

int activeBankRecord(EstimatorClass c) {
  return c == EstimatorClass::M ? m::kActiveBankRecord : p::kActiveBankRecord;
}

WatchedEstimator::WatchedEstimator(const EstimatorBuild& build) : run_(build.estimatorClass, build.sampleRate) {
  sim::Instance& block = run_.block;
  const sim::Registration r = block.describe();
  // Compared exactly: the block must register the very double that 1.0 / rate gives, not a rounded
  // decimal.
  if (r.sampleTime != run_.sampleTime) {
    throw std::runtime_error(deliverableOf(build) + ": the registered sample time is not 1 / SampleRate");
  }
  const std::int32_t pulsePeriod = makeRateConstants(build.sampleRate).pulsePeriodSamples;
  for (const CounterRecord& c : counterRecords(r, pulsePeriod)) {
    // The address is kept, not the value, so a later check sees the counter as it is then.
    counters_.push_back(WatchedCounter{block.workRecordBytes(c.record).data(), c});
  }
  const int active = activeBankRecord(build.estimatorClass);
  const sim::WorkRecordInfo& a = r.workRecords.at(static_cast<std::size_t>(active));
  if (a.dataType != SS_BOOLEAN || a.width != 1 || !a.state) {
    throw std::runtime_error(deliverableOf(build) + ": record " + std::to_string(active) + " is not a boolean state");
  }
  activeBank_ = block.workRecordBytes(active).data();
  strobe_ = block.outputBytes(5).data();
}

void WatchedEstimator::appendOutputBytes(std::vector<std::byte>& out) const {
  for (int port = 0; port < 7; ++port) {
    const std::span<const std::byte> b = run_.block.outputBytes(port);
    out.insert(out.end(), b.begin(), b.end());
  }
}

std::optional<std::string> WatchedEstimator::counterOutOfRange() const {
  for (const WatchedCounter& c : counters_) {
    std::int32_t v;
    std::memcpy(&v, c.data, sizeof v);
    // The limit itself is already outside: a ring of 80 allows 0 to 79.
    if (v < 0 || v >= c.record.limit) {
      return std::string(c.record.ringIndex ? "write index" : "pulse counter") + " record " +
             std::to_string(c.record.record) + " = " + std::to_string(v) + ", outside [0, " +
             std::to_string(c.record.limit - 1) + "]";
    }
  }
  return std::nullopt;
}

}  // namespace pmu::soak
