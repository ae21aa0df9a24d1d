/*
 * Turns a block's port widths and type ids into CSV field specs, column names and the index of the
 * strobe column. Nothing is kept between calls, so they may come in any order. outputColumns and
 * reportStrobeColumn both ask hasEstimatorOutputs, which keeps the names and the strobe index in
 * step.
 */
#include "host/pmusim/port_layout.h"

#include <array>

namespace pmusim {

namespace {

constexpr int kDouble = 0;
constexpr int kInt32 = 6;
constexpr int kBoolean = 8;
constexpr int kInteger = 10;  // the host's 32-bit signed integer

constexpr std::array<PortShape, 6> kEstimatorInputs = {{
    {3, kDouble}, {1, kDouble}, {3, kDouble}, {3, kDouble}, {1, kDouble}, {1, kBoolean}}};
constexpr std::array<PortShape, 7> kEstimatorOutputs = {{
    {1, kDouble}, {1, kDouble}, {1, kDouble}, {1, kDouble}, {1, kDouble}, {1, kBoolean}, {1, kInt32}}};
constexpr std::array<const char*, 7> kEstimatorColumns = {
    "TimeTag", "Magnitude", "Angle", "Frequency", "Rocof", "ReportStrobe", "ReportRateInUse"};
// Counts ports, yet serves as a column index too: each estimator output has width 1, so port 5 is
// also column 5, "ReportStrobe".
constexpr int kEstimatorStrobePort = 5;

template <size_t N>
bool sameShape(const std::vector<PortShape>& ports, const std::array<PortShape, N>& want) {
  // The sizes must match before the loop, which indexes ports up to N.
  if (ports.size() != N) return false;
  for (size_t i = 0; i < N; ++i)
    if (ports[i].width != want[i].width || ports[i].typeId != want[i].typeId) return false;
  return true;
}

}  // namespace

std::vector<FieldSpec> inputFields(const std::vector<PortShape>& inputs) {
  std::vector<FieldSpec> fields;
  for (size_t p = 0; p < inputs.size(); ++p) {
    // Type ids other than the three tested below stay Real.
    FieldKind kind = FieldKind::Real;
    if (inputs[p].typeId == kBoolean) kind = FieldKind::Boolean;
    if (inputs[p].typeId == kInt32 || inputs[p].typeId == kInteger) kind = FieldKind::Integer;
    // Widths {3, 1} give the (port, element) pairs (0,0), (0,1), (0,2), (1,0); a port of width 0
    // adds no field.
    for (int e = 0; e < inputs[p].width; ++e) fields.push_back({kind, static_cast<int>(p), e});
  }
  return fields;
}

bool hasEstimatorInputs(const std::vector<PortShape>& inputs) {
  return sameShape(inputs, kEstimatorInputs);
}

bool hasEstimatorOutputs(const std::vector<PortShape>& outputs) {
  return sameShape(outputs, kEstimatorOutputs);
}

std::vector<std::string> outputColumns(const std::vector<PortShape>& outputs) {
  if (hasEstimatorOutputs(outputs)) return {kEstimatorColumns.begin(), kEstimatorColumns.end()};
  if (outputs.size() == 1 && outputs[0].width == 1) return {"y"};
  std::vector<std::string> columns;
  // Widths {1, 2} give y0, y1_0, y1_1: a port with one element gets no element number.
  for (size_t p = 0; p < outputs.size(); ++p) {
    std::string port = std::string("y").append(std::to_string(p));
    if (outputs[p].width == 1) {
      columns.push_back(port);
      continue;
    }
    for (int e = 0; e < outputs[p].width; ++e) columns.push_back(port + "_" + std::to_string(e));
  }
  return columns;
}

int reportStrobeColumn(const std::vector<PortShape>& outputs) {
  return hasEstimatorOutputs(outputs) ? kEstimatorStrobePort : -1;
}

std::string headerLine(const std::vector<std::string>& columns) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += ',';
    line += columns[i];
  }
  return line;
}

}  // namespace pmusim
