/*
 * Checks number reading, row parsing and line reading of CSV input, mostly by comparing with a
 * slower, simpler model. strtodWhole is the model for a single number and referenceParse, built on
 * it, the model for a row; hand-picked edge cases come first and random texts from fixed seeds
 * follow, so a failure repeats. The stream tests go through readAll, which takes the header and
 * then rows until the reader reports End or Error.
 */
#include "host/pmusim/csv_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pmusim {
namespace {

const std::vector<FieldSpec> kOneReal = {{FieldKind::Real, 0, 0}};
// One element per port, so field i belongs to port i, element 0. referenceParse relies on this
// when it writes "element 0" into its messages.
const std::vector<FieldSpec> kRealBoolInt = {
    {FieldKind::Real, 0, 0}, {FieldKind::Boolean, 1, 0}, {FieldKind::Integer, 2, 0}};

// Comparing bits tells -0 from 0 and lets a NaN equal itself, which == on doubles does not.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// What strtod makes of a whole text: its value, or nullopt when it does
// not read all of it.
std::optional<double> strtodWhole(const std::string& text) {
  char* parsed = nullptr;
  const double v = std::strtod(text.c_str(), &parsed);
  // strtod stops at a NUL, so a text with one inside ends short of size() and counts as unread.
  // Empty text needs its own test: there parsed equals both the start and the end.
  if (text.empty() || parsed != text.c_str() + text.size()) return std::nullopt;
  return v;
}

struct Parsed {
  bool ok;
  std::vector<double> values;
  RowError error;
};

// The row is taken by value so that parseRow gets a writable buffer of its own, even when the
// caller passes a literal.
Parsed parse(std::string row, const std::vector<FieldSpec>& fields) {
  // The -7.0 is a marker: an accepted field that was never stored shows up as -7 in the
  // comparison.
  Parsed p{false, std::vector<double>(fields.size(), -7.0), {}};
  p.ok = parseRow(row.data(), row.size(), fields, p.values.data(), p.error);
  return p;
}

// Every text below must read exactly as strtod reads it.
TEST(CsvReaderParse, ReadsFieldsAsStrtodDoes) {
  // Overflow is no error here: 1e999 must read as infinity. Leading blanks, hex floats and the
  // named values are accepted because strtod accepts them.
  const char* texts[] = {"1.5",    "-0",  "  2", "+3",   "0x1p-2", "1e-05", "1e999", "-1e999",
                         "4.9e-324", "nan", "NAN", "inf",  "-inf",   "Infinity", "nan(123)",
                         "0.1000000000000000055511151231257827"};
  for (const char* text : texts) {
    Parsed p = parse(text, kOneReal);
    ASSERT_TRUE(p.ok) << text << ": " << p.error.message;
    double want = std::strtod(text, nullptr);
    // NaN needs its own branch; only its being NaN is checked, not its sign or payload.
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
  // The kind is judged by the value and not by the spelling: 1e0 is a valid boolean and 0x10 is
  // the integer 16.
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
  // With a wrong count, the field named is the first missing or the first surplus one: "1,1" names
  // 3, "1,1,1,1" names 4. A trailing comma opens another, empty field, and an empty row counts as
  // one field, so "" names field 2. A blank after a number is refused, though one before it is
  // accepted.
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

// The row as a plain reader takes it: split at every comma, refuse a
// wrong count, then read each field with strtod and check its kind.
Parsed referenceParse(const std::string& row, const std::vector<FieldSpec>& fields) {
  // Starting with one empty text makes an empty row one field, and n commas n + 1 fields.
  std::vector<std::string> texts(1);
  for (char c : row) {
    if (c == ',')
      texts.emplace_back();
    else
      texts.back() += c;
  }
  Parsed p{false, {}, {}};
  // The count is settled before any field is read, so a row with both a wrong count and a bad
  // number is refused for its count.
  if (texts.size() != fields.size()) {
    // This is the smaller of the two counts plus one: 2 texts for 3 fields name field 3, and 5
    // texts name field 4.
    p.error.field = texts.size() < fields.size() ? texts.size() + 1 : fields.size() + 1;
    p.error.message = "expected " + std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
                      ", found " + std::to_string(texts.size());
    return p;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string where = " (input port " + std::to_string(fields[i].port) + ", element 0)";
    // Built from c_str(), so the quoted text ends at an embedded NUL, while strtodWhole below
    // still sees the whole field.
    const std::string upToNul(texts[i].c_str());
    std::string shown(1, '"');
    // At most 40 characters are quoted. The long word in the vocabulary below has 47, so its
    // message ends in "-a-number..." and covers the cut.
    shown.append(upToNul, 0, 40);
    if (upToNul.size() > 40) shown.append("...");
    shown.push_back('"');
    const std::optional<double> v = strtodWhole(texts[i]);
    // Set before the checks so that each refusal below carries the 1-based field number; an
    // accepted row clears it at the end.
    p.error.field = i + 1;
    if (!v) {
      p.error.message = (texts[i].empty() ? std::string("empty field") : shown + " is not a number") + where;
      return p;
    }
    // Written as a negated test so that NaN, which equals nothing, is refused.
    if (fields[i].kind == FieldKind::Boolean && !(*v == 0.0 || *v == 1.0)) {
      p.error.message = shown + " is not 0 or 1" + where + ", a boolean port";
      return p;
    }
    if (fields[i].kind == FieldKind::Integer &&
        !(*v >= -2147483648.0 && *v <= 2147483647.0 && std::trunc(*v) == *v)) {
      p.error.message = shown + " is not a whole number in the int32 range" + where;
      return p;
    }
    p.values.push_back(*v);
  }
  p.ok = true;
  p.error = {};
  return p;
}

// Rows of good and bad fields, too few and too many of them: the one-pass
// parser refuses exactly what the plain reader refuses, with its message,
// and reads the same bits.
TEST(CsvReaderParse, AgreesWithAPlainSplitAndStrtod) {
  const char* vocabulary[] = {"0", "1", "-1", "2", "0.5", "1e0", "-0", "nan", "-inf", "1e999", "",
                              "x", " 1", "1 ", "+1", "0x1", "2147483647", "2147483648", "-2147483649",
                              "0.30000000000000004", "12345678901234567890123", "1.5e-7", "4e-320",
                              "one-very-long-field-that-is-not-a-number-at-all", "."};
  std::mt19937 random(77);
  for (int i = 0; i < 50000; ++i) {
    std::string row;
    // One to five fields against the three expected, so short, exact and long rows all turn up.
    const int count = 1 + static_cast<int>(random() % 5);
    for (int f = 0; f < count; ++f) {
      if (f > 0) row += ',';
      row += vocabulary[random() % std::size(vocabulary)];
    }
    // About one row in 50 gets a NUL at a random place, the very end included.
    if (random() % 50 == 0) row.insert(random() % (row.size() + 1), 1, '\0');
    const Parsed want = referenceParse(row, kRealBoolInt);
    const Parsed got = parse(row, kRealBoolInt);
    ASSERT_EQ(got.ok, want.ok) << row;
    // Values are compared for accepted rows only: on a refusal the reference holds just the fields
    // before the bad one, while the other vector has its full size.
    if (!want.ok) {
      ASSERT_EQ(got.error.field, want.error.field) << row;
      ASSERT_EQ(got.error.message, want.error.message) << row;
      continue;
    }
    for (size_t k = 0; k < want.values.size(); ++k) ASSERT_EQ(bits(got.values[k]), bits(want.values[k])) << row;
  }
}

TEST(CsvReaderParse, MessageNamesThePortOfTheField) {
  Parsed p = parse("1,3,1", kRealBoolInt);
  EXPECT_NE(p.error.message.find("input port 1, element 0"), std::string::npos) << p.error.message;
}

TEST(CsvReaderParse, EmbeddedNulIsNotAnEndOfField) {
  // The length 3 keeps the NUL and the x. Read as a C string, this row would be a valid 1.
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

ReadAll readAll(const std::string& text, const std::vector<FieldSpec>& fields, size_t bufferBytes = 1 << 16) {
  std::istringstream in(text);
  CsvReader reader(in, fields, bufferBytes);
  // readHeader runs here, before the first next(); the tests below depend on that order.
  ReadAll all{{}, reader.readHeader(), {}};
  if (all.last == CsvReader::Result::Error) {
    all.error = reader.error();
    return all;
  }
  while ((all.last = reader.next()) == CsvReader::Result::Row)
    all.rows.emplace_back(reader.values().begin(), reader.values().end());
  // Also copied when the reader ended normally, so that runs can be compared by their error text
  // whatever their result.
  all.error = reader.error();
  return all;
}

TEST(CsvReader, LineEndsAndTrailingEmptyLines) {
  const std::vector<std::vector<double>> want = {{1.0, 1.0, 2.0}, {-3.0, 0.0, 4.0}};
  // These texts differ only in line ends, in a missing final line end and in empty lines at the
  // end; the rows must not.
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

// The input is read in blocks: lines that straddle blocks, a CRLF split
// between two, and lines longer than a block read as with one big block.
TEST(CsvReader, BlockBoundariesDoNotShowInTheRows) {
  // With its line end the header takes 54 bytes, more than blocks of 16, 17 and 31.
  std::string text = "a long header line that is longer than a small block\r\n";
  std::mt19937 random(3);
  for (int i = 0; i < 300; ++i) {
    text += std::to_string(static_cast<int>(random() % 100000) - 50000);
    // Up to 39 zeros vary the line length, so line ends fall at ever new places in a block. The
    // numbers stay far inside the range of a double.
    text += std::string(random() % 40, '0');
    text += ".25," + std::to_string(random() % 2) + "," + std::to_string(i);
    text += random() % 3 == 0 ? "\r\n" : "\n";
  }
  // The last two endings are errors, a 2 in a boolean field and an empty line before another row.
  // Neither adds a row, so the count is 300 for each ending.
  const std::vector<std::string> ends = {"", "\n", "\n\n", "\r\n\r\n", "1,2,3\n", "\n1,1,1\n"};
  for (const std::string& end : ends) {
    const ReadAll whole = readAll(text + end, kRealBoolInt);
    ASSERT_EQ(whole.rows.size(), 300u);
    for (const size_t block : {16, 17, 31, 64, 100}) {
      const ReadAll pieces = readAll(text + end, kRealBoolInt, block);
      EXPECT_EQ(pieces.last, whole.last) << block;
      EXPECT_EQ(pieces.error, whole.error) << block;
      EXPECT_EQ(pieces.rows, whole.rows) << block;
    }
  }
}

TEST(CsvReader, HeaderIsRequiredAndIgnored) {
  // Like every refusal, the missing header names its line and field.
  ReadAll all = readAll("", kOneReal);
  EXPECT_EQ(all.last, CsvReader::Result::Error);
  EXPECT_EQ(all.error, "line 1, field 1: the input is empty; a header line is required");

  // Five header fields against one expected: the header's field count is not checked either.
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
  // rfind with position 0 tests for a prefix; what follows the reason is left open.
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

// Returns void because it uses ASSERT, which leaves only this function; the loops that call it
// carry on with their next text.
void expectLikeStrtod(const std::string& text) {
  const std::optional<double> want = strtodWhole(text);
  double v = -7.0;
  const bool ok = readNumber(text.c_str(), text.size(), v);
  ASSERT_EQ(ok, want.has_value()) << '"' << text << '"';
  if (ok) {
    ASSERT_EQ(bits(v), bits(*want)) << '"' << text << '"';
  }
}

// The quick paths (exact small numbers, std::from_chars) must give strtod's
// bits: around the limits of the exact path, at the ends of the range,
// at rounding ties, and for every shape a number can take.
TEST(ReadNumber, AgreesWithStrtodBitForBit) {
  // 9007199254740992 is 2^53, above which doubles lie 2 apart, so ...993 is a tie. 1e22 is the
  // largest power of ten a double holds exactly; 1e23 must round. 2e-324 is less than half the
  // smallest double and reads as 0. The two long texts starting 1.000000000000000111 are exactly 1
  // + 2^-53, a tie that goes to 1, and a number just above it, which goes to the next double.
  const char* edges[] = {
      "9007199254740992", "9007199254740993", "9007199254740991", "-9007199254740993",
      "900719925474099.3", "9007199254740993e-5", "18014398509481985", "1e22", "1e23", "-1e-22",
      "1e-23", "123456789012345678e-22", "1234567890123456789", "12345678901234567890",
      "0.1", "0.2", "0.3", "2.5e-1", "4.35", "8.41e21", "5e-324", "4.9e-324", "2e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308",
      "1.7976931348623159e308", "1e309", "-1e-400", "0e999999999", "-0.000e-5", "00000000000000000000001.5",
      "0.000000000000000000000000000000000000001", "1.00000000000000011102230246251565404236316680908203125",
      "1.000000000000000111022302462515654042363166809082031251", "1.", ".5", "-.5e1", ".", "-", "e5",
      "1e", "1e+", "1e-", "1e+5", "1E5", "1e05", "+1", " 1", "1 ", "0x1p3", "0X10", "inf", "-INF",
      "Infinity", "infinit", "nan", "-nan", "NaN(0x5)", "nan()", "1,5", "1e99999999999",
      "1e-99999999999", "50", "-0", "0", "007",
  };
  for (const char* text : edges) expectLikeStrtod(text);

  // Random numbers of every shape: sign, digit counts, point, exponent.
  std::mt19937_64 random(20240607);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (pick(4) == 0) text += "-";
    // The digit count can be 0, here and below, so texts such as "", "-", "." and "e5" arise and
    // check that both sides refuse the same things.
    text += digits(pick(4) == 0 ? pick(25) : pick(6));
    if (pick(2) == 0) {
      text += '.';
      text += digits(pick(3) == 0 ? pick(25) : pick(18));
    }
    if (pick(3) == 0) {
      text += pick(2) == 0 ? "e" : "E";
      const int sign = pick(3);
      if (sign == 1) text += "-";
      if (sign == 2) text += "+";
      text += digits(pick(4));
    }
    expectLikeStrtod(text);
  }
  // Doubles written shortest, as a program writes its CSV.
  for (int i = 0; i < 200000; ++i) {
    // Random bits reach every exponent, so subnormals, infinities and NaNs can come up as well.
    const double v = std::bit_cast<double>(random());
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, v).ptr;
    // to_chars writes no NUL, so the text is bounded by end. The longest shortest form of a double
    // has 24 characters, which fits in 32.
    expectLikeStrtod(std::string(text, end));
  }
}

TEST(ReadNumber, WholeTextOnly) {
  double v = 0.0;
  EXPECT_TRUE(readNumber("0.25", 4, v));
  EXPECT_EQ(v, 0.25);
  // Empty text, trailing letters and blanks alone are all refused: a number must be present and
  // must reach the given length.
  EXPECT_FALSE(readNumber("", 0, v));
  EXPECT_FALSE(readNumber("12abc", 5, v));
  EXPECT_FALSE(readNumber("   ", 3, v));
}

}  // namespace
}  // namespace pmusim
