// CodingState: everything a run's coding shares between the coder, the bit
// predictor and every model: the bit just coded, the byte in progress, the
// last whole bytes, the HistoryBuffer of every byte coded in the run, the
// level and the random generator that damps long bit histories.
//
// One object per coded stream, owned by the stream's StreamCoder
// (driver/stream_coder.h) beside the predictor and coder that read it: every
// model, refiner and table that reads it is given a reference when it is
// built, so two streams code side by side without sharing anything. A new
// object is the start of a stream. Writers: the bit predictor folds each
// coded bit in with takeBit(); the models read (the context hash tables also
// draw the random generator). Nothing here is reset between the files of an
// archive.
//
// No other state of primitives/ and models/ is shared: the numeric tables
// and the context hash table's constant tables are filled once (static
// initialisation or a function-local static const) and never change, every
// model table belongs to the predictor of one stream, and the mixing kernel
// is chosen when each network is built (TOLVY_KERNEL, else the best the CPU
// has).
#pragma once
#include <cstdint>

#include "primitives/common.h"
#include "primitives/numeric_tables.h"
#include "primitives/table_array.h"

namespace tolvy {

// Circular store of every byte coded in the run. Its size is a power of two
// once sized (see LevelParameters::historyBytes); positions are masked.
class HistoryBuffer {
 public:
  void resize(int64_t n, bool hugePages = true) {
    TOLVY_ASSERT(n > 0 && (n & (n - 1)) == 0);
    bytes_ = ByteArray(n, hugePages);
    mask_ = static_cast<uint32_t>(n - 1);
  }
  int64_t size() const { return bytes_.size(); }
  // Byte at stream position i (taken modulo the size).
  TOLVY_FORCEINLINE int at(uint32_t i) const { return bytes_[i & mask_]; }
  // Stores byte at stream position i (taken modulo the size).
  TOLVY_FORCEINLINE void put(uint32_t i, int byte) { bytes_[i & mask_] = static_cast<uint8_t>(byte); }
  uint8_t* data() { return bytes_.data(); }
  uint32_t mask() const { return mask_; }

 private:
  ByteArray bytes_;
  uint32_t mask_ = 0;
};

struct CodingState {
  // The start of a stream at level 0..9, the history sized for the level.
  // hugePages: whether the stream's big tables are offered for huge pages
  // (table_array.h): they pay on large inputs and cost on small ones.
  explicit CodingState(int level, bool hugePages = true);
  // Models keep references to their stream's state: it stays where it is.
  CodingState(const CodingState&) = delete;
  CodingState& operator=(const CodingState&) = delete;

  // Folds the bit just coded into the state: the one byte-completion rule.
  // A byte is complete when its eighth bit arrives (partialByte reaches
  // 256..511); it is then appended to the history and to lastFourBytes.
  TOLVY_FORCEINLINE void takeBit(int bit) {
    lastBit = bit;
    partialByte = partialByte * 2 + bit;
    if (partialByte >= 256) {
      history.put(static_cast<uint32_t>(bytesCoded), partialByte & 255);
      // Positions are counted in unsigned 32-bit arithmetic: a run's coded
      // stream (transformed files plus type bytes) may pass 2^31 bytes.
      bytesCoded = static_cast<int>(static_cast<uint32_t>(bytesCoded) + 1);
      lastFourBytes = (lastFourBytes << 8) + static_cast<uint32_t>(partialByte - 256);
      partialByte = 1;
    }
    bitPosition = (bitPosition + 1) & 7;
  }
  // The eight bits of byte, most significant first, by takeBit (for tests
  // and tools that drive a model byte by byte).
  void takeByte(int byte) {
    for (int k = 7; k >= 0; --k) takeBit((byte >> k) & 1);
  }
  // Byte coded i positions before the current one; back(1) is the last
  // whole byte. i >= 1.
  TOLVY_FORCEINLINE int back(int i) const {
    return history.at(static_cast<uint32_t>(bytesCoded) - static_cast<uint32_t>(i));
  }

  int lastBit = 0;             // bit just coded, 0 or 1
  int partialByte = 1;         // bits of the current byte behind a leading 1: 1..255
  int bitPosition = 0;         // bits of the current byte coded so far, 0..7
  uint32_t lastFourBytes = 0;  // last four whole bytes, newest in bits 0..7
  int bytesCoded = 0;          // whole bytes coded; next history write position
  const int level;             // 0..9
  const bool hugePages;        // for every table of the stream
  HistoryBuffer history;
  // Drawn only while advancing long bit histories (see dampSuccessor), so
  // the archive depends on the whole sequence of draws since the stream
  // began.
  RandomGenerator random;
};

}  // namespace tolvy
