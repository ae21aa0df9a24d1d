// The golden runs of the 4800 Hz P-class deliverable, bit for bit: through
// pmusim on the golden input files, and through the simulation host with
// the block's signals spoilt before every step, which a step that read a
// signal before writing it, or left one unwritten for the update, would
// show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "estimator_p/p_records.h"
#include "estimator_p/tests/p_block_run.h"
#include "tests/support/csv_table.h"
#include "tests/support/program_run.h"

namespace pmu::test {
namespace {

const std::string kGoldenDir = PMU_TEST_GOLDEN_DIR;
const std::string kPmusim = PMU_TEST_PMUSIM;

std::string goldenInput(const std::string& name) { return kGoldenDir + "/" + name + ".in.csv"; }
std::string goldenOutput(const std::string& name) { return kGoldenDir + "/" + name + ".P_4800.out.csv"; }

class PGolden : public ::testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Runs, PGolden,
                         ::testing::Values("offnominal_53hz_hold", "calibrated_rate_change", "hostile_finite"));

TEST_P(PGolden, PmusimReproducesTheGoldenOutput) {
  const std::string name = GetParam();
  ScratchDirectory dir("p_golden_test");
  const std::string out = dir.file(name + ".out.csv");
  const ProgramResult r =
      runProgram(kPmusim, {"run", pDeliverable(4800), "--input", goldenInput(name), "--output", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::optional<std::string> difference = compareCsvFiles(out, goldenOutput(name));
  EXPECT_FALSE(difference.has_value()) << *difference;
}

TEST_P(PGolden, SpoiltSignalsBeforeEveryStepChangeNothing) {
  const CsvTable input = readCsvTable(goldenInput(GetParam()));
  const CsvTable golden = readCsvTable(goldenOutput(GetParam()));
  ASSERT_EQ(input.rows.size(), golden.rows.size());
  PBlockRun run(4800);
  for (size_t n = 0; n < input.rows.size(); ++n) {
    const std::vector<double>& row = input.rows[n];
    PInputs in;
    in.samples = {row[0], row[1], row[2]};
    in.sampleClock = row[3];
    in.magnitudeCoefficients = {row[4], row[5], row[6]};
    in.phaseCoefficients = {row[7], row[8], row[9]};
    in.reportRate = row[10];
    in.holdReported = row[11] != 0.0;
    std::memset(&run.signals(), 0x5A, sizeof(p::BlockSignals));
    const POutputs out = run.step(in);
    const double got[7] = {out.timeTag,  out.magnitude, out.angle, out.frequency, out.rocof,
                           out.strobe ? 1.0 : 0.0, static_cast<double>(out.reportRateInUse)};
    for (size_t i = 0; i < 7; ++i) {
      ASSERT_TRUE(sameValue(got[i], golden.rows[n][i]))
          << "step " << n << ", column " << golden.columns[i] << ": " << got[i] << ", expected " << golden.rows[n][i];
    }
  }
}

}  // namespace
}  // namespace pmu::test
