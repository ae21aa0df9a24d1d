#include "host/pmusim/csv_reader.h"

#include <cstdlib>
#include <cstring>

namespace pmusim {

namespace {

// Longest part of a bad field quoted back in a message.
constexpr size_t kQuoteMax = 40;

std::string quoted(const char* text) {
  std::string q = "\"";
  size_t n = std::strlen(text);
  q.append(text, n > kQuoteMax ? kQuoteMax : n);
  if (n > kQuoteMax) q += "...";
  q += '"';
  return q;
}

std::string where(const FieldSpec& f) {
  return " (input port " + std::to_string(f.port) + ", element " + std::to_string(f.element) + ")";
}

size_t countFields(const char* line, size_t length) {
  size_t n = 1;
  for (size_t i = 0; i < length; ++i)
    if (line[i] == ',') ++n;
  return n;
}

bool isWholeInt32(double v) {
  // Range first: converting an out-of-range double is undefined.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  return static_cast<double>(static_cast<long long>(v)) == v;
}

}  // namespace

bool readNumber(const char* text, size_t length, double& value) {
  char* parsed = nullptr;
  value = std::strtod(text, &parsed);
  return length > 0 && parsed == text + length;
}

bool parseRow(char* line, size_t length, std::span<const FieldSpec> fields, double* out,
              RowError& error) {
  size_t found = countFields(line, length);
  if (found != fields.size()) {
    bool tooFew = found < fields.size();
    error.field = tooFew ? found + 1 : fields.size() + 1;
    error.message = "expected " + std::to_string(fields.size()) + " field" +
                    (fields.size() == 1 ? "" : "s") + ", found " + std::to_string(found);
    return false;
  }
  char* start = line;
  char* const end = line + length;
  for (size_t i = 0; i < fields.size(); ++i) {
    char* stop = static_cast<char*>(std::memchr(start, ',', static_cast<size_t>(end - start)));
    if (stop == nullptr) stop = end;
    *stop = '\0';
    double v = 0.0;
    if (!readNumber(start, static_cast<size_t>(stop - start), v)) {
      error.field = i + 1;
      error.message = (start == stop ? std::string("empty field") : quoted(start) + " is not a number") +
                      where(fields[i]);
      return false;
    }
    if (fields[i].kind == FieldKind::Boolean && !(v == 0.0 || v == 1.0)) {
      error.field = i + 1;
      error.message = quoted(start) + " is not 0 or 1" + where(fields[i]) + ", a boolean port";
      return false;
    }
    if (fields[i].kind == FieldKind::Integer && !isWholeInt32(v)) {
      error.field = i + 1;
      error.message = quoted(start) + " is not a whole number in the int32 range" + where(fields[i]);
      return false;
    }
    out[i] = v;
    start = stop + 1;
  }
  return true;
}

CsvReader::CsvReader(std::istream& in, std::vector<FieldSpec> fields)
    : in_(in), fields_(std::move(fields)), values_(fields_.size(), 0.0) {}

bool CsvReader::readLine() {
  if (!std::getline(in_, text_)) return false;
  ++lineNumber_;
  if (!text_.empty() && text_.back() == '\r') text_.pop_back();
  return true;
}

CsvReader::Result CsvReader::readHeader() {
  if (!readLine()) {
    error_ = "line 1, field 1: the input is empty; a header line is required";
    return Result::Error;
  }
  return Result::Row;
}

CsvReader::Result CsvReader::next() {
  if (!readLine()) return Result::End;
  if (text_.empty()) {
    // Empty lines are accepted only at the very end of the input.
    size_t emptyLine = lineNumber_;
    while (readLine())
      if (!text_.empty()) {
        lineNumber_ = emptyLine;
        error_ = "line " + std::to_string(emptyLine) + ", field 1: empty row; expected " +
                 std::to_string(fields_.size()) + " field" + (fields_.size() == 1 ? "" : "s");
        return Result::Error;
      }
    return Result::End;
  }
  RowError fault;
  if (!parseRow(text_.data(), text_.size(), fields_, values_.data(), fault)) {
    error_ = "line " + std::to_string(lineNumber_) + ", field " + std::to_string(fault.field) +
             ": " + fault.message;
    return Result::Error;
  }
  return Result::Row;
}

}  // namespace pmusim
