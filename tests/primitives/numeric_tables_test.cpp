// Numeric tables, hash and random generator: exact values of the format.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "primitives/coding_state.h"
#include "primitives/numeric_tables.h"
#include "primitives/table_array.h"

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
  // The coding state's one starts in the same state.
  codingState.random = RandomGenerator();
  EXPECT_EQ(codingState.random.next(), 0x906D9AB0u);
}

TEST(TableArray, KindsAndAlignment) {
  AlignedArray16 empty(0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.block(), nullptr);

  EXPECT_EQ(AlignedArray16::bytesRequested(8), 32u);
  EXPECT_EQ((BucketArray<std::array<uint8_t, 64>>::bytesRequested(10)), 64u * 11);
  EXPECT_EQ(AlignedByteArray::bytesRequested(100), 164u);
  EXPECT_EQ(Array32<uint32_t>::bytesRequested(5), 20u);
  for (int n : {1, 8, 100}) {
    AlignedArray16 a(n);
    const auto d = reinterpret_cast<uintptr_t>(a.data());
    const auto b = reinterpret_cast<uintptr_t>(a.block());
    EXPECT_EQ(d % 16, 0u);
    EXPECT_GE(d - b, 1u);
    EXPECT_LE(d - b, 16u);
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], 0);
  }
  AlignedByteArray r(256);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.data()) % 64, 0u);
  EXPECT_NE(static_cast<const void*>(r.data()), r.block());
}

TEST(TableArray, FailedAllocationThrowsOutOfMemory) {
  const int64_t huge = int64_t(1) << 60;  // more than any address space
  EXPECT_THROW(ByteArray a(huge), OutOfMemory);
  EXPECT_THROW(AlignedArray16 a(huge), OutOfMemory);
  try {
    ByteArray a(huge);
  } catch (const OutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
  // A byte size that would wrap round size_t (2^60 buckets of 64 bytes) is
  // refused too, not allocated as a few bytes.
  struct alignas(64) Bucket {
    uint8_t bytes[64];
  };
  EXPECT_THROW(BucketArray<Bucket> b(huge), OutOfMemory);
}

// A resize that cannot allocate leaves the array as it was: size, capacity,
// block and contents; it stays usable and can grow later.
TEST(TableArray, FailedResizeKeepsTheArray) {
  const int64_t huge = int64_t(1) << 60;
  ByteArray bytes(16);
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  AlignedArray16 words(24);
  for (int i = 0; i < 24; ++i) words[i] = static_cast<int16_t>(-i * 300);
  const void* bytesBlock = bytes.block();
  const void* wordsBlock = words.block();
  EXPECT_THROW(bytes.resize(huge), OutOfMemory);
  EXPECT_THROW(words.resize(huge), OutOfMemory);
  EXPECT_EQ(bytes.size(), 16);
  EXPECT_EQ(bytes.capacity(), 16);
  EXPECT_EQ(bytes.block(), bytesBlock);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], static_cast<uint8_t>(i * 13 + 1)) << i;
  EXPECT_EQ(words.size(), 24);
  EXPECT_EQ(words.block(), wordsBlock);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(words[i], static_cast<int16_t>(-i * 300)) << i;
  bytes.resize(40);
  EXPECT_EQ(bytes.size(), 40);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], static_cast<uint8_t>(i * 13 + 1)) << i;
  for (int i = 16; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
  ByteArray empty;
  EXPECT_THROW(empty.resize(huge), OutOfMemory);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), nullptr);
}

TEST(TableArray, ResizeKeepsOrGrows) {
  ByteArray a(16);
  for (int i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(i + 1);
  const void* block = a.block();
  a.resize(8);
  EXPECT_EQ(a.block(), block);
  EXPECT_EQ(a.size(), 8);
  EXPECT_EQ(a.capacity(), 16);
  EXPECT_EQ(a[7], 8);
  a.resize(32);  // copies the 8 in use; the rest is zero
  EXPECT_EQ(a.size(), 32);
  EXPECT_EQ(a[7], 8);
  EXPECT_EQ(a[8], 0);
  EXPECT_EQ(a[31], 0);
}

}  // namespace
}  // namespace tolvy
