#include "host/pmusim/csv_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace pmusim {
namespace {

const std::vector<FieldSpec> kOneReal = {{FieldKind::Real, 0, 0}};
const std::vector<FieldSpec> kRealBoolInt = {
    {FieldKind::Real, 0, 0}, {FieldKind::Boolean, 1, 0}, {FieldKind::Integer, 2, 0}};

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

struct Parsed {
  bool ok;
  std::vector<double> values;
  RowError error;
};

Parsed parse(std::string row, const std::vector<FieldSpec>& fields) {
  Parsed p{false, std::vector<double>(fields.size(), -7.0), {}};
  p.ok = parseRow(row.data(), row.size(), fields, p.values.data(), p.error);
  return p;
}

// Every text below must read exactly as strtod reads it.
TEST(CsvReaderParse, ReadsFieldsAsStrtodDoes) {
  const char* texts[] = {"1.5",    "-0",  "  2", "+3",   "0x1p-2", "1e-05", "1e999", "-1e999",
                         "4.9e-324", "nan", "NAN", "inf",  "-inf",   "Infinity", "nan(123)",
                         "0.1000000000000000055511151231257827"};
  for (const char* text : texts) {
    Parsed p = parse(text, kOneReal);
    ASSERT_TRUE(p.ok) << text << ": " << p.error.message;
    double want = std::strtod(text, nullptr);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(p.values[0])) << text;
    else
      EXPECT_EQ(bits(p.values[0]), bits(want)) << text;
  }
}

TEST(CsvReaderParse, TypedFieldsAcceptTheirValues) {
  Parsed p = parse("-2.5,1,-2147483648", kRealBoolInt);
  ASSERT_TRUE(p.ok) << p.error.message;
  EXPECT_EQ(p.values, (std::vector<double>{-2.5, 1.0, -2147483648.0}));
  p = parse("0,0.0,2147483647", kRealBoolInt);
  ASSERT_TRUE(p.ok) << p.error.message;
  EXPECT_EQ(p.values, (std::vector<double>{0.0, 0.0, 2147483647.0}));
  p = parse("0,1e0,0x10", kRealBoolInt);
  ASSERT_TRUE(p.ok) << p.error.message;
  EXPECT_EQ(p.values, (std::vector<double>{0.0, 1.0, 16.0}));
}

struct Rejection {
  const char* row;
  size_t field;
  const char* says;
};

TEST(CsvReaderParse, RejectionsNameTheField) {
  const Rejection cases[] = {
      {"1,1", 3, "expected 3 fields, found 2"},
      {"1,1,1,1", 4, "expected 3 fields, found 4"},
      {"1,1,1,", 4, "found 4"},
      {"", 2, "expected 3 fields, found 1"},
      {"x,1,1", 1, "\"x\" is not a number"},
      {",1,1", 1, "empty field"},
      {"1,,1", 2, "empty field"},
      {"1 ,1,1", 1, "not a number"},
      {"1x,1,1", 1, "not a number"},
      {" ,1,1", 1, "not a number"},
      {"1,1,1 ", 3, "not a number"},
      {"1,2,1", 2, "\"2\" is not 0 or 1"},
      {"1,0.5,1", 2, "not 0 or 1"},
      {"1,nan,1", 2, "not 0 or 1"},
      {"1,-1,1", 2, "not 0 or 1"},
      {"1,1,1.5", 3, "not a whole number"},
      {"1,1,2147483648", 3, "int32 range"},
      {"1,1,-2147483649", 3, "int32 range"},
      {"1,1,nan", 3, "not a whole number"},
      {"1,1,inf", 3, "not a whole number"},
  };
  for (const Rejection& c : cases) {
    Parsed p = parse(c.row, kRealBoolInt);
    EXPECT_FALSE(p.ok) << c.row;
    EXPECT_EQ(p.error.field, c.field) << c.row;
    EXPECT_NE(p.error.message.find(c.says), std::string::npos) << c.row << ": " << p.error.message;
  }
}

TEST(CsvReaderParse, MessageNamesThePortOfTheField) {
  Parsed p = parse("1,3,1", kRealBoolInt);
  EXPECT_NE(p.error.message.find("input port 1, element 0"), std::string::npos) << p.error.message;
}

TEST(CsvReaderParse, EmbeddedNulIsNotAnEndOfField) {
  std::string row("1\0x", 3);
  Parsed p = parse(row, kOneReal);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error.field, 1u);
}

struct ReadAll {
  std::vector<std::vector<double>> rows;
  CsvReader::Result last;
  std::string error;
};

ReadAll readAll(const std::string& text, const std::vector<FieldSpec>& fields) {
  std::istringstream in(text);
  CsvReader reader(in, fields);
  ReadAll all{{}, reader.readHeader(), {}};
  if (all.last == CsvReader::Result::Error) {
    all.error = reader.error();
    return all;
  }
  while ((all.last = reader.next()) == CsvReader::Result::Row)
    all.rows.emplace_back(reader.values().begin(), reader.values().end());
  all.error = reader.error();
  return all;
}

TEST(CsvReader, LineEndsAndTrailingEmptyLines) {
  const std::vector<std::vector<double>> want = {{1.0, 1.0, 2.0}, {-3.0, 0.0, 4.0}};
  const char* texts[] = {
      "h\n1,1,2\n-3,0,4\n",          "h\n1,1,2\n-3,0,4",           "h\r\n1,1,2\r\n-3,0,4\r\n",
      "h\r\n1,1,2\n-3,0,4\r\n\r\n", "h\n1,1,2\n-3,0,4\n\n",       "h\n1,1,2\n-3,0,4\n\n\n",
  };
  for (const char* text : texts) {
    ReadAll all = readAll(text, kRealBoolInt);
    EXPECT_EQ(all.last, CsvReader::Result::End) << text << all.error;
    EXPECT_EQ(all.rows, want) << text;
  }
}

TEST(CsvReader, HeaderIsRequiredAndIgnored) {
  // Like every refusal, the missing header names its line and field.
  ReadAll all = readAll("", kOneReal);
  EXPECT_EQ(all.last, CsvReader::Result::Error);
  EXPECT_EQ(all.error, "line 1, field 1: the input is empty; a header line is required");

  all = readAll("not,a,number,at,all\n", kOneReal);
  EXPECT_EQ(all.last, CsvReader::Result::End);
  EXPECT_TRUE(all.rows.empty());

  // A header that happens to be a row is still only the header.
  all = readAll("5\n6\n", kOneReal);
  EXPECT_EQ(all.rows, (std::vector<std::vector<double>>{{6.0}}));
}

TEST(CsvReader, MalformedRowStopsWithItsLineAndField) {
  ReadAll all = readAll("h\n1\r\n2\n3,4\n5\n", kOneReal);
  EXPECT_EQ(all.last, CsvReader::Result::Error);
  EXPECT_EQ(all.rows, (std::vector<std::vector<double>>{{1.0}, {2.0}}));
  EXPECT_EQ(all.error, "line 4, field 2: expected 1 field, found 2");

  all = readAll("h\n1\n2\nabc\n", kOneReal);
  EXPECT_EQ(all.error.rfind("line 4, field 1: \"abc\" is not a number", 0), 0u) << all.error;
}

TEST(CsvReader, EmptyLineBeforeMoreRowsIsMalformed) {
  ReadAll all = readAll("h\n1\n\r\n\n2\n", kOneReal);
  EXPECT_EQ(all.last, CsvReader::Result::Error);
  EXPECT_EQ(all.rows.size(), 1u);
  EXPECT_EQ(all.error, "line 3, field 1: empty row; expected 1 field");
}

TEST(CsvReader, NonFiniteValuesPassThrough) {
  ReadAll all = readAll("h\nnan\ninf\n-inf\n-0\n", kOneReal);
  ASSERT_EQ(all.rows.size(), 4u);
  EXPECT_TRUE(std::isnan(all.rows[0][0]));
  EXPECT_EQ(all.rows[1][0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(all.rows[2][0], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(bits(all.rows[3][0]), bits(-0.0));
}

TEST(ReadNumber, WholeTextOnly) {
  double v = 0.0;
  EXPECT_TRUE(readNumber("0.25", 4, v));
  EXPECT_EQ(v, 0.25);
  EXPECT_FALSE(readNumber("", 0, v));
  EXPECT_FALSE(readNumber("12abc", 5, v));
  EXPECT_FALSE(readNumber("   ", 3, v));
}

}  // namespace
}  // namespace pmusim
