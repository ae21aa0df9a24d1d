// A block that names a port or record that does not exist: the accessor
// shows the misuse through "errordlg" and gives nothing usable back.
#include <gtest/gtest.h>

#include "host/tests/test_support.h"

namespace {

TEST(AccessorMisuse, IsShownThroughTheErrorDialogAndSetsNothing) {
  pmu::test::takeDialogs();
  pmu::sim::Instance block(pmu::test::testPlugin("SF_TestMisuse"));
  block.size();
  // Three misuses in registration: an input port, an output port, a record.
  EXPECT_EQ(pmu::test::takeDialogs(), std::vector<std::string>(3, SS_PORT_INDEX_MESSAGE));
  pmu::sim::Registration r = block.describe();
  ASSERT_EQ(r.inputs.size(), 1u);
  EXPECT_EQ(r.inputs[0].width, 1);
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].dataType, SS_DOUBLE);
  EXPECT_TRUE(r.workRecords.empty());
  // A dialog is not an error status.
  EXPECT_EQ(block.simStruct()->errorStatus, nullptr);

  block.start();
  block.step();
  // Six misused reads, each shown, each giving null or zero.
  EXPECT_EQ(pmu::test::takeDialogs(), std::vector<std::string>(6, SS_PORT_INDEX_MESSAGE));
  for (double got : block.output<double>(0)) EXPECT_EQ(got, 1.0);
}

}  // namespace
