#include "host/pmusim/csv_writer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pmusim {

char* formatReal(char* first, char* last, double v) {
  if (std::isnan(v)) {
    std::memcpy(first, "nan", 3);
    return first + 3;
  }
  return std::to_chars(first, last, v).ptr;
}

CsvWriter::CsvWriter(std::ostream& out, size_t bufferBytes)
    : out_(out), buffer_(bufferBytes < 4 * kMaxFieldChars ? 4 * kMaxFieldChars : bufferBytes) {}

CsvWriter::~CsvWriter() { flush(); }

// Hands the ended rows to the stream and keeps the row begun.
void CsvWriter::writeEndedRows() {
  if (rowStart_ == 0) return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(rowStart_));
  std::memmove(buffer_.data(), buffer_.data() + rowStart_, used_ - rowStart_);
  used_ -= rowStart_;
  rowStart_ = 0;
}

// Makes room for n more characters: hands the ended rows to the stream, and
// grows the buffer only for a row longer than the buffer itself.
void CsvWriter::reserve(size_t n) {
  if (used_ + n <= buffer_.size()) return;
  writeEndedRows();
  if (used_ + n > buffer_.size()) buffer_.resize(2 * (used_ + n));
}

char* CsvWriter::field() {
  reserve(kMaxFieldChars + 1);
  if (!firstField_) buffer_[used_++] = ',';
  firstField_ = false;
  return buffer_.data() + used_;
}

void CsvWriter::line(std::string_view text) {
  reserve(text.size() + 1);
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
  endRow();
}

void CsvWriter::real(double v) {
  char* first = field();
  const size_t column = column_++;
  if (column >= lastRow_.size()) lastRow_.resize(column + 1);
  Written& last = lastRow_[column];
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  if (last.length == 0 || last.bits != bits) {
    last.bits = bits;
    last.length = static_cast<uint8_t>(formatReal(last.text, last.text + kMaxFieldChars, v) - last.text);
  }
  // The whole text buffer: a copy of fixed length is a few moves, and
  // field() made room for it.
  std::memcpy(first, last.text, kMaxFieldChars);
  used_ += last.length;
}

void CsvWriter::integer(int64_t v) {
  char* first = field();
  ++column_;
  used_ = static_cast<size_t>(std::to_chars(first, first + kMaxFieldChars, v).ptr - buffer_.data());
}

void CsvWriter::startRow() {
  firstField_ = true;
  column_ = 0;
}

void CsvWriter::endRow() {
  reserve(1);
  buffer_[used_++] = '\n';
  rowStart_ = used_;
  startRow();
}

void CsvWriter::dropRow() {
  used_ = rowStart_;
  startRow();
}

bool CsvWriter::flush() {
  writeEndedRows();
  out_.flush();
  return static_cast<bool>(out_);
}

}  // namespace pmusim
