// The models that levels 4 to 9 add: sparse, record, word and indirect,
// called in that order by the order-n model in every normal byte (reported
// match length at most 640). Each creates its tables on its first call, so
// constructing this object allocates nothing and levels 1 to 3, which never
// call it, never pay for the tables.
#pragma once

#include "models/indirect_model.h"
#include "models/record_model.h"
#include "models/sparse_model.h"
#include "models/word_model.h"

namespace tolvy {

class MixingNetwork;

class Level4Models {
 public:
  Level4Models();
  ~Level4Models();
  Level4Models(const Level4Models&) = delete;
  Level4Models& operator=(const Level4Models&) = delete;

  // Once per bit: appends the inputs of the four models (360 - 60 = 300).
  void mix(MixingNetwork& network);
  // At bitPosition 0, before mix(): the four models' contexts for the coming
  // byte (see SparseModel::setContexts), in the same order.
  void setContexts();

 private:
  SparseModel sparse_;
  RecordModel record_;
  WordModel word_;
  IndirectModel indirect_;
};

}  // namespace tolvy
