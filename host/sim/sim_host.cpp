/*
 * Loads a compiled block from a shared library and runs instances of it against a SimStruct that
 * the host lays out and fills in itself. Control goes both ways: the host calls the block's single
 * mexFunction with a FLAG number in the fourth argument, and during those calls the block calls
 * back through function pointers in the SimStruct, which lead to static functions that recover the
 * owning instance. An instance has to be sized first, then given its sample times, started,
 * stepped and terminated, and a state field guards that order. Work records, port signals and
 * pointer tables share one allocation, made after the sizing call has fixed every width and type.
 * Most failures surface as HostError, and one that comes once the block may hold resources sends
 * 107 first.
 */
#include "host/sim/sim_host.h"

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That test sits in an #if
// of its own because a preprocessor without __has_feature could not parse the call.
#define PMU_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PMU_SIM_ASAN 1
#endif
#endif
#ifndef PMU_SIM_ASAN
#define PMU_SIM_ASAN 0
#endif
#if PMU_SIM_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace pmu::sim {

// ---- data types ---------------------------------------------------------------

std::size_t dataTypeSize(int typeId) {
  // Zero stands for an unknown type; checkedSize turns it into an error before anything is laid
  // out.
  switch (typeId) {
    case SS_DOUBLE: return sizeof(real_T);
    case SS_INT32: return sizeof(int32_T);
    case SS_BOOLEAN: return sizeof(boolean_T);
    case SS_INTEGER: return sizeof(int32_T);
    default: return 0;
  }
}

std::string dataTypeName(int typeId) {
  switch (typeId) {
    case SS_DOUBLE: return "double";
    case SS_INT32: return "int32";
    case SS_BOOLEAN: return "boolean";
    case SS_INTEGER: return "integer";
    default: return "type " + std::to_string(typeId);
  }
}

// ---- plug-ins -----------------------------------------------------------------

namespace {

constexpr std::string_view kPluginSuffix = ".mexa64";

bool endsWith(std::string_view s, std::string_view suffix) {
  // The length test comes first: without it the subtraction would wrap for a name shorter than the
  // suffix and substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string baseName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // "blocks/gain.mexa64" gives "gain"; a file without the suffix keeps its whole name.
  if (endsWith(name, kPluginSuffix)) name.resize(name.size() - kPluginSuffix.size());
  return name;
}

}  // namespace

Plugin::Plugin(std::string path, std::string name, void* handle, mexFunctionPtr entry)
    : path_(std::move(path)), name_(std::move(name)), handle_(handle), entry_(entry) {}

Plugin::~Plugin() {
  // From here on the entry pointer is dead. Each instance holds a shared_ptr to its plug-in, so
  // the library stays mapped while a block can still be called.
  if (handle_ != nullptr) dlclose(handle_);
}

std::shared_ptr<Plugin> Plugin::load(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overloads answer false on a file system error instead of throwing, so the
  // caller sees a HostError in that case too.
  if (!fs::exists(path, ec)) throw HostError("no plug-in file " + path);
  if (!fs::is_regular_file(path, ec)) throw HostError(path + " is not a plug-in: not a file");
  // A bare file name would send dlopen searching the library path.
  std::string absolute = fs::absolute(path, ec).string();
  if (ec) absolute = path;
  // Drops any message an earlier dl call left behind.
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail here, with a message, and not in the middle of a
  // later call into the block. RTLD_LOCAL keeps one plug-in's symbols from resolving those of
  // libraries loaded after it.
  void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw HostError(path + " is not a plug-in: " + (why != nullptr ? why : "dlopen failed"));
  }
  void* symbol = dlsym(handle, "mexFunction");
  if (symbol == nullptr) {
    // No Plugin owns the handle yet, so it has to be closed by hand before the throw.
    dlclose(handle);
    throw HostError(path + " is a shared library without mexFunction, not a plug-in");
  }
  auto entry = reinterpret_cast<mexFunctionPtr>(symbol);
  return std::shared_ptr<Plugin>(new Plugin(path, baseName(path), handle, entry));
}

std::shared_ptr<Plugin> Plugin::open(const std::string& nameOrPath, const std::string& dir) {
  // A slash or the suffix marks a path, and then dir plays no part. With dir "blocks", "gain"
  // opens blocks/gain.mexa64, while "gain.mexa64" is looked up from the current directory.
  if (nameOrPath.find('/') != std::string::npos || endsWith(nameOrPath, kPluginSuffix))
    return load(nameOrPath);
  if (nameOrPath.empty()) throw HostError("no block name given");
  std::filesystem::path path = std::filesystem::path(dir) / (nameOrPath + std::string(kPluginSuffix));
  std::error_code ec;
  // load would also notice the missing file, but its message would not name the block that was
  // asked for.
  if (!std::filesystem::exists(path, ec))
    throw HostError("unknown block " + nameOrPath + ": no " + path.string());
  return load(path.string());
}

// ---- one block instance ----------------------------------------------------------

namespace {

struct ArrayDeleter {
  void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// An array the host owns: made outside any host call, so no call frees it.
ArrayPtr hostScalar(double value) {
  ArrayPtr a(mxCreateDoubleMatrix_700(1, 1, mxREAL));
  mxGetPr(a.get())[0] = value;
  return a;
}

// A piece of an instance's arena: a work record's data, a port's buffer.
struct Buffer {
  // Points into the arena and owns nothing; null between the layout and the allocation.
  std::byte* bytes = nullptr;
  std::size_t size = 0;
};

// The work records, port buffers and input-pointer tables of one instance,
// zeroed, in one allocation laid out by the host, in record and port order:
// small pieces (a scalar state, a write index) packed eight bytes apart,
// larger ones (rings) each from a cache line of its own. A block's step
// then finds its data in the same layout in every process, whatever the
// heap did before; with one allocation per record the step's time varied
// by a quarter with where the records happened to land. In a sanitizer
// build a poisoned gap follows each piece, so that an overrun is still
// caught at its first byte.
class Arena {
 public:
  Arena() = default;
  // base_ points into storage_, and the SimStruct's records point there too, so a copy would share
  // or dangle.
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
#if PMU_SIM_ASAN
    // Runs before storage_ is released, so the heap gets the memory back without the host's poison
    // marks.
    if (base_ != nullptr) ASAN_UNPOISON_MEMORY_REGION(base_, end_);
#endif
  }

  // Lays out a piece of `size` bytes; returns its offset.
  std::size_t reserve(std::size_t size) {
    // Without gaps, pieces of 8, 4 and 800 bytes land at 0, 8 and 64: the second needs only
    // eight-byte alignment, the third is at least a line long and starts a new one. Every reserve
    // must come before allocate, which fixes the total.
    const std::size_t alignment = size < kLine ? kSmall : kLine;
    const std::size_t at = roundUp(end_, alignment);
    end_ = at + size + kGap;
    pieces_.push_back({at, size});
    return at;
  }

  // Allocates and zeroes every piece laid out.
  void allocate() {
    // The extra line pays for the shift of base_ below, at most 63 bytes, and keeps the allocation
    // non-empty for a block without ports or records.
    storage_ = std::make_unique<std::byte[]>(end_ + kLine);  // value-initialised: zero
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    // Offsets are aligned relative to base_, so base_ itself must sit on a line boundary. Storage
    // whose address is 16 past a boundary is entered 48 bytes in.
    base_ = storage_.get() + (roundUp(address, kLine) - address);
#if PMU_SIM_ASAN
    std::size_t free = 0;
    // Pieces were recorded in ascending order, so one sweep covers it all: free is the end of the
    // previous piece, and what lies between it and the next piece is padding and gap.
    for (const Piece& p : pieces_) {
      ASAN_POISON_MEMORY_REGION(base_ + free, p.at - free);
      free = p.at + p.size;
    }
    ASAN_POISON_MEMORY_REGION(base_ + free, end_ - free);
#endif
  }

  // Meaningful only after allocate; until then base_ is null.
  std::byte* at(std::size_t offset) const { return base_ + offset; }

 private:
  static constexpr std::size_t kLine = 64;
  static constexpr std::size_t kSmall = 8;  // every element type's alignment
#if PMU_SIM_ASAN
  static constexpr std::size_t kGap = kLine;
#else
  static constexpr std::size_t kGap = 0;
#endif
  // Rounds up to a multiple: with to = 64, 64 stays 64 and 65 becomes 128.
  static std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

  struct Piece {
    std::size_t at;
    std::size_t size;
  };
  std::vector<Piece> pieces_;
  std::size_t end_ = 0;
  std::unique_ptr<std::byte[]> storage_;
  std::byte* base_ = nullptr;
};

// The width stays 0, so a port whose width the block never sets is caught by checkedSize and does
// not get an empty buffer.
ssPortRecord defaultPort() {
  ssPortRecord p{};
  p.dataTypeId = SS_DOUBLE;
  p.sampleTime = INHERITED_SAMPLE_TIME;
  p.frameData = FRAME_INHERITED;
  return p;
}

ssWorkRecord defaultWorkRecord() {
  ssWorkRecord r{};
  r.dataTypeId = SS_DOUBLE;
  return r;
}

// Declared without a definition, so a typed view of any element type but the three below does not
// build.
template <class T>
constexpr int typeIdOf();
template <>
constexpr int typeIdOf<double>() { return SS_DOUBLE; }
template <>
constexpr int typeIdOf<std::int32_t>() { return SS_INT32; }
template <>
constexpr int typeIdOf<std::uint8_t>() { return SS_BOOLEAN; }

}  // namespace

// The SimStruct comes first so that the host's entries, which receive only
// the SimStruct, find their instance.
struct HostSimStruct {
  SimStruct s;
  Instance::Impl* owner;
};
// The cast in Impl::of from a SimStruct pointer back to the enclosing struct is valid only for a
// standard-layout type whose first member is the SimStruct.
static_assert(std::is_standard_layout_v<HostSimStruct>);
static_assert(offsetof(HostSimStruct, s) == 0);

// Holds pointers into itself (the owner, the root, the stored name, the argument tables), so it
// must never change address. Instance keeps it behind a unique_ptr, and moving an Instance moves
// only that pointer.
struct Instance::Impl {
  // What a step reads of the instance, first and in two cache lines: its
  // state, the entry and the arguments of its two calls.
  alignas(64) InstanceState state = InstanceState::Created;
  mexFunctionPtr entry = nullptr;
  mxArray* plhs[2] = {nullptr, nullptr};
  // The right-hand arguments of a step's two calls, 104 then 105.
  const mxArray** const stepArgs[2] = {outputsArgs, updateArgs};
  alignas(64) const mxArray* outputsArgs[4] = {nullptr, nullptr, nullptr, nullptr};
  const mxArray* updateArgs[4] = {nullptr, nullptr, nullptr, nullptr};

  alignas(64) HostSimStruct host{};
  std::shared_ptr<Plugin> plugin;
  HostOptions options;
  std::string storedName;
  bool methodsBound = false;     // the sizing call returned
  bool sampleTimesSet = false;
  bool allocated = false;        // records and port buffers exist
  std::string refused;           // the first entry the host refused

  // The SimStruct points straight into these three vectors and the block writes to their elements.
  // Resizing one anywhere but in allocateRecords would leave the SimStruct with a stale array
  // pointer and count.
  std::vector<ssPortRecord> inputs;
  std::vector<ssPortRecord> outputs;
  std::vector<ssWorkRecord> dwork;
  Arena arena;
  std::vector<Buffer> inputBuffers;
  std::vector<Buffer> outputBuffers;
  std::vector<Buffer> workBuffers;

  std::vector<GenericRequest> requests;
  std::array<double, SS_NUM_SIZES> sizesColumn{};

  // Made once, so that a step allocates nothing.
  ArrayPtr empty;
  ArrayPtr flagOutputs = hostScalar(104.0);
  ArrayPtr flagUpdate = hostScalar(105.0);
  // Shared by all FLAGs other than 0 and the step's two; its value is rewritten just before each
  // call.
  ArrayPtr flagAny = hostScalar(0.0);
  // The argument list of call(), which replaces the fourth slot each time; the step's lists stay
  // fixed and are never touched after construction.
  const mxArray* prhs[4] = {nullptr, nullptr, nullptr, nullptr};

  SimStruct* S() { return &host.s; }
  // An instance that fails this can be sized and described, but gets no buffers and is never
  // started, stepped or sent 107 by the host's own sequence.
  bool runnable() const { return !options.commandLineSizing && !options.noDWorkEntry; }
  const std::string& name() const { return storedName; }

  // Valid only for a SimStruct that sits inside a HostSimStruct whose owner has been set.
  static Impl& of(SimStruct* S) { return *reinterpret_cast<HostSimStruct*>(S)->owner; }

  Impl(std::shared_ptr<Plugin> p, HostOptions o)
      : plugin(std::move(p)), options(std::move(o)) {
    // Has to come before the next line, which asks the plug-in for its name.
    if (plugin == nullptr) throw HostError("no plug-in given");
    storedName = options.storedName.value_or(plugin->name());
    empty.reset(mxCreateDoubleMatrix_700(0, 0, mxREAL));
    host.owner = this;
    SimStruct* s = S();
    // Being its own root makes an error status written through the root land in this very struct,
    // which step() relies on when it passes the address of s->errorStatus.
    s->root = s;
    // Borrowed pointer: storedName must not be modified after this.
    s->sfunctionName = storedName.c_str();
    s->simMode = options.commandLineSizing ? SS_SIMMODE_SIZES_CALL_ONLY : SS_SIMMODE_NORMAL;
    s->modelContext = options.commandLineSizing ? nullptr : static_cast<void*>(this);
    s->numSFcnParamsGiven = options.dialogParameters;
    s->entries.setNumInputPorts = &setNumInputPorts;
    s->entries.setNumOutputPorts = &setNumOutputPorts;
    // An entry switched off by an option is not assigned and keeps the value host{} gave it.
    if (!options.noDimensionEntries) {
      s->entries.setInputPortDimension = &setInputPortDimension;
      s->entries.setOutputPortDimension = &setOutputPortDimension;
    }
    if (!options.noDWorkEntry) s->entries.setNumDWork = &setNumDWork;
    if (!options.noGenericRequestEntry) s->entries.genericRequest = &genericRequest;
    // Simulation calls pass an output count of -1 and carry the SimStruct in slot 1, cast to
    // mxArray*. It is no array, so nothing may read or free it as one.
    plhs[1] = reinterpret_cast<mxArray*>(s);
    // All three lists share one empty array in their first three slots; only the fourth, the FLAG,
    // tells the calls apart.
    for (const mxArray** args : {prhs, outputsArgs, updateArgs}) args[0] = args[1] = args[2] = empty.get();
    outputsArgs[3] = flagOutputs.get();
    updateArgs[3] = flagUpdate.get();
    entry = plugin->entry();
  }

  // ---- the host's entries (called from block code: they never throw) ----
  int_T refuse(const char* what) {
    // The first refusal is kept because later ones often follow from it. checkRegistration reports
    // it even if the block ignored the 0 returned here.
    if (refused.empty()) refused = what;
    return 0;
  }

  // Replaces a set of records with n records of the host's defaults and
  // points the SimStruct's count and array at them.
  template <class Record>
  int_T allocateRecords(bool refusing, const char* what, int_T n, const Record& initial,
                        std::vector<Record>& records, int_T& count, Record*& array) {
    if (refusing || n < 0) return refuse(what);
    try {
      // Old contents are dropped, so a second call from the block also discards the widths it had
      // set before.
      records.assign(static_cast<std::size_t>(n), initial);
    } catch (const std::bad_alloc&) {
      return refuse(what);
    }
    // The count and array are published only once the vector has been filled; with no records the
    // array is null.
    count = n;
    array = n > 0 ? records.data() : nullptr;
    return 1;
  }

  static int_T setNumInputPorts(SimStruct* S, int_T n) {
    Impl& self = of(S);
    return self.allocateRecords(self.options.refuseNumInputPorts, "the number of input ports", n,
                                defaultPort(), self.inputs, S->numInputPorts, S->inputs);
  }

  static int_T setNumOutputPorts(SimStruct* S, int_T n) {
    Impl& self = of(S);
    return self.allocateRecords(self.options.refuseNumOutputPorts, "the number of output ports", n,
                                defaultPort(), self.outputs, S->numOutputPorts, S->outputs);
  }

  static int_T setPortDimension(SimStruct* S, bool refuse, const char* what, ssPortRecord* ports,
                                int_T count, int_T port, int_T width) {
    Impl& self = of(S);
    // Width 0 passes here and is turned down only by checkedSize, so an instance that is merely
    // sized can still be described with it.
    if (refuse || port < 0 || port >= count || width < 0) return self.refuse(what);
    ports[port].width = width;
    return 1;
  }
  static int_T setInputPortDimension(SimStruct* S, int_T port, int_T width) {
    return setPortDimension(S, of(S).options.refuseInputPortDimension, "an input port dimension",
                            S->inputs, S->numInputPorts, port, width);
  }
  static int_T setOutputPortDimension(SimStruct* S, int_T port, int_T width) {
    return setPortDimension(S, of(S).options.refuseOutputPortDimension, "an output port dimension",
                            S->outputs, S->numOutputPorts, port, width);
  }

  static int_T setNumDWork(SimStruct* S, int_T n) {
    Impl& self = of(S);
    return self.allocateRecords(self.options.refuseNumDWork, "the number of work records", n,
                                defaultWorkRecord(), self.dwork, S->numDWork, S->dwork);
  }

  static int_T genericRequest(SimStruct* S, int_T request, int_T intArg, void* ptr) {
    Impl& self = of(S);
    try {
      GenericRequest r;
      r.request = request;
      r.intArg = intArg;
      // The pointer is read only for the three requests whose payload type is known here. For
      // other requests, or a null pointer, just the number and the integer are recorded.
      if (ptr != nullptr) {
        if (request == SS_GENERIC_REQUEST_DIAGNOSTIC) r.text = static_cast<const char*>(ptr);
        if (request == SS_GENERIC_REQUEST_197 || request == SS_GENERIC_REQUEST_207)
          r.flag = *static_cast<const boolean_T*>(ptr) != 0;
      }
      self.requests.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      // Does not go through refuse, so a request that could not be recorded does not by itself
      // fail the registration.
      return 0;
    }
    return 1;
  }

  // ---- calls into the plug-in ----

  // One simulation call with the FLAG array given, from a clear error
  // status; the error text it left, if any. Allocates nothing when the call
  // succeeds.
  std::optional<std::string> call(mxArray* flag) {
    prhs[3] = flag;
    S()->root->errorStatus = nullptr;  // what a FLAG sent for a test left
    // A block can fail in two ways: the call itself is rejected, with the text in
    // mexHostLastError, or it returns normally with an error status set in the SimStruct. Both are
    // looked at, in that order.
    if (mexHostCall(entry, -1, plhs, 4, prhs) != 0) return std::string(mexHostLastError());
    const char* status = S()->root->errorStatus;
    if (status != nullptr) return std::string(status);
    return std::nullopt;
  }

  // One step: 104, then 105 if the block has mdlUpdate, under one landing
  // place, the error status checked after each. Allocates nothing, and
  // builds no text unless the step failed.
  void step() {
    SimStruct* s = S();  // its own root: the error status is here
    s->errorStatus = nullptr;
    // The count selects how much of stepArgs is used: 1 sends only 104, 2 sends 104 and then 105.
    const int calls = s->methods.mdlUpdate != nullptr ? 2 : 1;
    const int result = mexHostCallEach(entry, -1, plhs, 4, stepArgs, calls, &s->errorStatus, nullptr);
    // A result of 1 means the call was rejected; any other non-zero result means an error status
    // was found.
    if (result != 0) failStep(result == 1);
  }

  [[noreturn]] __attribute__((noinline, cold)) void failStep(bool rejected) {
    // The text is copied into a string first, because the 107 that failRunning sends clears the
    // error status and may replace the last error.
    failRunning(rejected ? std::string(mexHostLastError()) : std::string(S()->root->errorStatus));
  }

  [[noreturn]] __attribute__((noinline, cold)) void refuseStep() {
    // Throws the more precise message for a block that is unsized, terminated or sized only; past
    // this line the only thing missing is start.
    requireRunnable("a step");
    throw HostError(storedName + ": a step before the block is started");
  }

  // Ends the instance without sending 107, which suits failures during sizing. The state changes
  // before the throw, so the destructor does not send it either.
  [[noreturn]] void fail(const std::string& message) {
    state = InstanceState::Terminated;
    throw HostError(message);
  }

  // A failure once the block may hold resources: 107 still goes out.
  [[noreturn]] void failRunning(const std::string& message) {
    // Whatever goes wrong in 107 is not reported here; the caller gets the failure that led to it.
    sendTerminate();
    fail(message);
  }

  // Sends 107; a failure's text stays in the SimStruct unless 107 leaves
  // its own.
  void sendTerminate() {
    // Set before the call, so that neither the destructor nor a second terminate sends 107 again,
    // whatever the call does.
    state = InstanceState::Terminated;
    if (methodsBound && S()->methods.mdlTerminate != nullptr) {
      // call() clears the status on its way in, so the earlier text is saved here and put back if
      // 107 reports nothing of its own.
      const char* failure = S()->root->errorStatus;
      S()->call.tid = 0;
      mxGetPr(flagAny.get())[0] = 107.0;
      if (!call(flagAny.get())) S()->root->errorStatus = failure;
    }
  }

  void requireSized(const char* what) const {
    if (state == InstanceState::Created)
      throw HostError(storedName + ": " + what + " before the block is sized");
    if (state == InstanceState::Terminated)
      throw HostError(storedName + ": " + what + " after the block was terminated");
  }

  void requireRunnable(const char* what) const {
    // Goes first so that a terminated or unsized block is named as such and not as one that was
    // sized only.
    requireSized(what);
    if (!allocated)
      throw HostError(storedName + ": " + what + ": the block was sized only, it cannot run");
  }

  void sizingCall() {
    ArrayPtr address(mxCreateDoubleMatrix_700(3, 1, mxREAL));
    // The address travels as numbers in a double array. A double holds integers exactly only up to
    // 53 bits, so it is split into 32-bit halves: 0x00007f1234567890 becomes 0x34567890 and
    // 0x7f12.
    const auto bits = reinterpret_cast<std::uintptr_t>(S());
    double* words = mxGetPr(address.get());
    words[0] = static_cast<double>(static_cast<std::uint32_t>(bits & 0xffffffffu));
    // Widened to 64 bits first, since shifting a 32-bit uintptr_t by 32 would be undefined.
    words[1] = static_cast<double>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(bits) >> 32));
    words[2] = static_cast<double>(SimStructVersion);
    ArrayPtr flag0 = hostScalar(0.0);
    const mxArray* args[4] = {empty.get(), address.get(), empty.get(), flag0.get()};
    mxArray* out[1] = {nullptr};
    // One output is asked for, where simulation calls pass -1, and the address array takes the
    // second input slot.
    if (mexHostCall(plugin->entry(), 1, out, 4, args) != 0) fail(mexHostLastError());
    methodsBound = true;
    // Takes ownership at once, so the column is freed on the failure path below as well as on
    // return.
    ArrayPtr column(out[0]);
    if (column == nullptr || mxGetPr(column.get()) == nullptr ||
        mxGetM(column.get()) * mxGetN(column.get()) != SS_NUM_SIZES)
      fail(storedName + ": the sizing call returned no sizes column");
    // Copied out, because the column is destroyed when this function returns.
    std::memcpy(sizesColumn.data(), mxGetPr(column.get()), sizeof sizesColumn);
  }

  void checkRegistration() {
    SimStruct* s = S();
    // The block's own message comes before the host's: it says most directly what went wrong, and
    // a refusal may be only its cause or its consequence.
    if (s->errorStatus != nullptr) fail(s->errorStatus);
    if (!refused.empty()) fail(storedName + ": the host refused " + refused + "; the block is not registered");
    int declared = s->sizes[SS_SIZES_NUM_SFCN_PARAMS];
    // With 2 declared and 1 given, the block is turned down here, before any buffer exists.
    if (declared != options.dialogParameters)
      fail(storedName + " takes " + std::to_string(declared) + " dialog parameters, " +
           std::to_string(options.dialogParameters) + " given");
  }

  // The bytes a record or port needs, once its type and width are checked.
  std::size_t checkedSize(const std::string& what, int width, int typeId) {
    std::size_t element = dataTypeSize(typeId);
    // Checked before the width, so a record wrong in both respects is reported for its type.
    if (element == 0) fail(storedName + ": " + what + " has a data type the host does not know (" + std::to_string(typeId) + ")");
    if (width <= 0) fail(storedName + ": " + what + " has width " + std::to_string(width));
    return static_cast<std::size_t>(width) * element;
  }

  // Works in two passes because no address is known until everything has been laid out. The first
  // pass checks and reserves, the second hands out addresses, and a failed check leaves nothing
  // allocated.
  void allocateRecordsAndPorts() {
    // First every check and the layout, in record and port order; then one
    // allocation.
    std::vector<std::size_t> offsets;
    workBuffers.reserve(dwork.size());
    for (std::size_t i = 0; i < dwork.size(); ++i) {
      const ssWorkRecord& r = dwork[i];
      std::string what = "work record " + std::to_string(i);
      if (r.name != nullptr) what += std::string(" (") + r.name + ")";
      workBuffers.push_back({nullptr, checkedSize(what, r.width, r.dataTypeId)});
      offsets.push_back(arena.reserve(workBuffers.back().size));
    }
    inputBuffers.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const ssPortRecord& p = inputs[i];
      inputBuffers.push_back({nullptr, checkedSize("input port " + std::to_string(i), p.width, p.dataTypeId)});
      offsets.push_back(arena.reserve(inputBuffers.back().size));
      // One pointer per element of the input, directly after its data in the layout.
      offsets.push_back(arena.reserve(static_cast<std::size_t>(p.width) * sizeof(const void*)));
    }
    outputBuffers.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const ssPortRecord& p = outputs[i];
      outputBuffers.push_back({nullptr, checkedSize("output port " + std::to_string(i), p.width, p.dataTypeId)});
      offsets.push_back(arena.reserve(outputBuffers.back().size));
    }

    arena.allocate();
    // Consumed in exactly the order the first pass pushed: one offset per work record, two per
    // input port (data, then pointer table), one per output port. One record, two inputs and one
    // output make six. A change to either pass needs the same change in the other.
    const std::size_t* offset = offsets.data();
    for (std::size_t i = 0; i < dwork.size(); ++i) {
      workBuffers[i].bytes = arena.at(*offset++);
      dwork[i].data = workBuffers[i].bytes;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ssPortRecord& p = inputs[i];
      std::byte* data = inputBuffers[i].bytes = arena.at(*offset++);
      auto** pointers = reinterpret_cast<const void**>(arena.at(*offset++));
      const std::size_t element = dataTypeSize(p.dataTypeId);
      // For a double port of width 3 the pointers go to bytes 0, 8 and 16 of its data.
      for (std::size_t j = 0; j < static_cast<std::size_t>(p.width); ++j) pointers[j] = data + j * element;
      // The contiguous view and the pointer table lead to the same bytes, so a value written
      // through input() is seen whichever way the block reads it.
      p.signal = data;
      p.signalPtrs = pointers;
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      outputBuffers[i].bytes = arena.at(*offset++);
      outputs[i].signal = outputBuffers[i].bytes;
    }
    // Set last: the port and work record accessors and requireRunnable take it to mean that every
    // buffer pointer is filled in.
    allocated = true;
  }

  const Buffer& portBuffer(bool input, int port) const {
    const auto& buffers = input ? inputBuffers : outputBuffers;
    const char* dir = input ? "input" : "output";
    if (!allocated) throw HostError(storedName + ": no port buffers (the block is not sized for a run)");
    if (port < 0 || static_cast<std::size_t>(port) >= buffers.size())
      throw HostError(storedName + " has no " + dir + " port " + std::to_string(port));
    return buffers[static_cast<std::size_t>(port)];
  }

  template <class T>
  T* typedPort(bool input, int port, std::size_t& count) const {
    const Buffer& b = portBuffer(input, port);
    const ssPortRecord& p = (input ? inputs : outputs)[static_cast<std::size_t>(port)];
    // The record stays open to the block after allocation, so its current width is held against
    // the buffer's fixed size. A port allocated for 4 doubles (32 bytes) whose width is later
    // raised to 5 (40 bytes) is refused, with the same message as a wrong type.
    if (p.dataTypeId != typeIdOf<T>() ||
        static_cast<std::size_t>(p.width) * sizeof(T) > b.size)
      throw HostError(storedName + ": " + (input ? "input" : "output") + " port " +
                      std::to_string(port) + " holds " + dataTypeName(p.dataTypeId) + ", not " +
                      dataTypeName(typeIdOf<T>()));
    count = static_cast<std::size_t>(p.width);
    return reinterpret_cast<T*>(b.bytes);
  }
};

Instance::Instance(std::shared_ptr<Plugin> plugin, HostOptions options)
    : impl_(std::make_unique<Impl>(std::move(plugin), std::move(options))) {}

Instance::~Instance() {
  // Nothing is sent for an instance that was moved from, never sized, sized only or already
  // terminated. The members go afterwards, so the plug-in is still loaded during the call.
  if (impl_ != nullptr && impl_->state != InstanceState::Terminated &&
      impl_->state != InstanceState::Created && impl_->runnable())
    impl_->sendTerminate();
}

Instance::Instance(Instance&&) noexcept = default;

Instance& Instance::operator=(Instance&& other) noexcept {
  if (this != &other) {
    // Takes over the old instance so that its destructor sends 107 at the end of this block. A
    // defaulted assignment would delete the Impl without telling the plug-in.
    Instance gone(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

void Instance::size() {
  Impl& m = *impl_;
  if (m.state != InstanceState::Created)
    throw HostError(m.storedName + ": the block is already sized");
  // A failure in this call or in the checks after it leaves the instance terminated, so another
  // attempt needs a new Instance.
  m.sizingCall();
  m.checkRegistration();
  if (m.runnable()) m.allocateRecordsAndPorts();
  m.state = InstanceState::Sized;
}

void Instance::initializeSampleTimes() {
  Impl& m = *impl_;
  m.requireRunnable("FLAG 101");
  // Kept apart from the state, which moves on to Started while the sample times remain set.
  if (m.sampleTimesSet) throw HostError(m.storedName + ": the sample times are already set");
  mxGetPr(m.flagAny.get())[0] = 101.0;
  // A block without the method gets no call, yet its sample times count as set, with whatever the
  // SimStruct holds.
  if (m.S()->methods.mdlInitializeSampleTimes != nullptr) {
    if (auto error = m.call(m.flagAny.get())) m.failRunning(*error);
  }
  m.sampleTimesSet = true;
  m.state = InstanceState::SampleTimesSet;
}

void Instance::start() {
  Impl& m = *impl_;
  m.requireRunnable("start");
  if (m.state == InstanceState::Started) throw HostError(m.storedName + ": the block is already started");
  // Sending 101 separately is optional; start makes up for it, so the block sees 101, 117, 102 in
  // that order, less those it has no method for.
  if (!m.sampleTimesSet) initializeSampleTimes();
  const ssMethods& methods = m.S()->methods;
  if (methods.mdlStart != nullptr) {
    mxGetPr(m.flagAny.get())[0] = 117.0;
    if (auto error = m.call(m.flagAny.get())) m.failRunning(*error);
  }
  if (methods.mdlInitializeConditions != nullptr) {
    mxGetPr(m.flagAny.get())[0] = 102.0;
    if (auto error = m.call(m.flagAny.get())) m.failRunning(*error);
  }
  // Set once here because step() does not touch it.
  m.S()->call.tid = 0;
  m.state = InstanceState::Started;
}

void Instance::step() {
  Impl& m = *impl_;
  // A single comparison on the hot path; refuseStep works out which reason applies.
  if (m.state != InstanceState::Started) m.refuseStep();
  m.step();
}

void Instance::terminate() {
  Impl& m = *impl_;
  m.requireRunnable("FLAG 107");
  m.sendTerminate();
  // The text may date from before 107: sendTerminate puts an earlier status back when 107 leaves
  // none.
  if (const char* status = m.S()->root->errorStatus) throw HostError(status);
}

std::optional<std::string> Instance::sendFlag(double flag, int port, int value) {
  Impl& m = *impl_;
  // Asks only that the block be sized, so this also works on an instance that cannot run. The FLAG
  // goes out whether or not the block has a method for it, an error is returned and not thrown,
  // and the state does not change, not even for 107.
  m.requireSized("a FLAG");
  SimStruct* s = m.S();
  s->call.port = port;
  s->call.value = value;
  mxGetPr(m.flagAny.get())[0] = flag;
  return m.call(m.flagAny.get());
}

Registration Instance::describe() const {
  const Impl& m = *impl_;
  if (m.state == InstanceState::Created) throw HostError(m.storedName + ": describe before the block is sized");
  const SimStruct& s = m.host.s;
  Registration r;
  r.options = static_cast<std::uint32_t>(s.sizes[SS_SIZES_OPTIONS]);
  r.numSampleTimes = s.sizes[SS_SIZES_NUM_SAMPLE_TIMES];
  auto port = [](const ssPortRecord& p) {
    PortInfo i;
    i.width = p.width;
    i.dataType = p.dataTypeId;
    i.complexity = p.complexity;
    i.directFeedThrough = p.directFeedThrough;
    i.sampleTime = p.sampleTime;
    i.offsetTime = p.offsetTime;
    i.optimOpts = p.optimOpts;
    i.overWritable = p.overWritable;
    i.requiredContiguous = p.requiredContiguous;
    i.frameData = p.frameData;
    return i;
  };
  // Reads through the SimStruct and not the host's vectors, so the result is what the block sees.
  // It also works after termination.
  for (int i = 0; i < s.numInputPorts; ++i) r.inputs.push_back(port(s.inputs[i]));
  for (int i = 0; i < s.numOutputPorts; ++i) r.outputs.push_back(port(s.outputs[i]));
  r.sampleTimesSet = m.sampleTimesSet;
  r.sampleTime = s.sampleTimes[0];
  r.offsetTime = s.offsetTimes[0];
  for (int i = 0; i < s.numDWork; ++i) {
    const ssWorkRecord& w = s.dwork[i];
    r.workRecords.push_back({w.name != nullptr ? w.name : "", w.width, w.dataTypeId, w.usedAsDState != 0});
  }
  return r;
}

double Instance::stepPeriod(double drivingStep) const {
  const Impl& m = *impl_;
  if (!m.sampleTimesSet) throw HostError(m.storedName + ": the sample times are not set yet");
  double period = m.host.s.sampleTimes[0];
  // A negative period means inherited: with a driving step of 0.01, -1 gives 0.01 while 0.5 stays
  // 0.5. A period of 0 is returned as it is.
  return period < 0.0 ? drivingStep : period;
}

template <class T>
std::span<T> Instance::input(int port) {
  std::size_t count = 0;
  // The span looks straight into the arena. It stays valid when the Instance is moved, because the
  // Impl keeps its address, and ends with the Impl.
  T* data = impl_->typedPort<T>(true, port, count);
  return {data, count};
}

template <class T>
std::span<const T> Instance::output(int port) const {
  std::size_t count = 0;
  const T* data = impl_->typedPort<T>(false, port, count);
  return {data, count};
}

// The template bodies exist only here, so other source files can link just these instantiations,
// the same three types typeIdOf covers.
template std::span<double> Instance::input<double>(int);
template std::span<std::int32_t> Instance::input<std::int32_t>(int);
template std::span<std::uint8_t> Instance::input<std::uint8_t>(int);
template std::span<const double> Instance::output<double>(int) const;
template std::span<const std::int32_t> Instance::output<std::int32_t>(int) const;
template std::span<const std::uint8_t> Instance::output<std::uint8_t>(int) const;

std::span<std::byte> Instance::inputBytes(int port) {
  // No type check, so this also reaches ports whose type has no typed view, such as SS_INTEGER.
  const Buffer& b = impl_->portBuffer(true, port);
  return {b.bytes, b.size};
}

std::span<const std::byte> Instance::outputBytes(int port) const {
  const Buffer& b = impl_->portBuffer(false, port);
  return {b.bytes, b.size};
}

std::span<std::byte> Instance::workRecordBytes(int index) {
  Impl& m = *impl_;
  if (!m.allocated) throw HostError(m.storedName + ": no work records (the block is not sized for a run)");
  if (index < 0 || static_cast<std::size_t>(index) >= m.workBuffers.size())
    throw HostError(m.storedName + " has no work record " + std::to_string(index));
  const Buffer& b = m.workBuffers[static_cast<std::size_t>(index)];
  return {b.bytes, b.size};
}

// Like the methods above, the accessors go straight through impl_, which a move leaves null. A
// moved-from Instance may only be assigned to, moved again or destroyed.
InstanceState Instance::state() const { return impl_->state; }
const std::string& Instance::storedName() const { return impl_->storedName; }
const Plugin& Instance::plugin() const { return *impl_->plugin; }
const std::array<double, SS_NUM_SIZES>& Instance::sizesColumn() const { return impl_->sizesColumn; }
const std::vector<GenericRequest>& Instance::genericRequests() const { return impl_->requests; }
SimStruct* Instance::simStruct() { return impl_->S(); }
const SimStruct* Instance::simStruct() const { return &impl_->host.s; }

}  // namespace pmu::sim
