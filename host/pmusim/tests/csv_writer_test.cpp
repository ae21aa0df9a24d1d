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
