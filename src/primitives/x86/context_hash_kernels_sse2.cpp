#include "primitives/x86/context_hash_kernels_sse2.h"

#if defined(__SSE2__)
#include "primitives/bit_history.h"

namespace tolvy {

namespace {

HistoryCoefficients makeCoefficients(int z0, int z1) {
  // out4 = z0 q - z1 (255 - q), out5 = z1 q - z0 (255 - q).
  const int16_t b4 = static_cast<int16_t>(z0 + z1), c4 = static_cast<int16_t>(-255 * z1);
  const int16_t c5 = static_cast<int16_t>(-255 * z0);
  HistoryCoefficients k;
  k.low = _mm_setr_epi16(0, 0, 1, 0, 0, 2, static_cast<int16_t>(z0 - z1), 0);
  k.high = _mm_setr_epi16(0, b4, 0, b4, 0, 0, 0, 0);
  k.constant = _mm_setr_epi16(0, 0, -255, 0, c4, c5, 0, 0);
  return k;
}

HistoryStateKinds makeStateKinds() {
  HistoryStateKinds kinds;
  for (int s = 0; s < 256; ++s)
    kinds.v[s] = static_cast<uint8_t>(
        ((bitHistoryTable[s].zeroCount == 0) | (bitHistoryTable[s].oneCount == 0) << 1) * sizeof(HistoryCoefficients));
  return kinds;
}

}  // namespace

const HistoryCoefficients historyCoefficients[4] = {makeCoefficients(0, 0), makeCoefficients(1, 0),
                                                    makeCoefficients(0, 1), makeCoefficients(1, 1)};

// Filled during static initialisation from the constant bit-history table;
// only coding, which starts in main(), reads them.
const HistoryStateKinds historyStateKinds = makeStateKinds();

}  // namespace tolvy
#endif
