// The models that levels 4 to 9 add, in the order the order-n model calls
// them in every normal byte (reported match length at most 640). The list
// below is the one place a model is added: its inputs count (kInputs) and
// its place among the network's inputs follow from it. The order fixes
// where each model's inputs sit in the network and the order of the
// random draws: it is part of the archive format. The order-n model makes
// this object only at the levels that run it, so levels 1 to 3 never pay
// for the tables.
#pragma once
#include <tuple>

#include "models/indirect_model.h"
#include "models/record_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"
#include "primitives/coding_state.h"
#include "primitives/common.h"

namespace tolvy {

class MixingNetwork;

template <class... Models>
class ModelList {
 public:
  // Inputs appended per bit by all of them.
  static constexpr int kInputs = (0 + ... + Models::kInputs);

  explicit ModelList(CodingState& state) : models_(stateFor<Models>(state)...) {}
  ModelList(const ModelList&) = delete;
  ModelList& operator=(const ModelList&) = delete;

  // At bitPosition 0, before mix(): every model's contexts for the coming
  // byte (see HashedContextModel::setContexts), in list order.
  void setContexts() {
    std::apply([](auto&... model) { (model.setContexts(), ...); }, models_);
  }
  // Once per bit: every model's inputs, in list order.
  TOLVY_FORCEINLINE void mix(MixingNetwork& network) {
    std::apply([&network](auto&... model) { (model.mix(network), ...); }, models_);
  }

  // Inspection (tests).
  template <class Model>
  Model& get() {
    return std::get<Model>(models_);
  }

 private:
  template <class>
  static CodingState& stateFor(CodingState& state) {
    return state;
  }
  std::tuple<Models...> models_;
};

using Level4Models = ModelList<SparseModel, SkipModel, RecordModel, WordModel, IndirectModel>;

}  // namespace tolvy
