#include "models/level4_models.h"

namespace tolvy {

static_assert(SparseModel::kInputs + RecordModel::kInputs + WordModel::kInputs +
                      IndirectModel::kInputs == 300,
              "levels 4 to 9 append 300 inputs per bit beyond the order-n model's 60");

Level4Models::Level4Models() = default;
Level4Models::~Level4Models() = default;

void Level4Models::setContexts() {
  sparse_.setContexts();
  record_.setContexts();
  word_.setContexts();
  indirect_.setContexts();
}

void Level4Models::mix(MixingNetwork& network) {
  // This order fixes where each model's inputs sit in the network: part of
  // the archive format.
  sparse_.mix(network);
  record_.mix(network);
  word_.mix(network);
  indirect_.mix(network);
}

}  // namespace tolvy
