// Refiner: fresh curves, deferred training, saturation of the points.
#include <gtest/gtest.h>

#include "primitives/coding_state.h"
#include "primitives/numeric_tables.h"
#include "primitives/refiner.h"

namespace tolvy {
namespace {

TEST(Refiner, FreshCurveAlmostPassesThrough) {
  CodingState codingState(0);
  Refiner r(codingState, 65536);
  EXPECT_EQ(r.point(0), 0);
  EXPECT_EQ(r.point(16), 32752);
  EXPECT_EQ(r.point(32), 65520);
  EXPECT_EQ(r.point(65535 * 33 + 17), 2549 * 16);  // every context copies context 0
  // A fresh refiner's first call (which trains only points 0 and 1 of
  // context 0) returns almost its input; no rounding term is added.
  codingState.lastBit = 0;
  const std::pair<int, int> cases[] = {{2047, 2047}, {2048, 2050}, {100, 99}, {3000, 2999},
                                       {4094, 4094}, {4095, 4094}, {0, 0},    {1, 0}};
  for (auto [in, out] : cases) {
    Refiner fresh(codingState, 256);
    EXPECT_EQ(fresh.refine(in, 5, 8), out) << in;
  }
}

TEST(Refiner, TrainsThePointsOfThePreviousCall) {
  CodingState codingState(0);
  Refiner r(codingState, 256);
  codingState.lastBit = 1;
  // First call: trains points 0 and 1 of context 0 towards 65790.
  r.refine(2048, 3, 8);
  EXPECT_EQ(r.point(0), 0 + (65790 >> 8));
  EXPECT_EQ(r.point(1), 32 + ((65790 - 32) >> 8));
  EXPECT_EQ(r.lastIndex(), 3 * 33 + 16);
  // Second call trains points 16 and 17 of context 3 with the new lastBit.
  codingState.lastBit = 0;
  r.refine(100, 0, 8);
  EXPECT_EQ(r.point(3 * 33 + 16), 32624);  // 32752 + (-32752 >> 8), floored
  EXPECT_EQ(r.point(3 * 33 + 17), 40624);
  EXPECT_EQ(r.point(16), 32752);  // context 0 untouched
  EXPECT_EQ(r.lastIndex(), (logit(100) + 2048) >> 7);
}

TEST(Refiner, PointsSaturateAtBothEnds) {
  CodingState codingState(0);
  struct Case {
    int before, bit, after;
  };
  const Case cases[] = {{65535, 1, 65535}, {65534, 1, 65535}, {1, 0, 0}, {0, 0, 0}, {65520, 1, 65521}};
  for (const Case& c : cases) {
    Refiner r(codingState, 1);
    r.setPoint(0, c.before);
    r.setPoint(1, c.before);
    codingState.lastBit = c.bit;
    r.refine(2047, 0, 8);
    EXPECT_EQ(r.point(0), c.after) << c.before;
    EXPECT_EQ(r.point(1), c.after) << c.before;
  }
}

TEST(Refiner, ResultStaysInRange) {
  CodingState codingState(0);
  Refiner r(codingState, 4);
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    codingState.lastBit = (x >> 20) & 1;
    const int p = r.refine(static_cast<int>((x >> 8) & 4095), (x >> 28) & 3, 8);
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 4095);
  }
  // Hammered by ones, the top of the curve reaches 4095.
  codingState.lastBit = 1;
  int p = 0;
  for (int i = 0; i < 5000; ++i) p = r.refine(4095, 0, 8);
  EXPECT_EQ(p, 4095);
}

}  // namespace
}  // namespace tolvy
