// ContextHashTable: slot replacement, the first and second sight of a
// context, run expansion and run counts, the shared starting slot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "primitives/coding_state.h"
#include "primitives/context_hash_table.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {


TEST(FindSlot, FreshBucket) {
  ContextBucket b{};
  EXPECT_EQ(b.findSlot(0), b.slots[0]);  // checksum 0 matches the empty slot 0
  EXPECT_EQ(b.recency, 0);
  EXPECT_EQ(b.findSlot(5), b.slots[1]);  // slot 0 is most recent
  EXPECT_EQ(b.recency, 0xF1);
  EXPECT_EQ(b.checksums[1], 5);
  EXPECT_EQ(b.findSlot(9), b.slots[0]);  // only slot 1 is protected now
  EXPECT_EQ(b.recency, 0xF0);
  EXPECT_EQ(b.checksums[0], 9);
  // A hit on a slot other than the most recent shifts the recency byte.
  EXPECT_EQ(b.findSlot(5), b.slots[1]);
  EXPECT_EQ(b.recency, 0x01);
  EXPECT_EQ(b.findSlot(5), b.slots[1]);
  EXPECT_EQ(b.recency, 0x01);
}

TEST(FindSlot, ReplacesTheLowestPriorityOutsideTheTwoMostRecent) {
  struct Case {
    uint8_t recency;
    uint8_t priority[7];
    int victim;
  };
  const Case cases[] = {
      {0x21, {9, 0, 0, 7, 3, 3, 8}, 4},  // slots 1 and 2 are never chosen
      {0x21, {1, 0, 0, 1, 1, 1, 1}, 0},  // ties keep the lower index
      {0x65, {200, 200, 200, 200, 200, 0, 0}, 0},
      {0xF3, {5, 5, 5, 0, 5, 5, 4}, 6},
  };
  for (const Case& c : cases) {
    ContextBucket b{};
    for (int i = 0; i < 7; ++i) {
      b.checksums[i] = static_cast<uint16_t>(100 + i);
      for (int j = 0; j < 7; ++j) b.slots[i][j] = static_cast<uint8_t>(c.priority[i] + j);
      b.slots[i][0] = c.priority[i];
    }
    b.recency = c.recency;
    uint8_t* s = b.findSlot(7);
    EXPECT_EQ(s, b.slots[c.victim]) << int(c.recency);
    EXPECT_EQ(b.checksums[c.victim], 7);
    EXPECT_EQ(b.recency, 0xF0 | c.victim);
    for (int j = 0; j < 7; ++j) EXPECT_EQ(s[j], 0);
  }
}

// Drives one table bit by bit as the order-n model does: the coding state
// takes the bit, then the table mixes; at each byte boundary the contexts
// of the coming byte are set first.
class TableDriver {
 public:
  // A stream at level 1 of its own.
  TableDriver(int64_t bytes, int contexts) : codingState(1), table(codingState, bytes, contexts) {}
  // Codes byte c; `next` are the contexts set at the boundary after it.
  void codeByte(int c, const std::vector<uint32_t>& next) {
    for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1, next);
  }
  void codeBit(int bit, const std::vector<uint32_t>& next) {
    codingState.takeBit(bit);
    net.train(bit);
    if (codingState.bitPosition == 0)
      for (uint32_t h : next) table.setContext(h);
    known = table.mix(net);
    inputs.assign(net.inputCount(), 0);
    for (int i = 0; i < net.inputCount(); ++i) inputs[i] = net.input(i);
  }
  // The bucket a context's lookup at partial byte p uses.
  int64_t bucketOf(int i, int p) const {
    return (table.contextHash(i) + static_cast<uint32_t>(p)) & (table.bucketCount() - 1);
  }

  CodingState codingState;
  ContextHashTable table;
  MixingNetwork net{512, 1, 1, 0};
  int known = 0;
  std::vector<int> inputs;
};

constexpr uint32_t kH1 = 0x12345, kH2 = 0x777777, kH3 = 0xABCDEF;

TEST(ContextHashTable, SetContextHashes) {
  CodingState codingState(1);
  ContextHashTable t(codingState, 1 << 16, 3);
  const uint32_t hs[] = {0, 1, 0xFFFFFFFF};
  for (uint32_t h : hs) t.setContext(h);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t x = hs[i] * 987654323u + i;
    x = (x >> 16) | (x << 16);
    EXPECT_EQ(t.contextHash(i), x * 123456791u + i);
  }
  EXPECT_EQ(t.contextsSet(), 3);
}

TEST(ContextHashTable, NothingBeforeTheFirstContext) {
  TableDriver d(1 << 16, 2);
  d.codeBit(1, {});
  EXPECT_EQ(d.known, 0);
  EXPECT_TRUE(d.inputs.empty());
}

TEST(ContextHashTable, FirstSightOfAContext) {
  CodingState codingState(1);
  TableDriver d(1 << 16, 1);
  d.codeByte('a', {kH1});  // boundary: kH1 set, its slot created
  ASSERT_NE(d.bucketOf(0, 1), 0);
  const uint8_t* slot = d.table.slotPointer(0);
  EXPECT_EQ(slot, d.table.bucket(d.bucketOf(0, 1)).findSlot(d.table.contextHash(0) >> 16));
  EXPECT_EQ(d.table.statePointer(0), slot);
  EXPECT_EQ(d.inputs.size(), 6u);
  EXPECT_EQ(d.known, 0);
  // Positions 0 and 1 use the slot; 2..7 have no state and fetch nothing.
  const int x = 0xB7;
  for (int i = 7; i >= 0; --i) {
    d.codeBit((x >> i) & 1, {kH2});
    if (d.codingState.bitPosition == 1) {
      EXPECT_EQ(d.table.statePointer(0), slot + 1 + 1);  // the first bit of 0xB7 is 1
      EXPECT_EQ(slot[0], 2);                              // one 1 seen at position 0
      EXPECT_EQ(d.known, 0);
    } else if (d.codingState.bitPosition >= 2) {
      EXPECT_EQ(d.table.statePointer(0), nullptr) << d.codingState.bitPosition;
      EXPECT_EQ(d.table.slotPointer(0), slot) << d.codingState.bitPosition;
      EXPECT_EQ(d.known, 0);
    }
  }
  EXPECT_EQ(slot[1 + 1], 1);  // position 1 saw a 0
  // The byte is recorded in kH1's start slot at the next boundary.
  EXPECT_EQ(slot[3], 2);
  EXPECT_EQ(slot[4], x);
}

TEST(ContextHashTable, SecondSightExpandsTheRun) {
  CodingState codingState(1);
  for (int firstBits : {0, 1, 2, 3}) {
    SCOPED_TRACE(firstBits);
    TableDriver d(1 << 16, 1);
    const int x = 0xB7;  // 1011 0111
    d.codeByte('a', {kH1});
    d.codeByte(x, {kH2});  // kH1 -> x recorded now, kH2 set
    d.codeByte('z', {kH1});
    // Second sight of kH1: run count 2, slots for positions 2 and 5 made.
    const uint8_t* start = d.table.slotPointer(0);
    EXPECT_EQ(start[3], 2);
    EXPECT_EQ(start[4], x);
    const int c = x + 256;
    const uint16_t checksum = d.table.contextHash(0) >> 16;
    uint8_t* s2 = d.table.bucket(d.bucketOf(0, c >> 6)).findSlot(checksum);
    EXPECT_EQ(s2[0], ((c >> 5) & 1) + 1);
    EXPECT_EQ(s2[1 + ((c >> 5) & 1)], ((c >> 4) & 1) + 1);
    EXPECT_EQ(s2[3 + ((c >> 4) & 3)], ((c >> 3) & 1) + 1);
    uint8_t* s5 = d.table.bucket(d.bucketOf(0, c >> 3)).findSlot(checksum);
    EXPECT_EQ(s5[0], ((c >> 2) & 1) + 1);
    EXPECT_EQ(s5[1 + ((c >> 2) & 1)], ((c >> 1) & 1) + 1);
    EXPECT_EQ(s5[3 + ((c >> 1) & 3)], (c & 1) + 1);
    // The run input at position 0: bit 7 of x is 1, count 2 is even.
    EXPECT_EQ(d.inputs[0], log16(3) << 3);

    // Code the first two bits of the new byte.
    const int b7 = firstBits >> 1, b6 = firstBits & 1;
    d.codeBit(b7, {});
    EXPECT_EQ(d.inputs[0], b7 == 1 ? -(log16(3) << 3) : 0);  // x's bit 6 is 0
    d.codeBit(b6, {});
    EXPECT_EQ(d.codingState.bitPosition, 2);
    if (firstBits == (x >> 6)) {
      EXPECT_EQ(d.table.statePointer(0), s2);
      EXPECT_EQ(*d.table.statePointer(0), 1 + ((x >> 5) & 1));
      EXPECT_EQ(d.known, 1);
      EXPECT_NE(d.inputs[0], 0);
    } else {
      EXPECT_EQ(*d.table.statePointer(0), 0);  // a new slot
      EXPECT_EQ(d.known, 0);
      EXPECT_EQ(d.inputs[0], 0);
    }
  }
}

TEST(ContextHashTable, RunCountsSaturate) {
  struct Case {
    int count, byte, next, after;
  };
  const Case cases[] = {{254, 'x', 'x', 254}, {255, 'x', 'x', 255}, {252, 'x', 'x', 254},
                        {253, 'x', 'x', 255}, {254, 'x', 'y', 1},   {7, 'x', 'x', 9}};
  for (const Case& c : cases) {
    TableDriver d(1 << 16, 1);
    d.codeByte('a', {kH1});
    uint8_t* run = const_cast<uint8_t*>(d.table.runPointer(0));
    run[0] = static_cast<uint8_t>(c.count);
    run[1] = static_cast<uint8_t>(c.byte);
    d.codeByte(c.next, {kH2});
    EXPECT_EQ(run[0], c.after) << c.count;
    EXPECT_EQ(run[1], c.next) << c.count;
  }
}

TEST(ContextHashTable, RunInputFollowsTheRememberedByte) {
  CodingState codingState(1);
  for (int count : {1, 2, 9, 254, 255}) {
    TableDriver d(1 << 16, 1);
    d.codeByte('a', {kH1});
    uint8_t* run = const_cast<uint8_t*>(d.table.runPointer(0));
    run[0] = static_cast<uint8_t>(count);
    run[1] = 0x5A;  // 0101 1010
    const int magnitude = log16(count + 1) << (count & 1 ? 2 : 3);
    // 0x5B agrees with 0x5A in all bits but the last, so every following
    // bit of the byte gets the run input.
    const int y = 0x5B;
    for (int i = 7; i >= 0; --i) {
      d.codeBit((y >> i) & 1, {kH2});
      if (d.codingState.bitPosition == 0) break;
      const int bp = d.codingState.bitPosition;
      const int d7 = (0x5A >> (7 - bp)) & 1;
      EXPECT_EQ(d.inputs[0], d7 ? magnitude : -magnitude) << count << " " << bp;
    }
  }
  // Once a bit disagrees, the input is 0 for the rest of the byte.
  TableDriver d(1 << 16, 1);
  d.codeByte('a', {kH1});
  uint8_t* run = const_cast<uint8_t*>(d.table.runPointer(0));
  run[0] = 4;
  run[1] = 0x5A;
  d.codeBit(1, {});  // 0x5A starts with 0
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.inputs[0], 0);
    d.codeBit(0, {});
  }
}

TEST(ContextHashTable, SharedStartingSlot) {
  TableDriver d(1 << 16, 3);
  d.codeByte(0x41, {kH1, kH2, kH3});  // ends with a 1
  for (int i = 0; i < 3; ++i) ASSERT_NE(d.bucketOf(i, 1), 0);
  const uint8_t* start = d.table.bucket(0).slots[0];
  EXPECT_EQ(start[0], 14);  // advanced three times with a 1: 0 -> 2 -> 6 -> 14
  EXPECT_EQ(start[3], 6);   // run updated once per context: 2, 4, 6
  EXPECT_EQ(start[4], 0x41);
  EXPECT_EQ(d.inputs.size(), 18u);
}

// A small table (64 buckets, so slots are replaced all the time) under four
// contexts, over text with a long run of one byte (so that long histories
// draw the generator and run counts saturate): a hash of every input and
// known-context count of every bit, and the number of draws, as computed by
// a separate implementation of the table's rules written outside this code
// base.
TEST(ContextHashTable, InputsOfAWholeStreamMatchAnIndependentModel) {
  const char* words[] = {"the ", "of ", "and ", "to ", "in ", "is ", "that ", "it\n"};
  std::string data;
  uint32_t x = 1;
  const auto fill = [&](size_t n) {
    while (data.size() < n) {
      x = x * 1103515245u + 12345u;
      data += words[(x >> 16) & 7];
    }
  };
  fill(3000);
  data += std::string(400, 'a');
  fill(data.size() + 1500);
  ASSERT_EQ(data.size(), 4903u);

  CodingState codingState(1);
  ContextHashTable table(codingState, 1 << 12, 4);
  MixingNetwork net(512, 1, 1, 0);
  uint32_t h = 2166136261u;
  for (unsigned char c : data)
    for (int k = 7; k >= 0; --k) {
      codingState.takeBit((c >> k) & 1);
      net.train(codingState.lastBit);
      if (codingState.bitPosition == 0) {
        const uint32_t b1 = codingState.back(1), b2 = codingState.back(2), b3 = codingState.back(3);
        table.setContext(0);
        table.setContext(b1);
        table.setContext(0x10000 | (b2 << 8) | b1);
        table.setContext(0x1000000 + (b3 << 16) + (b2 << 8) + b1);
      }
      const int known = table.mix(net);
      for (int i = 0; i < net.inputCount(); ++i) h = (h ^ static_cast<uint32_t>(net.input(i))) * 16777619u;
      h = (h ^ static_cast<uint32_t>(known)) * 16777619u;
    }
  EXPECT_EQ(h, 0x448bb36au);
  EXPECT_EQ(codingState.random.draws(), 97166);
}

TEST(ContextHashTable, NineContextsGiveFiftyFourInputs) {
  TableDriver d(1 << 18, 9);
  std::vector<uint32_t> hs;
  for (uint32_t i = 0; i < 9; ++i) hs.push_back(i * 0x9E3779B9u);
  for (int c : {'a', 'b', 'a', 'b', 'a'}) d.codeByte(c, hs);
  EXPECT_EQ(d.table.contextsSet(), 9);
  EXPECT_EQ(d.inputs.size(), 54u);
  for (int i = 7; i >= 0; --i) {
    d.codeBit(('b' >> i) & 1, hs);
    EXPECT_EQ(d.inputs.size(), 54u);
  }
  EXPECT_EQ(d.known, 9);  // every context has been seen before with 'b'
}

}  // namespace
}  // namespace tolvy
