// One step of a block, three ways, side by side:
//   HostStep      the simulation host's step: its call site (with the
//                 landing place for mexErrMsgTxt), mexFunction, the glue's
//                 FLAG dispatch, for 104 and (where the block has it) 105;
//   MexFunction   mexFunction called straight, without the host's call site;
//   BoundMethods  the block's mdlOutputs (and mdlUpdate) through the method
//                 pointers the sizing call bound.
// The difference between the first and the last is what the host adds to a
// block's own cost. Every run writes a new input value before each step.
//
// Usage: pmu_benchmarks [benchmark flags]; the deliverables are loaded from
// the build's plug-in folder.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/sim/sim_host.h"

namespace {

using pmu::sim::Instance;
using pmu::sim::Plugin;

// Deliverables to measure. A block's first input port must be double.
const std::vector<std::string> kBlocks = {"SF_DirectCastInt32"};

struct Running {
  explicit Running(const std::string& name) : block(Plugin::open(name, PMU_BENCH_PLUGIN_DIR)) {
    block.size();
    block.start();
    input = block.input<double>(0).data();
    output = block.outputBytes(0).data();
  }
  Instance block;
  double* input;
  const std::byte* output;
};

void hostStep(benchmark::State& state, const std::string& name) {
  Running run(name);
  double u = 0.25;
  for (auto _ : state) {
    *run.input = u;
    u += 1.0;
    run.block.step();
    benchmark::DoNotOptimize(*run.output);
  }
}

void mexFunctionStep(benchmark::State& state, const std::string& name) {
  Running run(name);
  SimStruct* S = run.block.simStruct();
  mexFunctionPtr entry = run.block.plugin().entry();
  mxArray* flagOutputs = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  mxArray* flagUpdate = mxCreateDoubleMatrix_700(1, 1, mxREAL);
  mxGetPr(flagOutputs)[0] = 104.0;
  mxGetPr(flagUpdate)[0] = 105.0;
  mxArray* lhs[2] = {nullptr, reinterpret_cast<mxArray*>(S)};
  const mxArray* outputsArgs[4] = {nullptr, nullptr, nullptr, flagOutputs};
  const mxArray* updateArgs[4] = {nullptr, nullptr, nullptr, flagUpdate};
  const bool update = S->methods.mdlUpdate != nullptr;
  double u = 0.25;
  for (auto _ : state) {
    *run.input = u;
    u += 1.0;
    entry(-1, lhs, 4, outputsArgs);
    if (update) entry(-1, lhs, 4, updateArgs);
    benchmark::DoNotOptimize(*run.output);
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
  mxDestroyArray(flagOutputs);
  mxDestroyArray(flagUpdate);
}

void boundMethodsStep(benchmark::State& state, const std::string& name) {
  Running run(name);
  SimStruct* S = run.block.simStruct();
  auto outputs = S->methods.mdlOutputs;
  auto update = S->methods.mdlUpdate;
  double u = 0.25;
  for (auto _ : state) {
    *run.input = u;
    u += 1.0;
    outputs(S, 0);
    if (update != nullptr) update(S, 0);
    benchmark::DoNotOptimize(*run.output);
  }
  if (S->errorStatus != nullptr) state.SkipWithError(S->errorStatus);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& name : kBlocks) {
    benchmark::RegisterBenchmark(("HostStep/" + name).c_str(), hostStep, name);
    benchmark::RegisterBenchmark(("MexFunction/" + name).c_str(), mexFunctionStep, name);
    benchmark::RegisterBenchmark(("BoundMethods/" + name).c_str(), boundMethodsStep, name);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
