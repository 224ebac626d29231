// Numeric tables, hash and random generator: exact values of the format.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "primitives/coding_state.h"
#include "primitives/numeric_tables.h"

namespace tolvy {
namespace {

TEST(Logistic, FixedPointsAndClamps) {
  const std::pair<int, int> cases[] = {
      {2048, 4095}, {-2048, 0}, {0, 2047}, {128, 2549}, {-128, 1546}, {-2047, 1}, {2047, 4094},
      {100000, 4095}, {-100000, 0}, {64, (2047 * 64 + 2549 * 64 + 64) >> 7}};
  for (auto [x, p] : cases) EXPECT_EQ(logistic(x), p) << x;
  for (int x = -2047; x < 2047; ++x) EXPECT_LE(logistic(x), logistic(x + 1)) << x;
  // The table form agrees everywhere, the clamped ends included.
  for (int x = -3000; x <= 3000; ++x) ASSERT_EQ(logisticByTable(x), logistic(x)) << x;
  for (int x : {INT32_MIN, -100000, 100000, INT32_MAX}) EXPECT_EQ(logisticByTable(x), logistic(x)) << x;
}

TEST(Logit, InvertsLogistic) {
  EXPECT_EQ(logit(0), -2047);
  EXPECT_EQ(logit(1), -2047);
  EXPECT_EQ(logit(2047), 0);
  EXPECT_EQ(logit(2048), 1);
  EXPECT_EQ(logit(4094), 1984);
  EXPECT_EQ(logit(4095), 2047);
  // Every entry but the last is the smallest argument reaching it.
  for (int p = 1; p < 4095; ++p) {
    const int x = logit(p);
    EXPECT_GE(logistic(x), p) << p;
    if (x > -2047) {
      EXPECT_LT(logistic(x - 1), p) << p;
    }
  }
}

TEST(Log16, TableValues) {
  const std::pair<int, int> cases[] = {{0, 0},     {1, 0},     {2, 16},    {3, 25},    {4, 32},
                                       {255, 127}, {256, 128}, {939, 158}, {2047, 175}, {4096, 192},
                                       {65535, 255}, {55109, 251}};
  for (auto [x, v] : cases) EXPECT_EQ(log16(x), v) << x;
}

// FNV-1a over the table entries (as 32-bit values), for a whole-table pin.
template <class F>
uint32_t fnv(int n, F entry) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<uint32_t>(entry(i))) * 16777619u;
  return h;
}

TEST(Log16, OffByOneFromTheLogarithmWhereTheRuleSays) {
  // floor(16 log2 i) is 157, 173, 252, 253, 254, 255 here.
  const std::pair<int, int> cases[] = {{939, 158},   {1878, 174},  {55109, 251},
                                       {57549, 252}, {60097, 253}, {62758, 254}};
  for (auto [x, v] : cases) EXPECT_EQ(log16(x), v) << x;
}

TEST(NumericTables, WholeTablePins) {
  EXPECT_EQ(fnv(65536, [](int i) { return log16(i); }), 0x84d0b5b9u);
  EXPECT_EQ(fnv(4096, [](int i) { return logit(i); }), 0x9ce31506u);
}

TEST(Hash5, Values) {
  const uint32_t m = 0xFFFFFFFFu;
  EXPECT_EQ(hash5(0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(hash5(97, 98, m, m, m), 0x2E054EF9u);
  EXPECT_EQ(hash5(97, 98, 99, m, m), 0x4BD35549u);
}

TEST(RandomGenerator, FirstWordsAndReset) {
  RandomGenerator g;
  EXPECT_EQ(g.next(), 0x906D9AB0u);
  EXPECT_EQ(g.next(), 0xF8ED6183u);
  EXPECT_EQ(g.next(), 0x93639488u);
  g = RandomGenerator();
  EXPECT_EQ(g.draws(), 0);
  EXPECT_EQ(g.next(), 0x906D9AB0u);
  // A coding state's one starts in the same state.
  CodingState codingState(0);
  EXPECT_EQ(codingState.random.next(), 0x906D9AB0u);
}

}  // namespace
}  // namespace tolvy
