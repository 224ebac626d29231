// RunTable: per hashed context the byte that last followed it and how many
// times in a row (1..255, 0 = empty record), predicting that byte again with
// a confidence growing with the count.
//
// Records are 4 bytes (checksum 16 bits, count, byte), searched in groups of
// 8 (half a cache line) kept in order of last use, most recent first. One
// lookup per byte; one input per bit while the bits of the current byte
// agree with the remembered byte. The move-to-front and the replacement rule
// are part of the archive format.
#pragma once
#include <cstdint>

#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"
#include "primitives/table_array.h"

namespace tolvy {

struct RunRecord {
  uint16_t checksum;
  uint8_t count;
  uint8_t byte;
};
static_assert(sizeof(RunRecord) == 4, "records are packed 4-byte units");

class RunTable {
 public:
  // n records, a power of two of at least 8; state: the stream's coding
  // state, which update() and mix() read.
  RunTable(const CodingState& state, int64_t n);
  RunTable(const RunTable&) = delete;
  RunTable& operator=(const RunTable&) = delete;

  // At bitPosition 0: counts the byte just completed in the current record,
  // then finds the record for the new context h.
  void update(uint32_t h);
  // Every bit: appends (2d - 1) * log16[count + 1] * 8 when the bits so far
  // agree with the record's byte (d its next bit), else 0; returns 1 if the
  // record's count is not 0.
  TOLVY_FORCEINLINE int mix(MixingNetwork& mixer) { return mix(mixer, state_.bitPosition, state_.partialByte); }
  // The same with the state's bitPosition and partialByte given (an owner
  // of several tables has them in registers).
  TOLVY_FORCEINLINE int mix(MixingNetwork& mixer, int bp, int partialByte) {
    TOLVY_ASSERT(bp == state_.bitPosition && partialByte == state_.partialByte);
    const RunRecord& r = *current_;
    const int n = r.count;
    const int v = r.byte;
    if (((v + 256) >> (8 - bp)) == partialByte) {
      const int magnitude = log16(n + 1) * 8;
      mixer.add(((v >> (7 - bp)) & 1) ? magnitude : -magnitude);
    } else {
      mixer.add(0);
    }
    return n != 0;
  }
  // Cache hint for a coming update(h).
  TOLVY_FORCEINLINE void prefetch(uint32_t h) { TOLVY_PREFETCH(records() + ((h << 3) & mask_)); }
  // The record for h, found or created, moved to the front of its group.
  RunRecord* findRecord(uint32_t h);

  // Inspection (tests).
  RunRecord& record(int64_t i) { return records()[i]; }
  RunRecord* current() { return current_; }

 private:
  RunRecord* records() { return reinterpret_cast<RunRecord*>(bytes_.data()); }

  const CodingState& state_;
  AlignedByteArray bytes_;  // 4n bytes
  uint32_t mask_;           // n - 1
  RunRecord* current_;
};

}  // namespace tolvy
