// libFuzzer target: the entry glue (mexFunction) of real plug-ins, called
// through the simulation host with fuzzed calls.
//
// Each input drives one fresh block instance of one plug-in. Its bytes pick
// the plug-in, the host's behaviour and the stored name, then a sequence of
// operations: the host's own lifecycle calls (sizing, sample times, start,
// steps with fuzzed input values, termination) and raw calls of mexFunction
// with fuzzed left- and right-hand counts, argument shapes, types and
// values, FLAG values, version marker and address words.
//
// What the harness keeps legal, because no glue could check it:
// - Every SimStruct the glue sees is the one the host made for this input.
//   A simulation call carries its pointer (or null). The address words of a
//   sizing call are this SimStruct's, or words that address nothing: a half
//   that is not a whole number in [0, 2^32), or both halves zero. Words that
//   look like another address would be dereferenced by any glue; they are
//   never sent.
// - A FLAG that runs a block method goes out only in the host's order:
//   sizing first, port handlers before the start, 104 then 105 per step
//   while started, 107 last. A malformed call, or a FLAG that names no
//   method of the block, may come at any time: the glue must refuse it.
// - The arrays keep the MEX contract: plhs has room for max(nlhs, 1)
//   outputs (two in a simulation call, or plhs is null), prhs holds nrhs
//   arguments. Counts too large to allocate get a small array: the glue
//   refuses them before it reads one.
//
// What it checks, besides no crash and no sanitizer report: a call the glue
// must refuse ends in mexErrMsgTxt with a message that names the plug-in and
// leaves an unsized SimStruct untouched; a well-formed sizing call returns
// the 40 sizes words; a FLAG without a method of the block leaves one of the
// glue's error texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/mx/mx_host.h"
#include "host/sim/sim_host.h"

namespace {

using pmu::sim::HostError;
using pmu::sim::Instance;
using pmu::sim::InstanceState;

enum class Kind { Cast, Estimator };

struct Target {
  std::shared_ptr<pmu::sim::Plugin> plugin;
  Kind kind;
};

std::vector<Target>& targets() {
  static auto* loaded = new std::vector<Target>();  // kept loaded to the end
  return *loaded;
}

// The FLAGs that run a method of each kind of block.
const std::vector<double>& methodFlags(Kind kind) {
  static const std::vector<double> cast = {101, 104, 107, 113, 114, 128, 132};
  static const std::vector<double> estimator = {101, 102, 104, 105, 107, 117};
  return kind == Kind::Cast ? cast : estimator;
}

bool isPortHandlerFlag(double flag) {
  return flag == 113 || flag == 114 || flag == 128 || flag == 132;
}

bool isMethodFlag(Kind kind, double flag) {
  for (double f : methodFlags(kind))
    if (flag == f) return true;
  return false;
}

const Target* current = nullptr;

constexpr double kVersion = static_cast<double>(SimStructVersion);

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "glue_fuzzer: %s: %s (last glue message: \"%s\")\n",
               current != nullptr ? current->plugin->name().c_str() : "?", what,
               mexHostLastError());
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The texts the glue leaves for a FLAG it cannot dispatch.
bool isGlueStatus(const char* status) {
  if (status == nullptr) return false;
  std::string_view s(status);
  return startsWith(s, "Unexpected call to mdl") || s == "Invalid flag encountered in simulink" ||
         startsWith(s, "To have a variable sample time, you must define ") ||
         startsWith(s, "To have nonsampled zero crossings, you must define ");
}

// ---- arrays -------------------------------------------------------------------

struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// A right-hand argument, and what the glue can read of it.
struct Arg {
  Array array;               // null: a null pointer in prhs
  bool realDoubles = false;  // numeric, real, with data
  std::vector<double> values;
};

Arg doubles(std::size_t m, std::size_t n, std::vector<double> values, bool complex) {
  Arg a;
  a.array.reset(mxCreateDoubleMatrix_700(m, n, complex ? mxCOMPLEX : mxREAL));
  values.resize(m * n);
  if (!values.empty()) std::memcpy(mxGetPr(a.array.get()), values.data(), values.size() * sizeof(double));
  a.realDoubles = !complex && !values.empty();
  a.values = std::move(values);
  return a;
}

Arg scalar(double v) { return doubles(1, 1, {v}, false); }

void setValue(Arg& a, std::size_t i, double v) {
  a.values[i] = v;
  mxGetPr(a.array.get())[i] = v;
}

double someDouble(FuzzedDataProvider& in) {
  static const double table[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      2147483647.0, -2147483648.0, 2147483648.0, 4294967295.0, 4294967296.0, 1e300, -1e300};
  if (in.ConsumeBool()) return table[in.ConsumeIntegralInRange<std::size_t>(0, std::size(table) - 1)];
  return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
}

std::vector<double> someDoubles(FuzzedDataProvider& in, std::size_t count) {
  std::vector<double> v(count);
  for (double& d : v) d = someDouble(in);
  return v;
}

// Any argument: null, another class, a string, a double matrix of any
// small shape, real or complex.
Arg anyArg(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return Arg{};
    case 1: {
      Arg a;
      a.array.reset(mxCreateNonNumericArray());
      return a;
    }
    case 2: {
      Arg a;
      a.array.reset(mxCreateString(in.ConsumeRandomLengthString(16).c_str()));
      return a;
    }
    default: {
      std::size_t m = in.ConsumeIntegralInRange<std::size_t>(0, 4);
      std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 4);
      bool complex = in.ConsumeBool();
      return doubles(m, n, someDoubles(in, m * n), complex);
    }
  }
}

// A FLAG value: whole numbers around the FLAG range, the block's own
// methods, near misses of a FLAG, and any double.
double flagValue(FuzzedDataProvider& in, Kind kind) {
  const std::vector<double>& methods = methodFlags(kind);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange(-5, 1005);
    case 1: return methods[in.ConsumeIntegralInRange<std::size_t>(0, methods.size() - 1)];
    case 2: {
      double f = in.ConsumeIntegralInRange(100, 145);
      switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: return f + 0.5;
        case 1: return std::nextafter(f, 0.0);
        case 2: return std::nextafter(f, 1e9);
        case 3: return -f;
        case 4: return f + 4294967296.0;  // wraps to f in 32 bits
        default: return f + 2147483648.0;
      }
    }
    default: return someDouble(in);
  }
}

// ---- the address words of a sizing call ------------------------------------------

bool isAddressHalf(double d) { return d >= 0.0 && d < 4294967296.0 && std::floor(d) == d; }

struct Words {
  double low;
  double high;
};

Words ownWords(const SimStruct* S) {
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(S));
  return {static_cast<double>(bits & 0xffffffffu), static_cast<double>(bits >> 32)};
}

// Something that is not an address half.
double notAHalf(FuzzedDataProvider& in, double own) {
  double d = 0.0;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: d = own + 0.5; break;
    case 1: d = -1.0 - own; break;
    case 2: d = own + 4294967296.0; break;
    case 3: d = std::nextafter(own, -1.0); break;  // below a whole own; -tiny for 0
    default: d = someDouble(in); break;
  }
  return isAddressHalf(d) ? d + 0.5 : d;
}

// Words that address this SimStruct or nothing.
Words addressWords(FuzzedDataProvider& in, const SimStruct* S) {
  const Words own = ownWords(S);
  Words w = own;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: break;
    case 1: w.low = notAHalf(in, own.low); break;
    case 2: w.high = notAHalf(in, own.high); break;
    case 3: w = {notAHalf(in, own.low), notAHalf(in, own.high)}; break;
    default:  // the null address, zeros of either sign
      w = {in.ConsumeBool() ? -0.0 : 0.0, in.ConsumeBool() ? -0.0 : 0.0};
      break;
  }
  return w;
}

bool addressesSomething(double low, double high) {
  return isAddressHalf(low) && isAddressHalf(high) && !(low == 0.0 && high == 0.0);
}

// An argument in the address slot that the glue would read as address
// words gets words of this SimStruct or of nothing.
void keepAddressLegal(Arg& a, const SimStruct* S) {
  if (!a.realDoubles || a.values.size() != 3) return;
  const Words own = ownWords(S);
  if (addressesSomething(a.values[0], a.values[1]) &&
      !(a.values[0] == own.low && a.values[1] == own.high)) {
    setValue(a, 0, own.low);
    setValue(a, 1, own.high);
  }
}

double versionWord(FuzzedDataProvider& in) {
  const double v = kVersion;
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return v - 1.0;
    case 1: return std::nextafter(v, 1e9);
    case 2: return -v;
    case 3: return someDouble(in);
    default: return v;
  }
}

// ---- counts ------------------------------------------------------------------------

int sizingLeftCount(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange(0, 4);
    case 1: return std::numeric_limits<int>::max();
    default: return in.ConsumeIntegralInRange(0, 1);
  }
}

int simulationLeftCount(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange(-4, -1);
    case 1: return std::numeric_limits<int>::min();
    default: return -1;
  }
}

int rightCount(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return in.ConsumeIntegralInRange(-1, 8);
    case 1: return in.ConsumeBool() ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    default: return 4;
  }
}

// Most arguments an array gets room for; larger counts are refused by the
// glue before it reads an argument.
constexpr int kMaxArrayRoom = 8;

std::size_t room(int count) {
  return static_cast<std::size_t>(count < 0 ? 0 : (count > kMaxArrayRoom ? kMaxArrayRoom : count));
}

std::vector<const mxArray*> pointers(const std::vector<Arg>& args) {
  std::vector<const mxArray*> p;
  p.reserve(args.size());
  for (const Arg& a : args) p.push_back(a.array.get());
  return p;
}

bool isRealScalar(const std::vector<Arg>& args, std::size_t i) {
  return i < args.size() && args[i].realDoubles && args[i].values.size() == 1;
}

// ---- one input ---------------------------------------------------------------------

class Session {
 public:
  Session(FuzzedDataProvider& in, const Target& target, pmu::sim::HostOptions options,
          bool nullName)
      : in_(in), target_(target), block_(target.plugin, std::move(options)) {
    if (nullName) S()->sfunctionName = nullptr;
  }

  void run() {
    constexpr int kMaxOperations = 48;
    for (int i = 0; i < kMaxOperations && in_.remaining_bytes() > 0; ++i) {
      switch (in_.ConsumeIntegralInRange(0, 8)) {
        case 0: size(); break;
        case 1: sampleTimes(); break;
        case 2: start(); break;
        case 3: step(); break;
        case 4: rawStep(); break;
        case 5: terminate(); break;
        case 6:
        case 7: rawSimulationCall(); break;
        default: rawSizingCall(); break;
      }
    }
  }

 private:
  SimStruct* S() { return block_.simStruct(); }
  InstanceState state() const { return block_.state(); }
  bool bound() { return S()->methods.mdlInitializeSizes != nullptr; }
  bool nameMatches() {
    return S()->sfunctionName != nullptr && target_.plugin->name() == S()->sfunctionName;
  }

  // A host call that may fail with the block's error status or the host's
  // refusal; either ends the instance, which is fine here.
  template <class F>
  static void attempt(F f) {
    try {
      f();
    } catch (const HostError&) {
    }
  }

  void size() {
    if (state() != InstanceState::Created) return;
    try {
      block_.size();
    } catch (const HostError&) {
      return;
    }
    check(block_.sizesColumn()[SS_SIZES_SIMSTRUCT_VERSION] == kVersion,
          "the sizes column does not carry the version marker");
    inputs_ = block_.describe().inputs;
  }

  void sampleTimes() {
    if (state() == InstanceState::Sized) attempt([&] { block_.initializeSampleTimes(); });
  }

  void start() {
    if (state() == InstanceState::Sized || state() == InstanceState::SampleTimesSet)
      attempt([&] { block_.start(); });
  }

  void terminate() {
    InstanceState s = state();
    if (s == InstanceState::Sized || s == InstanceState::SampleTimesSet || s == InstanceState::Started)
      attempt([&] { block_.terminate(); });
  }

  // Input values as a host writes them: anything for numbers, 0 or 1 for
  // booleans.
  void writeInputs() {
    for (std::size_t port = 0; port < inputs_.size(); ++port) {
      std::span<std::byte> bytes = block_.inputBytes(static_cast<int>(port));
      const int type = inputs_[port].dataType;
      const std::size_t element = pmu::sim::dataTypeSize(type);
      for (std::size_t at = 0; element != 0 && at + element <= bytes.size(); at += element) {
        if (type == SS_DOUBLE) {
          double v = someDouble(in_);
          std::memcpy(&bytes[at], &v, sizeof v);
        } else if (type == SS_BOOLEAN) {
          bytes[at] = static_cast<std::byte>(in_.ConsumeBool() ? 1 : 0);
        } else {
          std::int32_t v = in_.ConsumeIntegral<std::int32_t>();
          std::memcpy(&bytes[at], &v, sizeof v);
        }
      }
    }
  }

  void step() {
    if (state() != InstanceState::Started) return;
    writeInputs();
    attempt([&] { block_.step(); });
  }

  // One step made of raw, well-formed simulation calls with fuzzed extras.
  void rawStep() {
    if (state() != InstanceState::Started) return;
    writeInputs();
    S()->call.tid = in_.ConsumeIntegral<int>();
    for (double flag : {104.0, 105.0}) {
      if (!isMethodFlag(target_.kind, flag)) continue;
      const int nlhs = simulationLeftCount(in_);
      const int nrhs = in_.ConsumeIntegralInRange(4, kMaxArrayRoom);
      std::vector<Arg> args(room(nrhs));
      for (std::size_t i = 0; i < args.size(); ++i) args[i] = i == 3 ? scalar(flag) : anyArg(in_);
      mxArray* lhs[2] = {nullptr, reinterpret_cast<mxArray*>(S())};
      std::vector<const mxArray*> rhs = pointers(args);
      S()->root->errorStatus = nullptr;
      check(mexHostCall(target_.plugin->entry(), nlhs, lhs, nrhs, rhs.data()) == 0,
            "a well-formed step call was refused");
      if (S()->root->errorStatus != nullptr) {
        // A block that failed a step is terminated by the host.
        terminate();
        return;
      }
    }
  }

  void rawSimulationCall() {
    const int nlhs = simulationLeftCount(in_);
    const int nrhs = rightCount(in_);
    std::vector<Arg> args(room(nrhs));
    for (std::size_t i = 0; i < args.size(); ++i)
      args[i] = i == 3 && in_.ConsumeIntegralInRange(0, 3) != 0 ? scalar(flagValue(in_, target_.kind))
                                                                : anyArg(in_);
    mxArray* lhsArray[2] = {nullptr, reinterpret_cast<mxArray*>(S())};
    mxArray** lhs = lhsArray;
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0: lhs = nullptr; break;
      case 1: lhsArray[1] = nullptr; break;
      default: break;
    }

    const bool refused = lhs == nullptr || lhs[1] == nullptr || nrhs < 4 || !isRealScalar(args, 3);
    bool method = false;
    if (!refused) {
      const double flag = args[3].values[0];
      method = bound() && isMethodFlag(target_.kind, flag);
      // Of the methods, only the port handlers are free to go out here, and
      // only while the host propagates port attributes.
      if (method && !(isPortHandlerFlag(flag) &&
                      (state() == InstanceState::Sized || state() == InstanceState::SampleTimesSet)))
        return;
      S()->call.port = in_.ConsumeIntegral<int>();
      S()->call.value = in_.ConsumeIntegral<int>();
    }

    std::vector<const mxArray*> rhs = pointers(args);
    S()->root->errorStatus = nullptr;
    const int rc = mexHostCall(target_.plugin->entry(), nlhs, lhs, nrhs, rhs.data());
    if (refused) {
      check(rc == 1, "a malformed simulation call was not refused");
      check(std::strstr(mexHostLastError(), target_.plugin->name().c_str()) != nullptr,
            "the refusal of a simulation call does not name the plug-in");
      return;
    }
    check(rc == 0, "a well-formed simulation call was refused");
    if (!method)
      check(isGlueStatus(S()->root->errorStatus),
            "a FLAG without a method did not leave the glue's error text");
  }

  void rawSizingCall() {
    const int nlhs = sizingLeftCount(in_);
    const int nrhs = rightCount(in_);
    std::vector<Arg> args(room(nrhs));
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i == 1 && in_.ConsumeIntegralInRange(0, 3) != 0) {
        Words w = addressWords(in_, S());
        bool row = in_.ConsumeBool();  // a 1-by-3 holds the words as well
        args[i] = doubles(row ? 1 : 3, row ? 3 : 1, {w.low, w.high, versionWord(in_)},
                          in_.ConsumeIntegralInRange(0, 7) == 0);
      } else if (i == 3 && in_.ConsumeIntegralInRange(0, 3) != 0) {
        args[i] = scalar(in_.ConsumeBool() ? (in_.ConsumeBool() ? -0.0 : 0.0) : flagValue(in_, target_.kind));
      } else {
        args[i] = anyArg(in_);
      }
    }
    if (args.size() > 1) keepAddressLegal(args[1], S());

    const bool accepted = nrhs == 4 && nlhs <= 1 && isRealScalar(args, 3) &&
                          args[3].values[0] == 0.0 && args[1].realDoubles &&
                          args[1].values.size() == 3 && args[1].values[2] == kVersion &&
                          addressesSomething(args[1].values[0], args[1].values[1]) && nameMatches();
    // A second sizing call would re-register a block the host already set up.
    if (accepted && state() != InstanceState::Created) return;

    const bool wasBound = bound();
    const std::int32_t versionWordBefore = S()->sizes[SS_SIZES_SIMSTRUCT_VERSION];
    std::vector<mxArray*> lhs(room(nlhs > 0 ? nlhs : 1), nullptr);
    std::vector<const mxArray*> rhs = pointers(args);
    const int rc = mexHostCall(target_.plugin->entry(), nlhs, lhs.data(), nrhs, rhs.data());
    if (rc != 0) {
      check(!accepted, "a well-formed sizing call was refused");
      check(std::strstr(mexHostLastError(), target_.plugin->name().c_str()) != nullptr,
            "the refusal of a sizing call does not name the plug-in");
      check(bound() == wasBound && S()->sizes[SS_SIZES_SIMSTRUCT_VERSION] == versionWordBefore,
            "a refused sizing call changed the SimStruct");
      return;
    }
    Array column(lhs[0]);
    for (std::size_t i = 1; i < lhs.size(); ++i) Array extra(lhs[i]);
    check(accepted, "a malformed sizing call was accepted");
    check(column != nullptr && mxGetPr(column.get()) != nullptr && !mxIsComplex(column.get()) &&
              mxGetM(column.get()) == SS_NUM_SIZES && mxGetN(column.get()) == 1,
          "the sizing call did not return a column of 40 doubles");
    check(mxGetPr(column.get())[SS_SIZES_SIMSTRUCT_VERSION] == kVersion && bound(),
          "the sizing call did not bind the methods and write the version marker");
  }

  FuzzedDataProvider& in_;
  const Target& target_;
  Instance block_;
  std::vector<pmu::sim::PortInfo> inputs_;
};

pmu::sim::HostOptions hostOptions(FuzzedDataProvider& in) {
  pmu::sim::HostOptions o;
  if (in.ConsumeIntegralInRange(0, 3) != 0) return o;  // mostly an ordinary host
  o.refuseNumInputPorts = in.ConsumeIntegralInRange(0, 7) == 0;
  o.refuseNumOutputPorts = in.ConsumeIntegralInRange(0, 7) == 0;
  o.refuseInputPortDimension = in.ConsumeIntegralInRange(0, 7) == 0;
  o.refuseOutputPortDimension = in.ConsumeIntegralInRange(0, 7) == 0;
  o.refuseNumDWork = in.ConsumeIntegralInRange(0, 7) == 0;
  o.noDimensionEntries = in.ConsumeBool();
  o.noDWorkEntry = in.ConsumeIntegralInRange(0, 7) == 0;
  o.noGenericRequestEntry = in.ConsumeBool();
  o.commandLineSizing = in.ConsumeIntegralInRange(0, 3) == 0;
  o.dialogParameters = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(-1, 2) : 0;
  return o;
}

// The name the host stores: mostly the plug-in's own, else near misses,
// format directives, long names and arbitrary bytes. nullName: none at all.
std::string storedName(FuzzedDataProvider& in, const std::string& own, bool& nullName) {
  nullName = false;
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return own.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, own.size()));
    case 1: return own + in.ConsumeRandomLengthString(8);
    case 2: return "%s%n%p%" + own;
    case 3: return std::string(in.ConsumeIntegralInRange<std::size_t>(90, 600), 'x');
    case 4: return in.ConsumeRandomLengthString(64);
    case 5: nullName = true; return own;
    default: return own;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string list = PMU_FUZZ_PLUGINS;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    Kind kind = eq != std::string::npos && entry.substr(eq + 1) == "cast" ? Kind::Cast : Kind::Estimator;
    try {
      targets().push_back({pmu::sim::Plugin::open(name, PMU_FUZZ_PLUGIN_DIR), kind});
    } catch (const HostError& e) {
      std::fprintf(stderr, "glue_fuzzer: %s\n", e.what());
      std::abort();
    }
  }
  if (targets().empty()) {
    std::fprintf(stderr, "glue_fuzzer: no plug-ins to fuzz\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Target& target = targets()[in.ConsumeIntegralInRange<std::size_t>(0, targets().size() - 1)];
  current = &target;
  pmu::sim::HostOptions options = hostOptions(in);
  bool nullName = false;
  options.storedName = storedName(in, target.plugin->name(), nullName);
  {
    Session session(in, target, std::move(options), nullName);
    session.run();
  }  // the host sends 107 to an instance it set up and did not terminate
  mexHostClearDialogs();
  return 0;
}
