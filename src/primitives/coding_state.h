// The global coding state shared by the coder, the bit predictor and every
// model, and the HistoryBuffer of all bytes coded in the run.
//
// Writers: the ArithmeticCoder sets lastBit; the BitPredictor sets the rest
// (and appends to the HistoryBuffer); the driver sets compressionLevel.
// Nothing here is reset between the files of an archive.
#pragma once
#include <cstdint>

#include "primitives/common.h"
#include "primitives/table_array.h"

namespace tolvy {

extern int lastBit;            // bit just coded, 0 or 1
extern int partialByte;        // bits of the current byte behind a leading 1: 1..255
extern int bitPosition;        // bits of the current byte coded so far, 0..7
extern uint32_t lastFourBytes; // last four whole bytes, newest in bits 0..7
extern int bytesCoded;         // whole bytes coded; next HistoryBuffer write position
extern int compressionLevel;   // 0..9; 4 until the archive header is read

// Circular store of every byte coded in the run. Its size is a power of two
// (2^(19 + level)) once the driver has sized it; positions are masked.
class HistoryBuffer {
 public:
  void resize(int64_t n) {
    bytes_.resize(n);
    mask_ = static_cast<uint32_t>(n - 1);
  }
  int64_t size() const { return bytes_.size(); }
  // Byte at stream position i (taken modulo the size).
  TOLVY_FORCEINLINE int at(uint32_t i) const { return bytes_[i & mask_]; }
  // Byte coded i positions before the current one; back(1) is the last
  // whole byte. i >= 1.
  TOLVY_FORCEINLINE int back(int i) const {
    return bytes_[(static_cast<uint32_t>(bytesCoded) - static_cast<uint32_t>(i)) & mask_];
  }
  // Only the bit predictor appends.
  // Positions are counted in unsigned 32-bit arithmetic: a run's coded
  // stream (transformed files plus type bytes) may pass 2^31 bytes.
  TOLVY_FORCEINLINE void append(int byte) {
    bytes_[static_cast<uint32_t>(bytesCoded) & mask_] = static_cast<uint8_t>(byte);
    bytesCoded = static_cast<int>(static_cast<uint32_t>(bytesCoded) + 1);
  }
  uint8_t* data() { return bytes_.data(); }
  uint32_t mask() const { return mask_; }

 private:
  ByteArray bytes_;
  uint32_t mask_ = 0;
};

extern HistoryBuffer historyBuffer;

// Puts the coding state back to its start values and clears the history
// (the buffer keeps its size). The program never needs this; tests that run
// several codings in one process do.
void resetCodingState();

}  // namespace tolvy
