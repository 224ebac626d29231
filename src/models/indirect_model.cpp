#include "models/indirect_model.h"

namespace tolvy {

IndirectState::IndirectState(const CodingState& state) : coding_(state), byteFollowers_(256), pairFollowers_(65536) {}

void IndirectState::nextContexts(uint32_t out[kContexts]) {
  const uint32_t b1 = static_cast<uint32_t>(coding_.back(1));
  const uint32_t b2 = static_cast<uint32_t>(coding_.back(2));
  const uint32_t b3 = static_cast<uint32_t>(coding_.back(3));

  // Record b1 first: when b2 == b1 the newest follower read below is b1.
  byteFollowers_[b2] = (byteFollowers_[b2] << 8) | b1;
  uint16_t& pair = pairFollowers_[(b3 << 8) | b2];
  pair = static_cast<uint16_t>((pair << 8) | b1);

  // d: b1 and the three bytes that last followed b1 (the oldest of four
  // drops out). e: b2, b1 and the two bytes that last followed that pair.
  const uint32_t d = (byteFollowers_[b1] << 8) | b1;
  const uint32_t e = (static_cast<uint32_t>(pairFollowers_[(b2 << 8) | b1]) << 16) | (b2 << 8) | b1;
  out[0] = d & 0xFFFF;
  out[1] = d & 0xFFFFFF;
  out[2] = d;
  out[3] = e & 0xFFFFFF;
  out[4] = e;
}

}  // namespace tolvy
