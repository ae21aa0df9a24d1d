// Running a program of the project (pmusim) from an end-to-end test, and a
// scratch folder for the files it reads and writes.
#ifndef PMU_TESTS_SUPPORT_PROGRAM_RUN_H
#define PMU_TESTS_SUPPORT_PROGRAM_RUN_H

#include <filesystem>
#include <string>
#include <vector>

namespace pmu::test {

struct ProgramResult {
  int exit = 0;     // the exit code, or 128 + the signal that ended it
  std::string err;  // its standard error
};

// Runs program with these arguments (no shell expansion), standard input
// from /dev/null and standard output into outPath ("" for /dev/null).
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outPath = "");

// The path of the pmusim that this build made.
const std::string& pmusimProgram();

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace pmu::test

#endif  // PMU_TESTS_SUPPORT_PROGRAM_RUN_H
