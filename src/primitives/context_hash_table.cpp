#include "primitives/context_hash_table.h"

#include <cstring>

#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {

uint8_t* ContextBucket::findSlot(uint16_t checksum) {
  const int r = recency;
  const int mostRecent = r & 15;
  if (checksums[mostRecent] == checksum) return slots[mostRecent];
  const int before = r >> 4;
  int best = 256;
  int candidate = 0;
  for (int i = 0; i < 7; ++i) {
    if (checksums[i] == checksum) {
      recency = static_cast<uint8_t>(((r << 4) | i) & 255);
      return slots[i];
    }
    if (i != mostRecent && i != before && slots[i][0] < best) {
      best = slots[i][0];
      candidate = i;
    }
  }
  // Five slots are always eligible and byte 0 is below 256, so a candidate
  // was found.
  recency = static_cast<uint8_t>(candidate | 0xF0);
  checksums[candidate] = checksum;
  std::memset(slots[candidate], 0, 7);
  return slots[candidate];
}

ContextHashTable::ContextHashTable(int64_t bytes, int contexts)
    : contextCount_(contexts),
      mask_(static_cast<uint32_t>((bytes >> 6) - 1)),
      buckets_(bytes >> 6),
      statePointer_(contexts),
      slotPointer_(contexts),
      contextHash_(contexts),
      runPointer_(contexts),
      maps_(new BitHistoryMap[contexts]) {
  uint8_t* start = buckets_[0].slots[0];
  for (int i = 0; i < contexts; ++i) {
    statePointer_[i] = start;
    slotPointer_[i] = start;
    runPointer_[i] = start + 3;
  }
}

ContextHashTable::~ContextHashTable() = default;

void ContextHashTable::setContext(uint32_t h) {
  const uint32_t i = static_cast<uint32_t>(contextsSet_++);
  uint32_t x = h * 987654323u + i;
  x = (x >> 16) | (x << 16);
  x = x * 123456791u + i;
  contextHash_[i] = x;
  // The byte-start lookup (partialByte 1) comes in the next mix().
  TOLVY_PREFETCH(&buckets_[(x + 1) & mask_]);
}

// The context was seen once before, followed by the byte c - 256, but only
// its byte-start slot was made. Make the slots for bit positions 2..4 and
// 5..7 along the path of that byte, each state the one-bit history (1 for a
// 0, 2 for a 1) of the bit that was seen.
void ContextHashTable::expandRun(uint32_t hash, uint8_t* slot) {
  const int c = slot[4] + 256;
  uint8_t* s = lookup(hash, static_cast<uint32_t>(c >> 6));
  s[0] = static_cast<uint8_t>(((c >> 5) & 1) + 1);
  s[1 + ((c >> 5) & 1)] = static_cast<uint8_t>(((c >> 4) & 1) + 1);
  s[3 + ((c >> 4) & 3)] = static_cast<uint8_t>(((c >> 3) & 1) + 1);
  s = lookup(hash, static_cast<uint32_t>(c >> 3));
  s[0] = static_cast<uint8_t>(((c >> 2) & 1) + 1);
  s[1 + ((c >> 2) & 1)] = static_cast<uint8_t>(((c >> 1) & 1) + 1);
  s[3 + ((c >> 1) & 3)] = static_cast<uint8_t>((c & 1) + 1);
  slot[6] = 0;
}

int ContextHashTable::mix(MixingNetwork& mixer) {
  const int bit = lastBit;
  const int p = partialByte;
  const int bp = bitPosition;
  const int n = contextsSet_;
  const bool fetch = bp == 0 || bp == 2 || bp == 5;
  const int c1 = historyBuffer.back(1);
  int known = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t* sp = statePointer_[i];
    if (sp) *sp = static_cast<uint8_t>(advanceState(*sp, bit));

    if (bp >= 2 && *runPointer_[i] == 0) {
      sp = nullptr;  // the byte-start slot is new: no later slots exist yet
    } else if (!fetch) {
      sp = slotPointer_[i] + (bp == 4 || bp == 7 ? 3 + (p & 3) : 1 + (p & 1));
    } else {
      const uint32_t h = contextHash_[i];
      sp = lookup(h, static_cast<uint32_t>(p));
      slotPointer_[i] = sp;
      if (bp == 0) {
        if (sp[3] == 2) expandRun(h, sp);
        // Count c1 in the run of the previous byte's context.
        uint8_t* run = runPointer_[i];
        if (run[0] == 0) {
          run[0] = 2;
          run[1] = static_cast<uint8_t>(c1);
        } else if (run[1] != c1) {
          run[0] = 1;
          run[1] = static_cast<uint8_t>(c1);
        } else if (run[0] < 254) {
          run[0] = static_cast<uint8_t>(run[0] + 2);
        }
        runPointer_[i] = sp + 3;
      }
    }
    statePointer_[i] = sp;

    // Run input: the remembered byte's next bit, while the byte so far
    // agrees with it; even counts (a pure run) weigh double.
    const uint8_t* run = runPointer_[i];
    const int count = run[0];
    const int v = run[1];
    if (((v + 256) >> (8 - bp)) == p) {
      const int d = (v >> (7 - bp)) & 1;
      const int magnitude = log16(count + 1) << ((count & 1) ? 2 : 3);
      mixer.add(d ? magnitude : -magnitude);
    } else {
      mixer.add(0);
    }

    known += addHistoryInputs(mixer, sp ? *sp : 0, maps_[i]);
  }
  if (bp == 1 || bp == 4) {
    // The next bit fetches at partial byte 2p or 2p + 1: two neighbouring
    // buckets, so both can be on their way a whole bit early.
    for (int i = 0; i < n; ++i) {
      const ContextBucket* b = &buckets_[(contextHash_[i] + 2 * p) & mask_];
      TOLVY_PREFETCH(b);
      TOLVY_PREFETCH(&buckets_[(contextHash_[i] + 2 * p + 1) & mask_]);
    }
  }
  if (bp == 7) contextsSet_ = 0;
  return known;
}

}  // namespace tolvy
