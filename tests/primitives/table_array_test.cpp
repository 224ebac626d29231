// TableArray: zero-filled tables, the data pointer's alignment per kind,
// OutOfMemory on failure, resize, and big tables in 2 MiB-aligned mappings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "primitives/table_array.h"

namespace tolvy {
namespace {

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

constexpr size_t kHugePage = size_t(2) << 20;

// Tables whose block is 2 MiB or more live in mappings of their own that
// start on a 2 MiB boundary and cover whole 2 MiB pages; the data pointer
// keeps its offset rule from the block start (the block itself for the
// unaligned kinds, A bytes past it for the aligned ones), and everything is
// zero. The smallest such block and one just below it are the edges.
template <typename Array>
void checkBigTable(int64_t n, size_t align) {
  SCOPED_TRACE(n);
  using T = std::remove_reference_t<decltype(std::declval<Array&>()[0])>;
  Array a(n);
  const size_t bytes = Array::bytesRequested(n);
  const auto b = reinterpret_cast<uintptr_t>(a.block());
  const auto d = reinterpret_cast<uintptr_t>(a.data());
  if (bytes < kHugePage || !Array::kMapsBigTables) {
    EXPECT_EQ(a.mappedBytes(), 0u);
  } else {
    EXPECT_EQ(b % kHugePage, 0u);
    EXPECT_GE(a.mappedBytes(), bytes);
    EXPECT_LT(a.mappedBytes() - bytes, kHugePage);
    EXPECT_EQ(a.mappedBytes() % kHugePage, 0u);
    if (align == 0) {
      EXPECT_EQ(d % kHugePage, 0u);
    }
  }
  EXPECT_EQ(d - b, align == 0 ? 0u : align - b % align);
  if (align != 0) {
    EXPECT_EQ(d % align, 0u);
  }
  // Zero throughout; sampled with a stride so the test touches few pages,
  // plus the whole first and last 4 KiB.
  const auto* bytesOf = reinterpret_cast<const uint8_t*>(a.data());
  const size_t used = static_cast<size_t>(n) * sizeof(T);
  for (size_t i = 0; i < used; i += i < 4096 || i + 4096 >= used ? 1 : 4093) ASSERT_EQ(bytesOf[i], 0) << i;
  ASSERT_EQ(bytesOf[used - 1], 0);
}

TEST(TableArray, BigTablesAreHugePageAligned) {
#if !defined(__linux__)
  GTEST_SKIP() << "anonymous 2 MiB-aligned mappings are used on Linux only";
#endif
  // (Under the address sanitizer the tables come from calloc; the checks of
  // zero fill and alignment below still hold.)
  struct alignas(64) Bucket {
    uint8_t bytes[64];
  };
  const int64_t mib = int64_t(1) << 20;
  checkBigTable<ByteArray>(2 * mib - 1, 0);
  checkBigTable<ByteArray>(2 * mib, 0);
  checkBigTable<ByteArray>(4 * mib + 12345, 0);
  checkBigTable<Array32<uint32_t>>(mib + 7, 0);
  checkBigTable<AlignedArray16>(mib - 8, 16);  // 2 MiB exactly with the 16 extra bytes
  checkBigTable<AlignedArray16>(mib - 9, 16);  // 2 bytes below: calloc
  checkBigTable<AlignedByteArray>(2 * mib - 64, 64);
  checkBigTable<AlignedByteArray>(3 * mib, 64);
  checkBigTable<BucketArray<Bucket>>(3 * mib / 64, 64);
}

// Growing a table across the 2 MiB edge and between mappings keeps the
// elements in use and zero-fills the rest; shrinking keeps the mapping; a
// moved-from table owns nothing and its mapping is released exactly once.
TEST(TableArray, ResizeAcrossMappingsKeepsContents) {
  const int64_t mib = int64_t(1) << 20;
  AlignedArray16 a(1000);
  for (int64_t i = 0; i < 1000; ++i) a[i] = static_cast<int16_t>(i * 7 - 3000);
  a.resize(3 * mib);  // calloc block -> mapping
  ASSERT_EQ(a.size(), 3 * mib);
  for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(a[i], static_cast<int16_t>(i * 7 - 3000)) << i;
  for (int64_t i = 1000; i < 3 * mib; i += 997) ASSERT_EQ(a[i], 0) << i;
  a[3 * mib - 1] = 99;
  const void* block = a.block();
  a.resize(2 * mib);
  EXPECT_EQ(a.block(), block);
  EXPECT_EQ(a.capacity(), 3 * mib);
  a.resize(5 * mib);  // mapping -> bigger mapping: copies the 2 Mi in use
  ASSERT_EQ(a.size(), 5 * mib);
  for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(a[i], static_cast<int16_t>(i * 7 - 3000)) << i;
  EXPECT_EQ(a[3 * mib - 1], 0);
  EXPECT_EQ(a[5 * mib - 1], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);

  AlignedArray16 b(std::move(a));
  EXPECT_EQ(a.block(), nullptr);
  EXPECT_EQ(a.mappedBytes(), 0u);
  EXPECT_EQ(b.size(), 5 * mib);
  EXPECT_EQ(b[999], static_cast<int16_t>(999 * 7 - 3000));
  b = AlignedArray16(16);  // releases the mapping
  EXPECT_EQ(b.mappedBytes(), 0u);
  EXPECT_EQ(b[15], 0);
}

}  // namespace
}  // namespace tolvy
