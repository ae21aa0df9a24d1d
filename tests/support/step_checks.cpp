/*
 * Compares the work records byte for byte around a single FLAG 104 call, and names tests by their
 * rate.
 */
#include "tests/support/step_checks.h"

#include <cstddef>
#include <optional>

namespace pmu::test {

std::string rateName(const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param) + "Hz"; }

void expectOutputsLeaveEveryStateRecord(EstimatorRun& run, std::span<const WorkRecordEntry> table,
                                        const EstimatorInputs& in) {
  const int count = static_cast<int>(table.size());
  // Copies taken before the call, indexed like the table, so entry k is compared with its own
  // earlier bytes.
  std::vector<std::vector<std::byte>> before;
  for (int k = 0; k < count; ++k) {
    const auto bytes = run.block.workRecordBytes(k);
    before.emplace_back(bytes.begin(), bytes.end());
  }
  run.setInputs(in);
  ASSERT_EQ(run.block.sendFlag(104), std::nullopt);
  for (int k = 0; k < count; ++k) {
    // Records of other roles may change during outputs, so they are not compared.
    if (table[static_cast<size_t>(k)].role != RecordRole::State) continue;
    const auto bytes = run.block.workRecordBytes(k);
    EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), before[static_cast<size_t>(k)]) << "DWORK" << k;
  }
}

}  // namespace pmu::test
