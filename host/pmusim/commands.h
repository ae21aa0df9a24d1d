// The two commands of pmusim, apart from the command line itself.
#ifndef PMU_HOST_PMUSIM_COMMANDS_H
#define PMU_HOST_PMUSIM_COMMANDS_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/pmusim/builtin_source.h"
#include "host/sim/sim_host.h"

namespace pmusim {

// Exit codes: 0 done, 1 a failure of the block, the plug-in or the data.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

struct RunOptions {
  std::string block;      // a deliverable's name or a plug-in's path
  std::string pluginDir;  // where a deliverable's name is looked up
  std::optional<std::string> input;  // a CSV file, "-" for standard input; none: built-in source
  std::string output = "-";          // a CSV file, "-" for standard output
  bool reportsOnly = false;
  SourceSettings source;
};

// Loads the block named (a deliverable in pluginDir, or a path). Throws
// pmu::sim::HostError; an unknown name gets a message listing the
// deliverables that are there.
std::shared_ptr<pmu::sim::Plugin> openBlock(const std::string& block, const std::string& pluginDir);

// What `describe` prints for a registration, one item a line.
std::vector<std::string> describeLines(const pmu::sim::Registration& r);

// `pmusim describe`: sizes the block, sends FLAG 101 and prints what it
// registered on out. Messages go to err; returns the exit code.
int describeBlock(const std::string& block, const std::string& pluginDir, std::ostream& out,
                  std::ostream& err);

// `pmusim run`. Messages go to err; returns the exit code.
int runBlock(const RunOptions& options, std::ostream& err);

}  // namespace pmusim

#endif
