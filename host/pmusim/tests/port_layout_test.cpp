/*
 * Checks how lists of port shapes, each a width and a data type id, turn into input fields and
 * output column names. The two estimator shapes are shared constants, so tests that need a variant
 * change a copy.
 */
#include "host/pmusim/port_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmusim {
namespace {

// Widths 3+1+3+3+1+1 make the 12 input fields; type id 8 is the boolean port.
const std::vector<PortShape> kEstimatorIn = {{3, 0}, {1, 0}, {3, 0}, {3, 0}, {1, 0}, {1, 8}};
const std::vector<PortShape> kEstimatorOut = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 8}, {1, 6}};

TEST(PortLayout, EstimatorInputsGiveTwelveFieldsInPortOrder) {
  std::vector<FieldSpec> f = inputFields(kEstimatorIn);
  ASSERT_EQ(f.size(), 12u);
  const int ports[12] = {0, 0, 0, 1, 2, 2, 2, 3, 3, 3, 4, 5};
  const int elements[12] = {0, 1, 2, 0, 0, 1, 2, 0, 1, 2, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(f[i].port, ports[i]) << i;
    EXPECT_EQ(f[i].element, elements[i]) << i;
    EXPECT_EQ(f[i].kind, i == 11 ? FieldKind::Boolean : FieldKind::Real) << i;
  }
  EXPECT_TRUE(hasEstimatorInputs(kEstimatorIn));
}

TEST(PortLayout, IntegerPortsTakeWholeNumbers) {
  std::vector<FieldSpec> f = inputFields({{1, 6}, {2, 10}});
  ASSERT_EQ(f.size(), 3u);
  for (const auto& spec : f) EXPECT_EQ(spec.kind, FieldKind::Integer);
}

TEST(PortLayout, OnlyTheExactEstimatorShapeCounts) {
  auto in = kEstimatorIn;
  in[5].typeId = 0;
  EXPECT_FALSE(hasEstimatorInputs(in));
  in = kEstimatorIn;
  // Starts from a fresh copy, so the width is the only mismatch.
  in[0].width = 2;
  EXPECT_FALSE(hasEstimatorInputs(in));
  EXPECT_FALSE(hasEstimatorInputs({{1, 0}}));
  auto out = kEstimatorOut;
  out[6].typeId = 0;
  EXPECT_FALSE(hasEstimatorOutputs(out));
  // One wrong type id drops the strobe column, though port 5 itself is unchanged.
  EXPECT_EQ(reportStrobeColumn(out), -1);
}

TEST(PortLayout, OutputColumns) {
  EXPECT_EQ(headerLine(outputColumns(kEstimatorOut)),
            "TimeTag,Magnitude,Angle,Frequency,Rocof,ReportStrobe,ReportRateInUse");
  EXPECT_EQ(reportStrobeColumn(kEstimatorOut), 5);
  EXPECT_EQ(headerLine(outputColumns({{1, 6}})), "y");
  EXPECT_EQ(reportStrobeColumn({{1, 6}}), -1);
  // Outside the estimator shape, names use the port index, plus the element index when the port is
  // wider than one.
  EXPECT_EQ(headerLine(outputColumns({{2, 0}, {1, 6}})), "y0_0,y0_1,y1");
}

}  // namespace
}  // namespace pmusim
