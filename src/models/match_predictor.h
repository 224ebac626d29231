// MatchPredictor: finds the most recent earlier place where the last few
// bytes occurred and, while the stream keeps repeating what followed it,
// predicts each bit to be the corresponding bit of the byte that followed,
// with a confidence growing with the length of the repetition.
//
// The table is direct-mapped by a rolling hash of the last 6 to 9 bytes
// (depending on the level) and holds stream positions without check bits;
// the byte comparisons are the only verification of a hit. Stream positions
// are bytesCoded values, taken modulo the HistoryBuffer size when read.
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/table_array.h"

namespace tolvy {

class MixingNetwork;

class MatchPredictor {
 public:
  // state: the stream's coding state, which mix() reads.
  explicit MatchPredictor(const CodingState& state);
  MatchPredictor(const MatchPredictor&) = delete;
  MatchPredictor& operator=(const MatchPredictor&) = delete;

  // Once per bit, after the coding state has taken the bit: appends two
  // inputs and returns the match length as it stood after the last byte
  // boundary (0..2048; 2048 while a match held at its 2047 cap goes on).
  int mix(MixingNetwork& mixer);

  // Inspection (tests).
  int matchLength() const { return matchLength_; }
  uint32_t matchPtr() const { return matchPtr_; }
  uint32_t matchHash() const { return matchHash_; }
  int reportedLength() const { return reportedLength_; }
  Array32<uint32_t>& table() { return table_; }
  const Array32<uint32_t>& table() const { return table_; }

 private:
  void create();

  const CodingState& state_;
  Array32<uint32_t> table_;  // LevelParameters::matchEntries positions; 0 = empty
  uint32_t mask_ = 0;        // table size - 1
  uint32_t matchHash_ = 0;   // below the table size
  uint32_t matchPtr_ = 0;    // position of the byte the match predicts next
  int matchLength_ = 0;      // bytes matched, 0 = none; 2047 at most when used
  int reportedLength_ = 0;
};

}  // namespace tolvy
