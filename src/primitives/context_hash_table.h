// ContextHashTable: per context and bit position a bit-history state in a
// hashed, checksummed slot, plus per context the byte that followed it last
// and how often in a row (its "run").
//
// Layout. The table is an array of B 64-byte buckets (one cache line each,
// B a power of two). A bucket holds seven 7-byte slots with a 16-bit
// checksum each and a recency byte. Each context fetches three slots per
// byte, at bit positions 0, 2 and 5; a slot covers three bit positions:
//   byte 0     state for the fetch position (also the replacement priority)
//   bytes 1-2  state for the next position, indexed by the bit just coded
//   bytes 3-6  state for the position after, indexed by the last two bits
// The slot fetched at bit position 0 serves positions 0 and 1 only and keeps
// the context's run in bytes 3 (count) and 4 (byte); the run count is
//   0      no byte recorded yet
//   even   2 * (times in a row), all bytes recorded so far were equal
//   odd    a different byte came before the current run
// and saturates at 254 (even) / 255 (odd).
//
// A context's bucket at bit position b is (contextHash + partialByte) masked,
// with partialByte 1, 4..7 or 32..63, so its three buckets in one byte lie
// within 63 buckets of each other; the checksum is contextHash >> 16.
//
// Every context's pointers start at slot 0 of bucket 0, shared by all of
// them; the first byte-start mix() therefore advances that slot's first state
// and updates its run once per context. This, the replacement rule and the
// order of all updates are part of the archive format.
#pragma once
#include <cstdint>
#include <cstring>

#include "primitives/bit_history.h"
#include "primitives/coding_state.h"
#include "primitives/common.h"
#include "primitives/context_hash_forms.h"
#include "primitives/table_array.h"

namespace tolvy {

class MixingNetwork;

TOLVY_FORCEINLINE int lowestSetBit(unsigned x) {
#if defined(__GNUC__)
  return __builtin_ctz(x);
#else
  int i = 0;
  while (!(x & 1u)) x >>= 1, ++i;
  return i;
#endif
}

struct alignas(64) ContextBucket {
  uint16_t checksums[7];
  // Low 4 bits: the slot used most recently (always 0..6); high 4 bits: the
  // one used most recently before it (15 = none).
  uint8_t recency;
  uint8_t slots[7][7];

  // The slot for checksum, created if needed. The two most recently used
  // slots are never replaced; among the other five the one with the smallest
  // byte 0 goes (ties: the lower index), and the recency byte then forgets
  // the older of its two slots (it becomes new slot | 0xF0).
  TOLVY_FORCEINLINE uint8_t* findSlot(uint16_t checksum);
};
static_assert(sizeof(ContextBucket) == 64, "a bucket is one cache line");

inline uint8_t* ContextBucket::findSlot(uint16_t checksum) {
  const int r = recency;
  const int mostRecent = r & 15;
  if (TOLVY_LIKELY(checksums[mostRecent] == checksum)) return slots[mostRecent];
  // The first slot with this checksum (the most recent one is not among
  // them here). Checksums are not unique in a fresh bucket (all 0), so the
  // lowest index must win. Two bits per slot, as the 16-bit compare gives
  // them.
  const unsigned hits = checksumHits(this, checksum);
  if (hits) {
    const int i = lowestSetBit(hits) >> 1;
    recency = static_cast<uint8_t>(((r << 4) | i) & 255);
    return slots[i];
  }
  // Replace the eligible slot with the smallest (byte 0, index). Five slots
  // are always eligible.
  // A key is (byte 0 << 3 | index), below 2048; the two protected slots
  // get 2048 added, so the smallest key is always an eligible slot's. No
  // branches: which slot wins follows the data.
  const int before = r >> 4;
  int best = 1 << 30;
  for (int i = 0; i < 7; ++i) {
    const int key = ((slots[i][0] << 3) | i) + (static_cast<int>(i == mostRecent || i == before) << 11);
    best = key < best ? key : best;
  }
  const int candidate = best & 7;
  recency = static_cast<uint8_t>(candidate | 0xF0);
  checksums[candidate] = checksum;
  std::memset(slots[candidate], 0, 7);
  return slots[candidate];
}

class ContextHashTable {
 public:
  // bytes: table size, a power of two of at least 64; contexts: the number
  // of setContext calls per byte; state: the stream's coding state, which
  // mix() reads and whose random generator it draws.
  ContextHashTable(CodingState& state, int64_t bytes, int contexts);
  ~ContextHashTable();
  ContextHashTable(const ContextHashTable&) = delete;
  ContextHashTable& operator=(const ContextHashTable&) = delete;

  // Registers the next context of the coming byte; called exactly
  // `contexts` times at bitPosition 0, before mix(), always in the same order.
  void setContext(uint32_t h);
  // Once per bit: updates the states and runs with lastBit, appends 6 inputs
  // per context set for this byte and returns how many of those contexts
  // have a state other than 0 for the coming bit.
  int mix(MixingNetwork& mixer);

  // Inspection (tests).
  int contextCount() const { return contextCount_; }
  int contextsSet() const { return contextsSet_; }
  int64_t bucketCount() const { return buckets_.size(); }
  ContextBucket& bucket(int64_t i) { return buckets_[i]; }
  uint32_t contextHash(int i) const { return contexts_[i].hash; }
  // State byte used for the current bit by context i, or null.
  const uint8_t* statePointer(int i) const { return contexts_[i].state; }
  const uint8_t* slotPointer(int i) const { return contexts_[i].slot; }
  const uint8_t* runPointer(int i) const { return contexts_[i].run; }
  // Context i's bit-history map: what each state has been followed by (a
  // probability of a 1 scaled by 65536), trained as BitHistoryMap does.
  int mapEntry(int i, int state) const { return mapEntries_[int64_t(i) * 256 + state]; }

 public:
  // The constant tables of the per-context step, in one block reached
  // through one pointer (the step's loop keeps few registers free).
  struct alignas(64) StepTables {
    // Per 12-bit probability pr (a map entry >> 4): historyPair(st, q) with
    // st = logit(pr) >> 2 and q = pr >> 4.
    uint32_t historyPairs[4096];
    // The run input: its magnitude per run count, log16(count + 1) * 8 for
    // a pure run (even count), * 4 otherwise; and its sign per
    // d = (the remembered byte's first bp + 1 bits below its leading 1) ^ 2p:
    // -1 or +1 (the byte's next bit) for d = 0 or 1, where the bits so far
    // agree, else 0.
    int16_t runMagnitudes[256];
    int8_t runSigns[512];
    // bitHistoryTable's successors by bit, then state.
    uint8_t successors[2][256];
    // The tables of the history step's form (context_hash_forms.h).
    HistoryInputTables historyInputs;
  };

 private:
  // Per context, everything one bit touches apart from the table itself.
  struct Context {
    uint8_t* state;  // state byte of the current bit, or null
    uint8_t* slot;   // slot of the last fetch
    uint8_t* run;    // run count and byte (in the byte-start slot)
    uint32_t hash;
    int32_t lastState;  // map entry to train with the next bit
  };

  TOLVY_FORCEINLINE uint8_t* lookup(uint32_t hash, uint32_t offset) {
    return buckets_[(hash + offset) & mask_].findSlot(static_cast<uint16_t>(hash >> 16));
  }
  void expandRun(uint32_t hash, uint8_t* slot);
  // The per-context loop of mix() for one bit position.
  template <int kBitPosition>
  int mixContexts(int16_t* out);

  CodingState& state_;
  int contextCount_;
  uint32_t mask_;
  BucketArray<ContextBucket> buckets_;
  TableArray<Context, 0> contexts_;
  Array16<uint16_t> mapEntries_;  // 256 per context
  const StepTables* steps_;
  int contextsSet_ = 0;
};

}  // namespace tolvy
