// BasicBitPredictor over a stand-in model: the coding-state updates and the
// refiner chain, apart from the models above this layer.
#include <gtest/gtest.h>

#include "primitives/coding_state.h"
#include "primitives/bit_predictor.h"
#include "primitives/numeric_tables.h"
#include "primitives/refiner.h"

namespace tolvy {
namespace {

// Predicts one fixed probability and counts its calls.
struct FixedModel {
  explicit FixedModel(CodingState&) {}
  int p = 2048;
  int calls = 0;
  int predict() {
    ++calls;
    return p;
  }
};
using TestPredictor = BasicBitPredictor<FixedModel>;

TEST(BitPredictor, CodingStateAcrossTheFirstByte) {
  CodingState codingState(1);
  TestPredictor bp(codingState);
  EXPECT_EQ(bp.probability, 2048);
  EXPECT_EQ(bp.refiner(0), nullptr);
  const int byte = 0xA7;
  for (int i = 7; i >= 0; --i) {
    bp.update((byte >> i) & 1);
    if (i == 7) {
      EXPECT_EQ(codingState.partialByte, 3);
      EXPECT_EQ(codingState.bitPosition, 1);
      EXPECT_EQ(codingState.bytesCoded, 0);
      ASSERT_NE(bp.refiner(3), nullptr);
      EXPECT_EQ(bp.refiner(0)->contextCount(), 256);
      EXPECT_EQ(bp.refiner(1)->contextCount(), 65536);
    }
    EXPECT_GE(bp.probability, 0);
    EXPECT_LE(bp.probability, 4095);
  }
  EXPECT_EQ(codingState.history.at(0), byte);
  EXPECT_EQ(codingState.bytesCoded, 1);
  EXPECT_EQ(codingState.lastFourBytes, uint32_t(byte));
  EXPECT_EQ(codingState.partialByte, 1);
  EXPECT_EQ(codingState.bitPosition, 0);
  // R0 under the partial byte; R1 under b1 * 256 + partial byte.
  EXPECT_EQ(bp.refiner(0)->lastIndex() / 33, 1);
  EXPECT_EQ(bp.refiner(1)->lastIndex() / 33, byte * 256 + 1);
  const int c2 = (hash5(byte, 0, ~0u, ~0u, ~0u) & 0xFFFF) ^ 1;
  const int c3 = (hash5(byte, 0, 0, ~0u, ~0u) & 0xFFFF) ^ 1;
  EXPECT_EQ(bp.refiner(2)->lastIndex() / 33, c2);
  EXPECT_EQ(bp.refiner(3)->lastIndex() / 33, c3);
}

TEST(BitPredictor, BlendOfFreshRefiners) {
  CodingState codingState(0);
  // p0 = 2048 through fresh refiners: R0 gives 2050, so p = 2049.
  Refiner r0(codingState, 256);
  codingState.lastBit = 0;
  const int p1 = r0.refine(2048, 1, 8);
  EXPECT_EQ(p1, 2050);
  EXPECT_EQ((3 * p1 + 2048) >> 2, 2049);
}

// A fixed model output through the refiner chain over one byte coded five
// times. The first byte meets fresh refiners only, so the output stays within
// a few steps of p0; each later byte reuses one more refiner's trained curves
// (R0 from the second byte, R1 from the third, R2 from the fourth, R3 from the
// fifth). p0 = 2600 reaches a sum p2 + 2 * p3 + p4 the final rounding acts on.
// The values are the chain's outputs as archives are written today.
TEST(BitPredictor, FixedModelOutputRefinedOverARepeatedByte) {
  const int byte = 0xA7;
  struct Case {
    int p0;
    int probability[5][8];  // after each bit of each byte
  };
  const Case cases[] = {
      {1,
       {{0, 0, 0, 0, 0, 0, 0, 0},
        {0, 11, 0, 0, 11, 11, 11, 11},
        {0, 24, 0, 0, 24, 24, 24, 27},
        {0, 41, 0, 0, 41, 41, 41, 43},
        {0, 61, 0, 0, 61, 61, 61, 61}}},
      {2048,
       {{2050, 2050, 2050, 2050, 2050, 2050, 2050, 2050},
        {2043, 2054, 2043, 2043, 2054, 2054, 2054, 2056},
        {2037, 2064, 2037, 2037, 2064, 2064, 2064, 2070},
        {2023, 2074, 2023, 2023, 2074, 2074, 2074, 2082},
        {2011, 2090, 2011, 2011, 2090, 2090, 2090, 2098}}},
      {2600,
       {{2601, 2601, 2601, 2601, 2601, 2601, 2601, 2601},
        {2594, 2604, 2594, 2594, 2604, 2604, 2604, 2606},
        {2585, 2613, 2585, 2585, 2613, 2613, 2613, 2617},
        {2566, 2620, 2566, 2566, 2620, 2620, 2620, 2626},
        {2549, 2630, 2549, 2549, 2630, 2630, 2630, 2635}}},
      {4095,
       {{4094, 4094, 4094, 4094, 4094, 4094, 4094, 4094},
        {4081, 4094, 4081, 4081, 4094, 4094, 4094, 4094},
        {4069, 4094, 4069, 4069, 4094, 4094, 4094, 4095},
        {4052, 4095, 4052, 4052, 4095, 4095, 4095, 4095},
        {4032, 4095, 4032, 4032, 4095, 4095, 4095, 4095}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p0);
    CodingState codingState(2);
    TestPredictor bp(codingState);
    bp.model().p = c.p0;
    for (int n = 0; n < 5; ++n)
      for (int k = 0; k < 8; ++k) {
        bp.update((byte >> (7 - k)) & 1);
        EXPECT_EQ(bp.probability, c.probability[n][k]) << "byte " << n << " bit " << k;
      }
    EXPECT_EQ(bp.model().calls, 40);  // once per bit
  }
}

}  // namespace
}  // namespace tolvy
