// What pmusim makes of a block's registered ports: the fields of an input
// row, the columns of an output row, and whether the built-in source can
// drive the block. Everything here follows from port widths and type ids,
// never from the block's name, so one program serves every deliverable.
#ifndef PMU_HOST_PMUSIM_PORT_LAYOUT_H
#define PMU_HOST_PMUSIM_PORT_LAYOUT_H

#include <string>
#include <string_view>
#include <vector>

namespace pmusim {

// One registered port, as pmusim needs to know it.
struct PortShape {
  int width = 0;
  int typeId = 0;  // 0 double, 6 int32, 8 boolean, 10 32-bit signed integer
};

// How one CSV field must read.
enum class FieldKind {
  Real,     // any number
  Boolean,  // exactly 0 or 1
  Integer,  // a whole number in the int32 range
};

struct FieldSpec {
  FieldKind kind = FieldKind::Real;
  int port = 0;
  int element = 0;
};

// The fields of one input row: every element of every input port, in port
// order.
std::vector<FieldSpec> inputFields(const std::vector<PortShape>& inputs);

// The estimator's ports: six inputs (3, 1, 3, 3, 1 doubles and one boolean)
// and seven outputs (five doubles, a boolean strobe, an int32 rate).
bool hasEstimatorInputs(const std::vector<PortShape>& inputs);
bool hasEstimatorOutputs(const std::vector<PortShape>& outputs);

// Column names of the output CSV: the estimator's seven names, "y" for a
// block with one output element, otherwise y<port> or y<port>_<element>.
std::vector<std::string> outputColumns(const std::vector<PortShape>& outputs);

// The output column that holds the report strobe, or -1 when the block has
// none.
int reportStrobeColumn(const std::vector<PortShape>& outputs);

// The header line (without line end) for these columns.
std::string headerLine(const std::vector<std::string>& columns);

}  // namespace pmusim

#endif
