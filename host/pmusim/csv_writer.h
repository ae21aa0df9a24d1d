// Writes the output CSV of `pmusim run`: LF line ends, fields separated by
// commas. A double is written as std::to_chars writes it with no format
// argument (the shortest text that reads back to the same value: 50,
// 0.00025, 1e-05, 1e+20, -0), except that every NaN is written nan whatever
// its sign or payload; infinities are inf and -inf. Integers in decimal.
//
// Rows are formatted into one reused buffer and handed to the stream in
// large pieces, whole rows only: a row begun and not ended never reaches
// the stream, and flush() writes every row ended so far. A double with the
// same bits as the one in the same column of the row before reuses that
// row's text (a held output repeats from row to row).
#ifndef PMU_HOST_PMUSIM_CSV_WRITER_H
#define PMU_HOST_PMUSIM_CSV_WRITER_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace pmusim {

// Longest text formatReal or an integer field writes.
inline constexpr size_t kMaxFieldChars = 32;

// Writes v into [first, last) as described above; returns the end of the
// text. The range must hold kMaxFieldChars characters.
char* formatReal(char* first, char* last, double v);

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out, size_t bufferBytes = 1 << 16);
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // A whole line of text as it is, followed by LF (the header).
  void line(std::string_view text);
  void real(double v);
  void integer(int64_t v);
  void endRow();
  // Drops the fields of the row begun but not ended.
  void dropRow();
  // Hands every ended row to the stream and flushes it; false when the
  // stream failed.
  bool flush();

 private:
  char* field();
  void reserve(size_t n);
  void writeEndedRows();
  void startRow();

  // The text of the last double written in a column.
  struct Written {
    uint64_t bits = 0;
    uint8_t length = 0;  // 0: none yet
    char text[kMaxFieldChars] = {};
  };

  std::ostream& out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  size_t rowStart_ = 0;
  bool firstField_ = true;
  size_t column_ = 0;
  std::vector<Written> lastRow_;
};

}  // namespace pmusim

#endif
