// Driving instances: the FLAG sequence, failures, call order, several
// instances at once, and a step path that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "host/tests/test_support.h"

// Counts operator new while a test asks for it, to show that a step
// allocates nothing.
namespace {
bool gCountAllocations = false;
std::size_t gAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (gCountAllocations) ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using pmu::sim::HostError;
using pmu::sim::Instance;
using pmu::sim::InstanceState;

// The test block's call log (work record 2).
enum { LOG_START, LOG_CONDITIONS, LOG_OUTPUTS, LOG_UPDATE, LOG_TERMINATE };

std::array<std::int32_t, 5> callLog(Instance& block) {
  std::array<std::int32_t, 5> log{};
  std::memcpy(log.data(), block.workRecordBytes(2).data(), sizeof log);
  return log;
}
using Log = std::array<std::int32_t, 5>;

double stateOf(Instance& block) {
  double x;
  std::memcpy(&x, block.workRecordBytes(0).data(), sizeof x);
  return x;
}

Instance estimatorKind() { return Instance(pmu::test::testPlugin("SF_TestEstimatorKind")); }

void setInputs(Instance& block, double a, double b, double c) {
  auto u = block.input<double>(0);
  u[0] = a;
  u[1] = b;
  u[2] = c;
}

TEST(Lifecycle, ARunSendsEachMethodItsFlagInOrder) {
  Instance block = estimatorKind();
  block.size();
  EXPECT_EQ(callLog(block), (Log{0, 0, 0, 0, 0}));
  block.initializeSampleTimes();
  EXPECT_EQ(block.describe().sampleTime, 0.001);
  EXPECT_EQ(block.stepPeriod(1.0), 0.001);
  block.start();
  EXPECT_EQ(callLog(block), (Log{1, 1, 0, 0, 0}));
  EXPECT_EQ(stateOf(block), 0.5);  // mdlInitializeConditions ran
  EXPECT_EQ(static_cast<std::uint32_t>(block.simStruct()->sizes[15]), 0xdeadbeefu);  // mdlStart ran

  // Each step: 104 forms y from the previous state, 105 stores it.
  setInputs(block, 1.0, 2.0, 3.0);
  block.step();
  EXPECT_EQ(block.output<double>(0)[0], 6.5);
  EXPECT_EQ(block.output<std::int32_t>(1)[0], 1);
  setInputs(block, -0.25, 0.0, 0.125);
  block.step();
  EXPECT_EQ(block.output<double>(0)[0], 6.375);
  EXPECT_EQ(block.output<std::int32_t>(1)[0], 2);
  EXPECT_EQ(stateOf(block), 6.375);
  EXPECT_EQ(callLog(block), (Log{1, 1, 2, 2, 0}));
  // The run sent no port handler FLAG: this block has none, and any would
  // have failed the run with "Unexpected call to ...".
  EXPECT_EQ(block.simStruct()->errorStatus, nullptr);

  block.terminate();
  EXPECT_EQ(callLog(block), (Log{1, 1, 2, 2, 1}));
  EXPECT_EQ(block.state(), InstanceState::Terminated);
  EXPECT_EQ(block.simStruct()->userData, nullptr);
}

TEST(Lifecycle, AFailedStartStillSendsTerminate) {
  Instance block = estimatorKind();
  block.size();
  setInputs(block, std::nan(""), 0.0, 0.0);  // the test block's cue to fail
  EXPECT_EQ(pmu::test::errorOf([&] { block.start(); }), "start failed on request");
  // Stopped at once (no 102), then 107 freed what mdlStart allocated.
  EXPECT_EQ(callLog(block), (Log{1, 0, 0, 0, 1}));
  EXPECT_EQ(block.simStruct()->userData, nullptr);
  EXPECT_EQ(block.state(), InstanceState::Terminated);
  EXPECT_THROW(block.step(), HostError);
}

TEST(Lifecycle, AFailedStepStopsBeforeItsUpdateAndTerminates) {
  Instance block = estimatorKind();
  block.size();
  block.start();
  block.step();
  block.input<std::uint8_t>(1)[0] = 1;  // the test block's cue to fail
  EXPECT_EQ(pmu::test::errorOf([&] { block.step(); }), "step failed on request");
  EXPECT_EQ(callLog(block), (Log{1, 1, 2, 1, 1}));
  EXPECT_THROW(block.step(), HostError);
}

TEST(Lifecycle, CallsOutOfOrderAreRefusedWithoutReachingTheBlock) {
  struct Case {
    const char* what;
    std::function<void(Instance&)> before;  // brings the instance to a state
    std::function<void(Instance&)> call;    // the call that must be refused
    const char* message;
  };
  auto sized = [](Instance& b) { b.size(); };
  auto timed = [](Instance& b) { b.size(); b.initializeSampleTimes(); };
  auto started = [](Instance& b) { b.size(); b.start(); };
  auto ended = [](Instance& b) { b.size(); b.start(); b.terminate(); };
  auto step = [](Instance& b) { b.step(); };
  auto start = [](Instance& b) { b.start(); };
  auto flag = [](Instance& b) { b.sendFlag(104); };
  const Case cases[] = {
      {"a step after sizing", sized, step, "SF_TestEstimatorKind: a step before the block is started"},
      {"a step after FLAG 101", timed, step, "SF_TestEstimatorKind: a step before the block is started"},
      {"start twice", started, start, "SF_TestEstimatorKind: the block is already started"},
      {"FLAG 101 twice", timed, [](Instance& b) { b.initializeSampleTimes(); },
       "SF_TestEstimatorKind: the sample times are already set"},
      {"size twice", sized, [](Instance& b) { b.size(); }, "SF_TestEstimatorKind: the block is already sized"},
      {"a step after 107", ended, step, "SF_TestEstimatorKind: a step after the block was terminated"},
      {"start after 107", ended, start, "SF_TestEstimatorKind: start after the block was terminated"},
      {"107 twice", ended, [](Instance& b) { b.terminate(); },
       "SF_TestEstimatorKind: FLAG 107 after the block was terminated"},
      {"any FLAG after 107", ended, flag, "SF_TestEstimatorKind: a FLAG after the block was terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance block = estimatorKind();
    c.before(block);
    Log log = callLog(block);
    EXPECT_EQ(pmu::test::errorOf([&] { c.call(block); }), c.message);
    EXPECT_EQ(callLog(block), log);
  }
}

TEST(Lifecycle, NothingButSizingIsAcceptedBeforeTheSizingCall) {
  Instance block = estimatorKind();
  EXPECT_THROW(block.start(), HostError);
  EXPECT_THROW(block.step(), HostError);
  EXPECT_THROW(block.terminate(), HostError);
  EXPECT_THROW(block.sendFlag(101), HostError);
  EXPECT_THROW(block.describe(), HostError);
  EXPECT_THROW(block.input<double>(0), HostError);
  // Nothing was bound, so nothing was called.
  EXPECT_EQ(block.simStruct()->methods.mdlInitializeSizes, nullptr);
  block.size();
  EXPECT_EQ(callLog(block), (Log{0, 0, 0, 0, 0}));
}

TEST(Lifecycle, SeveralInstancesOfSeveralPluginsRunSideBySide) {
  auto estimator = pmu::test::testPlugin("SF_TestEstimatorKind");
  auto estimatorAgain = pmu::test::testPlugin("SF_TestEstimatorKind");
  auto cast = pmu::test::deliverable("SF_DirectCastInt32");
  std::vector<Instance> estimators;
  estimators.emplace_back(estimator);
  estimators.emplace_back(estimator);
  estimators.emplace_back(estimatorAgain);
  std::vector<Instance> casts;
  casts.emplace_back(cast);
  casts.emplace_back(cast);
  for (auto& b : estimators) b.size();
  for (auto& b : casts) b.size();
  for (auto& b : estimators) b.start();
  for (auto& b : casts) b.start();

  double expected[3] = {0.5, 0.5, 0.5};
  int steps[3] = {0, 0, 0};
  for (int n = 1; n <= 20; ++n) {
    for (int k = 0; k < 3; ++k) {
      setInputs(estimators[k], k + 1.0, n, 0.0);
      expected[k] += (k + 1.0) + n;
      ++steps[k];
    }
    for (int k = 0; k < 2; ++k) casts[k].input<double>(0)[0] = (k == 0 ? 1.5 : -1.5) * n;
    // Interleave the instances' calls.
    estimators[2].step();
    casts[1].step();
    estimators[0].step();
    casts[0].step();
    estimators[1].step();
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(estimators[k].output<double>(0)[0], expected[k]);
      EXPECT_EQ(estimators[k].output<std::int32_t>(1)[0], steps[k]);
    }
    EXPECT_EQ(casts[0].output<std::int32_t>(0)[0], static_cast<std::int32_t>(1.5 * n));
    EXPECT_EQ(casts[1].output<std::int32_t>(0)[0], static_cast<std::int32_t>(-1.5 * n));
    if (n == 10) {
      // Ending one instance leaves the others running.
      estimators[1].terminate();
      estimators.erase(estimators.begin() + 1);
      estimators.emplace(estimators.begin() + 1, estimator);
      estimators[1].size();
      estimators[1].start();
      expected[1] = 0.5;
      steps[1] = 0;
    }
  }
  for (auto& b : estimators) EXPECT_EQ(callLog(b)[LOG_TERMINATE], 0);
}

TEST(Lifecycle, AStepAllocatesNothing) {
  Instance block = estimatorKind();
  Instance cast(pmu::test::deliverable("SF_DirectCastInt32"));
  block.size();
  cast.size();
  block.start();
  cast.start();
  auto u = block.input<double>(0);
  auto x = cast.input<double>(0);
  gAllocations = 0;
  gCountAllocations = true;
  for (int n = 0; n < 1000; ++n) {
    u[0] = n;
    x[0] = n * 0.5;
    block.step();
    cast.step();
  }
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(block.output<std::int32_t>(1)[0], 1000);
  EXPECT_EQ(cast.output<std::int32_t>(0)[0], 499);
}

TEST(Lifecycle, TheDestructorTerminatesAStartedInstance) {
  // Checked by the leak checker: mdlStart's allocation is freed only by 107.
  Instance block = estimatorKind();
  block.size();
  block.start();
  block.step();
  Instance moved(std::move(block));
  moved.step();
  EXPECT_EQ(callLog(moved), (Log{1, 1, 2, 2, 0}));
  moved = estimatorKind();  // the started one is ended here
  EXPECT_EQ(moved.state(), InstanceState::Created);
}

}  // namespace
