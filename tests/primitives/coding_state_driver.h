// Test helpers that move the global coding state the way the bit predictor
// does, so that a single table or model can be driven bit by bit.
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/numeric_tables.h"

namespace tolvy_test {

// Fresh coding state at the given level with a history of 2^(19 + level)
// bytes, and the random generator back at its start.
inline void startCoding(int level) {
  tolvy::compressionLevel = level;
  tolvy::historyBuffer.resize(int64_t(1) << (19 + level));
  tolvy::resetCodingState();
  tolvy::randomGenerator.reset();
}

// Folds bit into the coding state (steps 2 to 4 of the predictor's update).
inline void takeBit(int bit) {
  using namespace tolvy;
  lastBit = bit;
  partialByte = partialByte * 2 + bit;
  if (partialByte >= 256) {
    historyBuffer.append(partialByte & 255);
    lastFourBytes = (lastFourBytes << 8) + static_cast<uint32_t>(partialByte - 256);
    partialByte = 1;
  }
  bitPosition = (bitPosition + 1) & 7;
}

}  // namespace tolvy_test
