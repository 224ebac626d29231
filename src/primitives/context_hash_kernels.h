// The two per-context steps of the ContextHashTable that have vector forms
// (x86/context_hash_kernels_sse2.h), here in their scalar form, which is
// the definition: every vector form must give the same results bit for
// bit. Both forms are always compiled; the table uses the vector form where
// the target has SSE2 (all of x86-64): context_hash_forms.h chooses.
#pragma once
#include <cstdint>

#include "primitives/bit_history.h"
#include "primitives/common.h"

namespace tolvy {

// The six inputs of one context: the run input, then the five history
// inputs of addHistoryInputs (bit_history.h) for state, with st the
// state's stretched probability at quarter scale (-512..511) and q its
// probability in 1/256 (0..255). Writes out[0..5] and nothing else.
TOLVY_FORCEINLINE void formHistoryInputsScalar(int16_t* out, int runInput, int state, int st, int q) {
  // All ones where the history holds no zeros (m0) / no ones (m1): the
  // selections of addHistoryInputs as masks, since they follow the data
  // and would be mispredicted as branches.
  const int m0 = -static_cast<int>(bitHistoryTable[state].zeroCount == 0);
  const int m1 = -static_cast<int>(bitHistoryTable[state].oneCount == 0);
  out[0] = static_cast<int16_t>(runInput);
  out[1] = static_cast<int16_t>(st);
  out[2] = static_cast<int16_t>(2 * q - 255);
  out[3] = static_cast<int16_t>((st & m0) - (st & m1));
  out[4] = static_cast<int16_t>((q & m0) - ((255 - q) & m1));
  out[5] = static_cast<int16_t>((q & m1) - ((255 - q) & m0));
}

// st and q of a map entry as one word, as the vector form takes them: q in
// the high 16 bits, st (two's complement) in the low 16.
TOLVY_FORCEINLINE uint32_t historyPair(int st, int q) {
  return (static_cast<uint32_t>(q) << 16) | static_cast<uint16_t>(st);
}

// The slots of a bucket whose checksum (checksums[0..6]) equals checksum:
// bits 2i and 2i + 1 set for each slot i that does, so the lowest set bit
// over 2 is the first such slot.
TOLVY_FORCEINLINE unsigned checksumHitsScalar(const uint16_t* checksums, uint16_t checksum) {
  unsigned hits = 0;
  for (int i = 0; i < 7; ++i) hits |= (checksums[i] == checksum ? 3u : 0u) << (2 * i);
  return hits;
}

// The scalar form of the history step as the table calls it: no tables of
// its own (see HistoryInputTablesSse2 for the vector form's).
struct HistoryInputTablesScalar {
  void fill() {}
  // The six inputs of a context in state with historyPair(st, q) = pair.
  TOLVY_FORCEINLINE void form(int16_t* out, int runInput, int state, uint32_t pair) const {
    formHistoryInputsScalar(out, runInput, state, static_cast<int16_t>(pair & 0xFFFF), static_cast<int>(pair >> 16));
  }
};

}  // namespace tolvy
