// Loading plug-ins: by name or path, the stored name, the load errors, and
// what a deliverable exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "host/tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using pmu::test::errorOf;
using pmu::sim::Plugin;

// A scratch folder of the test's own.
struct ScratchDir {
  ScratchDir() {
    path = fs::temp_directory_path() /
           ("pmu_plugin_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path);
  }
  ~ScratchDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(Plugins, AreFoundByNameInAFolderOrLoadedByPath) {
  auto byName = Plugin::open("SF_DirectCastInt32", pmu::test::deliverableDir());
  EXPECT_EQ(byName->name(), "SF_DirectCastInt32");
  EXPECT_EQ(fs::path(byName->path()).filename(), "SF_DirectCastInt32.mexa64");
  auto byPath = Plugin::open(byName->path(), "/nonexistent");
  EXPECT_EQ(byPath->name(), "SF_DirectCastInt32");
  EXPECT_EQ(byPath->entry(), byName->entry());  // one library in the process
  auto loaded = Plugin::load(byName->path());
  EXPECT_EQ(loaded->name(), "SF_DirectCastInt32");
}

TEST(Plugins, TheStoredNameIsTheFilesBaseName) {
  ScratchDir dir;
  fs::path copy = dir.path / "Renamed.mexa64";
  fs::copy_file(pmu::test::deliverable("SF_DirectCastInt32")->path(), copy);
  auto plugin = Plugin::load(copy.string());
  EXPECT_EQ(plugin->name(), "Renamed");
  pmu::sim::Instance block(plugin);
  EXPECT_STREQ(block.simStruct()->sfunctionName, "Renamed");
  EXPECT_EQ(errorOf([&] { block.size(); }),
            "S-function name mismatch: the plug-in SF_DirectCastInt32 was loaded as 'Renamed'");
}

TEST(Plugins, LoadErrorsSayWhatIsWrong) {
  ScratchDir dir;
  fs::path text = dir.path / "Text.mexa64";
  std::ofstream(text) << "not a shared library\n";
  fs::create_directories(dir.path / "Folder.mexa64");
  const std::string plugins = pmu::test::testPluginDir();

  EXPECT_EQ(errorOf([&] { Plugin::open("NoSuchBlock", plugins); }),
            "unknown block NoSuchBlock: no " + plugins + "/NoSuchBlock.mexa64");
  EXPECT_EQ(errorOf([&] { Plugin::load((dir.path / "Missing.mexa64").string()); }),
            "no plug-in file " + (dir.path / "Missing.mexa64").string());
  EXPECT_EQ(errorOf([&] { Plugin::open("", plugins); }), "no block name given");
  EXPECT_EQ(errorOf([&] { Plugin::open((dir.path / "Folder.mexa64").string(), plugins); }),
            (dir.path / "Folder.mexa64").string() + " is not a plug-in: not a file");
  std::string notPlugin = errorOf([&] { Plugin::load(text.string()); });
  EXPECT_EQ(notPlugin.rfind(text.string() + " is not a plug-in: ", 0), 0u) << notPlugin;
  EXPECT_EQ(errorOf([&] { Plugin::open("SF_TestNoEntry", plugins); }),
            plugins + "/SF_TestNoEntry.mexa64 is a shared library without mexFunction, not a plug-in");
}

std::vector<std::string> pluginFiles() {
  std::ifstream list(PMU_TEST_PLUGIN_LIST);
  std::vector<std::string> files;
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

TEST(Plugins, EachExportsOnlyMexFunction) {
  auto files = pluginFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files)
    EXPECT_EQ(pmu::test::dynamicSymbols(file, true), std::vector<std::string>{"mexFunction"}) << file;
}

}  // namespace
