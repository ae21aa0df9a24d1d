// The simulation host: loads deliverables (plug-ins) and drives block
// instances through their mexFunction, as the block-diagram host would.
//
// Errors: every failure is thrown as pmu::sim::HostError whose what() is the
// message to show the user (the entry glue's rejection text, the block's
// error status, or the host's own text). Nothing else is thrown on purpose,
// apart from std::bad_alloc.
//
// Typical use:
//   auto plugin = pmu::sim::Plugin::open("SF_DirectCastInt32", pluginDir);
//   pmu::sim::Instance block(plugin);
//   block.size();                        // sizing call, records and buffers
//   pmu::sim::Registration r = block.describe();
//   block.start();                       // FLAG 101, 117, 102 (those it has)
//   for (...) {
//     block.input<double>(0)[0] = u;     // write inputs straight into the ports
//     block.step();                      // FLAG 104, then 105 if it has one
//     int32_t y = block.output<int32_t>(0)[0];
//   }
//   block.terminate();                   // FLAG 107 (also done by ~Instance)
//
// Several instances, of one or several plug-ins, may live at once. The
// methods of one instance must not be called from several threads at once.
#ifndef PMU_HOST_SIM_SIM_HOST_H
#define PMU_HOST_SIM_SIM_HOST_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/mx/mx_host.h"
#include "host/sfun/simstruc.h"

namespace pmu::sim {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- data types ---------------------------------------------------------------
// Type ids of ports and work records known to the host: 0 double, 6 int32,
// 8 boolean, 10 32-bit signed integer.
// Bytes per element; 0 for an id the host does not know.
std::size_t dataTypeSize(int typeId);
// "double", "int32", "boolean", "integer"; "type N" for an unknown id.
std::string dataTypeName(int typeId);

// ---- plug-ins -----------------------------------------------------------------
class Plugin {
 public:
  // Loads the plug-in file at `path` (dlopen, RTLD_NOW | RTLD_LOCAL) and
  // finds its mexFunction. Throws HostError for a missing file, a file that
  // is not a plug-in, or a plug-in without mexFunction.
  static std::shared_ptr<Plugin> load(const std::string& path);
  // `nameOrPath` is a path when it contains '/' or ends in ".mexa64";
  // otherwise it is a deliverable's name, loaded from dir/NAME.mexa64.
  static std::shared_ptr<Plugin> open(const std::string& nameOrPath, const std::string& dir);

  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The S-function name the host stores: the file's base name without its
  // folder and without ".mexa64".
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  mexFunctionPtr entry() const { return entry_; }

 private:
  Plugin(std::string path, std::string name, void* handle, mexFunctionPtr entry);
  std::string path_;
  std::string name_;
  void* handle_;
  mexFunctionPtr entry_;
};

// ---- the host's behaviour, configurable for tests -----------------------------
// Records the host's entries create: ports with width 0, double, real,
// sample time -1 (inherited), offset 0, frame data -1 (inherited), every
// other field 0; work records with no name, width 0, double, not a state.
// A port or record still of width 0 after sizing cannot be allocated.
struct HostOptions {
  // Entries that answer "refused" (0) to every request.
  bool refuseNumInputPorts = false;
  bool refuseNumOutputPorts = false;
  bool refuseInputPortDimension = false;
  bool refuseOutputPortDimension = false;
  bool refuseNumDWork = false;
  // Entries left out of the SimStruct.
  bool noDimensionEntries = false;      // both port-dimension entries
  bool noDWorkEntry = false;
  bool noGenericRequestEntry = false;
  // Mode word 1 (sizes only) and an empty model context, as when a block is
  // sized from the command line.
  bool commandLineSizing = false;
  // An instance with commandLineSizing or noDWorkEntry is sized only: it
  // can be described, and sent FLAGs through sendFlag, but it gets no
  // records or buffers and cannot run.
  // Number of dialog parameters the host was given.
  int dialogParameters = 0;
  // Name stored in the SimStruct instead of the plug-in's name.
  std::optional<std::string> storedName;
};

// A generic request the block made. `text` is set for 268 (the diagnostic),
// `flag` for 197 and 207 (the boolean pointed to); a null pointer leaves both
// empty.
struct GenericRequest {
  int request = 0;
  int intArg = 0;
  std::optional<std::string> text;
  std::optional<bool> flag;
};

// ---- what a block registered ----------------------------------------------------
struct PortInfo {
  int width = 0;
  int dataType = SS_DOUBLE;
  int complexity = 0;
  int directFeedThrough = 0;
  double sampleTime = 0.0;
  double offsetTime = 0.0;
  int optimOpts = 0;
  int overWritable = 0;
  int requiredContiguous = 0;
  int frameData = 0;
};

struct WorkRecordInfo {
  std::string name;  // empty when the block set none
  int width = 0;
  int dataType = SS_DOUBLE;
  bool state = false;  // the state flag
};

struct Registration {
  std::uint32_t options = 0;  // sizes word 23 as the block set it
  int numSampleTimes = 0;     // sizes word 6
  std::vector<PortInfo> inputs;
  std::vector<PortInfo> outputs;
  // Period and offset of sample time 0: set by FLAG 101, so only meaningful
  // once sampleTimesSet is true. A period of -1 is inherited.
  bool sampleTimesSet = false;
  double sampleTime = 0.0;
  double offsetTime = 0.0;
  std::vector<WorkRecordInfo> workRecords;
};

// ---- one block instance ----------------------------------------------------------
enum class InstanceState {
  Created,        // no sizing call yet
  Sized,          // sized; records and buffers allocated (or sizes only)
  SampleTimesSet, // FLAG 101 sent
  Started,        // 117 and 102 sent (those the block has): steps allowed
  Terminated,     // 107 sent, or a failure ended the instance
};

class Instance {
 public:
  explicit Instance(std::shared_ptr<Plugin> plugin, HostOptions options = {});
  // Sends 107 if the block was sized for a run and not yet terminated.
  // A moved-from Instance may only be destroyed or assigned to.
  ~Instance();
  Instance(Instance&&) noexcept;
  Instance& operator=(Instance&&) noexcept;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // The sizing call through mexFunction, then (in simulation mode) the
  // work records and port buffers the block registered. Throws HostError
  // with the glue's message for a rejected call, the block's error status,
  // a refused host entry, a dialog-parameter count other than the one the
  // block declared, or a record or port the host cannot allocate; the
  // SimStruct stays inspectable and the instance is Terminated.
  void size();

  // FLAG 101 (once; start() sends it if this was not called).
  void initializeSampleTimes();
  // FLAG 101 if not yet sent, 117, 102; each only if the block has the
  // method. A failure still sends 107 and throws the failure's message.
  void start();
  // One step: 104, then 105 if the block has mdlUpdate. On a failure the
  // host sends 107 and throws.
  void step();
  // FLAG 107. Nothing may follow it.
  void terminate();

  // Calls out of order (a step before start(), start() twice, anything
  // after terminate(), anything before size()) throw HostError without
  // calling the block. Every FLAG goes out with the error status cleared,
  // and the host reads it when the call returns.

  // Sends any FLAG (NaN, fractional and out-of-range values included) with
  // the port index and proposed value that the port handlers receive, and
  // returns the error status or rejection text it produced (nullopt when
  // none). This does not change the instance's state and is refused only
  // before size() and after 107.
  std::optional<std::string> sendFlag(double flag, int port = 0, int value = 0);

  // What the block registered (after size()).
  Registration describe() const;
  // The registered sample time, or `drivingStep` when it is inherited
  // (period -1); needs initializeSampleTimes().
  double stepPeriod(double drivingStep) const;

  // Element buffers of a port, typed. T must match the port's type:
  // double for 0, int32_t for 6, boolean_T (uint8_t) for 8. Throws
  // HostError for a port that does not exist or a type that does not match.
  // The spans stay valid until the instance is destroyed.
  template <class T>
  std::span<T> input(int port);
  template <class T>
  std::span<const T> output(int port) const;
  // Raw bytes of a port's buffer and of a work record's data.
  std::span<std::byte> inputBytes(int port);
  std::span<const std::byte> outputBytes(int port) const;
  std::span<std::byte> workRecordBytes(int index);

  InstanceState state() const;
  const std::string& storedName() const;
  const Plugin& plugin() const;
  // The 40 doubles the sizing call returned (all zero before it).
  const std::array<double, SS_NUM_SIZES>& sizesColumn() const;
  const std::vector<GenericRequest>& genericRequests() const;
  // For tests and benchmarks: the instance's SimStruct itself.
  SimStruct* simStruct();
  const SimStruct* simStruct() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

extern template std::span<double> Instance::input<double>(int);
extern template std::span<std::int32_t> Instance::input<std::int32_t>(int);
extern template std::span<std::uint8_t> Instance::input<std::uint8_t>(int);
extern template std::span<const double> Instance::output<double>(int) const;
extern template std::span<const std::int32_t> Instance::output<std::int32_t>(int) const;
extern template std::span<const std::uint8_t> Instance::output<std::uint8_t>(int) const;

}  // namespace pmu::sim

#endif
