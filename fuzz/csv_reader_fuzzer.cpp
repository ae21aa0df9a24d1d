// libFuzzer target: the input CSV reader of pmusim.
//
// An input is a layout line, then the CSV text itself. Each byte of the
// layout line is one field: 'b' boolean, 'i' integer, anything else real
// (so "rrrrrrrrrrrb" is the estimator's row). The reader reads the header
// and every row until the end or the first error.
//
// What it checks, besides no crash and no sanitizer report: every refusal
// starts with "line N, field M: " for a line N of the input (the header is
// line 1, an empty input has only that one) and a field M of the row, or
// one past the last when a row has too many fields; every row it accepts
// holds 0 or 1 in each boolean field and a whole int32 in each integer
// field.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/pmusim/csv_reader.h"

namespace {

using pmusim::CsvReader;
using pmusim::FieldKind;
using pmusim::FieldSpec;

[[noreturn]] void fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "csv_reader_fuzzer: %s: \"%s\"\n", what, message.c_str());
  std::abort();
}

// Reads the decimal number at text[at ...], at least one digit and no
// leading zero; advances at.
bool readCount(std::string_view text, std::size_t& at, std::size_t& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value > (SIZE_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::size_t>(text[at] - '0');
    ++at;
  }
  return at > start && !(text[start] == '0' && at - start > 1);
}

bool consume(std::string_view text, std::size_t& at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// Lines of the text as the reader counts them: a last line needs no line
// end; an empty text still has the header's line 1.
std::size_t lineCount(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if (c == '\n') ++n;
  if (!text.empty() && text.back() != '\n') ++n;
  return n == 0 ? 1 : n;
}

void checkRefusal(const std::string& message, std::size_t lines, std::size_t fields) {
  std::size_t at = 0, line = 0, field = 0;
  if (!consume(message, at, "line ") || !readCount(message, at, line) ||
      !consume(message, at, ", field ") || !readCount(message, at, field) ||
      !consume(message, at, ": ") || at == message.size())
    fail("a refusal does not start with \"line N, field M: \"", message);
  if (line < 1 || line > lines) fail("a refusal names a line the input does not have", message);
  if (field < 1 || field > fields + 1) fail("a refusal names a field the row cannot have", message);
}

bool isWholeInt32(double v) {
  return v >= -2147483648.0 && v <= 2147483647.0 && std::trunc(v) == v;
}

void checkRow(std::span<const double> values, const std::vector<FieldSpec>& fields) {
  if (values.size() != fields.size()) fail("a row does not hold one value per field", "");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind == FieldKind::Boolean && !(values[i] == 0.0 || values[i] == 1.0))
      fail("a boolean field was read as neither 0 nor 1", std::to_string(values[i]));
    if (fields[i].kind == FieldKind::Integer && !isWholeInt32(values[i]))
      fail("an integer field was read as no whole int32", std::to_string(values[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t layoutEnd = input.find('\n');
  if (layoutEnd == std::string_view::npos) return 0;
  std::vector<FieldSpec> fields;
  for (std::size_t i = 0; i < layoutEnd; ++i) {
    const char c = input[i];
    FieldKind kind = c == 'b' ? FieldKind::Boolean : c == 'i' ? FieldKind::Integer : FieldKind::Real;
    fields.push_back({kind, static_cast<int>(i), 0});
  }
  const std::string text(input.substr(layoutEnd + 1));

  std::istringstream stream(text);
  CsvReader reader(stream, fields);
  const std::size_t lines = lineCount(text);
  CsvReader::Result result = reader.readHeader();
  std::size_t rows = 0;
  while (result == CsvReader::Result::Row) {
    result = reader.next();
    if (result == CsvReader::Result::Row) {
      checkRow(reader.values(), fields);
      if (++rows >= lines) fail("more rows than lines", std::to_string(rows));
    }
  }
  if (result == CsvReader::Result::Error) checkRefusal(reader.error(), lines, fields.size());
  return 0;
}
