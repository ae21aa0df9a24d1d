/*
 * Supplies the plug-ins, arrays and raw calls that the tests use, and holds the messages they
 * expect from the entry glue. Sizing tests split a SimStruct address with sizingWords and pass it
 * through rawCall, which turns a failed call into its message. The FLAG sweep instead sends its
 * values through a sim::Instance and compares each answer with expectedFlagMessage. Symbol listing
 * runs an external nm, and dialog messages are taken from a list kept by the host, which is
 * emptied as it is read.
 */
#include "host/tests/test_support.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stdexcept>

namespace pmu::test {

std::string deliverableDir() { return PMU_TEST_DELIVERABLE_DIR; }
std::string testPluginDir() { return PMU_TEST_PLUGIN_DIR; }

std::shared_ptr<sim::Plugin> deliverable(const std::string& name) {
  return sim::Plugin::open(name, deliverableDir());
}
std::shared_ptr<sim::Plugin> testPlugin(const std::string& name) {
  return sim::Plugin::open(name, testPluginDir());
}

Array doubles(std::vector<double> values, bool complex) {
  Array a(mxCreateDoubleMatrix_700(values.size(), 1, mxREAL));
  for (std::size_t i = 0; i < values.size(); ++i) mxGetPr(a.get())[i] = values[i];
  // Marks the array as complex without writing any imaginary values, which is enough for testing
  // how a complex argument is refused.
  mxSetComplexFlag(a.get(), complex);
  return a;
}

// Other exception types pass through to the test framework, so an unexpected failure is not
// mistaken for a message.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const sim::HostError& e) {
    return e.what();
  }
  return "";
}

// Each half fits in 32 bits and so is exact as a double. An address of 0x7f0012345678 gives
// 305419896 (0x12345678) and 32512 (0x7f00).
std::array<double, 3> sizingWords(const SimStruct* S) {
  auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(S));
  return {static_cast<double>(bits & 0xffffffffu), static_cast<double>(bits >> 32),
          static_cast<double>(SimStructVersion)};
}

std::optional<std::string> rawCall(const sim::Plugin& plugin, int nlhs, mxArray* lhs1, int nrhs,
                                   std::vector<const mxArray*> rhs) {
  // Padding with nulls lets a caller list fewer arguments than nrhs claims; nrhs itself must not
  // exceed 8.
  rhs.resize(8, nullptr);
  // The second slot carries the SimStruct in a simulation call; sizing calls leave it null.
  mxArray* lhs[8] = {nullptr, lhs1};
  if (mexHostCall(plugin.entry(), nlhs, lhs, nrhs, rhs.data()) != 0)
    return std::string(mexHostLastError());
  // A negative count marks a simulation call, which has no result array to free.
  if (nlhs >= 0) mxDestroyArray(lhs[0]);
  return std::nullopt;
}

std::string expectedFlagMessage(int flag) {
  static const std::map<int, std::string> unexpected = {
      {111, "mdlSetWorkWidths"},
      {112, "mdlCheckParameters"},
      {113, "mdlSetInputPortDataType"},
      {114, "mdlSetOutputPortDataType"},
      {115, "mdlSetInputPortWidth"},
      {116, "mdlSetOutputPortWidth"},
      {120, "mdlSetInputPortComplexSignal"},
      {121, "mdlSetOutputPortComplexSignal"},
      {122, "mdlSetInputPortSampleTime"},
      {123, "mdlSetOutputPortSampleTime"},
      {126, "mdlSetInputPortDimensionInfo"},
      {127, "mdlSetOutputPortDimensionInfo"},
      {128, "mdlSetInputPortFrameData"},
      {131, "mdlSetDefaultPortDimensionInfo"},
      {132, "mdlSetDefaultPortDataTypes"},
      {133, "mdlSetDefaultPortComplexSignals"},
      {142, "mdlSetInputPortDimensionsModeFcn"},
  };
  switch (flag) {
    case 103:
      return "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and "
             "add a mdlGetTimeOfNextVarHit routine";
    case 108:
      return "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
             "mdlZeroCrossings routine";
    case 144: return "Unexpected call to mdlGetSimState (MDL_SIM_STATE not defined)";
    case 145: return "Unexpected call to mdlSetSimState (MDL_SIM_STATE not defined)";
    default: break;
  }
  // Looked up after the special wordings above. FLAG 115 gives "Unexpected call to
  // mdlSetInputPortWidth", while 300 is in neither place and gets the general message.
  auto it = unexpected.find(flag);
  if (it != unexpected.end()) return "Unexpected call to " + it->second;
  return "Invalid flag encountered in simulink";
}

void expectFlagMessages(sim::Instance& block, const std::vector<int>& methods) {
  for (int flag = 0; flag <= 300; ++flag) {
    // The block implements these FLAGs, so sending them would run its methods instead of giving a
    // message.
    if (std::find(methods.begin(), methods.end(), flag) != methods.end()) continue;
    EXPECT_EQ(block.sendFlag(flag), expectedFlagMessage(flag)) << "FLAG " << flag;
  }
  // Near 104 neighbouring doubles lie about 1.4e-14 apart, so 104.0 - 1e-13 below is a different
  // value from 104 and shows whether the FLAG gets rounded.
  const double inf = std::numeric_limits<double>::infinity();
  // Not whole numbers, negative, or out of range; 4294967401 would wrap to
  // 105 in 32 bits.
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::quiet_NaN(),
                        inf, -inf, 104.5, 101.000001, 104.0 - 1e-13, -1.0, -104.0, -0.5,
                        1001.0, 2147483648.0 + 104.0, 4294967401.0, 1e300, -1e300};
  for (double flag : odd)
    EXPECT_EQ(block.sendFlag(flag), "Invalid flag encountered in simulink") << "FLAG " << flag;
}

std::vector<std::string> dynamicSymbols(const std::string& path, bool definedOnly) {
  std::string command = std::string(PMU_TEST_NM) + " -D " +
                        (definedOnly ? "--defined-only " : "--undefined-only ") + "'" + path +
                        "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for nm and returns its status, so it comes after the pipe is drained. Since
  // stderr was merged into the output, the exception carries nm's own complaint.
  if (pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + out);
  // Lines are "[address] TYPE name[@version]"; keep the name.
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() < 2) continue;
    // Undefined symbols have no address column, so the name is taken from the end of the line.
    // Without an '@', find returns npos and substr keeps the whole name.
    std::string name = words.back();
    names.push_back(name.substr(0, name.find('@')));
  }
  return names;
}

std::vector<std::string> takeDialogs() {
  std::vector<std::string> shown;
  // The texts are copied into strings before the host's list is cleared.
  for (std::size_t i = 0; i < mexHostDialogCount(); ++i) shown.emplace_back(mexHostDialog(i));
  mexHostClearDialogs();
  return shown;
}

}  // namespace pmu::test
