// Helpers shared by the host's and the blocks' tests.
#ifndef PMU_HOST_TESTS_TEST_SUPPORT_H
#define PMU_HOST_TESTS_TEST_SUPPORT_H

#include <array>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/sim_host.h"

namespace pmu::test {

// Folder of the deliverables, and of the test-only plug-ins.
std::string deliverableDir();
std::string testPluginDir();
std::shared_ptr<sim::Plugin> deliverable(const std::string& name);
std::shared_ptr<sim::Plugin> testPlugin(const std::string& name);

// A host-owned mxArray, freed at the end of the scope.
struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;
Array doubles(std::vector<double> values, bool complex = false);

// The message of the HostError that f throws; "" when it throws none.
std::string errorOf(const std::function<void()>& f);

// The three doubles of the sizing call that address S.
std::array<double, 3> sizingWords(const SimStruct* S);

// One raw call of a plug-in's mexFunction through the host's call site.
// Returns the mexErrMsgTxt message, or nullopt when the call returned;
// plhs[0] (if any) is freed.
std::optional<std::string> rawCall(const sim::Plugin& plugin, int nlhs, mxArray* lhs1, int nrhs,
                                   std::vector<const mxArray*> rhs);

// The message the entry glue gives for a whole-number FLAG that names no
// method of the block.
std::string expectedFlagMessage(int flag);

// Sends every whole-number FLAG from 0 to 300 that is not in `methods`,
// and FLAG values that are not whole numbers in range, to a sized instance,
// and expects the glue's message for each.
void expectFlagMessages(sim::Instance& block, const std::vector<int>& methods);

// Dynamic symbols of a shared library, as nm -D lists them.
std::vector<std::string> dynamicSymbols(const std::string& path, bool definedOnly);

// The messages shown through "errordlg" since the last clear.
std::vector<std::string> takeDialogs();

}  // namespace pmu::test

#endif
