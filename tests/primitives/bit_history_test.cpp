// Bit-history table, advanceState, BitHistoryMap and addHistoryInputs.
#include <gtest/gtest.h>

#include "primitives/bit_history.h"
#include "primitives/coding_state.h"
#include "primitives/mixing_network.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {

TEST(BitHistoryTable, SpotEntries) {
  struct Case {
    int state, next0, next1, zeros, ones;
  };
  const Case cases[] = {{0, 1, 2, 0, 0},       {1, 3, 5, 1, 0},       {2, 4, 6, 0, 1},
                        {41, 53, 43, 6, 0},    {52, 50, 66, 0, 6},    {72, 44, 59, 5, 3},
                        {149, 153, 95, 16, 0}, {151, 108, 155, 1, 15}, {200, 120, 204, 0, 28},
                        {246, 250, 69, 39, 1}, {248, 140, 252, 0, 40}, {252, 140, 252, 0, 41},
                        {253, 0, 0, 0, 0},     {255, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const BitHistoryEntry& e = bitHistoryTable[c.state];
    EXPECT_EQ(e.nextOnZero, c.next0) << c.state;
    EXPECT_EQ(e.nextOnOne, c.next1) << c.state;
    EXPECT_EQ(e.zeroCount, c.zeros) << c.state;
    EXPECT_EQ(e.oneCount, c.ones) << c.state;
  }
}

TEST(BitHistoryTable, Structure) {
  for (int s = 0; s < 253; ++s) {
    EXPECT_LE(bitHistoryTable[s].nextOnZero, 252) << s;
    EXPECT_LE(bitHistoryTable[s].nextOnOne, 252) << s;
  }
  // From 149 on: groups of four (k,0) (k-1,1) (1,k-1) (0,k), each one count
  // above the one before, so that n - 4 is the same shape one count less.
  for (int s = 153; s <= 252; ++s) {
    const BitHistoryEntry& a = bitHistoryTable[s];
    const BitHistoryEntry& b = bitHistoryTable[s - 4];
    EXPECT_EQ(a.zeroCount + a.oneCount, b.zeroCount + b.oneCount + 1) << s;
    EXPECT_EQ(a.zeroCount == 0, b.zeroCount == 0) << s;
    EXPECT_EQ(a.oneCount == 0, b.oneCount == 0) << s;
  }
}

// FNV-1a over 32-bit values, for whole-table pins.
uint32_t fnv(int n, int (*entry)(int)) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<uint32_t>(entry(i))) * 16777619u;
  return h;
}

// The whole table and every initial map entry, pinned with values computed
// outside this code base from the published table and the entry rule.
TEST(BitHistoryTable, WholeTableAndInitialMapPins) {
  const auto field = [](int i) {
    const BitHistoryEntry& e = bitHistoryTable[i / 4];
    const int f[4] = {e.nextOnZero, e.nextOnOne, e.zeroCount, e.oneCount};
    return f[i % 4];
  };
  EXPECT_EQ(fnv(1024, +field), 0x9f031b42u);
  static BitHistoryMap map;
  EXPECT_EQ(fnv(256, [](int s) { return map.entry(s); }), 0x8fc718bau);
}

TEST(AdvanceState, ShortHistoriesDoNotDraw) {
  RandomGenerator random;
  EXPECT_EQ(advanceState(0, 0, random), 1);
  EXPECT_EQ(advanceState(0, 1, random), 2);
  EXPECT_EQ(advanceState(199, 0, random), 128);  // successor below 204
  EXPECT_EQ(random.draws(), 0);
}

TEST(AdvanceState, LongHistoriesAreDampedByTheDraw) {
  // The generator's first draws are 0x906D9AB0 (even, low 7 bits 0x30),
  // 0xF8ED6183 (odd), 0x93639488 (even, low 7 bits 0x08).
  RandomGenerator random;
  EXPECT_EQ(advanceState(200, 1, random), 204);  // even draw: 204 stands
  EXPECT_EQ(advanceState(200, 1, random), 200);  // odd draw: one count lower
  EXPECT_EQ(random.draws(), 2);
  EXPECT_EQ(advanceState(248, 1, random), 248);  // low 7 bits not zero
  EXPECT_EQ(random.draws(), 3);

  // Each successor n >= 204 stands exactly when the low 32 - s bits of the
  // draw are zero, s = (452 - n) >> 3.
  RandomGenerator shadow;
  random = RandomGenerator();
  for (int i = 0; i < 2000; ++i) {
    const int state = 140 + i % 113;
    const int bit = (i / 113) & 1;
    const int n = bit ? bitHistoryTable[state].nextOnOne : bitHistoryTable[state].nextOnZero;
    int expected = n;
    if (n >= 204) {
      const uint32_t r = shadow.next();
      if ((r << ((452 - n) >> 3)) != 0) expected = n - 4;
    }
    ASSERT_EQ(advanceState(state, bit, random), expected) << state << " " << bit;
  }
}

TEST(BitHistoryMap, InitialEntries) {
  BitHistoryMap map;
  const std::pair<int, int> cases[] = {{0, 32768}, {1, 504},    {2, 65031}, {3, 254},
                                       {4, 32768}, {252, 65523}, {249, 12},  {253, 32768},
                                       {255, 32768}};
  for (auto [s, e] : cases) EXPECT_EQ(map.entry(s), e) << s;
  EXPECT_EQ(map.lastIndex(), 0);
}

TEST(BitHistoryMap, TrainsTheEntryOfThePreviousCall) {
  int lastBit = 0;
  BitHistoryMap map;
  lastBit = 0;
  EXPECT_EQ(map.predict(0, lastBit), 2040);  // entry 0: 32768 -> 32640
  EXPECT_EQ(map.entry(0), 32640);
  // The first call trains entry 0 whatever state it is given.
  BitHistoryMap fresh;
  lastBit = 1;
  EXPECT_EQ(fresh.predict(2, lastBit), 65031 >> 4);
  EXPECT_EQ(fresh.entry(0), 32768 + ((65536 - 32768 + 128) >> 8));
  EXPECT_EQ(fresh.entry(2), 65031);
  EXPECT_EQ(fresh.lastIndex(), 2);
}

TEST(BitHistoryMap, EntriesStayInRange) {
  int lastBit = 0;
  BitHistoryMap map;
  map.setEntry(5, 65408);
  map.predict(5, lastBit);
  lastBit = 1;
  map.predict(5, lastBit);
  EXPECT_EQ(map.entry(5), 65409);
  for (int i = 0; i < 10; ++i) map.predict(5, lastBit);
  EXPECT_EQ(map.entry(5), 65409);
  map.setEntry(5, 65535);
  map.predict(5, lastBit);
  EXPECT_EQ(map.entry(5), 65535);

  lastBit = 0;
  map.predict(249, lastBit);
  for (int i = 0; i < 10; ++i) map.predict(249, lastBit);
  EXPECT_EQ(map.entry(249), 12);
  map.setEntry(249, 129);
  map.predict(249, lastBit);
  EXPECT_EQ(map.entry(249), 128);
  map.predict(249, lastBit);
  EXPECT_EQ(map.entry(249), 128);
}

TEST(AddHistoryInputs, FiveInputs) {
  int lastBit = 0;
  MixingNetwork net(16, 1, 1, 0);
  // Empty history with p = 2048: q = 128, st = 0, z0 = z1 = 1.
  BitHistoryMap map;
  map.setEntry(0, 32640);
  lastBit = 1;  // the call first trains entry 0: 32640 -> 32769, p = 2048
  net.train(lastBit);
  EXPECT_EQ(addHistoryInputs(net, 0, map, lastBit), 0);
  const int empty[5] = {0, 1, 0, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(net.input(i), empty[i]) << i;

  struct Case {
    int state;
    int z0, z1;  // no zeros / no ones in the history
  };
  const Case cases[] = {{6, 1, 0}, {3, 0, 1}, {4, 0, 0}, {252, 1, 0}};
  for (const Case& c : cases) {
    BitHistoryMap m;  // its first call trains entry 0 only
    const int p = m.entry(c.state) >> 4, q = p >> 4, st = logit(p) >> 2;
    net.train(lastBit);
    EXPECT_EQ(addHistoryInputs(net, c.state, m, lastBit), 1);
    EXPECT_EQ(net.inputCount(), 5);
    EXPECT_EQ(net.input(0), st) << c.state;
    EXPECT_EQ(net.input(1), 2 * q - 255) << c.state;
    EXPECT_EQ(net.input(2), (c.z0 - c.z1) * st) << c.state;
    EXPECT_EQ(net.input(3), (c.z0 ? q : 0) - (c.z1 ? 255 - q : 0)) << c.state;
    EXPECT_EQ(net.input(4), (c.z1 ? q : 0) - (c.z0 ? 255 - q : 0)) << c.state;
  }
}

}  // namespace
}  // namespace tolvy
