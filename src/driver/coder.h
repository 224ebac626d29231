// ArithmeticCoder: codes every byte of the run as eight binary decisions,
// most significant bit first, with the BitPredictor's 12-bit probability,
// in 32-bit arithmetic without carry propagation. At level 0 (store) bytes
// pass through unchanged and no model runs.
//
// Invariant between bits: the top bytes of rangeLow and rangeHigh differ,
// so rangeHigh > rangeLow. A 1 takes the lower part of the range (share
// p/4096), a 0 the upper. Reads past the end of the archive give 255 (EOF's
// low byte), which the one-byte flush relies on: after the flush the
// decoder's codeValue is the top byte of the final rangeLow followed by
// 255s, which lies inside the final range.
//
// The decoder counts its reads past the end of the archive. It reads four
// bytes at the start and one per shift, the encoder writes one per shift
// and one flush byte, so decoding a whole valid archive at levels 1..9
// reads exactly 3 bytes past its end, all of them during the last bits: a
// count above 3 means the archive was cut short, and a count below 3 after
// the last file means bytes stand beyond the coded stream. After the last
// bit of a whole stream, codeValue is the flush byte (the top byte of
// rangeLow) followed by three 255s. At level 0 every
// read past the end is one byte missing.
//
// The coder is a template over its predictor only so that tests can drive
// it with chosen probabilities; the program uses ArithmeticCoder, made by
// the stream's StreamCoder (driver/stream_coder.h). The predictor is built
// from the stream's coding state, whose level the coder keeps.
#pragma once
#include <cstdint>
#include <cstdio>

#include "models/bit_predictor.h"
#include "primitives/coding_state.h"
#include "primitives/common.h"

namespace tolvy {

template <class Predictor>
class BasicArithmeticCoder {
 public:
  enum Mode { kCompress = 0, kDecompress = 1 };

  // In decompress mode at levels 1..9 reads the first four coded bytes.
  BasicArithmeticCoder(CodingState& state, int mode_, FILE* archive_)
      : predictor(state), mode(mode_), archive(archive_), level_(state.level) {
    if (mode == kDecompress && level_ > 0)
      for (int i = 0; i < 4; ++i) codeValue = (codeValue << 8) | nextByte();
  }

  // Compress mode: codes bit and returns it. Decompress: returns the
  // decoded bit (the argument is ignored). Levels 1..9 only.
  TOLVY_FORCEINLINE int codeBit(int bit) {
    uint32_t p = static_cast<uint32_t>(predictor.probability);
    p += p < 2048;  // 1..4095: both bits keep a share; 2047 and 2048 both become 2048
    const uint32_t range = rangeHigh - rangeLow;
    const uint32_t mid = rangeLow + (range >> 12) * p + (((range & 0xFFF) * p) >> 12);
    if (mode == kDecompress) bit = codeValue <= mid;
    if (bit)
      rangeHigh = mid;
    else
      rangeLow = mid + 1;
    predictor.update(bit);
    while (((rangeLow ^ rangeHigh) & 0xFF000000u) == 0) {
      if (mode == kCompress) putc_unlocked(static_cast<int>(rangeHigh >> 24), archive);
      rangeLow <<= 8;
      rangeHigh = (rangeHigh << 8) | 255;
      if (mode == kDecompress) codeValue = (codeValue << 8) | nextByte();
    }
    return bit;
  }

  // Compress mode only. Level 0 writes the low byte of c; otherwise its
  // low eight bits are coded, bit 7 first.
  void encodeByte(int c) {
    if (level_ == 0) {
      putc_unlocked(c & 255, archive);
      return;
    }
    for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
  }

  // Decompress mode only: 0..255; at level 0 -1 at the end of the archive.
  int decodeByte() {
    if (level_ == 0) {
      const int c = getc_unlocked(archive);
      readsPastEnd += c < 0;
      return c;
    }
    int c = 0;
    for (int i = 0; i < 8; ++i) c = c + c + codeBit(0);
    return c;
  }

  // Compress mode at levels 1..9: writes the top byte of rangeLow.
  void flush() {
    if (mode == kCompress && level_ > 0)
      putc_unlocked(static_cast<int>(rangeLow >> 24), archive);
  }

  Predictor predictor;
  int mode;
  FILE* archive;
  uint32_t rangeLow = 0;
  uint32_t rangeHigh = 0xFFFFFFFFu;
  uint32_t codeValue = 0;
  // Decompress mode: reads that found the end of the archive.
  int readsPastEnd = 0;

 private:
  const int level_;  // 0..9, the stream's

  uint32_t nextByte() {
    const int c = getc_unlocked(archive);
    readsPastEnd += c < 0;
    return static_cast<uint32_t>(c) & 255;
  }
};

using ArithmeticCoder = BasicArithmeticCoder<BitPredictor>;

}  // namespace tolvy
