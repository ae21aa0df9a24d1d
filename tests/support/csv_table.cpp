/*
 * Reads, writes and compares numeric CSV files, with doubles as the common form. A file is split
 * into fields and parsed strictly, so a malformed one throws instead of yielding a partial table.
 * Comparison works on the parsed values bit by bit, and a difference is returned as text while a
 * read error stays an exception.
 */
#include "tests/support/csv_table.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pmu::test {
namespace {

// Empty fields are kept: "1,,2" gives three fields, and an empty line gives one empty field.
// Quotes have no special meaning.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

void dropCarriageReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// NaN is spelled out first so that its sign and payload never reach the file. For other values
// to_chars without a precision picks the shortest text that reads back exactly, which fits well
// within the buffer.
std::string valueText(double v) {
  if (std::isnan(v)) return "nan";
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

}  // namespace

std::size_t CsvTable::column(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  throw std::runtime_error("no column " + name);
}

CsvTable readCsvTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  CsvTable table;
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error(path + ": no header line");
  dropCarriageReturn(line);
  table.columns = splitFields(line);
  for (std::size_t number = 2; std::getline(in, line); ++number) {
    dropCarriageReturn(line);
    // Only an empty line at the very end is forgiven. One in the middle goes on as a single empty
    // field and fails the checks below.
    if (line.empty() && in.peek() == std::char_traits<char>::eof()) break;
    const std::vector<std::string> fields = splitFields(line);
    const std::string where = path + ", line " + std::to_string(number);
    if (fields.size() != table.columns.size()) {
      throw std::runtime_error(where + ": " + std::to_string(fields.size()) + " fields, the header has " +
                               std::to_string(table.columns.size()));
    }
    std::vector<double> row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      char* end = nullptr;
      row[i] = std::strtod(fields[i].c_str(), &end);
      // strtod turns empty text into 0 with end at the terminator, so emptiness needs its own
      // test. For "3x" it stops at the x, which the second test catches.
      if (fields[i].empty() || *end != '\0') {
        throw std::runtime_error(where + ", field " + std::to_string(i + 1) + ": not a number: " + fields[i]);
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

void writeCsvTable(const std::string& path, const CsvTable& table) {
  std::string text;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    text += (i == 0 ? "" : ",") + table.columns[i];
  }
  text += '\n';
  for (const std::vector<double>& row : table.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) text += ',';
      text += valueText(row[i]);
    }
    text += '\n';
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing before the test brings out write errors that would otherwise stay hidden in the
  // stream's buffer until its destructor.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool sameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::optional<std::string> firstDifference(const CsvTable& actual, const CsvTable& expected) {
  if (actual.columns != expected.columns) return std::string("the header lines differ");
  // Only the rows both tables have are compared here, and before the row counts, so a short run
  // that also went wrong names the step where it did.
  for (std::size_t step = 0; step < actual.rows.size() && step < expected.rows.size(); ++step) {
    for (std::size_t i = 0; i < actual.columns.size(); ++i) {
      const double a = actual.rows[step][i];
      const double e = expected.rows[step][i];
      if (!sameValue(a, e)) {
        return "step " + std::to_string(step) + ", column " + actual.columns[i] + ": " + valueText(a) +
               ", expected " + valueText(e);
      }
    }
  }
  if (actual.rows.size() != expected.rows.size()) {
    return std::to_string(actual.rows.size()) + " rows, expected " + std::to_string(expected.rows.size());
  }
  return std::nullopt;
}

std::optional<std::string> compareCsvFiles(const std::string& actualPath, const std::string& expectedPath) {
  const std::optional<std::string> d = firstDifference(readCsvTable(actualPath), readCsvTable(expectedPath));
  if (!d) return std::nullopt;
  return actualPath + " against " + expectedPath + ": " + *d;
}

}  // namespace pmu::test
