// ArithmeticCoder: codes every byte of the run as eight binary decisions,
// most significant bit first, with the BitPredictor's 12-bit probability,
// in 32-bit arithmetic without carry propagation. At level 0 (store) bytes
// pass through unchanged and no model runs.
//
// Invariant between bits: the top bytes of rangeLow and rangeHigh differ,
// so rangeHigh > rangeLow. A 1 takes the lower part of the range, a 0 the
// upper. Reads past the end of the archive give 255 (EOF's low byte), which
// the one-byte flush relies on.
#pragma once
#include <cstdint>
#include <cstdio>

#include "primitives/bit_predictor.h"
#include "primitives/coding_state.h"
#include "primitives/common.h"

namespace tolvy {

class ArithmeticCoder {
 public:
  enum Mode { kCompress = 0, kDecompress = 1 };

  // In decompress mode at levels 1..9 reads the first four coded bytes.
  ArithmeticCoder(int mode, FILE* archive);

  // Compress mode: codes bit and returns it. Decompress: returns the
  // decoded bit (the argument is ignored). Levels 1..9 only.
  TOLVY_FORCEINLINE int codeBit(int bit) {
    uint32_t p = static_cast<uint32_t>(predictor.probability);
    p += p < 2048;
    const uint32_t range = rangeHigh - rangeLow;
    const uint32_t mid = rangeLow + (range >> 12) * p + (((range & 0xFFF) * p) >> 12);
    if (mode == kDecompress) bit = codeValue <= mid;
    lastBit = bit;
    if (bit)
      rangeHigh = mid;
    else
      rangeLow = mid + 1;
    predictor.update();
    while (((rangeLow ^ rangeHigh) & 0xFF000000u) == 0) {
      if (mode == kCompress) putc_unlocked(static_cast<int>(rangeHigh >> 24), archive);
      rangeLow <<= 8;
      rangeHigh = (rangeHigh << 8) | 255;
      if (mode == kDecompress)
        codeValue = (codeValue << 8) | (static_cast<uint32_t>(getc_unlocked(archive)) & 255);
    }
    return bit;
  }

  void encodeByte(int c);
  int decodeByte();
  // Compress mode at levels 1..9: writes the top byte of rangeLow.
  void flush();

  BitPredictor predictor;
  int mode;
  FILE* archive;
  uint32_t rangeLow = 0;
  uint32_t rangeHigh = 0xFFFFFFFFu;
  uint32_t codeValue = 0;
};

}  // namespace tolvy
