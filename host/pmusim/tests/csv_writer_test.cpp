#include "host/pmusim/csv_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace pmusim {
namespace {

std::string text(double v) {
  char buffer[kMaxFieldChars];
  return std::string(buffer, formatReal(buffer, buffer + sizeof buffer, v));
}

TEST(FormatReal, ShortestForms) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {50.0, "50"},
      {0.00025, "0.00025"},
      {1e-05, "1e-05"},
      {1e+20, "1e+20"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.1, "0.1"},
      {-2147483648.0, "-2147483648"},
      {0.00020833333333333335, "0.00020833333333333335"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789012345680000.0, "123456789012345683968"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.v), c.want);
}

TEST(FormatReal, EveryNanIsWrittenNan) {
  const uint64_t nans[] = {
      0x7ff8000000000000ull,  // quiet
      0xfff8000000000000ull,  // quiet, sign set
      0x7ff0000000000001ull,  // signalling
      0xfff00000deadbeefull,  // signalling, sign set, payload
      0x7fffffffffffffffull,
  };
  for (uint64_t b : nans) EXPECT_EQ(text(std::bit_cast<double>(b)), "nan") << std::hex << b;
}

// Whatever the form, the text reads back to the same double.
TEST(FormatReal, RoundTripsThroughStrtod) {
  std::mt19937_64 random(12345);
  for (int i = 0; i < 20000; ++i) {
    double v = std::bit_cast<double>(random());
    if (std::isnan(v)) continue;
    std::string t = text(v);
    ASSERT_LE(t.size(), kMaxFieldChars);
    EXPECT_EQ(std::bit_cast<uint64_t>(std::strtod(t.c_str(), nullptr)), std::bit_cast<uint64_t>(v)) << t;
  }
}

TEST(CsvWriter, RowsFieldsAndLineEnds) {
  std::ostringstream out;
  {
    CsvWriter w(out);
    w.line("TimeTag,y");
    w.real(0.5);
    w.integer(-2147483648);
    w.endRow();
    w.real(std::nan(""));
    w.integer(1);
    w.endRow();
  }
  EXPECT_EQ(out.str(), "TimeTag,y\n0.5,-2147483648\nnan,1\n");
}

// A small buffer forces many hand-overs, and rows longer than the buffer.
TEST(CsvWriter, SmallBufferKeepsEveryRowWhole) {
  std::ostringstream out;
  std::string want;
  {
    CsvWriter w(out, 1);
    for (int row = 0; row < 300; ++row) {
      int fields = 1 + row % 23;
      for (int f = 0; f < fields; ++f) {
        double v = row * 0.001 - f * 1e-17;
        w.real(v);
        if (f > 0) want += ',';
        want += text(v);
      }
      w.endRow();
      want += '\n';
    }
    EXPECT_TRUE(w.flush());
    EXPECT_EQ(out.str(), want);
  }
  EXPECT_EQ(out.str(), want);
}

// A column's text is reused only for the very same bits: held values,
// values that compare equal but print differently (0 and -0), NaNs of other
// payloads, a column that moves between integers and doubles, dropped rows.
TEST(CsvWriter, RepeatedValuesAreWrittenAsTheirOwnText) {
  const double nanA = std::bit_cast<double>(0x7ff8000000000001ull);
  const double nanB = std::bit_cast<double>(0xfff8000000000000ull);
  const double rows[][3] = {{0.5, 0.0, nanA},  {0.5, -0.0, nanB}, {0.5, -0.0, nanB},
                            {1e-05, 0.0, 1.0}, {1e-05, 0.0, 1.0}, {0.5, 1e+20, 1.0}};
  std::ostringstream out;
  std::string want;
  {
    CsvWriter w(out);
    for (const auto& row : rows) {
      for (int f = 0; f < 3; ++f) {
        if (f > 0) want += ',';
        w.real(row[f]);
        want += text(row[f]);
      }
      w.endRow();
      want += '\n';
      // A begun row that is dropped, and a row with an integer in the middle.
      w.real(row[1] + 1.0);
      w.dropRow();
      w.real(row[2]);
      w.integer(7);
      w.real(row[0]);
      w.endRow();
      want += text(row[2]) + ",7," + text(row[0]) + "\n";
    }
  }
  EXPECT_EQ(out.str(), want);
}

TEST(CsvWriter, OnlyEndedRowsReachTheStream) {
  std::ostringstream out;
  CsvWriter w(out);
  w.integer(1);
  w.endRow();
  w.integer(2);
  EXPECT_TRUE(w.flush());
  EXPECT_EQ(out.str(), "1\n");
  w.dropRow();
  w.integer(3);
  w.endRow();
  EXPECT_TRUE(w.flush());
  EXPECT_EQ(out.str(), "1\n3\n");
}

TEST(CsvWriter, FlushReportsAFailedStream) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  CsvWriter w(out);
  w.integer(1);
  w.endRow();
  EXPECT_FALSE(w.flush());
}

}  // namespace
}  // namespace pmusim
