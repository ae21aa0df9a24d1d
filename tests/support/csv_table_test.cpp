// The CSV comparison that the golden runs rely on: values as doubles, NaN
// equal to NaN, -0.0 not 0.0, and the first difference named.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "tests/support/csv_table.h"
#include "tests/support/program_run.h"

namespace pmu::test {
namespace {

// Supplies the two-column header, so each row passed in must hold two values.
CsvTable table(std::vector<std::vector<double>> rows) { return CsvTable{{"a", "b"}, std::move(rows)}; }

TEST(SameValue, NaNsAreEqualAndZerosKeepTheirSign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negation flips the sign bit, so the two patterns differ and only the NaN rule makes them
  // equal.
  EXPECT_TRUE(sameValue(nan, -nan));
  EXPECT_FALSE(sameValue(nan, 0.0));
  EXPECT_FALSE(sameValue(0.0, -0.0));
  EXPECT_TRUE(sameValue(1e-05, 0.00001));
  EXPECT_FALSE(sameValue(1.0, std::nextafter(1.0, 2.0)));
}

TEST(FirstDifference, NamesTheFirstStepAndColumn) {
  const CsvTable golden = table({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}});
  EXPECT_EQ(firstDifference(golden, golden), std::nullopt);
  // Row 2 differs too, 0 against 5, but the signed zero in row 1 comes first and must be the one
  // named.
  EXPECT_EQ(firstDifference(table({{1.0, 2.0}, {3.0, -0.0}, {0.0, 6.0}}), table({{1.0, 2.0}, {3.0, 0.0}, {5.0, 6.0}})),
            "step 1, column b: -0, expected 0");
  // The one shared row agrees, so the comparison gets as far as the row counts.
  EXPECT_EQ(firstDifference(table({{1.0, 2.0}}), golden), "1 rows, expected 3");
  EXPECT_EQ(firstDifference(CsvTable{{"a", "c"}, {}}, golden), "the header lines differ");
}

TEST(CsvTable, WritesAndReadsBackEveryValueExactly) {
  ScratchDirectory dir("csv_table_test");
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Values that a fixed, short precision would lose: a signed zero, the smallest subnormal, an
  // infinity, a NaN and a number needing 16 digits.
  const CsvTable written = table({{0.1, -0.0}, {tiny, std::numeric_limits<double>::infinity()},
                                  {std::numeric_limits<double>::quiet_NaN(), 6.000000000000001}});
  writeCsvTable(dir.file("t.csv"), written);
  EXPECT_EQ(firstDifference(readCsvTable(dir.file("t.csv")), written), std::nullopt);
  EXPECT_EQ(written.column("b"), 1u);
  EXPECT_THROW(written.column("z"), std::runtime_error);
}

TEST(CsvTable, RefusesMalformedRowsNamingTheLine) {
  ScratchDirectory dir("csv_table_test");
  std::ofstream(dir.file("bad.csv")) << "a,b\r\n1,2\r\n3,x\r\n";
  try {
    readCsvTable(dir.file("bad.csv"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3, field 2"), std::string::npos) << e.what();
  }
  std::ofstream(dir.file("short.csv")) << "a,b\n1\n";
  EXPECT_THROW(readCsvTable(dir.file("short.csv")), std::runtime_error);
  EXPECT_THROW(readCsvTable(dir.file("missing.csv")), std::runtime_error);
}

}  // namespace
}  // namespace pmu::test
