// End-to-end runs of the pmusim program on the cast block and on the test
// probe (estimator ports, echoing its inputs), plus describe's record runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/pmusim/builtin_source.h"
#include "host/pmusim/commands.h"
#include "host/pmusim/csv_writer.h"

namespace pmusim {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = PMUSIM_PROGRAM;
const std::string kPluginDir = PMUSIM_PLUGIN_DIR;
const std::string kProbe = std::string(PMUSIM_PROBE_DIR) + "/PmusimProbe.mexa64";
const std::string kExample = std::string(PMUSIM_EXAMPLES_DIR) + "/cast_int32_table.csv";
const std::string kEstimatorHeader = "TimeTag,Magnitude,Angle,Frequency,Rocof,ReportStrobe,ReportRateInUse\n";

// The process id keeps test processes that run at the same time out of each other's files.
fs::path scratchPath() { return fs::temp_directory_path() / ("pmusim_cli_test." + std::to_string(getpid())); }

fs::path scratchDir() {
  // A static local, so the folder is made once, on first use.
  static const fs::path dir = [] {
    fs::create_directories(scratchPath());
    return scratchPath();
  }();
  return dir;
}

// Each test process has its own folder, removed when its tests end.
class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    // Uses scratchPath and not scratchDir, which could create the folder just to remove it. The
    // error_code form does not throw, and a folder that was never made is no error.
    fs::remove_all(scratchPath(), ec);
  }
};
// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kScratchCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string readFile(const fs::path& path) {
  // Binary mode keeps CR and LF as written. A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  // Inside single quotes the shell takes everything literally except the quote itself. It is
  // written by closing the string, adding an escaped quote and opening again: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Result {
  int exit;
  std::string out;
  std::string err;
};

// Runs pmusim with these arguments and this standard input.
Result pmusim(const std::vector<std::string>& args, const std::string& input = "") {
  fs::path dir = scratchDir();
  // The three stream files have fixed names and are overwritten by each call, so calls must not
  // overlap within a process. The Result holds copies and stays valid after the next call.
  writeFile(dir / "stdin", input);
  std::string command = quoted(kProgram);
  for (const auto& a : args) command.append(" ").append(quoted(a));
  command.append(" <").append(quoted((dir / "stdin").string()));
  command.append(" >").append(quoted((dir / "stdout").string()));
  command.append(" 2>").append(quoted((dir / "stderr").string()));
  int status = std::system(command.c_str());
  // Death by a signal is reported as 128 plus its number, as shells do: an abort, signal 6, gives
  // 134. A crash can then not pass for the exit code 1 that the error tests expect.
  int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  Result r{exit, readFile(dir / "stdout"), readFile(dir / "stderr")};
  // In the sanitizer build a report aborts pmusim; never take it for an
  // expected failure.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
  return r;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---- describe ---------------------------------------------------------------------

TEST(PmusimDescribe, CastBlock) {
  Result r = pmusim({"describe", "SF_DirectCastInt32"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "options 0x20080002\n"
            "input 0 width 1 double sample time -1 offset 0\n"
            "output 0 width 1 int32 sample time -1 offset 0\n"
            "sample time -1 (inherited) offset 0\n"
            "work records 0\n");
  EXPECT_EQ(r.err, "");
}

TEST(PmusimDescribe, ProbeByPath) {
  Result r = pmusim({"describe", kProbe});
  EXPECT_EQ(r.exit, 0) << r.err;
  // Only chosen lines are checked here. 0.00020833333333333335 is 1/4800 in the shortest form that
  // reads back to the same double.
  EXPECT_TRUE(contains(r.out, "options 0x900\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "input 0 width 3 double sample time 0.00020833333333333335 offset 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "input 5 width 1 boolean sample time")) << r.out;
  EXPECT_TRUE(contains(r.out, "output 6 width 1 int32 sample time")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nsample time 0.00020833333333333335 offset 0\nwork records 1\nDWORK0 width 1 int32 state\n"))
      << r.out;
}

TEST(PmusimDescribe, RecordsMergeIntoRunsOfOneKind) {
  pmu::sim::Registration reg;
  reg.options = 0x900;
  reg.sampleTimesSet = true;
  reg.sampleTime = 0.00025;
  // The name takes the record's index in the whole list, so the numbering runs on from one add to
  // the next.
  auto add = [&](int count, int width, int type, bool state) {
    for (int i = 0; i < count; ++i)
      reg.workRecords.push_back({"DWORK" + std::to_string(reg.workRecords.size()), width, type, state});
  };
  // The counts add up to 1 + 145 + 8 + 8 + 2 + 1 = 165 records, DWORK0 to DWORK164. The second
  // call alone fills indexes 1 to 145, which is the run "DWORK1-145" below.
  add(1, 4, 0, true);
  add(145, 1, 0, true);
  add(8, 162, 0, false);
  add(8, 322, 0, false);
  add(2, 1, 6, true);
  add(1, 1, 10, false);
  // These last three agree in width, type and state and still must not merge: one has no name and
  // is shown by its index 165, one has a name without a number, and DWORK167 does not follow a
  // DWORK166.
  reg.workRecords.push_back({"", 1, 8, true});
  reg.workRecords.push_back({"extra", 1, 8, true});
  reg.workRecords.push_back({"DWORK167", 1, 8, true});
  std::vector<std::string> want = {
      "options 0x900",
      "sample time 0.00025 offset 0",
      "work records 168",
      "DWORK0 width 4 double state",
      "DWORK1-145 width 1 double state",
      "DWORK146-153 width 162 double",
      "DWORK154-161 width 322 double",
      "DWORK162-163 width 1 int32 state",
      "DWORK164 width 1 integer",
      "record 165 (no name) width 1 boolean state",
      "extra width 1 boolean state",
      "DWORK167 width 1 boolean state",
  };
  EXPECT_EQ(describeLines(reg), want);
}

// ---- the cast block --------------------------------------------------------------

const char* const kExampleOutput =
    "y\n2\n-2\n0\n0\n0\n2147483647\n-2147483648\n-2147483648\n-2147483648\n-2147483648\n"
    "-2147483648\n-2147483648\n-2147483648\n-2147483648\n";

TEST(PmusimRun, CastBlockOnTheExample) {
  Result r = pmusim({"run", "SF_DirectCastInt32", "--input", kExample});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, kExampleOutput);
  EXPECT_EQ(r.err, "");

  // The same from standard input, into a file.
  fs::path out = scratchDir() / "cast.csv";
  // With --output the rows go to the file alone, so standard output must stay empty.
  r = pmusim({"run", "SF_DirectCastInt32", "--input", "-", "--output", out.string()}, readFile(kExample));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(out), kExampleOutput);
}

TEST(PmusimRun, CrlfAndFinalEmptyLine) {
  Result r = pmusim({"run", "SF_DirectCastInt32", "--input", "-"}, "u\r\n7.5\r\n-8.5\r\n\r\n");
  EXPECT_EQ(r.exit, 0) << r.err;
  // 7.5 gives 7 and -8.5 gives -8: the cast cuts toward zero. Rounding down would give -9, and
  // rounding to nearest would not give 7.
  EXPECT_EQ(r.out, "y\n7\n-8\n");
}

TEST(PmusimRun, MalformedRowStopsAfterTheRowsBefore) {
  fs::path out = scratchDir() / "partial.csv";
  const std::string input = "u\n1.5\n2.5\n3.5x\n4\n";
  Result r = pmusim({"run", "SF_DirectCastInt32", "--input", "-"}, input);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "y\n1\n2\n");
  EXPECT_TRUE(contains(r.err, "line 4, field 1")) << r.err;

  // The same through a file: it keeps the header and the row before the error. The block takes one
  // field, so the 3 is surplus field 2.
  r = pmusim({"run", "SF_DirectCastInt32", "--input", "-", "--output", out.string()}, "u\n1\n2,3\n");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(readFile(out), "y\n1\n");
  EXPECT_TRUE(contains(r.err, "line 3, field 2")) << r.err;

  r = pmusim({"run", "SF_DirectCastInt32", "--input", "-"}, "");
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(contains(r.err, "header line is required")) << r.err;
}

TEST(PmusimRun, CastBlockNeedsInput) {
  Result r = pmusim({"run", "SF_DirectCastInt32"});
  EXPECT_EQ(r.exit, 1);
  // The refusal comes before any output, the header line included.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "SF_DirectCastInt32 needs --input")) << r.err;

  // An input is given here, so the missing strobe is the only thing to refuse. The block's single
  // int32 output is not the estimator's layout, and reportStrobeColumn gives -1 for it.
  r = pmusim({"run", "SF_DirectCastInt32", "--input", kExample, "--reports"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(contains(r.err, "--reports needs a block with a ReportStrobe output")) << r.err;
}

// ---- bad blocks and bad command lines ------------------------------------------

TEST(PmusimErrors, UnknownBlockListsTheKnownOnes) {
  for (const char* command : {"describe", "run"}) {
    Result r = pmusim({command, "NoSuchBlock"});
    EXPECT_EQ(r.exit, 1) << command;
    EXPECT_TRUE(contains(r.err, "unknown block NoSuchBlock")) << r.err;
    EXPECT_TRUE(contains(r.err, "SF_DirectCastInt32")) << r.err;
  }
  // An argument that is a path is reported as that path.
  Result r = pmusim({"describe", "/nonexistent/Thing.mexa64"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(contains(r.err, "/nonexistent/Thing.mexa64")) << r.err;

  fs::path notPlugin = scratchDir() / "NotAPlugin.mexa64";
  // This file exists but is no shared library, which must give another message than an unknown
  // name.
  writeFile(notPlugin, "plain text");
  r = pmusim({"describe", notPlugin.string()});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(contains(r.err, "is not a plug-in")) << r.err;
}

TEST(PmusimErrors, RenamedPluginFailsTheNameCheck) {
  fs::path renamed = scratchDir() / "Renamed.mexa64";
  // The content is a working plug-in and only the file name differs, so a failure can come only
  // from comparing the names.
  fs::copy_file(kPluginDir + "/SF_DirectCastInt32.mexa64", renamed, fs::copy_options::overwrite_existing);
  Result r = pmusim({"run", renamed.string(), "--input", kExample});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "");
  // The entry glue's own message names both.
  EXPECT_TRUE(contains(r.err, "SF_DirectCastInt32")) << r.err;
  EXPECT_TRUE(contains(r.err, "Renamed")) << r.err;
}

TEST(PmusimErrors, UsageErrors) {
  // The empty list runs pmusim without arguments. The cases that join --seconds or --hold with
  // --input check that settings of the built-in source cannot be combined with an input file.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"run"},
      {"frobnicate", "SF_DirectCastInt32"},
      {"run", kProbe, "--seconds", "abc"},
      {"run", kProbe, "--seconds", "1", "--input", kExample},
      {"run", kProbe, "--hold", "--input", kExample},
      {"run", kProbe, "--no-such-option"},
  };
  for (const auto& args : cases) {
    Result r = pmusim(args);
    // Exit code 1 is what the other error tests expect for a run that fails, so a usage error must
    // be neither 0 nor 1.
    EXPECT_NE(r.exit, 0) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.exit, 1) << "a usage error has CLI11's exit code";
    EXPECT_FALSE(r.err.empty());
  }
  Result r = pmusim({"run", "--help"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_TRUE(contains(r.out, "--report-rate")) << r.out;
}

TEST(PmusimErrors, MissingInputFile) {
  Result r = pmusim({"run", "SF_DirectCastInt32", "--input", "/nonexistent/in.csv"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(contains(r.err, "/nonexistent/in.csv")) << r.err;
}

// ---- estimator paths, through the probe ------------------------------------------

// The probe's row for step n: TimeTag = t, then the three phase samples,
// Rocof = ReportRate, ReportStrobe = HoldReported, the step count.
std::string probeRow(const BuiltinSource& source, int64_t n) {
  std::array<double, kSourceFields> in{};
  fillSourceRow(source, n, in);
  std::ostringstream out;
  {
    // The inner block ends the writer's life before out.str() is read; its destructor hands the
    // finished row to the stream. Using CsvWriter also gives the expected text the program's own
    // number format.
    CsvWriter w(out);
    // Source row indexes: 3 is the clock, 0 to 2 are the phase samples and 10 is the report rate;
    // 11, below, is the hold flag.
    for (int i : {3, 0, 1, 2, 10}) w.real(in[static_cast<size_t>(i)]);
    w.integer(static_cast<int64_t>(in[11]));
    w.integer(n);
    w.endRow();
  }
  return out.str();
}

TEST(PmusimRun, BuiltinSourceDrivesAnEstimatorShapedBlock) {
  Result r = pmusim({"run", kProbe, "--seconds", "0.001", "--frequency", "53", "--phase", "-1.1"});
  EXPECT_EQ(r.exit, 0) << r.err;
  SourceSettings s;
  s.frequency = 53.0;
  s.phase = -1.1;
  s.seconds = 0.001;
  BuiltinSource source;
  std::string error;
  ASSERT_TRUE(makeBuiltinSource(s, 1.0 / 4800.0, source, error));
  // ASSERT, because the loop below builds one expected row per step and means nothing with another
  // count.
  ASSERT_EQ(source.steps, 5);  // 4.8 samples, rounded
  std::string want = kEstimatorHeader;
  for (int64_t n = 0; n < source.steps; ++n) want += probeRow(source, n);
  EXPECT_EQ(r.out, want);
  // Step 1, written out: the source's samples survive the trip unchanged.
  EXPECT_TRUE(contains(r.out, "\n0.00020833333333333335,0.5142845086917887,-0.9998626479596244,"
                              "0.4855781392678352,50,0,1\n"))
      << r.out;
}

TEST(PmusimRun, SourceSettingsReachTheBlock) {
  // Here the block is found by its name through --plugin-dir, not by a path. 0.0005 s at 4800 Hz
  // is 2.4 samples, so two rows are expected; 0x1p-1 is 0.5, which shows that option values may be
  // hex floats.
  Result r = pmusim({"--plugin-dir", PMUSIM_PROBE_DIR, "run", "PmusimProbe", "--seconds", "0.0005",
                     "--amplitude", "0x1p-1", "--report-rate", "25.4", "--hold"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, kEstimatorHeader +
                       "0,0.5,-0.2499999999999999,-0.2500000000000002,25.4,1,0\n"
                       "0.00020833333333333335,0.49892946161930174,-0.22114434510950057,-0.2777851165098015,"
                       "25.4,1,1\n");
}

TEST(PmusimRun, ReportsKeepsOnlyStrobeRowsUnchanged) {
  // The header names are free, as the reader ignores them. Each row has 3 + 1 + 3 + 3 + 1 + 1 = 12
  // fields, and the last one, hold, comes back from the probe as the strobe.
  const std::string input =
      "va,vb,vc,t,mc0,mc1,mc2,pc0,pc1,pc2,rate,hold\n"
      "1,2,3,0,0,0,1,0,0,0,50,0\n"
      "4,5,6,0.5,0,0,1,0,0,0,50,1\n"
      "7,8,9,1,0,0,1,0,0,0,50,0\n"
      "nan,inf,-inf,1.5,0,0,1,0,0,0,-0,1\n";
  Result all = pmusim({"run", kProbe, "--input", "-"}, input);
  EXPECT_EQ(all.exit, 0) << all.err;
  EXPECT_EQ(all.out, kEstimatorHeader +
                         "0,1,2,3,50,0,0\n"
                         "0.5,4,5,6,50,1,1\n"
                         "1,7,8,9,50,0,2\n"
                         "1.5,nan,inf,-inf,-0,1,3\n");
  Result reports = pmusim({"run", kProbe, "--input", "-", "--reports"}, input);
  EXPECT_EQ(reports.exit, 0) << reports.err;
  // The last column is the probe's step count. It reads 1 and 3, not 0 and 1, so the block also
  // steps through the rows that are not written.
  EXPECT_EQ(reports.out, kEstimatorHeader + "0.5,4,5,6,50,1,1\n1.5,nan,inf,-inf,-0,1,3\n");
}

TEST(PmusimRun, HoldReportedMustBeZeroOrOne) {
  Result r = pmusim({"run", kProbe, "--input", "-"}, "h\n1,2,3,0,0,0,1,0,0,0,50,0\n1,2,3,0,0,0,1,0,0,0,50,2\n");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, kEstimatorHeader + "0,1,2,3,50,0,0\n");
  EXPECT_TRUE(contains(r.err, "line 3, field 12")) << r.err;
}

TEST(PmusimRun, BlockErrorStatusStopsTheRun) {
  // The third row has clock -1, for which the probe sets an error status. Neither that row nor the
  // valid one after it may appear in the output.
  Result r = pmusim({"run", kProbe, "--input", "-"},
                    "h\n1,2,3,0,0,0,1,0,0,0,50,0\n1,2,3,0.5,0,0,1,0,0,0,50,0\n1,2,3,-1,0,0,1,0,0,0,50,0\n"
                    "1,2,3,2,0,0,1,0,0,0,50,0\n");
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, kEstimatorHeader + "0,1,2,3,50,0,0\n0.5,1,2,3,50,0,1\n");
  // The message starts with the block's name, followed by the text the block itself set.
  EXPECT_TRUE(contains(r.err, "PmusimProbe: SampleClock is negative")) << r.err;
}

}  // namespace
}  // namespace pmusim
