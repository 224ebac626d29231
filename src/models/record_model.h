// RecordModel: data laid out in fixed-length records.
//
// Every byte value remembers the stream positions of its last four
// occurrences. When a value recurs at one spacing five times in a row, the
// spacing is a vote for a record length; two candidate lengths collect
// votes, and the one that reaches 16 votes becomes the record length in
// force. The contexts then combine the column within the record with the
// byte one record length back (the byte "above" in a table of such rows),
// and add the distances back to the last occurrence of the last byte and of
// the last two bytes.
//
// All positions are values of bytesCoded taken when a byte has just been
// completed, that is one more than the stream index of that byte.
#pragma once
#include <cstdint>

#include "models/hashed_context_model.h"
#include "primitives/coding_state.h"
#include "primitives/table_array.h"

namespace tolvy {

// log16 extended to 32-bit arguments, 0..511: log16[x] below 2^16,
// log16[x >> 8] + 128 below 2^24, log16[x >> 16] + 256 above.
int log16Wide(uint32_t x);

// The record detection and the context function (see HashedContextModel),
// apart from the table so that it can be driven byte by byte.
class RecordState {
 public:
  static constexpr int kContexts = 6;
  static constexpr int kTableBits = 18;

  // Allocates the position arrays (266,240 bytes); reads state.
  explicit RecordState(const CodingState& state);

  // Called once per byte at bitPosition 0: counts the vote of the byte just
  // completed, adopts a record length, writes the six contexts for the
  // coming byte in table order, then records the byte's occurrence.
  void nextContexts(uint32_t out[kContexts]);

  int recordLength() const { return recordLength_; }
  int candidateLength1() const { return candidateLength1_; }
  int candidateCount1() const { return candidateCount1_; }
  int candidateLength2() const { return candidateLength2_; }
  int candidateCount2() const { return candidateCount2_; }

 private:
  void vote(int r);

  const CodingState& coding_;
  // Per byte value, positions of its last four occurrences (1 = newest),
  // 0 where none: byteSeenAt_[k * 256 + c] is occurrence k + 1 of c.
  Array32<int32_t> byteSeenAt_;
  // Per value of lastFourBytes & 0xFFFF (b2, b1): position of its last
  // occurrence, 0 where none.
  Array32<int32_t> pairSeenAt_;
  int recordLength_ = 2;  // always >= 2, so the column is defined
  int candidateLength1_ = 3;
  int candidateCount1_ = 0;
  int candidateLength2_ = 4;
  int candidateCount2_ = 0;
};

// Table: 2^(18 + level) bytes.
using RecordModel = HashedContextModel<RecordState>;

}  // namespace tolvy
