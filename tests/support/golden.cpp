/*
 * Checks an estimator build against stored outputs in two ways: by running pmusim as a program and
 * comparing files, and by stepping the block in this process with its signals overwritten. Both
 * take their build and run name from the test parameter, and both compare doubles by bits, with
 * NaN equal to NaN.
 */
#include "tests/support/golden.h"

#include <cstring>
#include <optional>

#include "tests/support/csv_table.h"
#include "tests/support/program_run.h"

namespace pmu::test {
namespace {

std::string goldenInputFile(const std::string& run) { return std::string(PMU_TEST_GOLDEN_DIR) + "/" + run + ".in.csv"; }

std::string goldenOutputFile(const GoldenBuild& b, const std::string& run) {
  return std::string(PMU_TEST_GOLDEN_DIR) + "/" + run + "." + classLetter(b.estimatorClass) + "_" +
         std::to_string(b.sampleRate) + ".out.csv";
}

}  // namespace

std::vector<GoldenCase> goldenCases(const GoldenBuild& build) {
  std::vector<GoldenCase> cases;
  for (const char* run : kGoldenRuns) cases.push_back({build, run});
  return cases;
}

// Becomes part of the test's name, so run names must be unique and keep to letters, digits and
// underscores.
std::string goldenTestName(const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.run; }

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << estimatorDeliverable(c.build.estimatorClass, c.build.sampleRate) << " on " << c.run;
}

TEST_P(GoldenRun, PmusimReproducesTheGoldenOutput) {
  const GoldenBuild& b = GetParam().build;
  const std::string run = GetParam().run;
  ScratchDirectory dir(std::string("golden_test_") + classLetter(b.estimatorClass));
  const std::string out = dir.file(run + ".out.csv");
  const ProgramResult r = runProgram(pmusimProgram(), {"run", estimatorDeliverable(b.estimatorClass, b.sampleRate),
                                                       "--input", goldenInputFile(run), "--output", out});
  // Fatal, because after a failed run the output file may be absent or incomplete.
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::optional<std::string> difference = compareCsvFiles(out, goldenOutputFile(b, run));
  // The streamed text is evaluated only when the check fails, which is when difference holds a
  // value to dereference.
  EXPECT_FALSE(difference.has_value()) << *difference;
}

TEST_P(GoldenRun, SpoiltSignalsBeforeEveryStepChangeNothing) {
  const GoldenBuild& b = GetParam().build;
  const CsvTable input = readCsvTable(goldenInputFile(GetParam().run));
  const CsvTable golden = readCsvTable(goldenOutputFile(b, GetParam().run));
  // The loop indexes the golden rows by input step, so unequal counts must stop the test here.
  ASSERT_EQ(input.rows.size(), golden.rows.size());
  EstimatorRun estimator(b.estimatorClass, b.sampleRate);
  for (size_t n = 0; n < input.rows.size(); ++n) {
    // Done before the first step as well, after the constructor has started the block. A result
    // that depended on a signal left from start or from the previous step would then depart from
    // the golden row.
    std::memset(estimator.signalsAddress(), b.spoil, b.signalsBytes);
    const std::array<double, 7> got = outputRow(estimator.step(inputsFromRow(input.rows[n])));
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_TRUE(sameValue(got[i], golden.rows[n][i]))
          << "step " << n << ", column " << golden.columns[i] << ": " << got[i] << ", expected " << golden.rows[n][i];
    }
  }
}

}  // namespace pmu::test
