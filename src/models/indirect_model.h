// IndirectModel: predicts from what followed earlier occurrences of the
// current context. For each byte value it remembers the last four bytes
// that followed it, for each pair of bytes the last two, and uses these
// followers together with the context itself as contexts.
#pragma once
#include <cstdint>
#include <memory>

#include "primitives/table_array.h"

namespace tolvy {

class ContextHashTable;
class MixingNetwork;

// The follower arrays and the context computation, apart from the table
// so that it can be driven byte by byte.
class IndirectState {
 public:
  static constexpr int kContexts = 5;

  IndirectState();  // allocates the follower arrays (1,024 + 131,072 bytes)

  // Called once per byte at bitPosition 0: records the byte just completed
  // as a follower of the byte and of the pair before it, then writes the
  // five contexts for the coming byte in table order.
  void nextContexts(uint32_t out[kContexts]);

  // The last four bytes that followed x, the most recent in bits 0..7.
  uint32_t byteFollowers(int x) const { return byteFollowers_[x]; }
  // The last two bytes that followed x then y, the most recent in bits 0..7.
  uint16_t pairFollowers(int x, int y) const { return pairFollowers_[(x << 8) | y]; }

 private:
  Array32<uint32_t> byteFollowers_;  // 256 entries, indexed by byte value
  Array16<uint16_t> pairFollowers_;  // 65536 entries, indexed by (x << 8) | y
};

class IndirectModel {
 public:
  static constexpr int kInputs = 6 * IndirectState::kContexts;

  IndirectModel();
  ~IndirectModel();
  IndirectModel(const IndirectModel&) = delete;
  IndirectModel& operator=(const IndirectModel&) = delete;

  // Once per bit in normal bytes. The first call creates the table (sized
  // by the coding state's level) and the follower arrays.
  void mix(MixingNetwork& network);
  // At bitPosition 0 of a normal byte, before mix(): creates the tables if
  // needed and hands them the coming byte's contexts, so that their buckets
  // are on their way while other models run. mix() does this itself when it
  // was not called.
  void setContexts();

  bool tablesCreated() const { return table_ != nullptr; }
  const IndirectState* state() const { return state_.get(); }

 private:
  void createTable();
  std::unique_ptr<IndirectState> state_;
  std::unique_ptr<ContextHashTable> table_;
};

}  // namespace tolvy
