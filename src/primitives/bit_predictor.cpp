/*
 * Folds lastBit, which must be set before update(), into the byte in progress.
 */
#include "primitives/bit_predictor.h"

#include "primitives/coding_state.h"

namespace tolvy {

BitPredictor::BitPredictor() = default;
BitPredictor::~BitPredictor() = default;

void BitPredictor::update() {
  partialByte = partialByte * 2 + lastBit;
  // The leading 1 reaches bit 8 after eight bits: byte 65 arrives as 321.
  if (partialByte >= 256) {
    historyBuffer.append(partialByte & 255);
    lastFourBytes = (lastFourBytes << 8) + static_cast<uint32_t>(partialByte - 256);
    partialByte = 1;
  }
  bitPosition = (bitPosition + 1) & 7;
  probability = 2048;
}

}  // namespace tolvy
