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

// The predictor's output is the refined model output: with p0 fixed, the
// first probability recomputed from fresh refiners in the same state.
TEST(BitPredictor, FirstProbabilityIsTheRefinedModelOutput) {
  for (int p0 : {1, 2048, 3000, 4095}) {
    SCOPED_TRACE(p0);
    CodingState codingState(2);
    TestPredictor bp(codingState);
    bp.model().p = p0;
    bp.update(1);
    EXPECT_EQ(bp.model().calls, 1);
    Refiner r0(codingState, 256), r1(codingState, 65536), r2(codingState, 65536), r3(codingState, 65536);
    const int p1 = r0.refine(p0, 3, 8);
    const int p = (3 * p1 + p0) >> 2;
    const int p2 = r1.refine(p, 3, 8);
    const int p3 = r2.refine(p, (hash5(0, 0, ~0u, ~0u, ~0u) & 0xFFFF) ^ 3, 8);
    const int p4 = r3.refine(p, (hash5(0, 0, 0, ~0u, ~0u) & 0xFFFF) ^ 3, 8);
    EXPECT_EQ(bp.probability, (p2 + 2 * p3 + p4 + 2) >> 2);
  }
}

}  // namespace
}  // namespace tolvy
