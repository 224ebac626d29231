// SSE2 forms of the ContextHashTable's per-context steps; each equals its
// scalar definition in primitives/context_hash_kernels.h bit for bit. SSE2
// is part of x86-64: the table calls these wherever __SSE2__ is defined.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "primitives/common.h"
#include "primitives/context_hash_kernels.h"

namespace tolvy {

// Coefficients of the six inputs of a context, lanes (run, st, 2q - 255,
// (z0 - z1) st, the two one-sided confidences; two unused), as (st, q)
// multiplier pairs for lanes 0-3 and 4-7 and a constant per lane, for each
// kind of state: bit 0 set when the history has no zeros (z0), bit 1 when
// it has no ones (z1).
struct HistoryCoefficients {
  __m128i low, high, constant;
};
extern const HistoryCoefficients historyCoefficients[4];
// For each state, the byte offset of its kind's coefficients in
// historyCoefficients (kind 0..3 times their size), from the constant
// bit-history table.
struct HistoryStateKinds {
  uint8_t v[256];
};
extern const HistoryStateKinds historyStateKinds;
static_assert(3 * sizeof(HistoryCoefficients) < 256, "a kind's offset fits a byte");

// Every history input is a * st + b * q + c with small a, b, c fixed by
// whether the history lacks zeros and/or ones: two multiply-adds over
// (st, q) pairs give all six lanes at once (lane 0, the run input, has zero
// coefficients and is put in afterwards). The values stay far inside 16
// bits, so the result equals the scalar form.
// k: the coefficients of the state's kind; pair: historyPair(st, q).
TOLVY_FORCEINLINE void formHistoryInputsSse2(int16_t* out, int runInput, const HistoryCoefficients& k,
                                             uint32_t pair) {
  const __m128i pairs = _mm_set1_epi32(static_cast<int>(pair));
  __m128i six = _mm_packs_epi32(_mm_madd_epi16(pairs, k.low), _mm_madd_epi16(pairs, k.high));
  six = _mm_insert_epi16(_mm_add_epi16(six, k.constant), runInput, 0);
  // Exactly six lanes: the next lanes may be past the network's inputs.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), six);
  const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(six, 8)));
  std::memcpy(out + 4, &last, 4);
}

// The same for a state, with st and q apart.
TOLVY_FORCEINLINE void formHistoryInputsSse2(int16_t* out, int runInput, int state, int st, int q) {
  const HistoryCoefficients& k = *reinterpret_cast<const HistoryCoefficients*>(
      reinterpret_cast<const char*>(historyCoefficients) + historyStateKinds.v[state]);
  formHistoryInputsSse2(out, runInput, k, historyPair(st, q));
}

// The vector form of the history step as the table calls it, with its
// tables (filled once, into the table's block of constant tables): each
// state's kind's coefficients, reached through one byte offset.
struct HistoryInputTablesSse2 {
  HistoryCoefficients coefficients[4];
  uint8_t coefficientOffsets[256];

  void fill() {
    for (int k = 0; k < 4; ++k) coefficients[k] = historyCoefficients[k];
    for (int s = 0; s < 256; ++s) coefficientOffsets[s] = historyStateKinds.v[s];
  }
  // The six inputs of a context in state with historyPair(st, q) = pair.
  TOLVY_FORCEINLINE void form(int16_t* out, int runInput, int state, uint32_t pair) const {
    const HistoryCoefficients& k = *reinterpret_cast<const HistoryCoefficients*>(
        reinterpret_cast<const char*>(coefficients) + coefficientOffsets[state]);
    formHistoryInputsSse2(out, runInput, k, pair);
  }
};

// bucket: the bucket's first 16 bytes, the seven checksums in lanes 0..6;
// lane 7 (the recency byte and slot 0's byte 0) is masked off. Two bits per
// slot, as the 16-bit compare gives them.
TOLVY_FORCEINLINE unsigned checksumHitsSse2(const void* bucket, uint16_t checksum) {
  const __m128i c = _mm_loadu_si128(static_cast<const __m128i*>(bucket));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(c, _mm_set1_epi16(static_cast<short>(checksum))))) &
         0x3FFFu;
}

}  // namespace tolvy
#endif
