// Contexts of the sparse and skip models.
#include "models/sparse_model.h"

#include <gtest/gtest.h>

#include "primitives/coding_state.h"

namespace tolvy {
namespace {

// Stream bytes are chosen so that each expected value shows which of the last eight bytes a
// context took and which bits it kept.
TEST(SparseModel, ContextsFromTheLastEightBytes) {
  CodingState codingState(4);
  const SparseContexts sparseContexts(codingState);
  const SkipContexts skipContexts(codingState);
  uint32_t sparse[SparseContexts::kContexts];
  uint32_t skip[SkipContexts::kContexts];

  // At the stream start the bytes before the first read as 0.
  codingState.takeByte(0xAB);
  sparseContexts.nextContexts(sparse);
  skipContexts.nextContexts(skip);
  // Contexts 4 to 7 keep their tag when the older byte is 0: 0x20000 + (0 << 8) + 0xAB. Contexts 8
  // to 11 drop low bits, 0xAB giving 0xA0 or 0xA8, and the small addend keeps 8 apart from 9,
  // which would both be 0xA0 here.
  const uint32_t atStart[12] = {0xAB, 0xAB, 0, 0, 0x200AB, 0x400AB, 0x60000, 0x80000,
                                0xA0, 0xA0 + 1, 0xA8 + 2, 0xA8 + 3};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sparse[i], atStart[i]) << i;
  EXPECT_EQ(skip[0], 0xABu);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(skip[i], 0u) << i;

  // b8 .. b1 = 0x81 .. 0x88 after the first byte.
  for (uint32_t b = 0x81; b <= 0x88; ++b) {
    // Eight more bytes push 0xAB out of the window.
    codingState.takeByte(static_cast<int>(b));
  }
  ASSERT_EQ(codingState.lastFourBytes, 0x85868788u);
  sparseContexts.nextContexts(sparse);
  skipContexts.nextContexts(skip);
  const uint32_t expected[12] = {
      0x00860088, 0x85000088, 0x00868700, 0x85008700,
      0x20000 + (0x84 << 8) + 0x88, 0x40000 + (0x83 << 8) + 0x88,
      0x60000 + (0x83 << 8) + 0x86, 0x80000 + (0x81 << 8) + 0x85,
      0x00808080, 0x80808080 + 1, 0x00808088 + 2, 0x80808088 + 3};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sparse[i], expected[i]) << i;
  // One byte each, b1 to b8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(skip[i], 0x88u - i) << i;
}

}  // namespace
}  // namespace tolvy
