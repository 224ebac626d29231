// Bit-history states, their successor rule and the BitHistoryMap that
// learns what each state is actually followed by.
//
// A state (one byte) stands for the zeros and ones that followed a context
// at one bit position, with some memory of which came last. State 0 is the
// empty history, 1 one 0, 2 one 1; successors never exceed 252, so states
// 253..255 are never reached. From state 149 on the states come in groups of
// four of one shape, (k,0) (k-1,1) (1,k-1) (0,k), each group one count above
// the one before: subtracting 4 keeps the shape with one count less, which
// advanceState uses to damp long histories at random.
//
// The table, the map's initial entries and every update rule are part of the
// archive format.
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"
#include "primitives/table_array.h"

namespace tolvy {

struct BitHistoryEntry {
  uint8_t nextOnZero;
  uint8_t nextOnOne;
  uint8_t zeroCount;
  uint8_t oneCount;
};

extern const BitHistoryEntry bitHistoryTable[256];

// Successor of state after bit. A move into a state of 204 or more draws
// the stream's RandomGenerator once and stands only when the low 32 - s bits
// of the draw are zero (s = (452 - n) >> 3: 1 in 2 for 204 up to 1 in 128
// for 245..252); otherwise the history ends one count lower (n - 4). No
// other case draws. dampSuccessor is that step alone, for a successor n
// already looked up.
TOLVY_FORCEINLINE int dampSuccessor(int n, RandomGenerator& random) {
  if (TOLVY_UNLIKELY(n >= 204)) {
    const uint32_t r = random.next();
    const int s = (452 - n) >> 3;
    if ((r << s) != 0) n -= 4;
  }
  return n;
}

TOLVY_FORCEINLINE int advanceState(int state, int bit, RandomGenerator& random) {
  return dampSuccessor(bit ? bitHistoryTable[state].nextOnOne : bitHistoryTable[state].nextOnZero, random);
}

// Per state, the probability of a 1 (scaled by 65536) that the state has
// been followed by, trained one step per bit at rate 1/256.
class BitHistoryMap {
 public:
  BitHistoryMap();
  BitHistoryMap(const BitHistoryMap&) = delete;
  BitHistoryMap& operator=(const BitHistoryMap&) = delete;

  // Trains the entry used by the previous call with lastBit (the bit just
  // coded), remembers state and returns its entry as a 12-bit probability
  // 0..4095. The +128 in the step keeps entries within 0..65535: 65409 and
  // above no longer rise, 128 and below no longer fall.
  TOLVY_FORCEINLINE int predict(int state, int lastBit) {
    uint16_t& e = entries_[lastIndex_];
    e = static_cast<uint16_t>(e + (((lastBit << 16) - e + 128) >> 8));
    lastIndex_ = state;
    return entries_[state] >> 4;
  }

  int entry(int state) const { return entries_[state]; }
  void setEntry(int state, int value) { entries_[state] = static_cast<uint16_t>(value); }
  int lastIndex() const { return lastIndex_; }

 private:
  int32_t lastIndex_ = 0;
  Array16<uint16_t> entries_;
};

// Appends five inputs for state through map (state's stretched probability
// at quarter scale, its confidence, and the same split by whether the
// history holds only ones or only zeros); returns 1 if state is not 0.
// lastBit: the bit just coded, which trains the map.
TOLVY_FORCEINLINE int addHistoryInputs(MixingNetwork& mixer, int state, BitHistoryMap& map, int lastBit) {
  const int p = map.predict(state, lastBit);
  const int q = p >> 4;
  const int st = logit(p) >> 2;
  const int z0 = bitHistoryTable[state].zeroCount == 0;
  const int z1 = bitHistoryTable[state].oneCount == 0;
  mixer.add(st);
  mixer.add(2 * q - 255);
  mixer.add((z0 - z1) * st);
  mixer.add((z0 ? q : 0) - (z1 ? 255 - q : 0));
  mixer.add((z1 ? q : 0) - (z0 ? 255 - q : 0));
  return state > 0;
}

}  // namespace tolvy
