// IndirectModel: predicts from what followed earlier occurrences of the
// current context. For each byte value it remembers the last four bytes
// that followed it, for each pair of bytes the last two, and uses these
// followers together with the context itself as contexts.
#pragma once
#include <cstdint>

#include "models/hashed_context_model.h"
#include "primitives/coding_state.h"
#include "primitives/table_array.h"

namespace tolvy {

// The follower arrays and the context function (see HashedContextModel),
// apart from the table so that it can be driven byte by byte.
class IndirectState {
 public:
  static constexpr int kContexts = 5;
  static constexpr int kTableBits = 18;

  // Allocates the follower arrays (1,024 + 131,072 bytes); reads state.
  explicit IndirectState(const CodingState& state);

  // Called once per byte at bitPosition 0: records the byte just completed
  // as a follower of the byte and of the pair before it, then writes the
  // five contexts for the coming byte in table order.
  void nextContexts(uint32_t out[kContexts]);

  // The last four bytes that followed x, the most recent in bits 0..7.
  uint32_t byteFollowers(int x) const { return byteFollowers_[x]; }
  // The last two bytes that followed x then y, the most recent in bits 0..7.
  uint16_t pairFollowers(int x, int y) const { return pairFollowers_[(x << 8) | y]; }

 private:
  const CodingState& coding_;
  Array32<uint32_t> byteFollowers_;  // 256 entries, indexed by byte value
  Array16<uint16_t> pairFollowers_;  // 65536 entries, indexed by (x << 8) | y
};

// Table: 2^(18 + level) bytes.
using IndirectModel = HashedContextModel<IndirectState>;

}  // namespace tolvy
