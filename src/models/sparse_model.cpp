#include "models/sparse_model.h"

#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"
#include "primitives/context_hash_table.h"
#include "primitives/mixing_network.h"

namespace tolvy {

SparseModel::SparseModel() = default;
SparseModel::~SparseModel() = default;

void SparseModel::createTables() {
  const LevelParameters& level = levelParameters(codingState.level);
  sparseTable_ = std::make_unique<ContextHashTable>(level.sparseTableBytes, kSparseContexts);
  skipTable_ = std::make_unique<ContextHashTable>(level.skipTableBytes, kSkipContexts);
}

void SparseModel::sparseContexts(uint32_t out[kSparseContexts]) {
  const uint32_t f = codingState.lastFourBytes;  // b4 b3 b2 b1, b1 in bits 0..7
  const uint32_t b1 = f & 0xFF;
  const uint32_t b3 = (f >> 16) & 0xFF;
  const uint32_t b4 = f >> 24;
  const uint32_t b5 = codingState.back(5);
  const uint32_t b6 = codingState.back(6);
  const uint32_t b8 = codingState.back(8);
  out[0] = f & 0x00FF00FF;
  out[1] = f & 0xFF0000FF;
  out[2] = f & 0x00FFFF00;
  out[3] = f & 0xFF00FF00;
  // The constants in bits 17..19 keep the four two-byte pairs apart.
  out[4] = 0x20000 + (b5 << 8) + b1;
  out[5] = 0x40000 + (b6 << 8) + b1;
  out[6] = 0x60000 + (b6 << 8) + b3;
  out[7] = 0x80000 + (b8 << 8) + b4;
  out[8] = f & 0x00F0F0F0;
  out[9] = (f & 0xF0F0F0F0) + 1;
  out[10] = (f & 0x00F8F8F8) + 2;
  out[11] = (f & 0xF8F8F8F8) + 3;
}

void SparseModel::skipContexts(uint32_t out[kSkipContexts]) {
  // Bare byte values: the table mixes each context's position into its
  // hash, so equal bytes at different distances do not collide.
  for (int i = 0; i < kSkipContexts; ++i) out[i] = static_cast<uint32_t>(codingState.back(i + 1));
}

void SparseModel::setContexts() {
  if (TOLVY_UNLIKELY(!sparseTable_)) createTables();
  uint32_t sparse[kSparseContexts];
  uint32_t skip[kSkipContexts];
  sparseContexts(sparse);
  skipContexts(skip);
  for (uint32_t h : sparse) sparseTable_->setContext(h);
  for (uint32_t h : skip) skipTable_->setContext(h);
}

void SparseModel::mix(MixingNetwork& network) {
  if (TOLVY_UNLIKELY(!sparseTable_)) createTables();
  // A table's count of contexts set goes back to 0 after each byte.
  if (codingState.bitPosition == 0 && sparseTable_->contextsSet() == 0) setContexts();
  sparseTable_->mix(network);
  skipTable_->mix(network);
}

}  // namespace tolvy
