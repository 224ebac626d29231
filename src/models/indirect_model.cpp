#include "models/indirect_model.h"

#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"
#include "primitives/context_hash_table.h"
#include "primitives/mixing_network.h"

namespace tolvy {

IndirectState::IndirectState() : byteFollowers_(256), pairFollowers_(65536) {}

void IndirectState::nextContexts(uint32_t out[kContexts]) {
  const uint32_t b1 = static_cast<uint32_t>(codingState.back(1));
  const uint32_t b2 = static_cast<uint32_t>(codingState.back(2));
  const uint32_t b3 = static_cast<uint32_t>(codingState.back(3));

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

IndirectModel::IndirectModel() = default;
IndirectModel::~IndirectModel() = default;

void IndirectModel::createTable() {
  table_ = std::make_unique<ContextHashTable>(levelParameters(codingState.level).indirectTableBytes,
                                              IndirectState::kContexts);
  state_ = std::make_unique<IndirectState>();
}

void IndirectModel::setContexts() {
  if (TOLVY_UNLIKELY(!table_)) createTable();
  uint32_t contexts[IndirectState::kContexts];
  state_->nextContexts(contexts);
  for (uint32_t h : contexts) table_->setContext(h);
}

void IndirectModel::mix(MixingNetwork& network) {
  if (TOLVY_UNLIKELY(!table_)) createTable();
  // The table's count of contexts set goes back to 0 after each byte.
  if (codingState.bitPosition == 0 && table_->contextsSet() == 0) setContexts();
  table_->mix(network);
}

}  // namespace tolvy
