#include "models/record_model.h"
#include <algorithm>

#include "primitives/numeric_tables.h"

namespace tolvy {

namespace {

// a - b for stream positions, which count modulo 2^32.
inline int32_t distance(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

int log16Wide(uint32_t x) {
  if (x >= (1u << 24)) return log16(static_cast<int>(x >> 16)) + 256;
  if (x >= (1u << 16)) return log16(static_cast<int>(x >> 8)) + 128;
  return log16(static_cast<int>(x));
}

RecordState::RecordState(const CodingState& state) : coding_(state), byteSeenAt_(4 * 256), pairSeenAt_(65536) {}

void RecordState::vote(int r) {
  if (r == candidateLength1_)
    ++candidateCount1_;
  else if (r == candidateLength2_)
    ++candidateCount2_;
  else if (candidateCount1_ > candidateCount2_) {
    candidateLength2_ = r;
    candidateCount2_ = 1;
  } else {
    // Equal counts replace the first candidate; the order of these tests
    // is part of the archive format.
    candidateLength1_ = r;
    candidateCount1_ = 1;
  }
}

void RecordState::nextContexts(uint32_t out[kContexts]) {
  const int32_t pos = coding_.bytesCoded;
  const int c = coding_.back(1);
  int32_t* seen1 = &byteSeenAt_[c];
  int32_t* seen2 = &byteSeenAt_[256 + c];
  int32_t* seen3 = &byteSeenAt_[512 + c];
  int32_t* seen4 = &byteSeenAt_[768 + c];
  // Distance back to the previous occurrence of c; at least 1. The start
  // values 0 take part like real positions.
  const int32_t r = distance(pos, *seen1);

  // A vote needs the last five occurrences of c (this one included) to be r
  // apart; a short spacing also needs c at 5 and 6 spacings back, so that a
  // few repeats in text do not vote.
  if (r > 1 && distance(*seen1, *seen2) == r && distance(*seen2, *seen3) == r &&
      distance(*seen3, *seen4) == r) {
    bool counts = r > 15;
    if (!counts) {
      // r <= 15 here, so these are small offsets from pos - 1, the index of
      // c itself; positions before the stream start wrap within the buffer.
      const uint32_t self = static_cast<uint32_t>(pos) - 1;
      counts = coding_.history.at(self - 5 * static_cast<uint32_t>(r)) == c &&
               coding_.history.at(self - 6 * static_cast<uint32_t>(r)) == c;
    }
    if (counts) vote(r);
  }

  // Adoption: a candidate equal to the record length in force keeps
  // counting without effect.
  if (candidateCount1_ > 15 && recordLength_ != candidateLength1_) {
    recordLength_ = candidateLength1_;
    candidateCount1_ = candidateCount2_ = 0;
  }
  if (candidateCount2_ > 15 && recordLength_ != candidateLength2_) {
    recordLength_ = candidateLength2_;
    candidateCount1_ = candidateCount2_ = 0;
  }

  TOLVY_ASSERT(recordLength_ >= 2);
  const uint32_t length = static_cast<uint32_t>(recordLength_);
  const uint32_t col = static_cast<uint32_t>(pos) % length;
  const uint32_t above = coding_.history.at(static_cast<uint32_t>(pos) - length);
  const uint32_t b1 = static_cast<uint32_t>(c);
  const uint32_t b2 = static_cast<uint32_t>(coding_.back(2));
  const uint32_t pair = coding_.lastFourBytes & 0xFFFF;
  const uint32_t pairDistance = static_cast<uint32_t>(pos) - static_cast<uint32_t>(pairSeenAt_[pair]);

  // Shifts are on 32-bit values and drop what leaves bit 31.
  out[0] = (b1 << 8) | static_cast<uint32_t>(std::min<int32_t>(r, 255));
  out[1] = (static_cast<uint32_t>(log16Wide(pairDistance)) >> 2) | (b1 << 17) | (b2 << 9);
  out[2] = (b1 << 8) | above;
  out[3] = (((col << 8) | above) << 10) | length;
  out[4] = (((col << 8) | b1) << 10) | length;
  out[5] = (length << 12) | col;

  // Recorded after the contexts, so contexts 1 and 2 measure the distance
  // to the previous occurrence.
  *seen4 = *seen3;
  *seen3 = *seen2;
  *seen2 = *seen1;
  *seen1 = pos;
  pairSeenAt_[pair] = pos;
}

}  // namespace tolvy
