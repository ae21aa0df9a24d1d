/*
 * Opens a block plug-in, takes it through sizing and sample-time setup, then either prints what it
 * registered or drives it step by step from CSV rows or generated samples and writes its outputs
 * as CSV. Both commands run inside guarded, which turns an exception into a message and an exit
 * code. A run flattens the ports into slots, one per element, so that value i of a row belongs to
 * slot i. Stepper copies a row in, steps the block and copies the outputs out. A run keeps the
 * order size, initializeSampleTimes, describe, start, steps, terminate.
 */
#include "host/pmusim/commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>

#include "host/pmusim/csv_reader.h"
#include "host/pmusim/csv_writer.h"
#include "host/pmusim/port_layout.h"

namespace pmusim {

namespace {

namespace fs = std::filesystem;
using pmu::sim::HostError;

constexpr const char* kPluginSuffix = ".mexa64";
// Type ids as they appear in PortInfo::dataType. store and write treat an id other than these two
// as a 32-bit integer.
constexpr int kDoubleType = 0;
constexpr int kBooleanType = 8;
// Steps of the built-in source made at a time.
constexpr int64_t kSourceBatch = 64;

std::string realText(double v) {
  char text[kMaxFieldChars];
  return std::string(text, formatReal(text, text + sizeof text, v));
}

std::string hexText(uint32_t v) {
  // to_chars adds neither a prefix nor a NUL; a uint32_t needs at most 8 hex digits, so 255 gives
  // "ff" and the result is "0xff".
  char text[16];
  char* end = std::to_chars(text, text + sizeof text, v, 16).ptr;
  return "0x" + std::string(text, end);
}

std::vector<PortShape> shapesOf(const std::vector<pmu::sim::PortInfo>& ports) {
  std::vector<PortShape> shapes;
  for (const auto& p : ports) shapes.push_back({p.width, p.dataType});
  return shapes;
}

std::string portLine(const char* direction, size_t index, const pmu::sim::PortInfo& p) {
  return std::string(direction) + " " + std::to_string(index) + " width " + std::to_string(p.width) +
         " " + pmu::sim::dataTypeName(p.dataType) + " sample time " + realText(p.sampleTime) +
         " offset " + realText(p.offsetTime);
}

// The name must match the record's own position: DWORK5 at index 2 does not count, and so ends a
// run of merged records.
bool namedByIndex(const pmu::sim::WorkRecordInfo& w, size_t index) {
  return w.name == "DWORK" + std::to_string(index);
}

bool sameKind(const pmu::sim::WorkRecordInfo& a, const pmu::sim::WorkRecordInfo& b) {
  return a.width == b.width && a.dataType == b.dataType && a.state == b.state;
}

// Records named DWORK<index> are merged into runs of equal width, type and
// state flag; a record named otherwise gets a line of its own.
void appendRecordLines(const std::vector<pmu::sim::WorkRecordInfo>& records,
                       std::vector<std::string>& lines) {
  size_t i = 0;
  while (i < records.size()) {
    const auto& first = records[i];
    size_t last = i;
    // For example, DWORK0 and DWORK1 of one kind followed by a wider DWORK2 give two lines,
    // "DWORK0-1 ..." and "DWORK2 ...". Each candidate is compared with the first record of the
    // run, and last stays on the final record that matched.
    if (namedByIndex(first, i))
      while (last + 1 < records.size() && namedByIndex(records[last + 1], last + 1) &&
             sameKind(records[last + 1], first))
        ++last;
    std::string label;
    if (!namedByIndex(first, i))
      label = first.name.empty() ? "record " + std::to_string(i) + " (no name)" : first.name;
    else if (last == i)
      label = first.name;
    else
      label = first.name + "-" + std::to_string(last);
    label += " width " + std::to_string(first.width) + " " + pmu::sim::dataTypeName(first.dataType);
    if (first.state) label += " state";
    lines.push_back(label);
    // Resumes after the merged run; last is at least i, so the loop always advances.
    i = last + 1;
  }
}

std::vector<std::string> pluginsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields no entries instead of throwing, and the
  // caller sees an empty list. Directory order is unspecified, hence the sort below.
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == kPluginSuffix) names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One element's place in a port buffer.
template <class Byte>
struct Slot {
  Byte* data;
  int typeId;
};
using InputSlot = Slot<std::byte>;
using OutputSlot = Slot<const std::byte>;

// Every element of every port, in port order. bytesOf(p) is port p's buffer.
template <class Byte, class BytesOf>
std::vector<Slot<Byte>> slotsOf(const char* direction, const std::vector<pmu::sim::PortInfo>& ports,
                                BytesOf bytesOf) {
  // A slot points straight into a port buffer, so the slots are usable only while the block keeps
  // its buffers in place. Ports of width 3, 1 and 3 give slots 0-2, 3 and 4-6.
  std::vector<Slot<Byte>> slots;
  for (size_t p = 0; p < ports.size(); ++p) {
    std::string port = std::string(direction) + " port " + std::to_string(p);
    size_t size = pmu::sim::dataTypeSize(ports[p].dataType);
    // Size 0 means there is no element size to lay slots out by, so the block is refused before it
    // is started.
    if (size == 0)
      throw HostError(port + " has " + pmu::sim::dataTypeName(ports[p].dataType) + ", which pmusim cannot carry");
    std::span<Byte> bytes = bytesOf(static_cast<int>(p));
    // A width of zero or less gives no slots; clamping it before the cast keeps a negative width
    // from becoming a huge size_t.
    size_t width = ports[p].width > 0 ? static_cast<size_t>(ports[p].width) : 0;
    if (bytes.size() < width * size) throw HostError(port + ": the host's buffer is smaller than the port");
    for (size_t e = 0; e < width; ++e) slots.push_back({bytes.data() + e * size, ports[p].dataType});
  }
  return slots;
}

// Values reaching here have been checked against their port's type.
void store(double v, const InputSlot& slot) {
  if (slot.typeId == kDoubleType) {
    // The buffers are plain bytes, so values go in and out by memcpy, which needs neither
    // alignment nor a typed pointer.
    std::memcpy(slot.data, &v, sizeof v);
  } else if (slot.typeId == kBooleanType) {
    uint8_t b = v != 0.0 ? 1 : 0;
    std::memcpy(slot.data, &b, sizeof b);
  } else {
    // The cast is defined only for values within the int32 range, which is why the check has to
    // come before this call.
    int32_t i = static_cast<int32_t>(v);
    std::memcpy(slot.data, &i, sizeof i);
  }
}

void write(const OutputSlot& slot, CsvWriter& writer) {
  if (slot.typeId == kDoubleType) {
    double v;
    std::memcpy(&v, slot.data, sizeof v);
    writer.real(v);
  } else if (slot.typeId == kBooleanType) {
    uint8_t b;
    std::memcpy(&b, slot.data, sizeof b);
    writer.integer(b);
  } else {
    int32_t i;
    std::memcpy(&i, slot.data, sizeof i);
    writer.integer(i);
  }
}

// A started block, its port slots and the output: one step per input row.
struct Stepper {
  pmu::sim::Instance& block;
  std::vector<InputSlot> inputs;
  std::vector<OutputSlot> outputs;
  const OutputSlot* strobe;  // --reports: only rows whose strobe is 1
  CsvWriter& writer;

  void load(std::span<const double> row) {
    // row must hold at least one value per input slot; its length is not checked here.
    for (size_t i = 0; i < inputs.size(); ++i) store(row[i], inputs[i]);
  }

  void step() {
    block.step();
    // The strobe is read after the step, so it belongs to the outputs just computed. A skipped row
    // has put nothing in the writer, so there is nothing to drop.
    if (strobe != nullptr && std::to_integer<uint8_t>(*strobe->data) != 1) return;
    for (const auto& slot : outputs) write(slot, writer);
    writer.endRow();
  }
};

std::string sourceNeedsInputMessage(const std::string& name) {
  return name +
         " needs --input FILE (or --input - for standard input): the built-in source drives only "
         "a block with the estimator's inputs (PhaseSamples 3, SampleClock, "
         "MagnitudeCoefficients 3, PhaseCoefficients 3, ReportRate, HoldReported)";
}

int runChecked(const RunOptions& o, std::ostream& err) {
  // describe comes last of these calls so that the registration already includes the sample times;
  // the checks below and the built-in source depend on it.
  pmu::sim::Instance block(openBlock(o.block, o.pluginDir));
  block.size();
  block.initializeSampleTimes();
  const pmu::sim::Registration reg = block.describe();
  const std::string& name = block.plugin().name();
  std::vector<PortShape> inShapes = shapesOf(reg.inputs);
  std::vector<PortShape> outShapes = shapesOf(reg.outputs);

  int strobeColumn = reportStrobeColumn(outShapes);
  if (o.reportsOnly && strobeColumn < 0)
    throw HostError("--reports needs a block with a ReportStrobe output; " + name + " has none");

  BuiltinSource source;
  if (!o.input) {
    // This check is also what allows the built-in branch further down to treat input ports 0 and 1
    // as the double phase samples and clock.
    if (!hasEstimatorInputs(inShapes)) throw HostError(sourceNeedsInputMessage(name));
    std::string problem;
    if (!makeBuiltinSource(o.source, reg.sampleTime, source, problem)) throw HostError(problem);
  }

  std::ifstream inFile;
  // in and out start at the standard streams and are redirected only for a named file, so the code
  // after this needs no case for either.
  std::istream* in = &std::cin;
  std::string inName = "standard input";
  if (o.input && *o.input != "-") {
    inFile.open(*o.input, std::ios::binary);
    if (!inFile) throw HostError("cannot open the input " + *o.input + ": " + std::strerror(errno));
    in = &inFile;
    inName = *o.input;
  }
  std::ofstream outFile;
  std::ostream* out = &std::cout;
  if (o.output != "-") {
    // Opening truncates the file. It comes after the checks on the block and the opening of the
    // input, so a run refused by those leaves an earlier output file untouched.
    outFile.open(o.output, std::ios::binary | std::ios::trunc);
    if (!outFile) throw HostError("cannot open the output " + o.output + ": " + std::strerror(errno));
    out = &outFile;
  }

  CsvReader reader(*in, inputFields(inShapes));
  // The header is read only when an input was asked for; otherwise in is still std::cin and
  // reading would wait for text nobody means to send.
  if (o.input && reader.readHeader() == CsvReader::Result::Error)
    throw HostError(inName + ": " + reader.error());

  // Declared after outFile, so it is destroyed first: when a step throws, its destructor still
  // flushes the ended rows into an open stream.
  CsvWriter writer(*out);
  writer.line(headerLine(outputColumns(outShapes)));
  Stepper stepper{block,
                  slotsOf<std::byte>("input", reg.inputs, [&](int p) { return block.inputBytes(p); }),
                  slotsOf<const std::byte>("output", reg.outputs, [&](int p) { return block.outputBytes(p); }),
                  nullptr, writer};
  // The strobe's column number serves as a slot index, since there is one output slot per element
  // in port order.
  if (o.reportsOnly) stepper.strobe = &stepper.outputs[static_cast<size_t>(strobeColumn)];

  block.start();
  int status = kExitOk;
  if (o.input) {
    CsvReader::Result r;
    while ((r = reader.next()) == CsvReader::Result::Row) {
      stepper.load(reader.values());
      stepper.step();
    }
    if (r == CsvReader::Result::Error) {
      // The rows before the bad one go out ahead of the message. Nothing is thrown here, so the
      // block is still terminated and only the exit code tells of the failure.
      writer.flush();
      err << "pmusim: " << inName << ": " << reader.error() << '\n';
      status = kExitFailure;
    }
  } else {
    // What stays the same in every row is stored once; each step writes
    // the phase samples and the clock straight into their ports (the
    // block has the estimator's inputs). The samples are made a batch of
    // steps at a time, so that the math library stays warm between them.
    std::array<double, kSourceFields> row{};
    fillSourceRow(source, 0, row);
    stepper.load(row);
    double* const phases = block.input<double>(0).data();
    double& clock = block.input<double>(1)[0];
    std::array<SourceSamples, kSourceBatch> batch;
    for (int64_t first = 0; first < source.steps; first += kSourceBatch) {
      // The last batch may be short: 150 steps run as 64, 64 and 22.
      const auto count = static_cast<size_t>(std::min<int64_t>(kSourceBatch, source.steps - first));
      const std::span<SourceSamples> samples(batch.data(), count);
      fillSourceSamples(source, first, samples);
      for (const SourceSamples& s : samples) {
        std::copy(s.phases.begin(), s.phases.end(), phases);
        clock = s.clock;
        stepper.step();
      }
    }
  }
  block.terminate();
  // Writes during the run are not checked one by one; a failed stream stays failed, so this flush
  // reports an earlier error too.
  if (!writer.flush())
    throw HostError(o.output == "-" ? std::string("cannot write to standard output")
                                    : "cannot write the output " + o.output);
  return status;
}

// Runs a command; a failure becomes its message and exit code. By then the
// run's writer has handed every whole row to the output.
template <class Command>
int guarded(std::ostream& err, Command command) {
  try {
    return command();
  } catch (const HostError& e) {
    err << "pmusim: " << e.what() << '\n';
  } catch (const std::exception& e) {
    err << "pmusim: internal error: " << e.what() << '\n';
  }
  // Reached only after one of the handlers above has printed its message.
  return kExitFailure;
}

}  // namespace

std::shared_ptr<pmu::sim::Plugin> openBlock(const std::string& block, const std::string& pluginDir) {
  try {
    return pmu::sim::Plugin::open(block, pluginDir);
  } catch (const HostError& e) {
    // A name that matches no file: say which blocks there are.
    std::error_code ec;
    // If the name is a path or a matching file exists, the failure lies in opening that file, so
    // the original exception goes on unchanged. A list of other blocks would only hide the cause.
    if (block.find('/') != std::string::npos || fs::exists(block, ec) ||
        fs::exists(fs::path(pluginDir) / (block + kPluginSuffix), ec))
      throw;
    std::vector<std::string> known = pluginsIn(pluginDir);
    if (known.empty()) throw;
    std::string message = std::string(e.what()) + "; the blocks in " + pluginDir + " are:";
    for (const auto& k : known) message += " " + k;
    throw HostError(message);
  }
}

std::vector<std::string> describeLines(const pmu::sim::Registration& r) {
  std::vector<std::string> lines;
  lines.push_back("options " + hexText(r.options));
  for (size_t i = 0; i < r.inputs.size(); ++i) lines.push_back(portLine("input", i, r.inputs[i]));
  for (size_t i = 0; i < r.outputs.size(); ++i) lines.push_back(portLine("output", i, r.outputs[i]));
  if (!r.sampleTimesSet)
    lines.push_back("sample time not set");
  else
    lines.push_back("sample time " + realText(r.sampleTime) + (r.sampleTime == -1.0 ? " (inherited)" : "") +
                    " offset " + realText(r.offsetTime));
  lines.push_back("work records " + std::to_string(r.workRecords.size()));
  appendRecordLines(r.workRecords, lines);
  return lines;
}

int describeBlock(const std::string& block, const std::string& pluginDir, std::ostream& out,
                  std::ostream& err) {
  return guarded(err, [&] {
    pmu::sim::Instance instance(openBlock(block, pluginDir));
    instance.size();
    instance.initializeSampleTimes();
    // The whole list is built before the first line is printed, so a failure in describe leaves
    // out empty.
    for (const auto& line : describeLines(instance.describe())) out << line << '\n';
    out.flush();
    return kExitOk;
  });
}

int runBlock(const RunOptions& options, std::ostream& err) {
  return guarded(err, [&] { return runChecked(options, err); });
}

}  // namespace pmusim
