// OrderNModel: the top of the model layer and owner of the MixingNetwork.
//
// Per bit it trains the network with the bit just coded, appends the inputs
// for the next bit (bias 256, the MatchPredictor's two, six per context of
// orders 0-6, 8 and 14 from its ContextHashTable, one each from the order-7,
// order-10 and order-12 RunTables and, above level 3, those of the level-4
// models), makes seven weight-set selections from a few bytes of context and
// returns the network's prediction. While the match predictor reports more
// than 640 bytes the whole byte is predicted from the bias and the match
// inputs alone (weight set 0); the contexts and further models are then
// neither updated nor consulted.
#pragma once
#include <cstdint>
#include <memory>

#include "models/level4_models.h"
#include "models/match_predictor.h"
#include "primitives/context_hash_table.h"
#include "primitives/mixing_network.h"
#include "primitives/run_table.h"

namespace tolvy {

class OrderNModel {
 public:
  // state: the stream's coding state, read by every model.
  explicit OrderNModel(CodingState& state);
  ~OrderNModel();
  OrderNModel(const OrderNModel&) = delete;
  OrderNModel& operator=(const OrderNModel&) = delete;

  // Once per bit, after the coding state has taken the bit: the probability
  // 0..4095 that the next bit is 1.
  int predict();

  // Inspection (tests); null before the first call (level4Models(): also
  // below level 4).
  MixingNetwork* network() { return network_.get(); }
  Level4Models* level4Models() { return level4_.get(); }
  ContextHashTable* orderTable() { return orderTable_.get(); }
  RunTable* runTable(int k) { return runTables_[k].get(); }
  MatchPredictor& matchPredictor() { return match_; }
  uint32_t orderHash(int i) const { return orderHash_[i]; }
  // Known contexts (K) of the last normal bit.
  int knownContexts() const { return known_; }

  // The network's shape: 7440 weight sets (7296 used), 7 selections per
  // bit, initial weight 128. Its weight sets are stored for the inputs a
  // level uses only (see create()).
  // Inputs actually appended per bit (before padding to a multiple of 8):
  // the bias, the match predictor's two, six per order context and one per
  // run table; above level 3 also those of the level-4 models.
  static constexpr int kInputsToLevel3 = 1 + 2 + 6 * 9 + 3;
  static constexpr int kInputsAboveLevel3 = kInputsToLevel3 + Level4Models::kInputs;
  // Inputs appended per bit at level 0..9.
  static int inputsAt(int level);
  static constexpr int kWeightSets = 7440;
  static constexpr int kSelections = 7;
  static constexpr int kLongMatch = 640;

 private:
  void create();
  void setContexts();

  CodingState& state_;
  std::unique_ptr<ContextHashTable> orderTable_;
  std::unique_ptr<RunTable> runTables_[3];  // orders 7, 10, 12
  std::unique_ptr<MixingNetwork> network_;
  MatchPredictor match_;
  std::unique_ptr<Level4Models> level4_;  // made by create() at the levels that run them
  uint32_t orderHash_[15] = {};  // orderHash_[i]: hash of the last i bytes
  int known_ = 0;
};

}  // namespace tolvy
