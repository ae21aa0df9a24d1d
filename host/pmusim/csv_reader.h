// Reads the input CSV of `pmusim run`: one header line (required, its content
// ignored), then one row per step holding exactly the given fields, by
// position. Numbers read as strtod reads them (nan, inf, hex floats and
// leading blanks included), and a field must be consumed wholly. LF and CRLF
// line ends are accepted, and so are empty lines at the very end.
//
// A malformed row ends the reading with a message that names the line
// (the header is line 1) and the 1-based field.
//
// Reading a row reuses the reader's input and value buffers: once they have
// grown to the longest line, no row allocates. The input is read in large
// blocks and each row parsed where it lies.
#ifndef PMU_HOST_PMUSIM_CSV_READER_H
#define PMU_HOST_PMUSIM_CSV_READER_H

#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "host/pmusim/port_layout.h"

namespace pmusim {

// Reads text[0 .. length) wholly as strtod reads it; text[length] must be
// NUL. False for empty text or text with anything left over (a NUL inside
// included). Most numbers take a quicker way to the very same value: see
// csv_reader.cpp.
bool readNumber(const char* text, size_t length, double& value);

// Why a row's field was refused. field is 1-based; for a wrong field count
// it is the first missing or the first extra field.
struct RowError {
  size_t field = 0;
  std::string message;
};

// Parses one row (no line end) into out[0 .. fields.size()). line is
// modified: separators may become NULs, and line[length], which must be
// writable, becomes one. Returns false and fills error on the first fault:
// a wrong field count before any bad field, else the first bad field.
bool parseRow(char* line, size_t length, std::span<const FieldSpec> fields, double* out,
              RowError& error);

class CsvReader {
 public:
  enum class Result { Row, End, Error };

  // bufferBytes: the size of the blocks read from `in` (lines longer than
  // that grow the buffer).
  CsvReader(std::istream& in, std::vector<FieldSpec> fields, size_t bufferBytes = 1 << 16);

  // Reads the header line. Error when the input has none.
  Result readHeader();
  // Reads the next row into values(). End when no row is left.
  Result next();

  std::span<const double> values() const { return values_; }
  // The line number of the row just read (the header is line 1).
  size_t line() const { return lineNumber_; }
  // The message of the last Error, naming its line and field.
  const std::string& error() const { return error_; }

 private:
  // The next line into [line_, line_ + lineLength_), without its LF or
  // CRLF; line_[lineLength_] is writable. False at the end of the input.
  bool readLine();
  // Reads more input after what is left of the current block; false when
  // there is none.
  bool refill();

  std::istream& in_;
  std::vector<FieldSpec> fields_;
  std::vector<double> values_;
  // Input read and not yet consumed: buffer_[begin_ .. end_). One byte
  // past end_ is always free, for the NUL after a last line without LF.
  std::vector<char> buffer_;
  size_t blockBytes_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool endOfInput_ = false;
  char* line_ = nullptr;
  size_t lineLength_ = 0;
  std::string error_;
  size_t lineNumber_ = 0;
};

}  // namespace pmusim

#endif
