// FLAG dispatch of a block shaped like the estimators: mdlStart,
// mdlInitializeConditions and mdlUpdate, and no port handlers.
#include <gtest/gtest.h>

#include "host/tests/test_support.h"

namespace {

TEST(EstimatorKindFlags, EveryFlagWithoutAMethodGetsTheGluesMessage) {
  pmu::sim::Instance block(pmu::test::testPlugin("SF_TestEstimatorKind"));
  block.size();
  // The methods themselves are driven in the lifecycle tests.
  pmu::test::expectFlagMessages(block, {101, 102, 104, 105, 107, 117});
}

TEST(EstimatorKindFlags, TheMessageIsLeftOnTheRootSimStruct) {
  pmu::sim::Instance block(pmu::test::testPlugin("SF_TestEstimatorKind"));
  block.size();
  ASSERT_EQ(block.sendFlag(115, 0, 3), "Unexpected call to mdlSetInputPortWidth");
  const SimStruct* S = block.simStruct();
  ASSERT_EQ(S->root, S);
  EXPECT_STREQ(S->errorStatus, "Unexpected call to mdlSetInputPortWidth");
  // A later FLAG that succeeds starts from a clear status.
  EXPECT_EQ(block.sendFlag(101), std::nullopt);
  EXPECT_EQ(S->errorStatus, nullptr);
}

}  // namespace
