// Refiner: corrects a probability under a small context. Each context value
// has a curve of 33 points over the stretched domain (point j at
// (j - 16) * 128; values are probabilities scaled by 65536, unsigned 16-bit);
// the input is stretched, placed between two neighbouring points and read off
// by linear interpolation. The two points used are pulled towards the bit at
// the next call (training is deferred by one call).
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/numeric_tables.h"
#include "primitives/table_array.h"

namespace tolvy {

class Refiner {
 public:
  // n context values; every curve starts as logistic((j - 16) * 128) * 16.
  // Trains with the lastBit of state, the stream's coding state.
  Refiner(const CodingState& state, int n);
  Refiner(const Refiner&) = delete;
  Refiner& operator=(const Refiner&) = delete;

  // Trains the two points used by the previous call with lastBit at the
  // given rate (a shift count), then returns the refined 12-bit probability
  // (0..4095) of probability (0..4095) under context (0..n - 1).
  TOLVY_FORCEINLINE int refine(int probability, int context, int rate) {
    return refineStretched(logit(probability), context, rate);
  }
  // The same with the input already stretched: s = logit(probability).
  TOLVY_FORCEINLINE int refineStretched(int s, int context, int rate) {
    return refineStretched(s, context, rate, state_->lastBit);
  }
  // The same with the state's lastBit given: a caller that runs several
  // refiners has it in a register (one load per bit, not one per refiner
  // through its state pointer, which the stores here may alias).
  TOLVY_FORCEINLINE int refineStretched(int s, int context, int rate, int bit) {
    TOLVY_ASSERT(bit == state_->lastBit);
    // s above 2047 would read the point past the context's curve.
    TOLVY_ASSERT(s >= -2047 && s <= 2047);
    TOLVY_ASSERT(context >= 0 && context < contextCount_);
    // Target 0 after a 0, 65534 + 2^rate after a 1: with the truncating
    // shift a point then reaches 65535 (or 0) and never passes it.
    const int g = (bit << 16) + (bit << rate) - 2 * bit;
    uint16_t* pt = &points_[lastIndex_];
    pt[0] = static_cast<uint16_t>(pt[0] + ((g - pt[0]) >> rate));
    pt[1] = static_cast<uint16_t>(pt[1] + ((g - pt[1]) >> rate));
    lastIndex_ = context * 33 + ((s + 2048) >> 7);
    const int w = s & 127;
    pt = &points_[lastIndex_];
    // No rounding term: part of the archive format.
    return (pt[0] * (128 - w) + pt[1] * w) >> 11;
  }

  // Cache hint for the next call: the curves of contexts (c & ~1) and
  // (c | 1), 132 contiguous bytes.
  TOLVY_FORCEINLINE void prefetchPair(int context) {
    const char* a = reinterpret_cast<const char*>(&points_[int64_t(context & ~1) * 33]);
    TOLVY_PREFETCH(a);
    TOLVY_PREFETCH(a + 64);
    TOLVY_PREFETCH(a + 131);
  }

  int contextCount() const { return contextCount_; }
  int lastIndex() const { return lastIndex_; }
  int point(int i) const { return points_[i]; }
  void setPoint(int i, int v) { points_[i] = static_cast<uint16_t>(v); }

 private:
  const CodingState* state_;
  int32_t lastIndex_ = 0;
  int32_t contextCount_;
  Array16<uint16_t> points_;
};

}  // namespace tolvy
