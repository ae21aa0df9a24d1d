// The work records of an estimator block, described once as a table that
// registration, start-up, initial conditions and the unit-delay update all
// walk.
//
// Each entry says what a record is (a discrete state, a ring buffer, a ring's
// write index or a pulse counter), its width kind and type, and for a state
// its initial value and the BlockSignals field that the update copies into
// it. An estimator class builds its table at compile time with putState,
// putRing and putPulseCounter; the build fails for a record set twice or
// left out, and for a state whose source field has another type or size
// than its record.
#ifndef PMU_ESTIMATOR_M_WORK_RECORD_TABLE_H
#define PMU_ESTIMATOR_M_WORK_RECORD_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "estimator_m/boxcar.h"
#include "estimator_m/rate_constants.h"
#include "host/sfun/simstruc.h"

namespace pmu {

// ---------------------------------------------------------------------------
// Record names

// "DWORK0" to "DWORK<count - 1>": constant texts, since the host keeps the
// pointer that registration hands it.
template <std::size_t Count>
struct DWorkNameTable {
  static_assert(Count > 0 && Count <= 1000, "names have at most three digits");
  char text[Count][9];  // "DWORK" + up to 3 digits + NUL
};

template <std::size_t Count>
consteval DWorkNameTable<Count> makeDWorkNames() {
  DWorkNameTable<Count> names{};
  for (int k = 0; k < static_cast<int>(Count); ++k) {
    char* out = names.text[k];
    for (const char c : {'D', 'W', 'O', 'R', 'K'}) *out++ = c;
    char digits[3] = {};
    int n = 0;
    int v = k;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
  }
  return names;
}

template <std::size_t Count>
inline constexpr DWorkNameTable<Count> kDWorkNames = makeDWorkNames<Count>();

// ---------------------------------------------------------------------------
// Entries

enum class RecordRole : uint8_t {
  State,         // a unit delay: initial value, copied from BlockSignals by the update
  Ring,          // ring buffer of doubles, cleared by start-up, advanced by the step
  RingIndex,     // a ring's write index
  PulseCounter,  // a PulseGenerator counter
};

enum class RecordWidth : uint8_t { One, Four, ShortRing, LongRing };

// Where a state's new value lies in the class's BlockSignals: byte offset,
// size and element type.
struct SignalRef {
  int32_t offset = -1;
  int32_t bytes = 0;
  DTypeId type = SS_DOUBLE;
};

struct WorkRecordEntry {
  const char* name = nullptr;
  RecordRole role = RecordRole::State;
  RecordWidth width = RecordWidth::One;
  DTypeId type = SS_DOUBLE;
  double initial = 0.0;  // State: every element's initial value (converted for int32, boolean)
  SignalRef source;      // State: what the update copies in
  int32_t link = -1;     // Ring: its write index; PulseCounter: the ring start-up clears it before
};

constexpr bool isState(const WorkRecordEntry& e) { return e.role == RecordRole::State; }

constexpr int32_t elementBytes(DTypeId type) {
  return type == SS_DOUBLE ? 8 : (type == SS_BOOLEAN ? 1 : 4);
}

constexpr int32_t elementCount(RecordWidth width, const RateConstants& rc) {
  switch (width) {
    case RecordWidth::One: return 1;
    case RecordWidth::Four: return 4;
    case RecordWidth::ShortRing: return rc.shortRingLength;
    case RecordWidth::LongRing: return rc.longRingLength;
  }
  return 0;
}

// Element type of a BlockSignals field, for SignalRef. A field that holds
// several doubles (a struct of doubles) counts as doubles.
template <class T>
constexpr DTypeId signalTypeId() {
  if constexpr (sizeof(T) == 1) {
    return SS_BOOLEAN;
  } else if constexpr (sizeof(T) == 4) {
    return SS_INT32;
  } else {
    static_assert(sizeof(T) % sizeof(double) == 0, "a wider field must be made of doubles");
    return SS_DOUBLE;
  }
}

// The SignalRef of a member of a signals struct: PMU_SIGNAL(BankSignals, bankAngle).
#define PMU_SIGNAL(Struct, member)                                                  \
  ::pmu::SignalRef {                                                                \
    static_cast<int32_t>(offsetof(Struct, member)),                                 \
        static_cast<int32_t>(sizeof(static_cast<Struct*>(nullptr)->member)),        \
        ::pmu::signalTypeId<decltype(static_cast<Struct*>(nullptr)->member)>()      \
  }

// The same field inside the element `index` of an array member at byteOffset.
constexpr SignalRef insideArray(int32_t byteOffset, int32_t elementSize, int index, SignalRef inner) {
  return SignalRef{byteOffset + elementSize * index + inner.offset, inner.bytes, inner.type};
}

// ---------------------------------------------------------------------------
// Building a table (at compile time only)

namespace detail {
// Never defined and not constexpr: reached while a table is being built, it
// stops the compilation, and the message names the fault.
void workRecordTableError(const char* fault);
}  // namespace detail

template <std::size_t Count>
using WorkRecordTable = std::array<WorkRecordEntry, Count>;

// A table being filled in, with the records set so far.
template <std::size_t Count>
struct WorkRecordDraft {
  WorkRecordTable<Count> table{};
  bool set[Count] = {};
};

template <std::size_t Count>
consteval void putRecord(WorkRecordDraft<Count>& d, int k, const WorkRecordEntry& e) {
  if (k < 0 || k >= static_cast<int>(Count)) detail::workRecordTableError("record number out of range");
  if (d.set[k]) detail::workRecordTableError("a record is set twice");
  d.set[k] = true;
  d.table[k] = e;
  d.table[k].name = kDWorkNames<Count>.text[k];
}

// A discrete state of width 1 or 4 whose update copies `source`.
template <std::size_t Count>
consteval void putState(WorkRecordDraft<Count>& d, int k, RecordWidth width, DTypeId type, double initial,
                        SignalRef source) {
  if (width != RecordWidth::One && width != RecordWidth::Four) {
    detail::workRecordTableError("a state has width 1 or 4");
  }
  const int32_t elements = width == RecordWidth::Four ? 4 : 1;
  if (source.type != type || source.bytes != elements * elementBytes(type)) {
    detail::workRecordTableError("a state's source field does not match its record");
  }
  putRecord(d, k, WorkRecordEntry{nullptr, RecordRole::State, width, type, initial, source, -1});
}

// A ring of doubles and its write index, record `indexRecord` (of the host's
// 32-bit integer-work type).
template <std::size_t Count>
consteval void putRing(WorkRecordDraft<Count>& d, int k, RecordWidth width, int indexRecord) {
  if (width != RecordWidth::ShortRing && width != RecordWidth::LongRing) {
    detail::workRecordTableError("a ring is short or long");
  }
  putRecord(d, k, WorkRecordEntry{nullptr, RecordRole::Ring, width, SS_DOUBLE, 0.0, {}, indexRecord});
  putRecord(d, indexRecord, WorkRecordEntry{nullptr, RecordRole::RingIndex, RecordWidth::One, SS_INTEGER, 0.0, {}, -1});
}

// A pulse counter (int32), cleared by start-up just before ring
// `clearedBeforeRing`.
template <std::size_t Count>
consteval void putPulseCounter(WorkRecordDraft<Count>& d, int k, int clearedBeforeRing) {
  putRecord(d, k, WorkRecordEntry{nullptr, RecordRole::PulseCounter, RecordWidth::One, SS_INT32, 0.0, {}, clearedBeforeRing});
}

// The finished table: every record set, every counter tied to a ring.
template <std::size_t Count>
consteval WorkRecordTable<Count> finishTable(const WorkRecordDraft<Count>& d) {
  for (int k = 0; k < static_cast<int>(Count); ++k) {
    if (!d.set[k]) detail::workRecordTableError("a record is left out");
  }
  for (const WorkRecordEntry& e : d.table) {
    if (e.role == RecordRole::PulseCounter &&
        (e.link < 0 || e.link >= static_cast<int>(Count) || d.table[e.link].role != RecordRole::Ring)) {
      detail::workRecordTableError("a pulse counter is tied to something that is not a ring");
    }
  }
  return d.table;
}

// ---------------------------------------------------------------------------
// Facts about a table, for compile-time checks

template <std::size_t Count>
constexpr int countRecords(const WorkRecordTable<Count>& t, RecordRole role) {
  int n = 0;
  for (const WorkRecordEntry& e : t) n += e.role == role ? 1 : 0;
  return n;
}

template <std::size_t Count>
constexpr int countRings(const WorkRecordTable<Count>& t, RecordWidth width) {
  int n = 0;
  for (const WorkRecordEntry& e : t) n += (e.role == RecordRole::Ring && e.width == width) ? 1 : 0;
  return n;
}

// Elements of all state records together: the values the update copies.
template <std::size_t Count>
constexpr int countStateValues(const WorkRecordTable<Count>& t) {
  int n = 0;
  for (const WorkRecordEntry& e : t) n += isState(e) ? (e.width == RecordWidth::Four ? 4 : 1) : 0;
  return n;
}

// Whether every state's source lies within a signals record of `bytes`
// bytes, aligned for its type.
template <std::size_t Count>
constexpr bool sourcesFit(const WorkRecordTable<Count>& t, std::size_t bytes) {
  for (const WorkRecordEntry& e : t) {
    if (!isState(e)) continue;
    if (e.source.offset < 0 || static_cast<std::size_t>(e.source.offset + e.source.bytes) > bytes) return false;
    if (e.source.offset % elementBytes(e.type) != 0) return false;
  }
  return true;
}

template <std::size_t Count>
constexpr int clearedRecordCount(const WorkRecordTable<Count>& t) {
  return 2 * countRecords(t, RecordRole::Ring) + countRecords(t, RecordRole::PulseCounter);
}

// The order in which start-up clears the rings, write indices and counters
// of a table that is a constant of the build: rings in ascending record
// order, each followed by its write index, and each pulse counter just
// before the ring it is tied to.
template <const auto& Table>
consteval std::array<int16_t, clearedRecordCount(Table)> startUpClearOrder() {
  constexpr int kCount = static_cast<int>(Table.size());
  constexpr int kCleared = clearedRecordCount(Table);
  std::array<int16_t, kCleared> order{};
  int n = 0;
  auto add = [&](int k) {
    if (n >= kCleared) detail::workRecordTableError("the clear order is longer than counted");
    order[n++] = static_cast<int16_t>(k);
  };
  for (int k = 0; k < kCount; ++k) {
    if (Table[k].role != RecordRole::Ring) continue;
    for (int c = 0; c < kCount; ++c) {
      if (Table[c].role == RecordRole::PulseCounter && Table[c].link == k) add(c);
    }
    add(k);
    add(Table[k].link);
  }
  if (n != kCleared) detail::workRecordTableError("the clear order is shorter than counted");
  return order;
}

// ---------------------------------------------------------------------------
// Walking a table over a SimStruct

// Registration: name, width, the type id only when not double, the state
// flag only for states, record by record in index order.
inline void registerWorkRecords(SimStruct* S, std::span<const WorkRecordEntry> table, const RateConstants& rc) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    const WorkRecordEntry& e = table[k];
    const int_T i = static_cast<int_T>(k);
    ssSetDWorkName(S, i, e.name);
    ssSetDWorkWidth(S, i, elementCount(e.width, rc));
    if (e.type != SS_DOUBLE) ssSetDWorkDataType(S, i, e.type);
    if (isState(e)) ssSetDWorkUsedAsDState(S, i, 1);
  }
}

// Every element of every state record to its initial value; nothing else.
inline void initializeStateRecords(SimStruct* S, std::span<const WorkRecordEntry> table) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    const WorkRecordEntry& e = table[k];
    if (!isState(e)) continue;
    void* data = ssGetDWork(S, static_cast<int_T>(k));
    const int n = e.width == RecordWidth::Four ? 4 : 1;
    for (int j = 0; j < n; ++j) {
      if (e.type == SS_DOUBLE) {
        static_cast<real_T*>(data)[j] = e.initial;
      } else if (e.type == SS_BOOLEAN) {
        static_cast<boolean_T*>(data)[j] = e.initial != 0.0 ? 1 : 0;
      } else {
        static_cast<int32_T*>(data)[j] = static_cast<int32_T>(e.initial);
      }
    }
  }
}

// The data of record `record` during a step. A step runs only after a
// start that set no error status, on a host that allocated every record the
// block registered (the calling order), so the data is never missing here.
// Saying so tells the compiler that nothing runs on past a failed range
// test, so that between two writes to the host's records one test of the
// highest record read covers every lower one: the step reads hundreds.
inline void* stepRecordData(SimStruct* S, int record) {
  void* data = ssGetDWork(S, record);
  if (data == NULL) __builtin_unreachable();
  return data;
}

// The unit-delay update: each state record receives its source field from
// the signals. Reads nothing but the signals, writes nothing but states, so
// the order of the copies is free. The table is a constant of the build, so
// the copies are unrolled here at compile time: one fixed-size move per
// state, no walk over the rings. Build is a constant of the build whose
// member `records` is the table.
//
// Each copy is typed, so that the compiler knows that a double written
// changes neither the host's record list nor a pointer. An int32 or boolean
// written may, as far as it knows, so the update first tests the range of
// the highest state record (which covers every other), then takes the
// pointers of the int32 and boolean records, then copies the doubles, and
// the int32 and boolean values last, through the pointers it took.
template <class T, int N>
inline void copyElements(void* record, const unsigned char* source) {
  T* to = static_cast<T*>(record);
  const T* from = reinterpret_cast<const T*>(source);
  for (int j = 0; j < N; ++j) to[j] = from[j];
}

template <const auto& Build, std::size_t K>
inline void copyStateValues(void* record, const unsigned char* signals) {
  constexpr WorkRecordEntry E = Build.records[K];
  const unsigned char* source = signals + E.source.offset;
  constexpr int n = E.source.bytes / elementBytes(E.type);
  if constexpr (E.type == SS_DOUBLE) {
    copyElements<real_T, n>(record, source);
  } else if constexpr (E.type == SS_BOOLEAN) {
    copyElements<boolean_T, n>(record, source);
  } else {
    copyElements<int32_T, n>(record, source);
  }
}

// The state records of a table whose values are doubles (or not), from the
// highest number down.
template <const auto& Build, bool Doubles>
consteval std::size_t countStateRecords() {
  std::size_t n = 0;
  for (const WorkRecordEntry& e : Build.records) n += (isState(e) && (e.type == SS_DOUBLE) == Doubles) ? 1 : 0;
  return n;
}

template <const auto& Build, bool Doubles>
consteval std::array<int16_t, countStateRecords<Build, Doubles>()> stateRecordList() {
  std::array<int16_t, countStateRecords<Build, Doubles>()> list{};
  std::size_t n = 0;
  for (std::size_t k = Build.records.size(); k-- > 0;) {
    const WorkRecordEntry& e = Build.records[k];
    if (isState(e) && (e.type == SS_DOUBLE) == Doubles) list[n++] = static_cast<int16_t>(k);
  }
  return list;
}

template <const auto& Build>
consteval int highestStateRecord() {
  for (std::size_t k = Build.records.size(); k-- > 0;) {
    if (isState(Build.records[k])) return static_cast<int>(k);
  }
  return 0;
}

template <const auto& Build, std::size_t... D, std::size_t... I>
inline void copyStateRecords(SimStruct* S, const void* signals, std::index_sequence<D...>,
                             std::index_sequence<I...>) {
  static constexpr auto doubles = stateRecordList<Build, true>();
  static constexpr auto narrow = stateRecordList<Build, false>();
  const unsigned char* base = static_cast<const unsigned char*>(signals);
  (void)stepRecordData(S, highestStateRecord<Build>());
  void* narrowRecords[sizeof...(I) + 1] = {stepRecordData(S, narrow[I])...};
  // Braced lists, not folds: they have no nesting limit, and run in order.
  const int copiedDoubles[] = {(copyStateValues<Build, doubles[D]>(stepRecordData(S, doubles[D]), base), 0)...};
  const int copiedNarrow[] = {(copyStateValues<Build, narrow[I]>(narrowRecords[I], base), 0)..., 0};
  (void)copiedDoubles;
  (void)copiedNarrow;
}

template <const auto& Build>
inline void copyStateRecords(SimStruct* S, const void* signals) {
  copyStateRecords<Build>(S, signals, std::make_index_sequence<countStateRecords<Build, true>()>{},
                          std::make_index_sequence<countStateRecords<Build, false>()>{});
}

// Start-up: each record of `order` (rings, write indices, counters) to zero.
inline void clearRecordsInOrder(SimStruct* S, std::span<const WorkRecordEntry> table, std::span<const int16_t> order,
                                const RateConstants& rc) {
  for (const int16_t k : order) {
    const WorkRecordEntry& e = table[static_cast<std::size_t>(k)];
    const std::size_t bytes = static_cast<std::size_t>(elementCount(e.width, rc)) * elementBytes(e.type);
    std::memset(ssGetDWork(S, k), 0, bytes);
  }
}

// The previous value of a state record (element 0), as the step reads it.
inline real_T readDoubleRecord(SimStruct* S, int record) {
  return *static_cast<const real_T*>(stepRecordData(S, record));
}
inline int32_T readInt32Record(SimStruct* S, int record) {
  return *static_cast<const int32_T*>(stepRecordData(S, record));
}
inline bool readBooleanRecord(SimStruct* S, int record) {
  return *static_cast<const boolean_T*>(stepRecordData(S, record)) != 0;
}

// A state record of four doubles, as an aggregate of four doubles in
// element order (such as ReportableValues).
template <class FourDoubles>
inline FourDoubles readFourDoubleRecord(SimStruct* S, int record) {
  static_assert(sizeof(FourDoubles) == 4 * sizeof(double), "four doubles");
  const real_T* v = static_cast<const real_T*>(stepRecordData(S, record));
  return FourDoubles{v[0], v[1], v[2], v[3]};
}

// A pulse counter, which the step advances in place.
inline int32_t* counterRecord(SimStruct* S, int record) { return static_cast<int32_t*>(stepRecordData(S, record)); }

// A view of ring `ringRecord` and its write index, as the boxcars take it.
inline Ring ringView(SimStruct* S, std::span<const WorkRecordEntry> table, int ringRecord, const RateConstants& rc) {
  const WorkRecordEntry& e = table[static_cast<std::size_t>(ringRecord)];
  return Ring{static_cast<double*>(stepRecordData(S, ringRecord)), static_cast<int32_t*>(stepRecordData(S, e.link)),
              elementCount(e.width, rc)};
}

// The same for a ring whose number is a constant of the build, in a table
// that is one: the write index and the length fold into the code.
template <const auto& Table, int RingRecord>
inline Ring ringRecordView(SimStruct* S, const RateConstants& rc) {
  constexpr WorkRecordEntry e = Table[RingRecord];
  static_assert(e.role == RecordRole::Ring, "the record is a ring");
  return Ring{static_cast<double*>(stepRecordData(S, RingRecord)), static_cast<int32_t*>(stepRecordData(S, e.link)),
              elementCount(e.width, rc)};
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_WORK_RECORD_TABLE_H
