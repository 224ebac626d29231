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
#include <memory>

namespace tolvy {

class ContextHashTable;
class MixingNetwork;

// The word and line state and the context computation, apart from the
// table so that it can be driven byte by byte. Holds no heap memory.
class WordState {
 public:
  static constexpr int kContexts = 19;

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

class WordModel {
 public:
  static constexpr int kInputs = 6 * WordState::kContexts;

  WordModel();
  ~WordModel();
  WordModel(const WordModel&) = delete;
  WordModel& operator=(const WordModel&) = delete;

  // Once per bit in normal bytes. The first call creates the table, sized
  // by the coding state's level.
  void mix(MixingNetwork& network);
  // At bitPosition 0 of a normal byte, before mix(): creates the tables if
  // needed and hands them the coming byte's contexts, so that their buckets
  // are on their way while other models run. mix() does this itself when it
  // was not called.
  void setContexts();

  bool tablesCreated() const { return table_ != nullptr; }
  const WordState& state() const { return state_; }

 private:
  void createTable();
  WordState state_;
  std::unique_ptr<ContextHashTable> table_;
};

}  // namespace tolvy
