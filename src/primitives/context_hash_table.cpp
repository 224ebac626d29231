#include "primitives/context_hash_table.h"

#include <cstring>

#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {

namespace {

// The run input's magnitude for each run count: log16(count + 1) * 8 for a
// pure run (even count), * 4 otherwise. Built on first use, after the
// numeric tables.
const int16_t* runInputTable() {
  struct Table {
    int16_t v[256];
    Table() {
      for (int c = 0; c < 256; ++c) v[c] = static_cast<int16_t>(log16(c + 1) << ((c & 1) ? 2 : 3));
    }
  };
  static const Table table;
  return table.v;
}

// A fresh BitHistoryMap's entries, for copying into every context's map.
const uint16_t* initialMapEntries() {
  struct Table {
    uint16_t v[256];
    Table() {
      const BitHistoryMap map;
      for (int s = 0; s < 256; ++s) v[s] = static_cast<uint16_t>(map.entry(s));
    }
  };
  static const Table table;
  return table.v;
}

#if defined(__SSE2__)
// Coefficients of the six inputs of a context, lanes (run, st, 2q - 255,
// (z0 - z1) st, the two one-sided confidences; two unused), as (st, q)
// multiplier pairs for lanes 0-3 and 4-7 and a constant per lane. Kind:
// bit 0 set when the history has no zeros (z0), bit 1 when it has no ones
// (z1).
struct HistoryCoefficients {
  __m128i low, high, constant;
};

HistoryCoefficients makeCoefficients(int z0, int z1) {
  // out4 = z0 q - z1 (255 - q), out5 = z1 q - z0 (255 - q).
  const int16_t b4 = static_cast<int16_t>(z0 + z1), c4 = static_cast<int16_t>(-255 * z1);
  const int16_t c5 = static_cast<int16_t>(-255 * z0);
  HistoryCoefficients k;
  k.low = _mm_setr_epi16(0, 0, 1, 0, 0, 2, static_cast<int16_t>(z0 - z1), 0);
  k.high = _mm_setr_epi16(0, b4, 0, b4, 0, 0, 0, 0);
  k.constant = _mm_setr_epi16(0, 0, -255, 0, c4, c5, 0, 0);
  return k;
}

const HistoryCoefficients historyCoefficients[4] = {makeCoefficients(0, 0), makeCoefficients(1, 0),
                                                    makeCoefficients(0, 1), makeCoefficients(1, 1)};

// Kind of each state, from the constant bit-history table.
struct StateKinds {
  uint8_t v[256];
  StateKinds() {
    for (int s = 0; s < 256; ++s)
      v[s] = static_cast<uint8_t>((bitHistoryTable[s].zeroCount == 0) | (bitHistoryTable[s].oneCount == 0) << 1);
  }
  uint8_t operator[](int s) const { return v[s]; }
};
const StateKinds stateKinds;
#endif

}  // namespace

ContextHashTable::ContextHashTable(int64_t bytes, int contexts)
    : contextCount_(contexts),
      mask_(static_cast<uint32_t>((bytes >> 6) - 1)),
      buckets_(bytes >> 6),
      contexts_(contexts),
      mapEntries_(int64_t(contexts) * 256),
      runInputs_(runInputTable()) {
  TOLVY_ASSERT(bytes >= 64 && (bytes & (bytes - 1)) == 0);
  uint8_t* start = buckets_[0].slots[0];
  const uint16_t* entries = initialMapEntries();
  for (int i = 0; i < contexts; ++i) {
    Context& c = contexts_[i];
    c.state = start;
    c.slot = start;
    c.run = start + 3;
    c.hash = 0;
    c.lastState = 0;
    std::memcpy(&mapEntries_[int64_t(i) * 256], entries, 256 * sizeof(uint16_t));
  }
}

ContextHashTable::~ContextHashTable() = default;

void ContextHashTable::setContext(uint32_t h) {
  TOLVY_ASSERT(codingState.bitPosition == 0 && contextsSet_ < contextCount_);
  const uint32_t i = static_cast<uint32_t>(contextsSet_++);
  uint32_t x = h * 987654323u + i;
  x = (x >> 16) | (x << 16);
  x = x * 123456791u + i;
  contexts_[i].hash = x;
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

// One pass over the contexts in their fixed order; each context's steps
// (advance its state, find its next state byte, read its run, train and
// read its map) stay in the order that the format depends on: another
// context's lookup may replace a slot that this one still points into.
// Everything loop-invariant is read once; the table's arrays are reached
// through locals, since the state byte stores may alias any member.
template <int kKind>
int ContextHashTable::mixContexts(int16_t* out) {
  const int bit = codingState.lastBit;
  const int p = codingState.partialByte;
  const int bp = codingState.bitPosition;
  const int n = contextsSet_;
  const int c1 = codingState.back(1);
  Context* const ctx = contexts_.data();
  uint16_t* entries = mapEntries_.data();
  const int16_t* const runInputs = runInputs_;
  ContextBucket* const buckets = buckets_.data();
  const uint32_t mask = mask_;
  const uint8_t* const successors = &bitHistoryTable[0].nextOnZero + bit;  // 4 bytes per state
  const int target = (bit << 16) + 128;
  const int16_t* const logitTable = detail::logitTable.data();
  int known = 0;
  for (int i = 0; i < n; ++i, out += 6, entries += 256) {
    Context& c = ctx[i];
    uint8_t* sp = c.state;
    if (sp) *sp = static_cast<uint8_t>(dampSuccessor(successors[4 * *sp]));

    if (kKind >= 2 && *c.run == 0) {
      sp = nullptr;  // the byte-start slot is new: no later slots exist yet
    } else if (kKind == 1 || kKind == 3) {
      sp = c.slot + 1 + (p & 1);
    } else if (kKind == 4) {
      sp = c.slot + 3 + (p & 3);
    } else {
      const uint32_t h = c.hash;
      sp = buckets[(h + static_cast<uint32_t>(p)) & mask].findSlot(static_cast<uint16_t>(h >> 16));
      c.slot = sp;
      if (kKind == 0) {
        if (sp[3] == 2) expandRun(h, sp);
        // Count c1 in the run of the previous byte's context.
        // No record: a run of one (2). Another byte: broken (1). The same
        // byte: one more (+2), up to 254 or 255. In every case the byte
        // becomes c1, so only the count needs choosing (without branches,
        // which the data would defeat).
        uint8_t* run = c.run;
        const int count = run[0];
        int next = count < 254 ? count + 2 : count;
        next = run[1] != c1 ? 1 : next;
        next = count == 0 ? 2 : next;
        run[0] = static_cast<uint8_t>(next);
        run[1] = static_cast<uint8_t>(c1);
        c.run = sp + 3;
      }
    }
    c.state = sp;
    if (kKind == 1 || kKind == 4) {
      // The next bit fetches at partial byte 2p or 2p + 1: two neighbouring
      // buckets, so both can be on their way a whole bit early.
      const uint32_t h = c.hash + 2 * static_cast<uint32_t>(p);
      TOLVY_PREFETCH(&buckets[h & mask]);
      TOLVY_PREFETCH(&buckets[(h + 1) & mask]);
    }

    // Run input: the remembered byte's next bit, while the byte so far
    // agrees with it; even counts (a pure run) weigh double.
    const uint8_t* run = c.run;
    const int v = run[1] + 256;
    const int magnitude = runInputs[run[0]];
    const int signedMagnitude = ((v >> (7 - bp)) & 1) ? magnitude : -magnitude;
    const int runInput = (v >> (8 - bp)) == p ? signedMagnitude : 0;

    // The five history inputs (see addHistoryInputs), through this
    // context's map.
    const int state = sp ? *sp : 0;
    uint16_t& e = entries[c.lastState];
    e = static_cast<uint16_t>(e + ((target - e) >> 8));
    c.lastState = state;
    const int pr = entries[state] >> 4;
    const int q = pr >> 4;
    const int st = logitTable[pr] >> 2;
#if defined(__SSE2__)
    // Every history input is a * st + b * q + c with small a, b, c fixed by
    // whether the history lacks zeros and/or ones: two multiply-adds over
    // (st, q) pairs give all six lanes at once (lane 0, the run input, has
    // zero coefficients and is put in afterwards). The values stay far
    // inside 16 bits, so the result equals the scalar form below.
    const HistoryCoefficients& k = historyCoefficients[stateKinds[state]];
    const __m128i pair = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(q) << 16) | static_cast<uint16_t>(st)));
    __m128i six = _mm_packs_epi32(_mm_madd_epi16(pair, k.low), _mm_madd_epi16(pair, k.high));
    six = _mm_insert_epi16(_mm_add_epi16(six, k.constant), runInput, 0);
    // Exactly six lanes: the next lanes may be past the network's inputs.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), six);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(six, 8)));
    std::memcpy(out + 4, &last, 4);
#else
    // All ones where the history holds no zeros (m0) / no ones (m1): the
    // selections of addHistoryInputs as masks, since they follow the data
    // and would be mispredicted as branches.
    const int m0 = -static_cast<int>(bitHistoryTable[state].zeroCount == 0);
    const int m1 = -static_cast<int>(bitHistoryTable[state].oneCount == 0);
    out[0] = static_cast<int16_t>(runInput);
    out[1] = static_cast<int16_t>(st);
    out[2] = static_cast<int16_t>(2 * q - 255);
    out[3] = static_cast<int16_t>((st & m0) - (st & m1));
    out[4] = static_cast<int16_t>((q & m0) - ((255 - q) & m1));
    out[5] = static_cast<int16_t>((q & m1) - ((255 - q) & m0));
#endif
    known += state > 0;
  }
  return known;
}

int ContextHashTable::mix(MixingNetwork& mixer) {
  // All contexts of the byte or (before the first byte boundary) none.
  TOLVY_ASSERT(contextsSet_ == 0 || contextsSet_ == contextCount_);
  int16_t* out = mixer.appendInputs(6 * contextsSet_);
  int known;
  switch (codingState.bitPosition) {
    case 0:
      known = mixContexts<0>(out);
      break;
    case 1:
      known = mixContexts<1>(out);
      break;
    case 2:
    case 5:
      known = mixContexts<2>(out);
      break;
    case 3:
    case 6:
      known = mixContexts<3>(out);
      break;
    default:
      known = mixContexts<4>(out);
      break;
  }
  if (codingState.bitPosition == 7) contextsSet_ = 0;
  return known;
}

}  // namespace tolvy
