#include "primitives/context_hash_table.h"

#include <cstring>

#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {

namespace {

// The constant tables of the per-context step, built on first use, after
// the numeric tables. See ContextHashTable::StepTables.
const ContextHashTable::StepTables* stepTables() {
  struct Tables : ContextHashTable::StepTables {
    Tables() {
      for (int pr = 0; pr < 4096; ++pr) historyPairs[pr] = historyPair(logit(pr) >> 2, pr >> 4);
      for (int c = 0; c < 256; ++c) runMagnitudes[c] = static_cast<int16_t>(log16(c + 1) << ((c & 1) ? 2 : 3));
      for (int d = 0; d < 512; ++d) runSigns[d] = static_cast<int8_t>(d == 0 ? -1 : d == 1 ? 1 : 0);
      for (int s = 0; s < 256; ++s) {
        successors[0][s] = bitHistoryTable[s].nextOnZero;
        successors[1][s] = bitHistoryTable[s].nextOnOne;
      }
      historyInputs.fill();
    }
  };
  static const Tables tables;
  return &tables;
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

}  // namespace

ContextHashTable::ContextHashTable(CodingState& state, int64_t bytes, int contexts)
    : state_(state),
      contextCount_(contexts),
      mask_(static_cast<uint32_t>((bytes >> 6) - 1)),
      buckets_(bytes >> 6, state.hugePages),
      contexts_(contexts),
      mapEntries_(int64_t(contexts) * 256),
      steps_(stepTables()) {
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
  TOLVY_ASSERT(state_.bitPosition == 0 && contextsSet_ < contextCount_);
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
template <int kBitPosition>
int ContextHashTable::mixContexts(int16_t* out) {
  // Bit positions 0, 1, 2 and 5 (fetch), 3 and 6, 4 and 7.
  constexpr int kKind = kBitPosition == 5 ? 2 : kBitPosition == 6 ? 3 : kBitPosition == 7 ? 4 : kBitPosition;
  constexpr int bp = kBitPosition;
  CodingState& coding = state_;
  const int bit = coding.lastBit;
  const int p = coding.partialByte;
  const int n = contextsSet_;
  const int c1 = coding.back(1);
  RandomGenerator& random = coding.random;
  Context* const ctx = contexts_.data();
  uint16_t* entries = mapEntries_.data();
  const StepTables& steps = *steps_;
  ContextBucket* const buckets = buckets_.data();
  const uint32_t mask = mask_;
  const uint8_t* const successors = steps.successors[bit];
  const int target = (bit << 16) + 128;
  int known = 0;
  for (int i = 0; i < n; ++i, out += 6, entries += 256) {
    Context& c = ctx[i];
    uint8_t* sp = c.state;
    if (sp) *sp = static_cast<uint8_t>(dampSuccessor(successors[*sp], random));

    int state;
    if (kKind == 1) {
      sp = c.slot + 1 + (p & 1);
      state = *sp;
    } else if (kKind == 3 || kKind == 4) {
      // The state byte is read whether or not the slot exists (c.slot always
      // points into the table), so that its load need not wait for the run's
      // and no branch follows the data.
      uint8_t* const next = c.slot + (kKind == 3 ? 1 + (p & 1) : 3 + (p & 3));
      const int nextState = *next;
      // All ones unless the byte-start slot is new (no later slots exist
      // yet); a mask rather than a choice, which the compiler would make a
      // branch.
      const uintptr_t exists = uintptr_t(0) - uintptr_t(*c.run != 0);
      sp = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(next) & exists);
      state = nextState & static_cast<int>(exists);
    } else if (kKind == 2 && *c.run == 0) {
      sp = nullptr;  // as above
      state = 0;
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
      state = *sp;  // after the expansion, which may have written it
    }
    c.state = sp;
    if (bp == 1 || bp == 4) {
      // The next bit fetches at partial byte 2p or 2p + 1: two neighbouring
      // buckets, so both can be on their way a whole bit early. (After bit
      // position 7 the next fetch is the coming byte's, under a new hash:
      // nothing to fetch ahead there.)
      const uint32_t h = c.hash + 2 * static_cast<uint32_t>(p);
      TOLVY_PREFETCH(&buckets[h & mask]);
      TOLVY_PREFETCH(&buckets[(h + 1) & mask]);
    }

    // Run input: the remembered byte's next bit, while the byte so far
    // agrees with it; even counts (a pure run) weigh double.
    const uint8_t* run = c.run;
    const unsigned d = ((run[1] + 256u) >> (7 - bp)) ^ (2u * static_cast<unsigned>(p));
    const int runInput = steps.runSigns[d] * steps.runMagnitudes[run[0]];

    // The five history inputs (see addHistoryInputs), through this
    // context's map.
    uint16_t& e = entries[c.lastState];
    e = static_cast<uint16_t>(e + ((target - e) >> 8));
    c.lastState = state;
    const uint32_t pair = steps.historyPairs[uint32_t(entries[state]) >> 4];
    steps.historyInputs.form(out, runInput, state, pair);
    known += state > 0;
  }
  return known;
}

int ContextHashTable::mix(MixingNetwork& mixer) {
  // All contexts of the byte or (before the first byte boundary) none.
  TOLVY_ASSERT(contextsSet_ == 0 || contextsSet_ == contextCount_);
  int16_t* out = mixer.appendInputs(6 * contextsSet_);
  int known;
  const int bp = state_.bitPosition;  // the state byte stores may alias state_
  switch (bp) {
    case 0:
      known = mixContexts<0>(out);
      break;
    case 1:
      known = mixContexts<1>(out);
      break;
    case 2:
      known = mixContexts<2>(out);
      break;
    case 3:
      known = mixContexts<3>(out);
      break;
    case 4:
      known = mixContexts<4>(out);
      break;
    case 5:
      known = mixContexts<5>(out);
      break;
    case 6:
      known = mixContexts<6>(out);
      break;
    default:
      known = mixContexts<7>(out);
      break;
  }
  if (bp == 7) contextsSet_ = 0;
  return known;
}

}  // namespace tolvy
