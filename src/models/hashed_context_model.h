// HashedContextModel: the one skeleton of the models whose contexts go to a
// ContextHashTable (sparse, skip, record, word, indirect). A model is its
// context function, a class Contexts with
//   static constexpr int kContexts;   // contexts per byte (6 inputs each)
//   static constexpr int kTableBits;  // the table holds 2^(kTableBits + level) bytes
//   explicit Contexts(const CodingState& state);
//   void nextContexts(uint32_t out[kContexts]);
// where nextContexts is called once per byte at bitPosition 0 (a normal
// byte: not predicted from a long match alone) and writes the coming byte's
// contexts in table order (that order selects each context's map: it is
// part of the archive format). The table is made with the model, at the
// stream's level.
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/context_hash_table.h"

namespace tolvy {

class MixingNetwork;

template <class Contexts>
class HashedContextModel {
 public:
  static constexpr int kContexts = Contexts::kContexts;
  // Inputs appended per bit once the contexts are set.
  static constexpr int kInputs = 6 * kContexts;
  // The table's size at level 0..9.
  static constexpr int64_t tableBytes(int level) { return int64_t(1) << (Contexts::kTableBits + level); }

  explicit HashedContextModel(CodingState& state)
      : coding_(state), contexts_(state), table_(state, tableBytes(state.level), kContexts) {}
  HashedContextModel(const HashedContextModel&) = delete;
  HashedContextModel& operator=(const HashedContextModel&) = delete;

  // At bitPosition 0 of a normal byte, before mix(): hands the table the
  // coming byte's contexts, so that their buckets are on their way while
  // other models run. mix() does this itself when it was not called.
  void setContexts() {
    uint32_t contexts[kContexts];
    contexts_.nextContexts(contexts);
    for (uint32_t h : contexts) table_.setContext(h);
  }
  // Once per bit in normal bytes.
  TOLVY_FORCEINLINE void mix(MixingNetwork& network) {
    // The table's count of contexts set goes back to 0 after each byte.
    if (coding_.bitPosition == 0 && table_.contextsSet() == 0) setContexts();
    table_.mix(network);
  }

  // Inspection (tests).
  const Contexts& state() const { return contexts_; }
  ContextHashTable& table() { return table_; }

 private:
  const CodingState& coding_;
  Contexts contexts_;
  ContextHashTable table_;
};

}  // namespace tolvy
