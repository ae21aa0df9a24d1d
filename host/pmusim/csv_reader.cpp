#include "host/pmusim/csv_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pmusim {

namespace {

// Longest part of a bad field quoted back in a message.
constexpr size_t kQuoteMax = 40;

// The field's text up to its first NUL, shortened to kQuoteMax.
std::string quoted(const char* text, size_t length) {
  const size_t n = strnlen(text, length);
  std::string q = "\"";
  q.append(text, n > kQuoteMax ? kQuoteMax : n);
  if (n > kQuoteMax) q += "...";
  q += '"';
  return q;
}

std::string where(const FieldSpec& f) {
  return " (input port " + std::to_string(f.port) + ", element " + std::to_string(f.element) + ")";
}

size_t countSeparators(const char* from, const char* end) {
  size_t n = 0;
  for (; from != end; ++from)
    if (*from == ',') ++n;
  return n;
}

bool isWholeInt32(double v) {
  // Range first: converting an out-of-range double is undefined.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  return static_cast<double>(static_cast<long long>(v)) == v;
}

// Whole numbers of up to this many digits are exact in a double.
constexpr int kExactDigits = 15;

bool isDigit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

// The quick way to strtod's value, for the field that starts at text and
// ends at the first comma or at end. A short whole number ("0", "-1", "50")
// converts exactly. Anything else goes to std::from_chars, which rounds
// correctly, as strtod does, so that every decimal number and infinity it
// reads wholly has strtod's value. Returns the end of the field, or null
// when strtod must read it: a form from_chars does not know (a leading '+'
// or blank, hex, a partial word), a text it stops inside of, a value out
// of range, or a NaN (strtod's sign and payload are kept).
const char* quickNumber(const char* text, const char* end, double& value) {
  const char* at = text;
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  const char* const digits = at;
  uint64_t whole = 0;
  while (at != end && at - digits < kExactDigits && isDigit(*at)) {
    whole = whole * 10 + static_cast<unsigned>(*at - '0');
    ++at;
  }
  if (at != digits && (at == end || *at == ',')) {
    const double v = static_cast<double>(whole);
    value = negative ? -v : v;
    return at;
  }
  double v = 0.0;
  const auto [stop, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || std::isnan(v) || (stop != end && *stop != ',')) return nullptr;
  value = v;
  return stop;
}

bool strtodWhole(const char* text, size_t length, double& value) {
  char* parsed = nullptr;
  value = std::strtod(text, &parsed);
  return length > 0 && parsed == text + length;
}

// Why a field was refused.
enum class Fault { None, Empty, NotANumber, NotBoolean, NotInteger };

}  // namespace

bool readNumber(const char* text, size_t length, double& value) {
  const char* end = text + length;
  if (length > 0 && quickNumber(text, end, value) == end) return true;
  return strtodWhole(text, length, value);
}

bool parseRow(char* line, size_t length, std::span<const FieldSpec> fields, double* out,
              RowError& error) {
  // One pass over the row: each field is read where it lies, and the first
  // bad one is remembered; a wrong field count is found on the way and
  // takes precedence, as the count is what a reader of the file sees first.
  char* const end = line + length;
  *end = '\0';
  const size_t expected = fields.size();
  Fault fault = Fault::None;
  size_t faultField = 0;
  char* faultText = nullptr;
  size_t faultLength = 0;
  size_t found = 0;
  char* start = line;
  for (size_t i = 0;; ++i) {
    double v = 0.0;
    char* stop = const_cast<char*>(quickNumber(start, end, v));
    Fault f = Fault::None;
    if (stop == nullptr) {
      stop = static_cast<char*>(std::memchr(start, ',', static_cast<size_t>(end - start)));
      if (stop == nullptr) stop = end;
      *stop = '\0';
      if (!strtodWhole(start, static_cast<size_t>(stop - start), v))
        f = start == stop ? Fault::Empty : Fault::NotANumber;
    }
    if (f == Fault::None && i < expected) {
      if (fields[i].kind == FieldKind::Boolean && !(v == 0.0 || v == 1.0)) f = Fault::NotBoolean;
      if (fields[i].kind == FieldKind::Integer && !isWholeInt32(v)) f = Fault::NotInteger;
    }
    if (f != Fault::None && fault == Fault::None && i < expected) {
      fault = f;
      faultField = i;
      faultText = start;
      faultLength = static_cast<size_t>(stop - start);
    }
    if (i < expected) out[i] = v;
    if (stop == end) {
      found = i + 1;
      break;
    }
    start = stop + 1;
    if (i + 1 == expected) {
      // More fields than expected: the rest are only counted.
      found = expected + 1 + countSeparators(start, end);
      break;
    }
  }

  if (found != expected) {
    bool tooFew = found < expected;
    error.field = tooFew ? found + 1 : expected + 1;
    error.message = "expected " + std::to_string(expected) + " field" + (expected == 1 ? "" : "s") +
                    ", found " + std::to_string(found);
    return false;
  }
  if (fault == Fault::None) return true;
  const FieldSpec& spec = fields[faultField];
  error.field = faultField + 1;
  const std::string text = quoted(faultText, faultLength);
  switch (fault) {
    case Fault::Empty: error.message = "empty field" + where(spec); break;
    case Fault::NotANumber: error.message = text + " is not a number" + where(spec); break;
    case Fault::NotBoolean: error.message = text + " is not 0 or 1" + where(spec) + ", a boolean port"; break;
    default: error.message = text + " is not a whole number in the int32 range" + where(spec); break;
  }
  return false;
}

CsvReader::CsvReader(std::istream& in, std::vector<FieldSpec> fields, size_t bufferBytes)
    : in_(in),
      fields_(std::move(fields)),
      values_(fields_.size(), 0.0),
      blockBytes_(bufferBytes < 16 ? 16 : bufferBytes) {}

bool CsvReader::refill() {
  if (endOfInput_) return false;
  // Keep what is left of the current line at the front, and room for a
  // whole block after it.
  const size_t left = end_ - begin_;
  if (begin_ > 0 && left > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, left);
  begin_ = 0;
  end_ = left;
  // Room for two blocks from the start, so that only a line longer than a
  // block ever grows the buffer.
  if (buffer_.size() < end_ + blockBytes_ + 1) buffer_.resize(std::max(end_ + blockBytes_, 2 * blockBytes_) + 1);
  std::streambuf* source = in_.rdbuf();
  const std::streamsize got =
      source != nullptr ? source->sgetn(buffer_.data() + end_, static_cast<std::streamsize>(blockBytes_)) : 0;
  if (got <= 0) {
    endOfInput_ = true;
    return false;
  }
  end_ += static_cast<size_t>(got);
  return true;
}

bool CsvReader::readLine() {
  size_t searched = 0;  // bytes of the current line known to hold no LF
  for (;;) {
    char* start = buffer_.data() + begin_;
    const size_t available = end_ - begin_;
    auto* lf = available > searched
                   ? static_cast<char*>(std::memchr(start + searched, '\n', available - searched))
                   : nullptr;
    if (lf != nullptr) {
      line_ = start;
      lineLength_ = static_cast<size_t>(lf - start);
      begin_ += lineLength_ + 1;
      break;
    }
    searched = available;
    if (!refill()) {
      if (end_ == begin_) return false;
      // A last line without LF; the byte after it is free.
      line_ = buffer_.data() + begin_;
      lineLength_ = end_ - begin_;
      begin_ = end_;
      break;
    }
  }
  ++lineNumber_;
  if (lineLength_ > 0 && line_[lineLength_ - 1] == '\r') --lineLength_;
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
  if (lineLength_ == 0) {
    // Empty lines are accepted only at the very end of the input.
    size_t emptyLine = lineNumber_;
    while (readLine())
      if (lineLength_ != 0) {
        lineNumber_ = emptyLine;
        error_ = "line " + std::to_string(emptyLine) + ", field 1: empty row; expected " +
                 std::to_string(fields_.size()) + " field" + (fields_.size() == 1 ? "" : "s");
        return Result::Error;
      }
    return Result::End;
  }
  RowError fault;
  if (!parseRow(line_, lineLength_, fields_, values_.data(), fault)) {
    error_ = "line " + std::to_string(lineNumber_) + ", field " + std::to_string(fault.field) +
             ": " + fault.message;
    return Result::Error;
  }
  return Result::Row;
}

}  // namespace pmusim
