// The per-step path of `pmusim run` allocates nothing: a run of many steps
// makes exactly as many allocations as a run of a few. Counted by replacing
// the global operator new of this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "host/pmusim/commands.h"

// The replaced operator delete frees what the replaced operator new took
// from malloc; inlined into callers, GCC takes that pairing for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pmusim {
namespace {

namespace fs = std::filesystem;

const std::string kProbe = std::string(PMUSIM_PROBE_DIR) + "/PmusimProbe.mexa64";

class RunAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pmusim_alloc_test." + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Allocations made by one run.
  long allocationsOf(const RunOptions& options) {
    std::ostringstream err;
    long before = allocations.load();
    int exit = runBlock(options, err);
    long made = allocations.load() - before;
    EXPECT_EQ(exit, 0) << err.str();
    return made;
  }

  RunOptions fileRun(int rows) {
    fs::path in = dir_ / ("in" + std::to_string(rows) + ".csv");
    std::ofstream file(in);
    file << "va,vb,vc,t,mc0,mc1,mc2,pc0,pc1,pc2,rate,hold\n";
    for (int i = 0; i < rows; ++i) file << "0.25,-1e-05,nan,0.5,0,0,1,0,0,0,50," << (i % 2) << "\n";
    RunOptions o;
    o.block = kProbe;
    o.input = in.string();
    o.output = (dir_ / "out.csv").string();
    return o;
  }

  fs::path dir_;
};

// The first run of a process also fills lazily made process-wide data, so
// each test warms up first.
TEST_F(RunAllocations, FileInputStepsAllocateNothing) {
  allocationsOf(fileRun(4));
  long few = allocationsOf(fileRun(4));
  long many = allocationsOf(fileRun(3000));
  EXPECT_EQ(many, few);
  RunOptions reports = fileRun(3000);
  reports.reportsOnly = true;
  EXPECT_EQ(allocationsOf(reports), few);
}

TEST_F(RunAllocations, BuiltinSourceStepsAllocateNothing) {
  RunOptions o;
  o.block = kProbe;
  o.output = (dir_ / "out.csv").string();
  o.source.seconds = 0.001;
  allocationsOf(o);
  long few = allocationsOf(o);
  o.source.seconds = 1.0;
  long many = allocationsOf(o);
  EXPECT_EQ(many, few);
}

}  // namespace
}  // namespace pmusim
