// WordModel: text predicted from words rather than bytes.
//
// State: a hash of the word being written, hashes of the four words before
// it, a hash of the last letters regardless of word boundaries, and the
// positions of the last two line feeds, from which the column in the
// current line and the byte above it in the previous line follow. Letters
// are 'a'..'z', 'A'..'Z' (folded to lower case for the hashes) and every
// byte of 128 and above.
#pragma once
#include <cstdint>

#include "models/hashed_context_model.h"
#include "primitives/coding_state.h"

namespace tolvy {

// The word and line state and the context function (see
// HashedContextModel), apart from the table so that it can be driven byte
// by byte. Holds no heap memory.
class WordState {
 public:
  static constexpr int kContexts = 19;
  static constexpr int kTableBits = 21;

  // Reads state.
  explicit WordState(const CodingState& state) : coding_(state) {}

  // Called once per byte at bitPosition 0: folds the byte just completed
  // into the hashes and line positions, then writes the 19 contexts for the
  // coming byte in table order.
  void nextContexts(uint32_t out[kContexts]);

  uint32_t wordHash() const { return wordHash_; }
  // k = 1..4: the k-th previous word's hash (scaled at each word end).
  uint32_t previousWordHash(int k) const { return history_[k - 1]; }
  uint32_t letterHash() const { return letterHash_; }
  int32_t lastNewline() const { return lastNewline_; }
  int32_t prevNewline() const { return prevNewline_; }
  // Column and above as computed for the coming byte by the last call.
  uint32_t column() const { return column_; }
  uint32_t above() const { return above_; }

 private:
  const CodingState& coding_;
  uint32_t wordHash_ = 0;          // 0 between words
  uint32_t history_[4] = {0, 0, 0, 0};
  uint32_t letterHash_ = 0;        // never reset at word ends
  // Stream positions of the latest line feed and the one before it. The
  // start values put a virtual line start two bytes before the stream.
  int32_t lastNewline_ = -2;
  int32_t prevNewline_ = -3;
  uint32_t column_ = 0;  // 1..255: one more than the zero-based column
  uint32_t above_ = 0;
};

// Table: 2^(21 + level) bytes.
using WordModel = HashedContextModel<WordState>;

}  // namespace tolvy
