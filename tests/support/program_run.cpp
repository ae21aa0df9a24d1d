/*
 * Builds one shell command from a program, its arguments and its redirections, waits for it, then
 * returns its exit number and the standard error collected in a temporary file.
 */
#include "tests/support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pmu::test {
namespace {

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outPath) {
  // The process id separates concurrent test processes, this counter the runs within one, so no
  // two share an error file.
  static std::atomic<int> runs{0};
  const std::filesystem::path errPath = std::filesystem::temp_directory_path() /
                                        ("pmu_program_run." + std::to_string(getpid()) + "." +
                                         std::to_string(runs++) + ".err");
  std::string command = quoted(program);
  for (const std::string& a : args) command.append(" ").append(quoted(a));
  command.append(" </dev/null >").append(outPath.empty() ? std::string("/dev/null") : quoted(outPath));
  command.append(" 2>").append(quoted(errPath.string()));
  const int status = std::system(command.c_str());
  ProgramResult r;
  // The status is the shell's: one that reports signal 11 as exit code 139 and one ended by it
  // both give 139.
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = readFile(errPath);
  std::error_code ec;
  std::filesystem::remove(errPath, ec);
  return r;
}

const std::string& pmusimProgram() {
  static const std::string path = PMU_TEST_PMUSIM;
  return path;
}

ScratchDirectory::ScratchDirectory(const std::string& name)
    : path_(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))) {
  std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would terminate the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pmu::test
