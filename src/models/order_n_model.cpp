#include "models/order_n_model.h"

#include <algorithm>

#include "primitives/coding_state.h"
#include "primitives/level_parameters.h"

namespace tolvy {


OrderNModel::OrderNModel(CodingState& state) : state_(state), match_(state) {}
OrderNModel::~OrderNModel() = default;

int OrderNModel::inputsAt(int level) {
  return levelParameters(level).level4Models ? kInputsAboveLevel3 : kInputsToLevel3;
}

void OrderNModel::create() {
  const LevelParameters& level = levelParameters(state_.level);
  orderTable_.reset(new ContextHashTable(state_, level.orderTableBytes, 9));
  for (auto& t : runTables_) t.reset(new RunTable(state_, level.runRecords));
  if (level.level4Models) level4_.reset(new Level4Models(state_));
  // Room for the inputs this level appends rather than the full 512: a
  // weight set's unused tail is never read or trained, and the denser sets
  // fit the caches far better (1 MB of weights instead of 8 below level 4).
  // The results are the same.
  network_.reset(new MixingNetwork(inputsAt(state_.level), kWeightSets, kSelections, 128));
}

// At a byte boundary of a normal byte: extend the hash chain with b1 and
// hand the contexts on. The chain is updated from the top down so that each
// order uses the one below it as it was before this byte; order 0 stays 0.
// The call order decides which map and slot pointers each context uses.
void OrderNModel::setContexts() {
  const uint32_t b1 = state_.lastFourBytes & 255;
  for (int i = 14; i >= 1; --i) orderHash_[i] = orderHash_[i - 1] * 257u + b1 + 1;
  runTables_[0]->prefetch(orderHash_[7]);
  runTables_[1]->prefetch(orderHash_[10]);
  runTables_[2]->prefetch(orderHash_[12]);
  ContextHashTable& t = *orderTable_;
  for (int i = 0; i <= 6; ++i) t.setContext(orderHash_[i]);
  runTables_[0]->update(orderHash_[7]);
  t.setContext(orderHash_[8]);
  runTables_[1]->update(orderHash_[10]);
  runTables_[2]->update(orderHash_[12]);
  t.setContext(orderHash_[14]);
}

int OrderNModel::predict() {
  if (TOLVY_UNLIKELY(!network_)) create();
  MixingNetwork& net = *network_;
  const CodingState& state = state_;
  net.train(state.lastBit);
  net.add(256);
  const int matched = match_.mix(net);

  if (matched > kLongMatch) {
    net.select(0, 8);
    return net.predict();
  }

  Level4Models* const level4 = level4_.get();
  const int bp = state.bitPosition;
  if (bp == 0) {
    setContexts();
    // The level-4 contexts depend on the history only: set them now, so
    // that their first buckets load while the order-n contexts are mixed.
    if (level4) level4->setContexts();
  }
  const int known = orderTable_->mix(net);
  known_ = known;
  const int p = state.partialByte;
  for (auto& t : runTables_) t->mix(net, bp, p);
  if (level4) level4->mix(net);

  const int b1 = state.back(1);
  const int b2 = state.back(2);
  const int b3 = state.back(3);
  const int x = bp == 0 ? b3 : bp == 1 ? (p << 7) + (b3 >> 1) : p << (8 - bp);
  const int contexts[kSelections] = {
      std::min(known, 7) + 8 * (b1 >> 5) + 64 * (b1 == b2),
      8 * b1 + (bp <= 1 ? b2 >> 6 : p >> (bp - 2)),
      (b1 & 0xE0) + (b2 >> 3),
      4 * p + (b1 >> 6),
      (b3 & 0xC0) + 8 * (b2 >> 5) + (b1 >> 5),
      256 * std::min(bp, 5) + (x & 0xC0) + 8 * (b2 >> 5) + (b1 >> 5),
      256 * bp + (((p << (8 - bp)) + (b1 >> bp)) & 0xFF),
  };
  static constexpr int kRanges[kSelections] = {128, 2048, 256, 1024, 256, 1536, 2048};
  net.selectAll(contexts, kRanges);
  return net.predict();
}

}  // namespace tolvy
