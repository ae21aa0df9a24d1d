// CSV tables of numbers for the end-to-end tests: the input files they
// generate for pmusim and the output files pmusim writes, read back as
// doubles and compared with golden ones.
//
// A table is a header line and rows of numbers. Values compare as doubles,
// not as text: 1e-05 and 1.0e-05 are the same value, every NaN equals every
// NaN, and -0.0 differs from 0.0.
#ifndef PMU_TESTS_SUPPORT_CSV_TABLE_H
#define PMU_TESTS_SUPPORT_CSV_TABLE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pmu::test {

struct CsvTable {
  std::vector<std::string> columns;       // from the header line
  std::vector<std::vector<double>> rows;  // one per data line, each as long as columns

  // The index of a column by name; throws std::runtime_error for none.
  std::size_t column(const std::string& name) const;
};

// Reads a file: a header line, then rows of numbers as strtod reads them
// (nan, inf), comma-separated, LF or CRLF. Throws std::runtime_error naming
// the file and line for a missing file, a malformed number or a row whose
// length is not the header's.
CsvTable readCsvTable(const std::string& path);

// Writes the table with LF line ends, each double in the shortest text that
// reads back to the same value. Throws std::runtime_error when the file
// cannot be written.
void writeCsvTable(const std::string& path, const CsvTable& table);

// Same bits but for NaN: any NaN equals any NaN; -0.0 differs from 0.0.
bool sameValue(double a, double b);

// nullopt when the tables have the same header and the same values;
// otherwise what differs first: the header, the row count, or the first step
// (data row, from 0) and column whose values differ, with both values.
std::optional<std::string> firstDifference(const CsvTable& actual, const CsvTable& expected);

// firstDifference of two files, naming them in the message.
std::optional<std::string> compareCsvFiles(const std::string& actualPath, const std::string& expectedPath);

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_CSV_TABLE_H
