#include "primitives/coding_state.h"

#include <cstring>

namespace tolvy {

int lastBit = 0;
int partialByte = 1;
int bitPosition = 0;
uint32_t lastFourBytes = 0;
int bytesCoded = 0;
int compressionLevel = 4;
HistoryBuffer historyBuffer;

void resetCodingState() {
  lastBit = 0;
  partialByte = 1;
  bitPosition = 0;
  lastFourBytes = 0;
  bytesCoded = 0;
  if (historyBuffer.size() > 0)
    std::memset(historyBuffer.data(), 0, static_cast<size_t>(historyBuffer.size()));
}

}  // namespace tolvy
