// pmusim: describes and runs a block plug-in on the simulation host, with
// CSV in and out.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "host/pmusim/commands.h"
#include "host/pmusim/csv_reader.h"
#include "host/pmusim/csv_writer.h"

namespace {

// The plug-ins are built into the folder of the pmusim program.
std::string programDir(const char* argv0) {
  std::error_code ec;
  // On Linux this link names the running executable whatever the current folder or argv[0];
  // argv[0] is used only when the link cannot be read.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

// CLI11 reads doubles through long double, which can round twice; the
// source's settings are read as strtod reads them, like the CSV fields.
double toNumber(const std::string& text) {
  double v = 0.0;
  // The result can be ignored because the text is either a default written by formatReal or has
  // passed kNumber.
  pmusim::readNumber(text.c_str(), text.size(), v);
  return v;
}

// A CLI11 validator returns an empty string to accept the text and a message to refuse it.
const CLI::Validator kNumber(
    [](std::string& text) {
      double v = 0.0;
      return pmusim::readNumber(text.c_str(), text.size(), v) ? std::string()
                                                               : "'" + text + "' is not a number";
    },
    "");

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first use of the standard streams; it lets them buffer on their own,
  // apart from C stdio.
  std::ios::sync_with_stdio(false);

  CLI::App app{"Runs a block plug-in (a .mexa64 deliverable) on the simulation host."};
  app.require_subcommand(1);
  // Subcommands take this setting over when they are created, so it has to precede add_subcommand.
  // It lets --plugin-dir be given after the subcommand as well.
  app.fallthrough();
  std::string pluginDir = programDir(argv[0]);
  app.add_option("--plugin-dir", pluginDir, "Folder of the deliverables named by BLOCK")
      ->type_name("DIR")
      ->capture_default_str();

  // Both subcommands store into this one variable, which cannot clash because exactly one of them
  // is required.
  std::string block;
  const char* blockHelp = "A deliverable's name (e.g. SF_DirectCastInt32) or a plug-in file's path";

  CLI::App* describe = app.add_subcommand(
      "describe", "Size the block, set its sample times and print what it registered");
  describe->add_option("BLOCK", block, blockHelp)->type_name("")->required();

  CLI::App* run = app.add_subcommand("run", "Run the block step by step, one CSV row a step");
  pmusim::RunOptions options;
  std::string input;
  run->add_option("BLOCK", block, blockHelp)->type_name("")->required();
  CLI::Option* inputOption =
      run->add_option("--input", input, "Input CSV (a header line, then a row per step), - for standard input")
          ->type_name("FILE|-");
  run->add_option("--output", options.output, "Output CSV, - for standard output")
      ->type_name("FILE|-")
      ->capture_default_str();
  run->add_flag("--reports", options.reportsOnly, "Keep only the rows whose ReportStrobe is 1");

  // The built-in source's settings, kept as text until parsed (see toNumber).
  struct SourceOption {
    const char* name;
    const char* help;
    double* target;
    std::string text;
  };
  // CLI11 keeps references to each text and writes there while parsing, so this array must stay in
  // place until the parse is done.
  SourceOption sourceOptions[] = {
      {"--seconds", "Duration in seconds", &options.source.seconds, {}},
      {"--frequency", "Frequency in Hz", &options.source.frequency, {}},
      {"--amplitude", "Amplitude of each phase", &options.source.amplitude, {}},
      {"--phase", "Phase of phase A in radians", &options.source.phase, {}},
      {"--report-rate", "ReportRate input, reports per second", &options.source.reportRate, {}},
  };
  const char* sourceGroup = "Built-in source (an estimator without --input)";
  for (SourceOption& o : sourceOptions) {
    char text[pmusim::kMaxFieldChars];
    // The default is shown as the shortest text that reads back to the same double, so an option
    // left alone gets its exact default again after parsing.
    o.text.assign(text, pmusim::formatReal(text, text + sizeof text, *o.target));
    run->add_option(o.name, o.text, o.help)
        ->check(kNumber)
        ->type_name("NUMBER")
        ->capture_default_str()
        ->excludes(inputOption)
        ->group(sourceGroup);
  }
  run->add_flag("--hold", options.source.hold, "HoldReported input 1")
      ->excludes(inputOption)
      ->group(sourceGroup);

  // On a usage error or a help request the macro prints the text and returns from main with
  // CLI11's own exit code.
  CLI11_PARSE(app, argc, argv);

  if (describe->parsed()) return pmusim::describeBlock(block, pluginDir, std::cout, std::cerr);

  options.block = block;
  options.pluginDir = pluginDir;
  // Whether the option was given decides, not its text: left unset, options.input selects the
  // built-in source, while "-" means standard input.
  if (*inputOption) options.input = input;
  // Copies the parsed texts into options.source through the target pointers, which must happen
  // before runBlock reads them.
  for (const SourceOption& o : sourceOptions) *o.target = toNumber(o.text);
  return pmusim::runBlock(options, std::cerr);
}
