// SparseModel and SkipModel: contexts that skip bytes or keep only their
// high bits.
//
// SparseModel has twelve contexts: pairs of non-adjacent bytes among the
// last eight and the high four or five bits of the last three or four
// bytes. SkipModel has eight: each of the last eight bytes on its own.
// Neither keeps state besides its table: every context is computed afresh
// from lastFourBytes and the HistoryBuffer, so the contexts are exact again
// on the first normal byte after long-match bytes.
#pragma once
#include <cstdint>

#include "models/hashed_context_model.h"
#include "primitives/coding_state.h"

namespace tolvy {

// The context functions (see HashedContextModel); they read the coding
// state only.
class SparseContexts {
 public:
  static constexpr int kContexts = 12;
  static constexpr int kTableBits = 18;
  explicit SparseContexts(const CodingState& state) : coding_(state) {}
  void nextContexts(uint32_t out[kContexts]) const;

 private:
  const CodingState& coding_;
};

class SkipContexts {
 public:
  static constexpr int kContexts = 8;
  static constexpr int kTableBits = 16;
  explicit SkipContexts(const CodingState& state) : coding_(state) {}
  void nextContexts(uint32_t out[kContexts]) const;

 private:
  const CodingState& coding_;
};

// Tables: 2^(18 + level) and 2^(16 + level) bytes.
using SparseModel = HashedContextModel<SparseContexts>;
using SkipModel = HashedContextModel<SkipContexts>;

}  // namespace tolvy
