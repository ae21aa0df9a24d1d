// One step of a block, three ways, side by side:
//   HostStep      the simulation host's step: its call site (with the
//                 landing place for mexErrMsgTxt), mexFunction, the glue's
//                 FLAG dispatch, for 104 and (where the block has it) 105;
//   MexFunction   mexFunction called straight, without the host's call site;
//   BoundMethods  the block's mdlOutputs (and mdlUpdate) through the method
//                 pointers the sizing call bound.
// The difference between the first and the last is what the host adds to a
// block's own cost; BoundMethods of an estimator is its step, which the
// ratios set against the floor and against other rates.
//
// The cast block gets a new input value before each step; an estimator
// gets the next row of the built-in balanced source (bench_support.h),
// after a warm-up long enough for its banks to alternate.
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/sim/sim_host.h"

namespace {

using pmu::bench::DrivenEstimator;
using pmu::bench::estimatorName;
using pmu::sim::Instance;
using pmu::sim::Plugin;

// Long enough for the first restart and a few hand-overs at every rate.
constexpr double kWarmUpSeconds = 1.0;

// A started block and a way to give it the next step's inputs.
class Driven {
 public:
  explicit Driven(const std::string& name) {
    if (name.rfind("TorvixPMU_", 0) == 0) {
      estimator_ = std::make_unique<DrivenEstimator>(name, kWarmUpSeconds);
      output_ = estimator_->magnitudeOutput();
    } else {
      cast_ = std::make_unique<Instance>(Plugin::open(name, PMU_BENCH_PLUGIN_DIR));
      cast_->size();
      cast_->start();
      castInput_ = cast_->input<double>(0).data();
      output_ = cast_->outputBytes(0).data();
    }
  }
  Instance& block() { return estimator_ ? estimator_->block() : *cast_; }
  void feed() {
    if (estimator_) {
      estimator_->feedNextRow();
    } else {
      *castInput_ = castValue_;
      castValue_ += 1.0;
    }
  }
  const void* output() const { return output_; }

 private:
  std::unique_ptr<DrivenEstimator> estimator_;
  std::unique_ptr<Instance> cast_;
  double* castInput_ = nullptr;
  double castValue_ = 0.25;
  const void* output_ = nullptr;
};

// A block that cannot be loaded or started skips its benchmark with the
// host's message.
template <class Body>
void guarded(benchmark::State& state, Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void hostSteps(benchmark::State& state, const std::string& name) {
  Driven run(name);
  Instance& block = run.block();
  for (auto _ : state) {
    run.feed();
    block.step();
    benchmark::ClobberMemory();
  }
}

void hostStep(benchmark::State& state, const std::string& name) {
  guarded(state, [&] { hostSteps(state, name); });
}

void mexFunctionSteps(benchmark::State& state, const std::string& name) {
  Driven run(name);
  SimStruct* S = run.block().simStruct();
  mexFunctionPtr entry = run.block().plugin().entry();
  mxArray* flagOutputs = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  mxArray* flagUpdate = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  mxGetPr(flagOutputs)[0] = 104.0;
  mxGetPr(flagUpdate)[0] = 105.0;
  mxArray* lhs[2] = {nullptr, reinterpret_cast<mxArray*>(S)};
  const mxArray* outputsArgs[4] = {nullptr, nullptr, nullptr, flagOutputs};
  const mxArray* updateArgs[4] = {nullptr, nullptr, nullptr, flagUpdate};
  const bool update = S->methods.mdlUpdate != nullptr;
  for (auto _ : state) {
    run.feed();
    entry(-1, lhs, 4, outputsArgs);
    if (update) entry(-1, lhs, 4, updateArgs);
    benchmark::ClobberMemory();
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
  mxDestroyArray(flagOutputs);
  mxDestroyArray(flagUpdate);
}

void boundMethodsSteps(benchmark::State& state, const std::string& name) {
  Driven run(name);
  SimStruct* S = run.block().simStruct();
  auto outputs = S->methods.mdlOutputs;
  auto update = S->methods.mdlUpdate;
  for (auto _ : state) {
    run.feed();
    outputs(S, 0);
    if (update != nullptr) update(S, 0);
    benchmark::ClobberMemory();
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
}

void mexFunctionStep(benchmark::State& state, const std::string& name) {
  guarded(state, [&] { mexFunctionSteps(state, name); });
}

void boundMethodsStep(benchmark::State& state, const std::string& name) {
  guarded(state, [&] { boundMethodsSteps(state, name); });
}

// Registered at start-up, before main reads the flags.
const bool kRegistered = [] {
  std::vector<std::string> threeWays = {"SF_DirectCastInt32", estimatorName('M', 4800), estimatorName('P', 4800)};
  for (const std::string& name : threeWays) {
    benchmark::RegisterBenchmark(("HostStep/" + name).c_str(), hostStep, name);
    benchmark::RegisterBenchmark(("MexFunction/" + name).c_str(), mexFunctionStep, name);
  }
  // The step itself at every rate the ratios use.
  std::vector<std::string> steps = {"SF_DirectCastInt32"};
  for (const char c : {'M', 'P'}) {
    for (const int rate : {4000, 4800, 15360}) steps.push_back(estimatorName(c, rate));
  }
  for (const std::string& name : steps) {
    benchmark::RegisterBenchmark(("BoundMethods/" + name).c_str(), boundMethodsStep, name);
  }
  return true;
}();

}  // namespace
