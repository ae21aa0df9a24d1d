// What both estimator classes' record tables hold alike: the references
// into a class's BlockSignals, and the records of the bank control
// (bank_control.h).
//
// A class's BlockSignals keeps its two banks' signals in the array `bank`
// and its boolean flags in the struct `flags`, with the same names in both
// classes for what the bank control forms: each bank's latchedReportRate,
// and the flags activeBank, notActiveBank, bankSettled[] and settleEdge[].
#ifndef PMU_ESTIMATOR_M_BANK_CONTROL_RECORDS_H
#define PMU_ESTIMATOR_M_BANK_CONTROL_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "estimator_m/work_record_table.h"
#include "host/sfun/simstruc.h"

namespace pmu {

// ---------------------------------------------------------------------------
// References into a class's BlockSignals

template <class BlockSignals>
using BankSignalsOf = std::remove_extent_t<decltype(BlockSignals::bank)>;

template <class BlockSignals>
using BlockFlagsOf = decltype(BlockSignals::flags);

// A field of bank `bank`'s signals.
template <class BlockSignals>
constexpr SignalRef bankSignalIn(int bank, SignalRef inBank) {
  return insideArray(offsetof(BlockSignals, bank), sizeof(BankSignalsOf<BlockSignals>), bank, inBank);
}

// A field of the flags.
template <class BlockSignals>
constexpr SignalRef flagSignalIn(SignalRef inFlags) {
  return SignalRef{static_cast<int32_t>(offsetof(BlockSignals, flags)) + inFlags.offset, inFlags.bytes, inFlags.type};
}

// Element `index` of a boolean array of the flags at arrayOffset within them.
template <class BlockSignals>
constexpr SignalRef flagElementIn(int32_t arrayOffset, int index) {
  return flagSignalIn<BlockSignals>(SignalRef{arrayOffset + index, 1, SS_BOOLEAN});
}

// ---------------------------------------------------------------------------
// The bank-control records

// Where a class's table keeps them: per bank (by its index, 0 for bank A)
// and for the block.
struct BankControlRecordNumbers {
  int (*latchedReportRate)(int bank);  // int32
  int (*bankSettled)(int bank);        // boolean: the bank's last bankSettled
  int (*settleEdge)(int bank);         // boolean: its edge flag
  int activeBank;                      // boolean, for the selection
  int (*restartTest)(int bank);        // boolean: bank A's reads activeBank, bank B's NOT activeBank
};

// Both banks start at report rate 50, bank A settled and in use.
template <class BlockSignals, std::size_t Count>
consteval void putBankControlRecords(WorkRecordDraft<Count>& d, const BankControlRecordNumbers& r) {
  using BankSignals = BankSignalsOf<BlockSignals>;
  using BlockFlags = BlockFlagsOf<BlockSignals>;
  static_assert(std::extent_v<decltype(BlockSignals::bank)> == 2, "two banks");
  constexpr RecordWidth kOne = RecordWidth::One;
  for (int c = 0; c < 2; ++c) {
    putState(d, r.latchedReportRate(c), kOne, SS_INT32, 50.0,
             bankSignalIn<BlockSignals>(c, PMU_SIGNAL(BankSignals, latchedReportRate)));
    putState(d, r.bankSettled(c), kOne, SS_BOOLEAN, c == 0 ? 1.0 : 0.0,
             flagElementIn<BlockSignals>(offsetof(BlockFlags, bankSettled), c));
    putState(d, r.settleEdge(c), kOne, SS_BOOLEAN, 0.0,
             flagElementIn<BlockSignals>(offsetof(BlockFlags, settleEdge), c));
  }
  const SignalRef active = flagSignalIn<BlockSignals>(PMU_SIGNAL(BlockFlags, activeBank));
  const SignalRef notActive = flagSignalIn<BlockSignals>(PMU_SIGNAL(BlockFlags, notActiveBank));
  putState(d, r.activeBank, kOne, SS_BOOLEAN, 1.0, active);
  putState(d, r.restartTest(0), kOne, SS_BOOLEAN, 0.0, active);
  putState(d, r.restartTest(1), kOne, SS_BOOLEAN, 0.0, notActive);
}

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_BANK_CONTROL_RECORDS_H
